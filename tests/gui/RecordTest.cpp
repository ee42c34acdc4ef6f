// The window's records: every device button appends one line to the record file, whether the
// operation went well or not, and a record file that cannot be written is told once in a box.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GuiSupport.h"
#include "device/UserInterface.h"
#include "platform/DateTime.h"
#include "platform/JsonText.h"
#include "records/Record.h"
#include "records/Sha256.h"
#include "sim/SimDevice.h"
#include "support/TestFiles.h"

namespace {

// JSON text of a member ("null", "true", "\"done\""); "(missing)" when there is none
std::string Field(const TJson& record, const std::string& key)
{
    const auto v = record.find(key);
    return v != record.end() ? JsonLine(*v) : "(missing)";
}

class Records : public TGuiFixture {
protected:
    void StartSim(const TSimOptions& options = {})
    {
        Sim = std::make_unique<TSimDevice>(options);
        Sim->Start();
        AddPort("zel-sim", Sim->PortName());
    }
    void TearDown() override
    {
        if (Sim)
            Sim->Stop();
    }

    std::string ReadText(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // the records written so far, each line read as JSON
    std::vector<TJson> Written()
    {
        std::vector<TJson> records;
        std::istringstream in(ReadText(RecordFile()));
        for (std::string line; std::getline(in, line);) {
            TJson v;
            std::string error;
            EXPECT_TRUE(ReadJson(line, v, &error)) << error << "\n" << line;
            records.push_back(v);
        }
        return records;
    }

    // clicks the button and returns the one record it added
    TJson Click(QPushButton* button)
    {
        const size_t before = Written().size();
        RunClick(button);
        const std::vector<TJson> after = Written();
        EXPECT_EQ(after.size(), before + 1) << button->objectName().toStdString() << ": one record per click";
        return after.empty() ? TJson() : after.back();
    }

    std::unique_ptr<TSimDevice> Sim;
};

TEST_F(Records, EveryDeviceButtonRecordsItsOperation)
{
    // 2 s ahead, synchronised two days ago: it gained 1 s a day
    TSimOptions options;
    options.OffsetSeconds = 2.0;
    options.LastSync = SystemNow() - 2.0;
    StartSim(options);
    std::vector<uint8_t> image(2 * 128 + 7);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13);
    const std::string hex = MakeFile("firmware.hex", IntelHex(image, 0, "\r\n"));
    WriteSettings("[Main]\nComPort=" + Sim->PortName() + "\nFirmwareFileName=" + hex + "\n");
    auto w = ShowWindow();

    const auto started = std::chrono::system_clock::now();
    const TJson test = Click(w->btnTestConn);
    const TJson time = Click(w->btnReadTime);
    FBoxes.Answer(IDYES);  // a new correction value from the drift, then the time
    const TJson sync = Click(w->btnSyncClock);
    const TJson flash = Click(w->btnDoFlash);
    EXPECT_EQ(w->lblStatus->text(), QStringLiteral("Done. Firmware 1.2.300 from 5/7/2018 is running"));

    const std::string firmware = R"({"version":"1.2.300","date":"2018-05-07"})";
    struct {
        const TJson& Record;
        const char* Operation;
        std::string Firmware;
    } const common[] = {{test, "test", firmware}, {time, "time", "null"}, {sync, "sync", firmware},
                        {flash, "flash", firmware}};
    auto previous = std::chrono::floor<std::chrono::milliseconds>(started);
    for (const auto& c : common) {
        SCOPED_TRACE(c.Operation);
        std::chrono::system_clock::time_point at;
        ASSERT_TRUE(ParseIsoUtcTime(c.Record.at("time").get<std::string>(), at)) << Field(c.Record, "time");
        EXPECT_GE(at, previous);  // in the order the buttons were clicked
        previous = std::chrono::floor<std::chrono::milliseconds>(at);
        EXPECT_EQ(Field(c.Record, "program"), "\"zel-setup\"");
        EXPECT_EQ(Field(c.Record, "version"), "\"" ZEL_VERSION "\"");
        EXPECT_EQ(c.Record.at("operation").get<std::string>(), c.Operation);
        EXPECT_EQ(c.Record.at("port").get<std::string>(), Sim->PortName());
        EXPECT_EQ(Field(c.Record, "adapter"), "null");
        EXPECT_EQ(Field(c.Record, "ok"), "true");
        EXPECT_EQ(Field(c.Record, "outcome"), "\"done\"");
        EXPECT_EQ(Field(c.Record, "exit_code"), "(missing)");  // the window has none
        EXPECT_EQ(Field(c.Record, "firmware"), c.Firmware);
    }
    EXPECT_LE(previous, std::chrono::system_clock::now());

