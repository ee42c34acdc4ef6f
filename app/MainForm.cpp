#include "MainForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>

#include "AppTexts.h"
#include "BitBtn.h"
#include "ComWatcher.h"
#include "Glyphs.h"
#include "MessageBoxes.h"
#include "device/Texts.h"
#include "firmware/Flasher.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "ports/PortList.h"

TfrmMain* frmMain = nullptr;

int CentredPosition(int screenSize, int windowSize)
{
    return (screenSize - windowSize) / 2;  // C++ division truncates toward zero, as div does
}

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// the drop-down entries are 15 pixels high
class TItemHeightDelegate : public QStyledItemDelegate {
public:
    TItemHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), FHeight(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), FHeight};
    }

private:
    int FHeight;
};

// keeps a control's hint from showing: the window shows no hints unless a control asks for them
class THideHintFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// a label that sizes itself to its text keeps its place and height and takes the text's width
void SetAutoSizeCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    label->resize(label->sizeHint().width(), label->height());
}

// the port list is refilled without signals and with a single repaint at the end
class TBulkUpdate {
public:
    explicit TBulkUpdate(QComboBox* combo) : FCombo(combo), FSignalsWereBlocked(combo->blockSignals(true))
    {
        FCombo->setUpdatesEnabled(false);
    }
    ~TBulkUpdate()
    {
        FCombo->setUpdatesEnabled(true);
        FCombo->blockSignals(FSignalsWereBlocked);
    }
    TBulkUpdate(const TBulkUpdate&) = delete;
    TBulkUpdate& operator=(const TBulkUpdate&) = delete;

private:
    QComboBox* FCombo;
    bool FSignalsWereBlocked;
};

}  // namespace

TfrmMain::TfrmMain(std::unique_ptr<TPortMap> portMap, std::string settingsFile, QWidget* parent)
    : QWidget(parent),
      FSettingsFile(std::move(settingsFile)),
      FPortMap(std::move(portMap)),
      FDevice(*this),
      FWatchers(std::make_unique<TComWatchers>([this] { HandlerBoundary([this] { RefreshComList(); }); }))
{
    CreateControls();
    BindHandlers();
    HandlerBoundary([this] { FormCreate(); });
}

TfrmMain::~TfrmMain()
{
    StopComWatchers();
}

