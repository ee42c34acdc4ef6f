// The window against the simulated clock device: the Test button's status line, and flashing runs
// with the flash/cancel swap, the progress bar, a list refresh in the middle of the run, a cancel
// and a device that goes away.
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <fstream>
#include <thread>

#include "GuiSupport.h"
#include "device/UserInterface.h"
#include "platform/DateTime.h"
#include "sim/SimDevice.h"
#include "support/HoldingProcess.h"
#include "support/TestFiles.h"

namespace {

class Device : public TGuiFixture {
protected:
    void StartSim(const TSimOptions& options = {})
    {
        Sim = std::make_unique<TSimDevice>(options);
        Sim->Start();
        AddPort("zel-sim", Sim->PortName());
        SimDescriptors = OpenDescriptorsOn(Sim->PortName());
    }
    void TearDown() override
    {
        if (Sim)
            Sim->Stop();
    }

    // a HEX file of size bytes from address 0 (16 bytes a record), and its bytes
    std::string MakeHex(size_t size, std::vector<uint8_t>& image)
    {
        image.resize(size);
        for (size_t i = 0; i < size; ++i)
            image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        const std::string text = IntelHex(image, 0, "\r\n");
        return MakeFile("firmware.hex", text);
    }

    // the window on the simulator's port with a firmware file of `pages` 128-byte pages
    std::unique_ptr<TfrmMain> FlashWindow(int pages, std::vector<uint8_t>& image)
    {
        const std::string file = MakeHex(static_cast<size_t>(pages) * 128, image);
        WriteSettings("[Main]\nFirmwareFileName=" + file + "\nComPort=" + Sim->PortName() + "\n");
        auto w = ShowWindow();
        EXPECT_TRUE(w->btnDoFlash->isEnabled());
        return w;
    }

    // the page requests the device has had
    int PageRequests() const
    {
        int n = 0;
        for (const auto& r : Sim->Requests())
            n += std::string(r.begin(), r.end()).rfind("BLPG", 0) == 0 ? 1 : 0;
        return n;
    }

    // runs action once, when the run reports its first progress at or past page
    void AtPage(TfrmMain& w, int page, std::function<void()> action)
    {
        auto once = std::make_shared<bool>(false);
        QObject::connect(w.prgFlash, &QProgressBar::valueChanged, &w, [=](int value) {
            if (*once || value < page)
                return;
            *once = true;
            action();
        });
    }

    void ExpectFlashButtonBack(const TfrmMain& w)
    {
        EXPECT_TRUE(w.btnDoFlash->isVisible());
        EXPECT_FALSE(w.btnCancel->isVisible());
        EXPECT_FALSE(w.prgFlash->isVisible());
        EXPECT_TRUE(w.btnCalibrate->isEnabled());
    }

    std::unique_ptr<TSimDevice> Sim;
    int SimDescriptors = 0;  // the simulator's own, on the port's path
};

}  // namespace

TEST_F(Device, TestButtonShowsTheDeviceAndFreesThePort)
{
    StartSim();
    struct {
        const char* Lang;
        const char* Status;
    } const cases[] = {
        {"en", "Successfully connected. Firmware 1.2.300 from 5/7/2018"},
        {"ru", "Успешное подключение. Прошивка 1.2.300 от 07.05.2018"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lang);
        WriteSettings(std::string("[Main]\nLang=") + c.Lang + "\nComPort=" + Sim->PortName() + "\n");
        auto w = ShowWindow();
        ASSERT_EQ(SelectedEntry(*w), Sim->PortName() + ": zel-sim");
        RunClick(w->btnTestConn);
        EXPECT_EQ(w->lblStatus->text(), QString::fromUtf8(c.Status));
        EXPECT_EQ(OpenDescriptorsOn(Sim->PortName()), SimDescriptors);
        // the status line keeps its language when the language changes
        w->btnLang->click();
        EXPECT_EQ(w->lblStatus->text(), QString::fromUtf8(c.Status));
    }
    EXPECT_TRUE(FBoxes.Calls().empty());
}