    EXPECT_NEAR(time.at("deviation").get<double>(), 2.0, 0.1);
    EXPECT_NEAR(sync.at("deviation").get<double>(), 2.0, 0.1);
    EXPECT_NEAR(sync.at("drift").get<double>(), 1.0, 0.05);
    EXPECT_EQ(Field(sync, "correction_before"), "0");
    EXPECT_EQ(Field(sync, "correction_written"), std::to_string(Sim->Correction()));
    EXPECT_NEAR(Sim->Correction(), -194, 2);  // 1 s/day, measured to 10 ms over two days a unit
    EXPECT_LT(sync.at("sync_uncertainty").get<double>(), 0.1);
    EXPECT_EQ(flash.at("file").get<std::string>(), hex);
    EXPECT_EQ(flash.at("file_sha256").get<std::string>(), Sha256Hex(ReadText(hex)));
    EXPECT_EQ(Field(flash, "pages"), "3");
    EXPECT_EQ(Field(flash, "retries"), "0");
    EXPECT_EQ(Field(flash, "version_after"), "\"1.2.300\"");
}

TEST_F(Records, OperationsThatFailAreRecordedToo)
{
    StartSim();
    const std::string hex = MakeFile("firmware.hex", IntelHex(std::vector<uint8_t>(300, 0x11), 0));
    // a port the list does not have: every button finds it missing
    const std::string missing = TempPath("no-such-port");
    WriteSettings("[Main]\nComPort=" + missing + "\nFirmwareFileName=" + hex + "\n");
    {
        auto w = ShowWindow();
        for (QPushButton* button : {w->btnTestConn, w->btnReadTime, w->btnSyncClock,
                                    static_cast<QPushButton*>(w->btnDoFlash)}) {
            SCOPED_TRACE(button->objectName().toStdString());
            FBoxes.Clear();
            const TJson r = Click(button);
            ASSERT_EQ(FBoxes.Calls().size(), 1u);  // the port's error box, nothing about the record
            EXPECT_EQ(FBoxes.Calls()[0].Text.rfind("Cannot open COM port: " + missing, 0), 0u);
            EXPECT_EQ(r.at("port").get<std::string>(), missing);
            EXPECT_EQ(Field(r, "ok"), "false");
            EXPECT_EQ(Field(r, "outcome"), "\"port-not-opened\"");
            EXPECT_EQ(Field(r, "firmware"), "null");
        }
    }

    // the device there, but failing: no answer to the version request, a synchronisation whose
    // question is cancelled, a flashing run interrupted by the user
    WriteSettings("[Main]\nComPort=" + Sim->PortName() + "\nFirmwareFileName=" + hex + "\n");
    auto w = ShowWindow();
    Sim->InjectFault("V", {});
    TJson r = Click(w->btnTestConn);
    EXPECT_EQ(w->lblStatus->text(), QStringLiteral("No reply from the device"));
    EXPECT_EQ(Field(r, "ok"), "false");
    EXPECT_EQ(Field(r, "outcome"), "\"no-connection\"");
    EXPECT_EQ(Field(r, "firmware"), "null");

    Sim->InjectFault("T", {});
    r = Click(w->btnReadTime);
    EXPECT_EQ(Field(r, "outcome"), "\"no-time\"");
    EXPECT_EQ(Field(r, "deviation"), "null");

    FBoxes.Clear();
    FBoxes.Answer(IDCANCEL);  // the first synchronisation's question
    r = Click(w->btnSyncClock);
    EXPECT_EQ(FBoxes.Calls().size(), 1u);
    EXPECT_EQ(Field(r, "ok"), "true");  // the user's choice, no failure
    EXPECT_EQ(Field(r, "outcome"), "\"declined\"");
    EXPECT_EQ(Field(r, "sync_uncertainty"), "null");
    EXPECT_EQ(Field(r, "correction_before"), "0");

    FBoxes.Clear();
    FBoxes.Answer(IDYES);  // interrupt the run
    auto once = std::make_shared<bool>(false);
    QObject::connect(w->prgFlash, &QProgressBar::valueChanged, w.get(), [&, once](int value) {
        if (*once || value < 1)
            return;
        *once = true;
        w->btnCancel->click();
    });
    TSimOptions slow = Sim->Options();
    slow.PageWriteMs = 10;
    Sim->SetOptions(slow);
    r = Click(w->btnDoFlash);
    EXPECT_EQ(w->lblStatus->text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(Field(r, "ok"), "false");
    EXPECT_EQ(Field(r, "outcome"), "\"cancelled\"");
    EXPECT_GE(r.at("pages").get<double>(), 1);
    EXPECT_LT(r.at("pages").get<double>(), 3);
    EXPECT_EQ(Field(r, "version_after"), "null");
    EXPECT_EQ(r.at("file_sha256").get<std::string>(), Sha256Hex(ReadText(hex)));
}

TEST_F(Records, APortFailingUnderAnOperationIsRecordedAsSuch)
{
    StartSim();
    WriteSettings("[Main]\nComPort=" + Sim->PortName() + "\n");
    auto w = ShowWindow();
    // the device goes away the moment its port has been opened: the first exchange fails on the line
    w->Logic().Device().FPortOpened = [this](const TComPort&) { Sim->Stop(); };
    const TJson r = Click(w->btnSyncClock);
    ASSERT_EQ(FBoxes.Calls().size(), 1u);  // the handler's error box
    EXPECT_EQ(FBoxes.Calls()[0].Flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(r.at("operation").get<std::string>(), "sync");
    EXPECT_EQ(Field(r, "ok"), "false");
    EXPECT_EQ(Field(r, "outcome"), "\"port-failed\"");
    EXPECT_EQ(Field(r, "firmware"), "null");
}

TEST_F(Records, ARecordFileThatCannotBeWrittenIsToldOnce)
{
    StartSim();
    const std::string folder = TempPath("a-folder");
    std::filesystem::create_directories(folder);
    WriteSettings("[Main]\nComPort=" + Sim->PortName() + "\n");
    auto w = ShowWindow();
    const QString connected = QStringLiteral("Successfully connected. Firmware 1.2.300 from 5/7/2018");

    w->Logic().SetRecordFile(folder);
    RunClick(w->btnTestConn);
    // the operation's own result stays on the status line; the box says what was not written and why
    EXPECT_EQ(w->lblStatus->text(), connected);
    ASSERT_EQ(FBoxes.Calls().size(), 1u);
    EXPECT_EQ(FBoxes.Calls()[0].Text, "Cannot write the record of this operation to " + folder +
                                          ": Is a directory\r\n\r\nThe operations work as before. Until a record "
                                          "can be written again, this is not shown again.");
    EXPECT_EQ(FBoxes.Calls()[0].Caption, "ZEL project setup tool");
    EXPECT_EQ(FBoxes.Calls()[0].Flags, MB_OK | 0x30u);  // MB_ICONWARNING

    // not again while it goes on failing
    RunClick(w->btnReadTime);
    RunClick(w->btnTestConn);
    EXPECT_EQ(FBoxes.Calls().size(), 1u);
    EXPECT_EQ(w->lblStatus->text(), connected);

    // once a record has gone through, a new failure is told again, in the window's language
    w->Logic().SetRecordFile(RecordFile());
    RunClick(w->btnTestConn);
    EXPECT_EQ(FBoxes.Calls().size(), 1u);
    EXPECT_EQ(Written().size(), 1u);
    w->btnLang->click();
    w->Logic().SetRecordFile(folder);
    RunClick(w->btnTestConn);
    ASSERT_EQ(FBoxes.Calls().size(), 2u);
    EXPECT_EQ(FBoxes.Calls()[1].Text.rfind("Не удалось добавить запись об операции в журнал " + folder + ": ", 0), 0u)
        << FBoxes.Calls()[1].Text;
    EXPECT_EQ(FBoxes.Calls()[1].Caption, "Программа настройки для проекта ZEL");
}

}  // namespace