void TfrmMain::CreateControls()
{
    // the form design: client area 480 x 240, fixed border, system menu and minimise only
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(480, 240);
    move(412, 138);

    auto place = [this](auto* control, const char* name, int left, int top, int width, int height) {
        control->setObjectName(QLatin1String(name));
        control->setGeometry(left, top, width, height);
        return control;
    };
    auto bitBtn = [](TBitBtn* button, const QIcon& picture, int pictureSize, int spacing) {
        button->setIcon(picture);
        button->setIconSize(QSize(pictureSize, pictureSize));
        button->SetSpacing(spacing);
        return button;
    };

    btnAbout = place(new QPushButton(QStringLiteral("?"), this), "btnAbout", 432, 208, 40, 24);
    btnCancel = bitBtn(place(new TBitBtn(this), "btnCancel", 160, 112, 152, 32), CancelGlyph(), 16, 10);
    btnComRefresh = bitBtn(place(new TBitBtn(this), "btnComRefresh", 344, 7, 24, 23), RefreshGlyph(), 16, 0);
    btnDoFlash = bitBtn(place(new TBitBtn(this), "btnDoFlash", 136, 112, 200, 32), FlashGlyph(), 24, 10);
    btnLang = place(new QPushButton(this), "btnLang", 8, 208, 40, 24);
    btnSyncClock = place(new QPushButton(this), "btnSyncClock", 280, 168, 192, 32);
    btnSelectFirmware = bitBtn(place(new TBitBtn(this), "btnSelectFirmware", 448, 80, 24, 23), DocumentGlyph(), 16, 0);
    btnTestConn = place(new QPushButton(this), "btnTestConn", 392, 7, 80, 23);
    btnReadTime = place(new QPushButton(this), "btnReadTime", 8, 168, 192, 32);
    cmbCom = place(new QComboBox(this), "cmbCom", 80, 7, 256, 23);
    lblFileName = place(new QLabel(this), "lblFileName", 8, 64, 142, 15);
    lblCom = place(new QLabel(this), "lblCom", 8, 8, 62, 15);
    lblStatus = place(new QLabel(this), "lblStatus", 8, 40, 552, 16);
    txtFileName = place(new QLineEdit(this), "txtFileName", 8, 80, 432, 23);
    prgFlash = place(new QProgressBar(this), "prgFlash", 8, 150, 464, 12);

    // design texts; ApplyLanguage replaces them before the window is first shown
    btnCancel->setText(Q(lsCancel.En));
    btnDoFlash->setText(Q(lsFlash.En));
    btnLang->setText(Q(lsLangButton.En));
    btnSyncClock->setText(Q(lsSyncClock.En));
    btnTestConn->setText(Q(lsTest.En));
    btnReadTime->setText(Q(lsReadTime.En));
    SetAutoSizeCaption(lblCom, Q(lsComPort.En));
    SetAutoSizeCaption(lblFileName, Q(lsFirmwareFile.En));

    cmbCom->setEditable(false);
    cmbCom->setItemDelegate(new TItemHeightDelegate(15, cmbCom));
    btnTestConn->installEventFilter(new THideHintFilter(btnTestConn));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(false);
    btnCancel->hide();
    prgFlash->setTextVisible(false);
    prgFlash->hide();
    for (QPushButton* button : {btnAbout, btnLang, btnSyncClock, btnTestConn, btnReadTime,
                                static_cast<QPushButton*>(btnCancel), static_cast<QPushButton*>(btnComRefresh),
                                static_cast<QPushButton*>(btnDoFlash), static_cast<QPushButton*>(btnSelectFirmware)})
        button->setAutoDefault(false);

    // tab order 0..10
    QWidget* const tabOrder[] = {cmbCom, btnComRefresh, txtFileName, btnSelectFirmware, btnDoFlash, btnLang,
                                 btnAbout, btnCancel, btnTestConn, btnReadTime, btnSyncClock};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // the firmware file dialog keeps its Russian title and filter in both languages
    dlgSelectHex = new QFileDialog(this, QStringLiteral("Выбрать файл с прошивкой"), QStringLiteral("."),
                                   QStringLiteral("Файлы HEX (*.hex);;Все файлы (*.*)"));
    dlgSelectHex->setObjectName(QStringLiteral("dlgSelectHex"));
    dlgSelectHex->setAcceptMode(QFileDialog::AcceptOpen);
    dlgSelectHex->setFileMode(QFileDialog::ExistingFile);
    dlgSelectHex->setViewMode(QFileDialog::Detail);
    dlgSelectHex->setSizeGripEnabled(true);
}

