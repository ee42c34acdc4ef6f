// The window's layout, captions in both languages, the language button, hints, the file dialog's
// settings, the About box and the handler boundary that keeps exceptions out of the event loop.
#include <QComboBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <fstream>
#include <stdexcept>

#include "BitBtn.h"
#include "GuiSupport.h"
#include "device/UserInterface.h"
#include "form/FormDesign.h"
#include "texts/WindowTexts.h"

using MainWindow = TGuiFixture;

namespace {

struct TPlace {
    // The object name, by which ExpectLayout finds the control.
    const char* Name;
    // Relative to the control's parent, as QWidget::geometry() gives it.
    QRect Rect;
};

// every control with a fixed place, as the form design gives it
const TPlace kPlaces[] = {
    {"cmbCom", {80, 7, 256, 23}},         {"btnComRefresh", {344, 7, 24, 23}},
    {"btnTestConn", {392, 7, 80, 23}},    {"lblStatus", {8, 40, 552, 16}},
    {"txtFileName", {8, 80, 432, 23}},    {"btnSelectFirmware", {448, 80, 24, 23}},
    {"btnDoFlash", {136, 112, 200, 32}},  {"btnCancel", {160, 112, 152, 32}},
    {"prgFlash", {8, 150, 464, 12}},      {"btnReadTime", {8, 168, 192, 32}},
    {"btnSyncClock", {280, 168, 192, 32}}, {"btnLang", {8, 208, 40, 24}},
    {"btnAbout", {432, 208, 40, 24}},    {"btnCalibrate", {140, 208, 200, 24}},
};

// One language's texts in UTF-8. The tables below fill the fields by position and all of them are
// strings, so a text added or left out in the middle shifts the rest without a compile error.
struct TCaptions {
    const char* Lang;
    const char* Title;
    const char* ComPort;
    const char* FirmwareFile;
    const char* SelectHint;
    const char* Flash;
    const char* Cancel;
    const char* Test;
    const char* TestHint;
    const char* ReadTime;
    const char* SyncClock;
    // Names the language that a click switches to, not the current one: "RU" in the English table
    // and "EN" in the Russian one.
    const char* LangButton;
    const char* Calibrate;
    const char* CalibrateHint;
};

const TCaptions kEnglish = {"en", "zellab.example ZEL project setup tool", "COM-port:", "Firmware file:",
                            "Select a firmware file", "Flash the firmware", "Cancel", "Test", "Test the connection",
                            "Read time", "Synchronize the clock", "RU", "Calibrate the rate",
                            "Measure the rate of the device clock against the PC clock for 10 minutes, then correct it"};
const TCaptions kRussian = {"ru", "zellab.example программа настройки для проекта ZEL", "COM-порт:",
                            "Файл с прошивкой:", "Выбрать файл с прошивкой", "Записать прошивку", "Отменить", "Тест",
                            "Проверить подключение", "Прочитать время", "Синхронизировать часы", "EN", "Калибровка хода",
                            "Измерить ход часов устройства относительно часов компьютера за 10 минут и скорректировать его"};

// Reads the texts from the controls whether they are visible or not, so the hidden cancel button
// is checked as well. The trace adds the language to each failure, since one test calls this for
// both.
void ExpectCaptions(const TfrmMain& w, const TCaptions& c)
{
    SCOPED_TRACE(c.Lang);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.Title));
    EXPECT_EQ(w.lblCom->text(), QString::fromUtf8(c.ComPort));
    EXPECT_EQ(w.lblFileName->text(), QString::fromUtf8(c.FirmwareFile));
    EXPECT_EQ(w.btnSelectFirmware->toolTip(), QString::fromUtf8(c.SelectHint));
    EXPECT_EQ(w.btnDoFlash->text(), QString::fromUtf8(c.Flash));
    EXPECT_EQ(w.btnCancel->text(), QString::fromUtf8(c.Cancel));
    EXPECT_EQ(w.btnTestConn->text(), QString::fromUtf8(c.Test));
    EXPECT_EQ(w.btnTestConn->toolTip(), QString::fromUtf8(c.TestHint));
    EXPECT_EQ(w.btnReadTime->text(), QString::fromUtf8(c.ReadTime));
    EXPECT_EQ(w.btnSyncClock->text(), QString::fromUtf8(c.SyncClock));
    EXPECT_EQ(w.btnLang->text(), QString::fromUtf8(c.LangButton));
    EXPECT_EQ(w.btnCalibrate->text(), QString::fromUtf8(c.Calibrate));
    EXPECT_EQ(w.btnCalibrate->toolTip(), QString::fromUtf8(c.CalibrateHint));
    // never translated
    EXPECT_EQ(w.btnAbout->text(), QStringLiteral("?"));
}

