// The port list (order, selection, the entry of an absent saved port), opening a port that fails,
// the flash button rule and the firmware file dialog.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "BitBtn.h"
#include "GuiSupport.h"
#include "comport/ComPort.h"
#include "texts/Texts.h"
#include "device/UserInterface.h"

using PortList = TGuiFixture;

namespace {

struct TPort {
    std::string Device;  // value name
    std::string Port;    // value data
};

struct TListCase {
    const char* Name;
    const char* Lang;
    std::string SavedPort;
    std::vector<TPort> Ports;
    std::vector<std::string> Entries;
    std::string Selected;  // empty: no selection
    std::string ComPort;
};

// names the case in test listings instead of dumping its bytes
void PrintTo(const TListCase& c, std::ostream* os)
{
    *os << c.Name;
}

const TListCase kListCases[] = {
    {"saved port absent is kept and selected", "en", "COM7", {{"\\Device\\Serial0", "COM3"}},
     {"COM3: \\Device\\Serial0", "COM7: (not connected)"}, "COM7: (not connected)", "COM7"},
    {"saved port absent, in Russian", "ru", "COM7", {{"\\Device\\Serial0", "COM3"}},
     {"COM3: \\Device\\Serial0", "COM7: (не подключен)"}, "COM7: (не подключен)", "COM7"},
    // byte order puts COM30 first; the prefix "COM3: " still finds COM3
    {"COM3 is not taken for COM30", "en", "COM3", {{"devA", "COM30"}, {"devB", "COM3"}},
     {"COM30: devA", "COM3: devB"}, "COM3: devB", "COM3"},
    {"no saved port takes the first entry in byte order", "en", "", {{"a", "COM5"}, {"b", "COM10"}, {"c", "COM2"}},
     {"COM10: b", "COM2: c", "COM5: a"}, "COM10: b", "COM10"},
    {"two values naming one port give two entries", "en", "COM4", {{"zeta", "COM4"}, {"alpha", "COM4"}},
     {"COM4: alpha", "COM4: zeta"}, "COM4: alpha", "COM4"},
    {"upper case sorts before lower case", "en", "", {{"x", "com1"}, {"y", "COM9"}},
     {"COM9: y", "com1: x"}, "COM9: y", "COM9"},
    {"a value without data is skipped", "en", "", {{"empty", ""}, {"d", "COM1"}}, {"COM1: d"}, "COM1: d", "COM1"},
    {"no ports and no saved port", "en", "", {}, {}, "", ""},
};

class PortListCase : public TGuiFixture, public testing::WithParamInterface<TListCase> {};

}  // namespace