void TfrmMain::BindHandlers()
{
    auto handler = [this](void (TfrmMain::*method)()) {
        return [this, method] { HandlerBoundary([this, method] { (this->*method)(); }); };
    };
    // a choice by the user only: a selection made by the program raises no change event
    connect(cmbCom, &QComboBox::activated, this, handler(&TfrmMain::cmbComChange));
    connect(btnComRefresh, &QPushButton::clicked, this, handler(&TfrmMain::btnComRefreshClick));
    // fires when the text really changes, by the user or by the program
    connect(txtFileName, &QLineEdit::textChanged, this, handler(&TfrmMain::txtFileNameChange));
    connect(btnSelectFirmware, &QPushButton::clicked, this, handler(&TfrmMain::btnSelectFirmwareClick));
    connect(btnTestConn, &QPushButton::clicked, this, handler(&TfrmMain::btnTestConnClick));
    connect(btnReadTime, &QPushButton::clicked, this, handler(&TfrmMain::btnReadTimeClick));
    connect(btnSyncClock, &QPushButton::clicked, this, handler(&TfrmMain::btnSyncClockClick));
    connect(btnDoFlash, &QPushButton::clicked, this, handler(&TfrmMain::btnDoFlashClick));
    connect(btnCancel, &QPushButton::clicked, this, handler(&TfrmMain::btnCancelClick));
    connect(btnLang, &QPushButton::clicked, this, handler(&TfrmMain::btnLangClick));
    connect(btnAbout, &QPushButton::clicked, this, handler(&TfrmMain::btnAboutClick));
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // a window restored from the task bar is not shown anew
    if (!event->spontaneous())
        HandlerBoundary([this] { FormShow(); });
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    HandlerBoundary([this] { FormClose(); });
    // the watchers end with the window, not with the process
    StopComWatchers();
    event->accept();
}

void TfrmMain::ShowHandlerException(const std::string& message) noexcept
{
    try {
        MessageBox(message, Localize(lsAppTitle), MB_OK | MB_ICONERROR);
    } catch (...) {
        // nothing is left that could report it; the event loop must go on
    }
}

void TfrmMain::FormCreate()
{
    FLang = "en";
    LoadSettings();
    ApplyLanguage();
}

void TfrmMain::FormShow()
{
    RefreshComList();
}

void TfrmMain::FormClose()
{
    SaveSettings();
}

void TfrmMain::cmbComChange()
{
    const int i = cmbCom->currentIndex();
    if (i < 0 || i >= cmbCom->count())
        return;
    std::string port;
    if (PortFromEntry(cmbCom->itemText(i).toStdString(), port))
        FComPort = port;
    UpdateFlashButton();
}

void TfrmMain::btnComRefreshClick()
{
    RefreshComList();
}

void TfrmMain::txtFileNameChange()
{
    UpdateFlashButton();
}

void TfrmMain::btnSelectFirmwareClick()
{
    dlgSelectHex->selectFile(txtFileName->text());
    if (dlgSelectHex->exec() != QDialog::Accepted)
        return;
    const QStringList files = dlgSelectHex->selectedFiles();
    if (!files.isEmpty())
        txtFileName->setText(QDir::toNativeSeparators(files.first()));
}

void TfrmMain::btnTestConnClick()
{
    std::unique_ptr<TComPort> port = OpenPort();
    if (!port)
        return;
    FDevice.TestConnection(*port);
}

void TfrmMain::btnReadTimeClick()
{
    std::unique_ptr<TComPort> port = OpenPort();
    if (!port)
        return;
    FDevice.ReadTime(*port);
}

void TfrmMain::btnSyncClockClick()
{
    std::unique_ptr<TComPort> port = OpenPort();
    if (!port)
        return;
    FDevice.SyncClock(*port);
}

void TfrmMain::btnDoFlashClick()
{
    btnDoFlash->hide();
    btnCancel->show();
    struct TSwapBack {
        TfrmMain& Form;
        ~TSwapBack()
        {
            Form.btnCancel->hide();
            Form.btnDoFlash->show();
        }
    } swapBack{*this};
    // copies: a list refresh during the run may change FComPort, and the user may edit the name
    const std::string portName = FComPort;
    const std::string fileName = txtFileName->text().toStdString();
    DoFlash(FDevice, portName, fileName);
}

void TfrmMain::btnCancelClick()
{
    FDevice.FCancel = true;
}

void TfrmMain::btnLangClick()
{
    FLang = FLang == "ru" ? "en" : "ru";
    ApplyLanguage();
}

void TfrmMain::btnAboutClick()
{
    ShowInfo(lsAbout);
}

std::unique_ptr<TComPort> TfrmMain::OpenPort()
{
    return FDevice.OpenPort(FComPort);
}