void ExpectLayout(const TfrmMain& w)
{
    // Size, minimum and maximum are equal, which is what makes the window impossible to resize.
    EXPECT_EQ(w.size(), QSize(480, 240));
    EXPECT_EQ(w.minimumSize(), QSize(480, 240));
    EXPECT_EQ(w.maximumSize(), QSize(480, 240));
    // Hidden controls are checked too. btnDoFlash and btnCancel overlap at y 112, both centred on
    // x 236 (136 + 200 / 2 and 160 + 152 / 2); StartState shows that only the first is visible at
    // the start.
    for (const TPlace& place : kPlaces) {
        const auto* control = w.findChild<QWidget*>(QLatin1String(place.Name));
        // Guards the use of the pointer below. A failed ASSERT leaves only this function, so the
        // calling test goes on with its next check.
        ASSERT_NE(control, nullptr) << place.Name;
        EXPECT_EQ(control->geometry(), place.Rect) << place.Name;
    }
    // the captions size themselves to their text from their design place
    for (const QLabel* label : {w.lblCom, w.lblFileName}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->pos(), label == w.lblCom ? QPoint(8, 8) : QPoint(8, 64));
        EXPECT_EQ(label->height(), 15);
        // The width depends on the font and the language, so only a lower bound is checked: the
        // label must be wide enough to show its whole text.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
}

}  // namespace

TEST_F(MainWindow, LayoutAndCaptionsInBothLanguages)
{
    auto w = ShowWindow();
    EXPECT_EQ(w->Logic().FLang, "en");
    ExpectLayout(*w);
    ExpectCaptions(*w, kEnglish);

    w->btnLang->click();
    EXPECT_EQ(w->Logic().FLang, "ru");
    // The same places are expected after the switch, so the longer Russian captions must not move
    // or resize the controls in the table.
    ExpectLayout(*w);
    ExpectCaptions(*w, kRussian);

    w->btnLang->click();
    EXPECT_EQ(w->Logic().FLang, "en");
    ExpectCaptions(*w, kEnglish);
    // Neither opening the window nor switching the language may raise a message box.
    EXPECT_TRUE(FBoxes.Calls().empty());
}

TEST_F(MainWindow, StartState)
{
    auto w = ShowWindow();
    // fixed size, title bar with system menu and minimise but no maximise
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    EXPECT_FALSE(w->cmbCom->isEditable());
    // isVisible() is true only when the parents are visible too, so these checks need the window
    // from ShowWindow, not the one from CreateWindow.
    EXPECT_TRUE(w->btnDoFlash->isVisible());
    EXPECT_FALSE(w->btnCancel->isVisible());
    EXPECT_FALSE(w->prgFlash->isVisible());
    EXPECT_TRUE(w->lblStatus->text().isEmpty());

    // the bitmap buttons: picture sizes and the gap to the caption
    EXPECT_EQ(w->btnComRefresh->iconSize(), QSize(16, 16));
    EXPECT_EQ(w->btnSelectFirmware->iconSize(), QSize(16, 16));
    EXPECT_EQ(w->btnDoFlash->iconSize(), QSize(24, 24));
    EXPECT_EQ(w->btnCancel->iconSize(), QSize(16, 16));
    EXPECT_EQ(w->btnDoFlash->Spacing(), 10);
    EXPECT_EQ(w->btnCancel->Spacing(), 10);
    for (const TBitBtn* b : {w->btnComRefresh, w->btnSelectFirmware, w->btnDoFlash, w->btnCancel}) {
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        // Rendered at the button's own icon size, so the picture that is tested is the one meant
        // for the button. The alpha channel lets the button's background show around it.
        const QImage picture = b->icon().pixmap(b->iconSize()).toImage();
        EXPECT_TRUE(picture.hasAlphaChannel()) << b->objectName().toStdString();
    }
    EXPECT_TRUE(w->btnComRefresh->text().isEmpty());
    EXPECT_TRUE(w->btnSelectFirmware->text().isEmpty());

    // the file dialog, made when first asked for: an existing file, details view, the current folder
    QFileDialog* const dialog = w->FileDialog();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->viewMode(), QFileDialog::Detail);
    EXPECT_TRUE(dialog->isSizeGripEnabled());
    EXPECT_EQ(dialog->directory().absolutePath(), QDir::current().absolutePath());
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("HEX files (*.hex)"));
}