TEST_F(Device, FlashRunGoesOnThroughAPortListRefresh)
{
    TSimOptions options;
    options.PageWriteMs = 10;  // a run long enough for the list to change in the middle of it
    StartSim(options);
    std::vector<uint8_t> image;
    auto w = FlashWindow(24, image);
    const std::string port = Sim->PortName();
    ASSERT_TRUE(WaitUntil([&] { return w->Logic().WaitingWatchers() == 1; }));

    bool swapped = false;
    int refreshesBefore = 0;
    int refreshesDuringRun = 0;
    int openDuringRun = 0;
    std::string selectedDuringRun;
    AtPage(*w, 2, [&] {
        // and no calibration can start on the port meanwhile
        swapped = !w->btnDoFlash->isVisible() && w->btnCancel->isVisible() && w->prgFlash->isVisible() &&
                  !w->btnCalibrate->isEnabled();
        refreshesBefore = w->Logic().RefreshCount();
        // the device's entry goes and another port comes
        RemovePort("zel-sim");
        AddPort("other", "COM1");
        // the watcher has seen it (events are not handled here: the run's own checks do that)
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (w->Logic().WaitingWatchers() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    AtPage(*w, 20, [&] {
        refreshesDuringRun = w->Logic().RefreshCount() - refreshesBefore;
        selectedDuringRun = SelectedEntry(*w);
        openDuringRun = OpenDescriptorsOn(port);
    });
    RunClick(w->btnDoFlash);

    EXPECT_TRUE(swapped);
    EXPECT_GE(refreshesDuringRun, 1);
    EXPECT_EQ(selectedDuringRun, port + ": (not connected)");
    EXPECT_EQ(openDuringRun, SimDescriptors + 1);  // the run's own port, untouched by the refresh
    EXPECT_EQ(w->lblStatus->text(), QStringLiteral("Done. Firmware 1.2.300 from 5/7/2018 is running"));
    const std::vector<uint8_t> flash = Sim->Flash();
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(ComboEntries(*w), (std::vector<std::string>{port + ": (not connected)", "COM1: other"}));
    EXPECT_EQ(w->Logic().FComPort, port);
    ExpectFlashButtonBack(*w);
    EXPECT_EQ(OpenDescriptorsOn(port), SimDescriptors);
    EXPECT_TRUE(FBoxes.Calls().empty());
}

// During a run every control but Cancel is disabled, so nothing else starts on the device (a click
// on Test does nothing), and all come back when it ends.
TEST_F(Device, EveryControlButCancelIsDisabledDuringARun)
{
    StartSim();
    std::vector<uint8_t> image;
    auto w = FlashWindow(8, image);
    const std::vector<QWidget*> others = {w->btnTestConn, w->btnReadTime, w->btnSyncClock, w->btnCalibrate,
                                          w->btnLang,     w->btnAbout,    w->btnComRefresh, w->btnSelectFirmware,
                                          w->cmbCom,      w->txtFileName};
    std::vector<std::string> enabledDuringRun;
    bool cancelEnabled = false;
    AtPage(*w, 2, [&] {
        for (QWidget* c : others)
            if (c->isEnabled())
                enabledDuringRun.push_back(c->objectName().toStdString());
        cancelEnabled = w->btnCancel->isEnabled() && w->btnCancel->isVisible();
        w->btnTestConn->click();
    });
    RunClick(w->btnDoFlash);

    EXPECT_EQ(enabledDuringRun, std::vector<std::string>{});
    EXPECT_TRUE(cancelEnabled);
    EXPECT_TRUE(FBoxes.Calls().empty());
    EXPECT_EQ(w->lblStatus->text(), QStringLiteral("Done. Firmware 1.2.300 from 5/7/2018 is running"));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), Sim->Flash().begin()));
    ExpectFlashButtonBack(*w);
    for (QWidget* c : others)
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
}

// Closing the window during a run asks as Cancel does: No keeps the window and the run; Yes stops
// the run at once, closes the port, records it as cancelled and closes the window.
TEST_F(Device, ClosingDuringARunAsksThenStopsTheRun)
{
    StartSim();
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        std::vector<uint8_t> image;
        auto w = FlashWindow(16, image);
        FBoxes.Clear();
        FBoxes.Answer(answer);
        bool closed = false;
        const int pagesBefore = PageRequests();
        AtPage(*w, 2, [&] { closed = w->close(); });
        w->btnDoFlash->click();
        ASSERT_TRUE(WaitUntil([&] { return !w->Logic().Running(); }, 120000));
        ASSERT_GE(FBoxes.Calls().size(), 1u);
        EXPECT_EQ(FBoxes.Calls()[0].Text, "Do you want to interrupt the flashing process?");
        if (answer == IDNO) {
            EXPECT_FALSE(closed);
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->lblStatus->text(), QStringLiteral("Done. Firmware 1.2.300 from 5/7/2018 is running"));
            EXPECT_EQ(FBoxes.Calls().size(), 1u);
        } else {
            EXPECT_TRUE(closed);
            EXPECT_FALSE(w->isVisible());
            // stopped, not run to its end: the box it would have shown stays unseen
            EXPECT_EQ(FBoxes.Calls().size(), 1u);
            EXPECT_LT(PageRequests() - pagesBefore, 16);
            std::ifstream in(RecordFile(), std::ios::binary);
            std::string line, last;
            while (std::getline(in, line))
                last = line;
            EXPECT_NE(last.find("\"outcome\":\"cancelled\""), std::string::npos) << last;
        }
        EXPECT_EQ(OpenDescriptorsOn(Sim->PortName()), SimDescriptors);
    }
}