void TfrmMain::RefreshComList()
{
    ++FRefreshCount;
    FPortMap->CloseKey();
    FPortMap->OpenKey();  // when it fails the map is closed and lists nothing
    const TPortList list = BuildPortList(*FPortMap, FComPort, Localize(lsNotConnected));
    {
        TBulkUpdate bulk(cmbCom);
        cmbCom->clear();
        for (const std::string& entry : list.Entries)
            cmbCom->addItem(Q(entry));
        if (!list.Entries.empty())
            cmbCom->setCurrentIndex(list.Selection);
    }
    // as a choice by the user would; an empty list keeps FComPort
    if (!list.Entries.empty())
        cmbComChange();
    LaunchComWatcher();
}

void TfrmMain::UpdateFlashButton()
{
    btnDoFlash->setEnabled(!FComPort.empty() && FileExists(txtFileName->text().toStdString()));
}

void TfrmMain::ApplyLanguage()
{
    setWindowTitle(Q(Localize(lsCaption)));
    SetAutoSizeCaption(lblCom, Q(Localize(lsComPort)));
    SetAutoSizeCaption(lblFileName, Q(Localize(lsFirmwareFile)));
    btnSelectFirmware->setToolTip(Q(Localize(lsSelectFirmware)));
    btnDoFlash->setText(Q(Localize(lsFlash)));
    btnCancel->setText(Q(Localize(lsCancel)));
    btnTestConn->setText(Q(Localize(lsTest)));
    btnTestConn->setToolTip(Q(Localize(lsTestHint)));
    btnReadTime->setText(Q(Localize(lsReadTime)));
    btnSyncClock->setText(Q(Localize(lsSyncClock)));
    btnLang->setText(Q(Localize(lsLangButton)));
}

void TfrmMain::LaunchComWatcher()
{
    if (FPortMap->Opening() != 0)
        FWatchers->Launch(*FPortMap);
}

void TfrmMain::StopComWatchers()
{
    FWatchers->Stop();      // lets go a watcher that waits for its refresh
    FPortMap->CloseKey();   // ends the wait of the one that waits for a change
    FWatchers->JoinAll();
}

int TfrmMain::RunningWatchers() const
{
    return FWatchers->Running();
}

int TfrmMain::WaitingWatchers() const
{
    return FWatchers->Waiting();
}

void TfrmMain::LoadSettings()
{
    TIniFile ini(FSettingsFile);
    // the file name first: its change event weighs the flash button while no port is chosen yet
    txtFileName->setText(Q(ini.ReadString("Main", "FirmwareFileName", "")));
    FLang = ini.ReadString("Main", "Lang", FLang);
    FComPort = ini.ReadString("Main", "ComPort", FComPort);
    const QSize screen = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->size()
                                                                      : QSize(width(), height());
    move(ini.ReadInteger("Window", "Left", CentredPosition(screen.width(), width())), y());
    move(x(), ini.ReadInteger("Window", "Top", CentredPosition(screen.height(), height())));
}

void TfrmMain::SaveSettings()
{
    TIniFile ini(FSettingsFile);
    ini.WriteString("Main", "FirmwareFileName", txtFileName->text().toStdString());
    ini.WriteString("Main", "Lang", FLang);
    ini.WriteString("Main", "ComPort", FComPort);
    ini.WriteInteger("Window", "Left", x());
    ini.WriteInteger("Window", "Top", y());
    ini.UpdateFile();
}

void TfrmMain::SetStatusText(const std::string& text)
{
    lblStatus->setText(Q(text));
}

int TfrmMain::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return ShowMessageBox(this, text, caption, flags);
}

void TfrmMain::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TfrmMain::SetProgress(int done, int total)
{
    if (total <= 0) {
        prgFlash->hide();
        return;
    }
    prgFlash->setRange(0, total);
    prgFlash->setValue(done);
    prgFlash->show();
}
