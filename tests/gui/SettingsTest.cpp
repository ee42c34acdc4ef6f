// The settings file: what a start reads from it, what a close writes to it, and failures either way.
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <filesystem>

#include "BitBtn.h"
#include "GuiSupport.h"
#include "device/UserInterface.h"
#include "platform/IniFile.h"

using Settings = TGuiFixture;

namespace {

QSize ScreenSize()
{
    return QGuiApplication::primaryScreen()->size();
}

}  // namespace

TEST(CentredPosition, TruncatesTowardZero)
{
    struct {
        int Screen, Window, Expected;
    } const cases[] = {
        {1920, 480, 720}, {1080, 240, 420}, {1366, 480, 443}, {768, 240, 264},
        {399, 480, -40},  // -81 / 2: toward zero, not -41
        {159, 240, -40}, {480, 480, 0}, {481, 480, 0}, {479, 480, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CentredPosition(c.Screen, c.Window), c.Expected) << c.Screen << " - " << c.Window;
}

TEST_F(Settings, NoSettingsFile)
{
    AddPort("dev", "COM3");
    auto w = CreateWindow();
    EXPECT_EQ(w->Logic().FLang, "en");
    EXPECT_EQ(w->Logic().FComPort, "");
    EXPECT_TRUE(w->txtFileName->text().isEmpty());
    EXPECT_EQ(w->btnLang->text(), QStringLiteral("RU"));
    EXPECT_EQ(w->pos(), QPoint(CentredPosition(ScreenSize().width(), 480), CentredPosition(ScreenSize().height(), 240)));
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));  // reading writes nothing
    w->show();
    EXPECT_EQ(w->Logic().FComPort, "COM3");
    EXPECT_TRUE(FBoxes.Calls().empty());
}

// The test program's screens: the primary 1920 x 1080 at 0,0 and a second 1280 x 1024 right of it
// (GuiMain.cpp). The offscreen window has no title bar, so its top row stands for one.
TEST_F(Settings, StoredPositionIsKeptOnlyWhileTheTitleBarIsOnAMonitor)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    struct {
        const char* Left;
        const char* Top;
        const char* Dpi;  // null: none saved
        QPoint Expected;  // (-1, -1): centred on the primary monitor
    } const cases[] = {
        {"100", "50", nullptr, {100, 50}},
        {"1440", "1079", nullptr, {1440, 1079}},  // the title bar on the primary's last row, its right edge at the primary's
        {"2500", "900", "96", {2500, 900}},       // on the second monitor
        {"1500", "900", nullptr, {-1, -1}},       // across both: wholly on neither
        {"-240", "100", nullptr, {-1, -1}},       // half off the left edge
        {"100", "1080", nullptr, {-1, -1}},       // just below the primary
        {"-3000", "99999", nullptr, {-1, -1}},    // on no monitor
        {"3300", "10", nullptr, {-1, -1}},        // right of every monitor (a monitor since removed)
        {"abc", "12", nullptr, {-1, 12}},         // not a number: that coordinate centred
        {"", "", nullptr, {-1, -1}},
        // saved at another dpi: scaled to this window's 96 first
        {"400", "300", "192", {200, 150}},
        {"2400", "300", "192", {1200, 150}},
        {"1000", "500", "48", {2000, 1000}},      // now on the second monitor
        {"1000", "500", "0", {1000, 500}},        // an unknown dpi: taken as the window's own
        {"3000", "2000", "192", {-1, -1}},        // scaled, still across both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Left) + "," + c.Top + (c.Dpi ? std::string(" at ") + c.Dpi : std::string()));
        WriteSettings(std::string("[Window]\nLeft=") + c.Left + "\nTop=" + c.Top + "\n" +
                      (c.Dpi ? std::string("Dpi=") + c.Dpi + "\n" : std::string()));
        auto w = CreateWindow();
        const QPoint centred(CentredPosition(ScreenSize().width(), 480), CentredPosition(ScreenSize().height(), 240));
        EXPECT_EQ(w->x(), c.Expected.x() == -1 ? centred.x() : c.Expected.x());
        EXPECT_EQ(w->y(), c.Expected.y() == -1 ? centred.y() : c.Expected.y());
    }
}

TEST_F(Settings, LanguageIsWrittenBackAsReadUnlessTheButtonWasUsed)
{
    struct {
        const char* Stored;
        int Clicks;
        const char* Caption;  // of the language button while running
        const char* Written;
    } const cases[] = {
        {"ru", 0, "EN", "ru"}, {"RU", 0, "RU", "RU"}, {"de", 0, "RU", "de"},
        {"de", 1, "EN", "ru"}, {"RU", 2, "RU", "en"}, {"ru", 1, "RU", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Stored) + " x" + std::to_string(c.Clicks));
        WriteSettings(std::string("[Main]\nLang=") + c.Stored + "\n");
        auto w = ShowWindow();
        for (int i = 0; i < c.Clicks; ++i)
            w->btnLang->click();
        EXPECT_EQ(w->btnLang->text(), QString::fromUtf8(c.Caption));
        w->close();
        EXPECT_EQ(TIniFile(SettingsFile()).ReadString("Main", "Lang", "?"), c.Written);
    }
    EXPECT_TRUE(FBoxes.Calls().empty());
}