// The file dialog's title and filter follow the window's language, as every other text does.
TEST_F(MainWindow, FileDialogSpeaksTheWindowsLanguage)
{
    const struct {
        const char* Lang;
        const char* Title;
        QStringList Filters;
    } cases[] = {
        {"en", "Select a firmware file", {QStringLiteral("HEX files (*.hex)"), QStringLiteral("All files (*.*)")}},
        {"ru", "Выбрать файл с прошивкой", {QStringLiteral("Файлы HEX (*.hex)"), QStringLiteral("Все файлы (*.*)")}},
    };
    auto w = ShowWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lang);
        // The button toggles, so it is clicked only when the language differs. Without settings
        // the window starts in "en", so the first case needs no click and the second needs one.
        if (w->Logic().FLang != c.Lang)
            w->btnLang->click();
        QString title;
        QStringList filters;
        QString selected;
        // Set up before the click, which blocks while the dialog is open. The action runs inside
        // that click, so it can fill these locals by reference, and they are read after it
        // returns.
        WhenDialogOpens(*w, [&](QFileDialog* d) {
            title = d->windowTitle();
            filters = d->nameFilters();
            selected = d->selectedNameFilter();
            // Closes the dialog without choosing a file, which lets the click below return.
            d->reject();
        });
        w->btnSelectFirmware->click();
        EXPECT_EQ(title, QString::fromUtf8(c.Title));
        EXPECT_EQ(filters, c.Filters);
        // The first filter, the one for HEX files, must be the selected one in both languages.
        EXPECT_EQ(selected, c.Filters.first());
    }
}

TEST_F(MainWindow, TabOrder)
{
    auto w = ShowWindow();
    // Starts with cmbCom because the walk below starts there. The hidden btnCancel belongs to the
    // list, as the focus chain holds hidden widgets too.
    const std::vector<QWidget*> expected = {w->cmbCom,  w->btnComRefresh, w->txtFileName, w->btnSelectFirmware,
                                            w->btnDoFlash, w->btnLang,  w->btnAbout,    w->btnCancel,
                                            w->btnTestConn, w->btnReadTime, w->btnSyncClock, w->btnCalibrate};
    // the focus chain, from cmbCom once round, keeping only the controls that take focus by Tab
    std::vector<QWidget*> chain;
    QWidget* next = w->cmbCom;
    // The chain is a ring, so the walk ends when it is back at cmbCom. The size limit ends it if
    // it never gets back: with 12 expected controls it stops at 13 collected ones, and the
    // comparison then fails.
    do {
        if (std::find(expected.begin(), expected.end(), next) != expected.end())
            chain.push_back(next);
        next = next->nextInFocusChain();
    } while (next != w->cmbCom && chain.size() <= expected.size());
    EXPECT_EQ(chain, expected);

    // and with the keyboard: the hidden cancel button is passed over
    w->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the key clicks below would
    // have no target. Activation can take a few turns of the event loop, hence the wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->cmbCom->setFocus();
    QTest::keyClick(w->cmbCom, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w->btnComRefresh);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w->txtFileName);
}

TEST_F(MainWindow, OnlyTheFileAndCalibrationButtonsShowTheirHints)
{
    auto w = ShowWindow();
    w->activateWindow();
    // Sends the tooltip event straight to the control, so the test needs neither a mouse pointer
    // nor the usual hover delay.
    auto requestHint = [](QWidget* control) {
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), control->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(control, &event);
    };
    // This button has a hint text, as ExpectCaptions checks, but must not show it. It comes first,
    // while no other hint can be on the screen.
    requestHint(w->btnTestConn);
    EXPECT_FALSE(QToolTip::isVisible());

    requestHint(w->btnSelectFirmware);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Select a firmware file"));
    QToolTip::hideText();

    requestHint(w->btnCalibrate);
    EXPECT_TRUE(QToolTip::isVisible());
    // The text is compared as well as the visibility, which alone could not tell this hint from
    // the one shown before it.
    EXPECT_EQ(QToolTip::text().toStdString(), lsCalibrateHint.En);
    QToolTip::hideText();
}