TEST_F(Device, CancelButtonAsksAndStopsOnYes)
{
    struct {
        int Answer;
        const char* Status;
        size_t Boxes;  // the question, and on Yes the warning about a fragmented firmware
    } const cases[] = {{IDYES, "Cancelled", 2}, {IDNO, "Done. Firmware 1.2.300 from 5/7/2018 is running", 1}};
    StartSim();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Status);
        std::vector<uint8_t> image;
        auto w = FlashWindow(8, image);
        FBoxes.Clear();
        FBoxes.Answer(c.Answer);
        AtPage(*w, 2, [&] { w->btnCancel->click(); });
        RunClick(w->btnDoFlash);

        ASSERT_EQ(FBoxes.Calls().size(), c.Boxes);
        EXPECT_EQ(FBoxes.Calls()[0].Text, "Do you want to interrupt the flashing process?");
        EXPECT_EQ(FBoxes.Calls()[0].Flags, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(w->lblStatus->text(), QString::fromUtf8(c.Status));
        ExpectFlashButtonBack(*w);
    }
}

// While a run lasts Cancel holds the focus with its mark and Escape is Cancel, asking first; at the
// end the focus is back on the button that started the run (not on the next one, RU).
TEST_F(Device, KeyboardDuringAndAfterAFlashingRun)
{
    struct {
        int Answer;
        const char* Status;
    } const cases[] = {{IDNO, "Done. Firmware 1.2.300 from 5/7/2018 is running"}, {IDYES, "Cancelled"}};
    StartSim();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Status);
        std::vector<uint8_t> image;
        auto w = FlashWindow(8, image);
        Activate(*w);
        FBoxes.Clear();
        FBoxes.Answer(c.Answer);
        QWidget* focusDuringRun = nullptr;
        bool markShown = false;
        AtPage(*w, 2, [&] {
            focusDuringRun = QApplication::focusWidget();
            markShown = w->testAttribute(Qt::WA_KeyboardFocusChange);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        w->btnDoFlash->setFocus();
        QTest::keyClick(w->btnDoFlash, Qt::Key_Space);  // started from the keyboard
        ASSERT_TRUE(WaitUntil([&] { return !w->btnCancel->isVisible(); }, 60000));

        EXPECT_EQ(focusDuringRun, w->btnCancel);
        EXPECT_TRUE(markShown);
        ASSERT_FALSE(FBoxes.Calls().empty());
        EXPECT_EQ(FBoxes.Calls()[0].Text, "Do you want to interrupt the flashing process?");
        EXPECT_EQ(w->lblStatus->text(), QString::fromUtf8(c.Status));
        ExpectFlashButtonBack(*w);
        EXPECT_EQ(QApplication::focusWidget(), w->btnDoFlash);
    }
    // outside a run Escape does nothing
    std::vector<uint8_t> image;
    auto w = FlashWindow(2, image);
    Activate(*w);
    FBoxes.Clear();
    QTest::keyClick(w->btnTestConn, Qt::Key_Escape);
    EXPECT_TRUE(FBoxes.Calls().empty());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(Device, DeviceGoingAwayMidRunEndsTheRunAndTheWindowGoesOn)
{
    StartSim();
    std::vector<uint8_t> image;
    auto w = FlashWindow(8, image);
    const std::string port = Sim->PortName();
    AtPage(*w, 2, [&] { Sim->Stop(); });
    RunClick(w->btnDoFlash);

    // the status line says that flashing failed and why, instead of keeping the page it was at
    const std::string failed = "Flashing failed: " + port + ": Input/output error";
    EXPECT_EQ(w->lblStatus->text().toStdString(), failed);
    ASSERT_EQ(FBoxes.Calls().size(), 1u);
    EXPECT_EQ(FBoxes.Calls()[0].Text.rfind(failed + "\r\n\r\nThe device was disconnected", 0), 0u)
        << FBoxes.Calls()[0].Text;
    EXPECT_EQ(FBoxes.Calls()[0].Flags, MB_OK | MB_ICONERROR);
    ExpectFlashButtonBack(*w);

    FBoxes.Clear();
    RunClick(w->btnTestConn);
    ASSERT_EQ(FBoxes.Calls().size(), 1u);
    EXPECT_EQ(FBoxes.Calls()[0].Text.rfind("Cannot open COM port: ", 0), 0u) << FBoxes.Calls()[0].Text;
}

// A terminal program left open on the device's port: the window refuses the port by that program's
// name and says how to end it, in either language, and nothing reaches the device.
TEST_F(Device, APortAnotherProgramHasOpenIsRefusedByItsName)
{
    StartSim();
    THoldingProcess holder(Sim->PortName());
    const std::string port = Sim->PortName();
    const std::string pid = std::to_string(holder.Pid());
    struct {
        const char* Lang;
        std::string Box;
    } const cases[] = {
        {"en", "Cannot open COM port: " + port + ": in use by sleep (pid " + pid + ")\r\n\r\n"
               "sleep (pid " + pid + ") has the port open: close it (or end it: kill " + pid + ") and try again."},
        {"ru", "Не удалось открыть COM-порт: " + port + ": занят программой sleep (pid " + pid + ")\r\n\r\n"
               "Порт открыт программой sleep (pid " + pid + "): закройте её (или завершите: kill " + pid
                   + ") и повторите."},
    };
    std::vector<uint8_t> image;
    const std::string file = MakeHex(4 * 128, image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lang);
        WriteSettings(std::string("[Main]\nLang=") + c.Lang + "\nComPort=" + port + "\nFirmwareFileName=" + file + "\n");
        auto w = ShowWindow();
        for (QPushButton* button : {w->btnTestConn, static_cast<QPushButton*>(w->btnDoFlash)}) {
            SCOPED_TRACE(button->objectName().toStdString());
            FBoxes.Clear();
            RunClick(button);
            ASSERT_EQ(FBoxes.Calls().size(), 1u);
            EXPECT_EQ(FBoxes.Calls()[0].Text, c.Box);
            EXPECT_EQ(FBoxes.Calls()[0].Flags, MB_OK | MB_ICONERROR);
            EXPECT_EQ(OpenDescriptorsOn(port), SimDescriptors);
        }
        ExpectFlashButtonBack(*w);
    }
    EXPECT_TRUE(Sim->BytesFromHost().empty());
}