TEST_P(PortListCase, EntriesAndSelection)
{
    const TListCase& c = GetParam();
    for (const TPort& p : c.Ports)
        AddPort(p.Device, p.Port);
    WriteSettings("[Main]\nLang=" + std::string(c.Lang) + "\nComPort=" + c.SavedPort + "\n");
    auto w = ShowWindow();
    EXPECT_EQ(ComboEntries(*w), c.Entries);
    EXPECT_EQ(SelectedEntry(*w), c.Selected);
    EXPECT_EQ(w->cmbCom->currentIndex() < 0, c.Selected.empty());
    EXPECT_EQ(w->Logic().FComPort, c.ComPort);
    EXPECT_TRUE(FBoxes.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PortListCase, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<TListCase>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.Name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST_F(PortList, NotConnectedEntryFollowsTheLanguageAtOnce)
{
    AddPort("dev3", "COM3");
    WriteSettings("[Main]\nComPort=COM7\n");
    auto w = ShowWindow();
    w->btnLang->click();
    EXPECT_EQ(ComboEntries(*w), (std::vector<std::string>{"COM3: dev3", "COM7: (не подключен)"}));
    EXPECT_EQ(SelectedEntry(*w), "COM7: (не подключен)");
    EXPECT_EQ(w->Logic().FComPort, "COM7");
    // the user's choice made since stays chosen through a switch
    w->cmbCom->setFocus();
    QTest::keyClick(w->cmbCom, Qt::Key_Up);
    ASSERT_EQ(w->Logic().FComPort, "COM3");
    w->btnLang->click();
    EXPECT_EQ(ComboEntries(*w), (std::vector<std::string>{"COM3: dev3", "COM7: (not connected)"}));
    EXPECT_EQ(SelectedEntry(*w), "COM3: dev3");
    // a refresh builds the same entries
    w->btnComRefresh->click();
    EXPECT_EQ(ComboEntries(*w), (std::vector<std::string>{"COM3: dev3"}));
}

TEST_F(PortList, UserChoiceTakesThePortOfTheEntry)
{
    AddPort("first", "COM1");
    AddPort("second", "COM2");
    // a port whose own name holds ": " is taken whole: the entry carries its port, the text is not split
    AddPort("odd", "/tmp/a: b");
    auto w = ShowWindow();
    ASSERT_EQ(ComboEntries(*w), (std::vector<std::string>{"/tmp/a: b: odd", "COM1: first", "COM2: second"}));
    EXPECT_EQ(w->Logic().FComPort, "/tmp/a: b");

    w->cmbCom->setFocus();
    QTest::keyClick(w->cmbCom, Qt::Key_Down);
    EXPECT_EQ(w->Logic().FComPort, "COM1");
    QTest::keyClick(w->cmbCom, Qt::Key_Down);
    EXPECT_EQ(w->Logic().FComPort, "COM2");

    // the flash button is weighed after every choice
    w->txtFileName->setText(QString::fromStdString(MakeFile("a.hex")));
    ASSERT_TRUE(w->btnDoFlash->isEnabled());
    std::filesystem::remove(TempPath("a.hex"));
    QTest::keyClick(w->cmbCom, Qt::Key_Home);
    EXPECT_EQ(SelectedEntry(*w), "/tmp/a: b: odd");
    EXPECT_EQ(w->Logic().FComPort, "/tmp/a: b");
    EXPECT_FALSE(w->btnDoFlash->isEnabled());
}

TEST_F(PortList, DeviceButtonsReportAPortThatCannotBeOpened)
{
    struct TButtonCase {
        const char* Lang;
        std::string SavedPort;  // empty: no port present and none saved
        const char* Prefix;
        const char* Caption;
        const char* Hint;  // the box's second paragraph
    };
    const TButtonCase cases[] = {
        {"en", "", "Cannot open COM port: ", "Error",
         "Choose the device's port in the list first. No serial port is present: check that the device is plugged in."},
        {"en", "COM7", "Cannot open COM port: ", "Error",
         "No serial port is present: check that the device is plugged in."},
        {"ru", "COM7", "Не удалось открыть COM-порт: ", "Ошибка",
         "В системе нет ни одного последовательного порта: проверьте, что устройство подключено."},
    };
    for (const TButtonCase& c : cases) {
        SCOPED_TRACE(std::string(c.Lang) + " '" + c.SavedPort + "'");
        WriteSettings("[Main]\nLang=" + std::string(c.Lang) + "\nComPort=" + c.SavedPort + "\n");
        // what the system says about that port, as the serial port reports it
        std::string systemText;
        try {
            TComPort port;
            port.SetPortName(c.SavedPort);
            port.Open();
        } catch (const EComPortError& e) {
            systemText = e.Message();
        }
        ASSERT_FALSE(systemText.empty());

        auto w = ShowWindow();
        EXPECT_EQ(w->Logic().FComPort, c.SavedPort);
        for (QPushButton* button : {w->btnTestConn, w->btnReadTime, w->btnSyncClock}) {
            FBoxes.Clear();
            RunClick(button);
            ASSERT_EQ(FBoxes.Calls().size(), 1u) << button->objectName().toStdString();
            EXPECT_EQ(FBoxes.Calls()[0].Text, c.Prefix + systemText + "\r\n\r\n" + c.Hint);
            EXPECT_EQ(FBoxes.Calls()[0].Caption, c.Caption);
            EXPECT_EQ(FBoxes.Calls()[0].Flags, MB_OK | MB_ICONERROR);
            EXPECT_TRUE(w->lblStatus->text().isEmpty());
        }
        FBoxes.Clear();
    }
}

namespace {

struct TFlashCase {
    const char* Name;
    enum { NoFile, ExistingFile, MissingFile } StoredFile;
    bool PortPresent;
    bool Enabled;
};

const TFlashCase kFlashCases[] = {
    // nothing weighs the button: it keeps its design state
    {"no file, no port", TFlashCase::NoFile, false, true},
    // the stored name is read before the port, so it is weighed while no port is chosen
    {"existing file, no port", TFlashCase::ExistingFile, false, false},
    {"missing file, no port", TFlashCase::MissingFile, false, false},
    {"no file, port", TFlashCase::NoFile, true, false},
    {"existing file, port", TFlashCase::ExistingFile, true, true},
    {"missing file, port", TFlashCase::MissingFile, true, false},
};

}  // namespace

TEST_F(PortList, FlashButtonAtStart)
{
    for (const TFlashCase& c : kFlashCases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(PortsFolder());
        std::filesystem::create_directories(PortsFolder());
        if (c.PortPresent)
            AddPort("dev", "COM3");
        std::string file;
        if (c.StoredFile == TFlashCase::ExistingFile)
            file = MakeFile("fw.hex");
        else if (c.StoredFile == TFlashCase::MissingFile)
            file = TempPath("gone.hex");
        WriteSettings("[Main]\nFirmwareFileName=" + file + "\n");

        auto w = ShowWindow();
        EXPECT_EQ(w->txtFileName->text().toStdString(), file);
        EXPECT_EQ(w->btnDoFlash->isEnabled(), c.Enabled);
    }
}

TEST_F(PortList, FlashButtonIsWeighedWhenTheTextChanges)
{
    AddPort("dev", "COM3");
    const std::string file = MakeFile("fw.hex");
    WriteSettings("[Main]\nFirmwareFileName=" + file + "\n");
    auto w = ShowWindow();
    ASSERT_TRUE(w->btnDoFlash->isEnabled());

    std::filesystem::remove(file);
    // the same text again is no change, so nothing looks at the file
    w->txtFileName->setText(QString::fromStdString(file));
    EXPECT_TRUE(w->btnDoFlash->isEnabled());

    // an edit by the user is
    w->txtFileName->setFocus();
    w->txtFileName->end(false);
    QTest::keyClick(w->txtFileName, Qt::Key_Backspace);
    EXPECT_FALSE(w->btnDoFlash->isEnabled());
    MakeFile("fw.hex");
    QTest::keyClick(w->txtFileName, Qt::Key_X);  // "fw.he" + "x": the file is back
    EXPECT_TRUE(w->btnDoFlash->isEnabled());
    QTest::keyClick(w->txtFileName, Qt::Key_X);
    EXPECT_FALSE(w->btnDoFlash->isEnabled());
    // a folder is not a firmware file
    w->txtFileName->setText(QString::fromStdString(PortsFolder()));
    EXPECT_FALSE(w->btnDoFlash->isEnabled());
}


TEST_F(PortList, FileDialogStartsAtTheCurrentFileAndItsChoiceIsWeighedAtOnce)
{
    AddPort("dev", "COM3");
    const std::string current = MakeFile("current.hex");
    const std::string chosen = MakeFile("chosen.hex");
    WriteSettings("[Main]\nFirmwareFileName=" + current + "\n");
    auto w = ShowWindow();

    // cancel: nothing changes, not even the flash button (the current file is gone by now)
    std::filesystem::remove(current);
    QString startedAt;
    WhenDialogOpens(*w, [&](QFileDialog* d) {
        startedAt = d->selectedFiles().value(0);
        d->reject();
    });
    w->btnSelectFirmware->click();
    EXPECT_EQ(QFileInfo(startedAt), QFileInfo(QString::fromStdString(current)));
    EXPECT_EQ(w->txtFileName->text().toStdString(), current);
    EXPECT_TRUE(w->btnDoFlash->isEnabled());

    // confirm: the full path of the chosen file, and the button weighed with it
    WhenDialogOpens(*w, [&](QFileDialog* d) {
        // the user types the full path into the name box and presses Open
        auto* nameBox = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (nameBox == nullptr) {
            ADD_FAILURE() << "no file name box";
            d->reject();
            return;
        }
        nameBox->setText(QString::fromStdString(chosen));
        static_cast<QDialog*>(d)->accept();
    });
    w->txtFileName->setText(QStringLiteral("other"));
    ASSERT_FALSE(w->btnDoFlash->isEnabled());
    w->btnSelectFirmware->click();
    EXPECT_EQ(QFileInfo(w->txtFileName->text()), QFileInfo(QString::fromStdString(chosen)));
    EXPECT_TRUE(QFileInfo(w->txtFileName->text()).isAbsolute());
    EXPECT_TRUE(w->btnDoFlash->isEnabled());
    EXPECT_TRUE(FBoxes.Calls().empty());
}