TEST_F(MainWindow, StoredLanguageOtherThanRuIsEnglishAndOneClickGivesRu)
{
    // The comparison is exact, so "RU" in capitals counts as another language, just like "de" or
    // an empty value.
    for (const char* stored : {"de", "RU", ""}) {
        SCOPED_TRACE(stored);
        // The whole file is rewritten for each case, so nothing from the window of the case before
        // can remain in it.
        WriteSettings(std::string("[Main]\nLang=") + stored + "\n");
        auto w = ShowWindow();
        // The stored value is kept as it was read; only the choice of the texts falls back to
        // English. The click then gives "ru", not "en", because the current value is anything but
        // "ru".
        EXPECT_EQ(w->Logic().FLang, stored);
        ExpectCaptions(*w, kEnglish);
        w->btnLang->click();
        EXPECT_EQ(w->Logic().FLang, "ru");
        ExpectCaptions(*w, kRussian);
    }
}

TEST_F(MainWindow, AboutBoxSpeaksTheCurrentLanguage)
{
    auto w = ShowWindow();
    // The script answers the box at once, so the click returns and the next step can follow
    // directly.
    w->btnAbout->click();
    w->btnLang->click();
    w->btnAbout->click();

    ASSERT_EQ(FBoxes.Calls().size(), 2u);
    // References into the script's record. They hold because no further box is raised in this
    // test; a new one could move the vector's elements.
    const TMessageBoxCall& en = FBoxes.Calls()[0];
    const TMessageBoxCall& ru = FBoxes.Calls()[1];
    EXPECT_EQ(en.Caption, "ZEL project setup tool");
    EXPECT_EQ(ru.Caption, "Программа настройки для проекта ZEL");
    for (const TMessageBoxCall* box : {&en, &ru}) {
        EXPECT_EQ(box->Flags, MB_OK | MB_ICONINFORMATION);
        // five lines joined by CR LF: the program and its version, author, year and place, empty, the web address
        const QStringList lines = QString::fromStdString(box->Text).split(QStringLiteral("\r\n"));
        // The split keeps empty parts, so the blank fourth line counts towards the five. The
        // ASSERT protects the indexing below.
        ASSERT_EQ(lines.size(), 5) << box->Text;
        // ZEL_VERSION has to be a string literal, as it is joined to the text before it at compile
        // time.
        EXPECT_EQ(lines[0], QStringLiteral("zel-setup " ZEL_VERSION));
        EXPECT_TRUE(lines[1].startsWith(box == &en ? QStringLiteral("Author: ") : QStringLiteral("Автор: ")));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2026, ")));
        EXPECT_TRUE(lines[3].isEmpty());
        EXPECT_TRUE(lines[4].startsWith(QStringLiteral("https://")) && lines[4].endsWith(QLatin1Char('/')));
    }
    // From the last line feed to the end is the address line, which must be the same in both
    // languages although the texts as a whole differ.
    EXPECT_EQ(en.Text.substr(en.Text.rfind('\n')), ru.Text.substr(ru.Text.rfind('\n')));
    EXPECT_NE(en.Text, ru.Text);
}

TEST_F(MainWindow, ExceptionLeavingAHandlerBecomesAnErrorBoxAndTheLoopGoesOn)
{
    auto w = ShowWindow();
    // The script records the About box before it runs this action, and removes the action before
    // calling it. The error box that follows therefore gets the default answer instead of throwing
    // again.
    FBoxes.OnNextBox([](const TMessageBoxCall&) -> int { throw std::runtime_error("the box broke"); });
    // delivered by the event loop, as a real click is
    QMetaObject::invokeMethod(w->btnAbout, "click", Qt::QueuedConnection);
    // Two boxes are expected: the About box that threw and the error box made from its exception.
    ASSERT_TRUE(WaitUntil([&] { return FBoxes.Calls().size() == 2; }));
    // Use this reference only before the next click: recording a third box may move the vector's
    // elements and leave it dangling.
    const TMessageBoxCall& error = FBoxes.Calls()[1];
    EXPECT_EQ(error.Text, "the box broke");
    EXPECT_EQ(error.Caption, "ZEL project setup tool");
    EXPECT_EQ(error.Flags, MB_OK | MB_ICONERROR);

    // the loop still runs handlers
    QMetaObject::invokeMethod(w->btnAbout, "click", Qt::QueuedConnection);
    ASSERT_TRUE(WaitUntil([&] { return FBoxes.Calls().size() == 3; }));
    // The information icon shows that this is the ordinary About box again, not a second error.
    EXPECT_EQ(FBoxes.Calls()[2].Flags, MB_OK | MB_ICONINFORMATION);
}

namespace {

// a drop of urls on the window, as a file manager makes it
bool DropOn(TfrmMain& w, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    // The middle of the 480 by 240 window. The events go to the window itself, not to the control
    // that lies under this point.
    const QPoint at(240, 120);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    // Qt delivers a drop only where the drag was accepted on entering, so a refused drag ends here
    // without a drop event.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    // True means only that the drop was delivered, not that the file was taken. The table of files
    // in the test below therefore looks at the name field and the boxes instead.
    return true;
}

}  // namespace