TEST_F(Settings, CloseWritesTheValuesCurrentAtCloseAndKeepsTheRest)
{
    AddPort("dev3", "COM3");
    AddPort("dev4", "COM4");
    WriteSettings(
        "; kept\r\n"
        "[Main]\r\n"
        "FirmwareFileName=old.hex\r\n"
        "Lang=en\r\n"
        "ComPort=COM3\r\n"
        "Extra=kept too\r\n"
        "[Window]\r\n"
        "Left=10\r\n"
        "Top=20\r\n"
        "[Other]\r\n"
        "Key=value\r\n");
    auto w = ShowWindow();
    ASSERT_EQ(w->Logic().FComPort, "COM3");
    const std::string file = MakeFile("new firmware.hex");
    w->txtFileName->setText(QString::fromStdString(file));
    QTest::keyClick(w->cmbCom, Qt::Key_Down);
    w->btnLang->click();
    w->move(40, 333);
    w->close();
    EXPECT_FALSE(w->isVisible());

    TIniFile ini(SettingsFile());
    EXPECT_EQ(ini.ReadString("Main", "FirmwareFileName", "?"), file);
    EXPECT_EQ(ini.ReadString("Main", "Lang", "?"), "ru");
    EXPECT_EQ(ini.ReadString("Main", "ComPort", "?"), "COM4");
    EXPECT_EQ(ini.ReadInteger("Window", "Left", 0), 40);
    EXPECT_EQ(ini.ReadInteger("Window", "Top", 0), 333);
    EXPECT_EQ(ini.ReadInteger("Window", "Dpi", 0), 96);  // the unit of Left and Top: Qt's 96-dpi pixels
    EXPECT_EQ(ini.ReadString("Main", "Extra", "?"), "kept too");
    EXPECT_EQ(ini.ReadString("Other", "Key", "?"), "value");
    EXPECT_NE(ReadSettings().find("; kept\r\n"), std::string::npos);

    // and the next start takes them up
    auto again = ShowWindow();
    EXPECT_EQ(again->Logic().FLang, "ru");
    EXPECT_EQ(again->Logic().FComPort, "COM4");
    EXPECT_EQ(again->txtFileName->text().toStdString(), file);
    EXPECT_EQ(again->pos(), QPoint(40, 333));
    EXPECT_TRUE(again->btnDoFlash->isEnabled());
    EXPECT_TRUE(FBoxes.Calls().empty());
}

TEST_F(Settings, FileAsTheWindowsToolWritesIt)
{
    AddPort("\\Device\\Serial0", "COM3");
    // byte-order mark, CRLF, other letter case, a backslash path with Cyrillic
    WriteSettings(
        "\xEF\xBB\xBF[MAIN]\r\n"
        "firmwarefilename=C:\\Прошивки\\часы.hex\r\n"
        "LANG=ru\r\n"
        "comport=COM3\r\n"
        "\r\n"
        "[window]\r\n"
        "left=412\r\n"
        "TOP=138\r\n");
    auto w = ShowWindow();
    EXPECT_EQ(w->txtFileName->text(), QStringLiteral("C:\\Прошивки\\часы.hex"));
    EXPECT_EQ(w->Logic().FLang, "ru");
    EXPECT_EQ(w->btnDoFlash->text(), QStringLiteral("Записать прошивку"));
    EXPECT_EQ(SelectedEntry(*w), "COM3: \\Device\\Serial0");
    EXPECT_EQ(w->pos(), QPoint(412, 138));
    EXPECT_FALSE(w->btnDoFlash->isEnabled());  // no such file here
}

TEST_F(Settings, SettingsThatCannotBeWrittenAreReportedAndTheWindowStillCloses)
{
    // the settings file's folder is a plain file, so nothing can be written there
    const std::string blocker = MakeFile("not-a-folder", "x");
    const std::string file = blocker + "/zel-setup.ini";
    for (const char* lang : {"en", "ru"}) {
        SCOPED_TRACE(lang);
        FBoxes.Clear();
        auto w = std::make_unique<TfrmMain>(CreateDirPortMap(PortsFolder()), file);
        w->show();
        ASSERT_TRUE(FBoxes.Calls().empty());
        if (std::string(lang) == "ru")
            w->btnLang->click();
        w->close();
        EXPECT_FALSE(w->isVisible());
        ASSERT_EQ(FBoxes.Calls().size(), 1u);
        // the box names the file and speaks the window's language; the system's text follows
        const std::string expected = std::string(lang) == "ru" ? "Не удалось сохранить настройки в " + file + ": "
                                                               : "Cannot save the settings to " + file + ": ";
        EXPECT_EQ(FBoxes.Calls()[0].Text.substr(0, expected.size()), expected);
        EXPECT_GT(FBoxes.Calls()[0].Text.size(), expected.size());
        EXPECT_EQ(FBoxes.Calls()[0].Caption, std::string(lang) == "ru" ? "Ошибка" : "Error");
        EXPECT_EQ(FBoxes.Calls()[0].Flags, MB_OK | MB_ICONERROR);
        EXPECT_EQ(w->Logic().RunningWatchers(), 0);
    }
}

TEST_F(Settings, SettingsThatCannotBeReadAreReportedAndTheWindowStillComesUp)
{
    // a folder where the file should be
    std::filesystem::create_directories(SettingsFile());
    AddPort("dev", "COM3");
    auto w = ShowWindow();
    ASSERT_EQ(FBoxes.Calls().size(), 1u);
    EXPECT_EQ(FBoxes.Calls()[0].Text.rfind("Cannot read the settings from " + SettingsFile() + ": ", 0), 0u)
        << FBoxes.Calls()[0].Text;
    EXPECT_EQ(FBoxes.Calls()[0].Flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(w->btnLang->text(), QStringLiteral("RU"));
    EXPECT_EQ(SelectedEntry(*w), "COM3: dev");
}