TEST_F(Device, ReadTimeAndSynchronizeButtons)
{
    // a device 2 s ahead, synchronised two days ago: it gains 1 s a day
    TSimOptions options;
    options.OffsetSeconds = 2.0;
    options.LastSync = SystemNow() - 2.0;
    StartSim(options);
    WriteSettings("[Main]\nComPort=" + Sim->PortName() + "\n");
    auto w = ShowWindow();

    RunClick(w->btnReadTime);
    const std::string status = w->lblStatus->text().toStdString();
    EXPECT_EQ(status.rfind("Time read: ", 0), 0u) << status;
    // 2 s, less the device's truncated fraction (4 ms) and at most half the exchange's round trip, and
    // what a loaded machine adds when it takes the PC off the processor between the write and the read
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(status, shown, std::regex("; deviation: (-?[0-9]+\\.[0-9][0-9]) sec$"))) << status;
    EXPECT_NEAR(std::stod(shown[1].str()), 2.0, 0.011 + w->Logic().Device().FRoundTrip / 2 + 0.015) << status;
    EXPECT_TRUE(FBoxes.Calls().empty());

    // Yes to the repeated synchronisation: a new correction value, then the time
    FBoxes.Answer(IDYES);
    RunClick(w->btnSyncClock);
    ASSERT_EQ(FBoxes.Calls().size(), 2u);
    EXPECT_EQ(FBoxes.Calls()[0].Flags, MB_YESNOCANCEL | MB_ICONQUESTION);
    // 1 s/day, to the hundredth a loaded machine keeps (0.01 s/day is 20 ms over the two days)
    EXPECT_TRUE(std::regex_search(FBoxes.Calls()[0].Text, std::regex(R"(The time deviation is (0\.99|1\.00|1\.01) sec/day\.)")))
        << FBoxes.Calls()[0].Text;
    EXPECT_EQ(FBoxes.Calls()[1].Text, "Successfully synchronized");
    EXPECT_EQ(w->lblStatus->text(), QStringLiteral("Successfully synchronized"));
    // 1 s/day is 194.18 units; a unit is 10 ms of the deviation over these two days, which a loaded
    // machine can take the PC off the processor for during the exchange
    EXPECT_NEAR(Sim->Correction(), -194, 2);
    EXPECT_NEAR((Sim->DeviceNow() - SystemNow()) * 86400.0, 0.0, 0.05);
    EXPECT_EQ(OpenDescriptorsOn(Sim->PortName()), SimDescriptors);
}