TEST_F(MainWindow, AFileDroppedOnTheWindowIsTheFirmwareFile)
{
    // The port exists and the settings select it, so the firmware file is the one thing still
    // missing. The flash button is disabled until the drop supplies it.
    AddPort("Simulated", "/dev/ttyZEL0");
    WriteSettings("[Main]\nComPort=/dev/ttyZEL0\n");
    auto w = ShowWindow();
    ASSERT_FALSE(w->btnDoFlash->isEnabled());
    // MakeFile's default content is a single end-of-file record. It begins with a colon, which is
    // enough for the file to be accepted.
    const std::string first = MakeFile("first.hex");
    const std::string second = MakeFile("second.hex");
    // several files: the first one counts
    ASSERT_TRUE(DropOn(*w, {QUrl::fromLocalFile(QString::fromStdString(first)),
                            QUrl::fromLocalFile(QString::fromStdString(second))}));
    EXPECT_EQ(w->txtFileName->text().toStdString(), first);
    EXPECT_TRUE(w->btnDoFlash->isEnabled()) << "the change weighs the flash button";
    // what is not a file of this machine is refused and changes nothing
    EXPECT_FALSE(DropOn(*w, {QUrl(QStringLiteral("https://zellab.example/fw.hex"))}));
    EXPECT_EQ(w->txtFileName->text().toStdString(), first);
    EXPECT_TRUE(FBoxes.Calls().empty());

    // a file that does not begin like an Intel HEX file is refused with a box that names it
    struct {
        const char* Name;
        std::string Content;
        bool Taken;
    } const cases[] = {
        {"readme.txt", "Read me first.\n", false},
        {"notes.hex", "these are not records\n", false},
        {"empty.hex", "", false},
        {"picture.png", std::string("\x89PNG\r\n\x1a\n", 8), false},
        {"bom.hex", "\xEF\xBB\xBF\r\n  \r\n:00000001FF\r\n", true},  // a byte-order mark and blank lines first
        {"firmware.HEX", ":0400000001020304F2\n:00000001FF\n", true},
    };
    // The last file holds a full data record: its bytes 04 00 00 00 01 02 03 04 add up to 0E, and
    // the checksum F2 brings the sum to 100, whose low byte is zero. Its capital .HEX ending must
    // not matter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Emptied for each case, so that the count of one below means this file's box alone.
        FBoxes.Clear();
        // Put back to a known file, so that a refusal shows as an unchanged name and a case cannot
        // pass on what the one before left.
        w->txtFileName->setText(QString::fromStdString(first));
        const std::string file = MakeFile(c.Name, c.Content);
        DropOn(*w, {QUrl::fromLocalFile(QString::fromStdString(file))});
        if (c.Taken) {
            EXPECT_EQ(w->txtFileName->text().toStdString(), file);
            EXPECT_TRUE(FBoxes.Calls().empty());
            continue;
        }
        EXPECT_EQ(w->txtFileName->text().toStdString(), first);
        ASSERT_EQ(FBoxes.Calls().size(), 1u);
        // The box gives the full path, not just the file name.
        EXPECT_EQ(FBoxes.Calls()[0].Text, file + " is not an Intel HEX file: it does not begin with a record (a line that begins with \":\").");
    }
}

// The README's screenshots show the form design recorded beside them; a control added or moved
// since makes this fail until scripts/screenshots.sh has made them again.
TEST(Screenshots, WereMadeWithTheCurrentFormDesign)
{
    const std::string recorded = std::string(ZEL_SOURCE_DIR) + "/docs/screenshots-form.txt";
    // Binary mode, as the text is compared byte for byte, line ends included.
    std::ifstream in(recorded, std::ios::binary);
    ASSERT_TRUE(in) << "no " << recorded << ": run scripts/screenshots.sh";
    // The extra parentheses round the first iterator keep this from being read as the declaration
    // of a function.
    const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shown, FormDesignText()) << "the form design differs from the one docs/screenshot-*.png show: run "
                                          "scripts/screenshots.sh and commit the pictures with docs/screenshots-form.txt";
    // every control of the table is in what the pictures were made with
    for (const TControlDesign& c : FormDesign())
        EXPECT_NE(shown.find(std::string("\n") + c.Name + " "), std::string::npos) << c.Name << " is not in the screenshots";
}
