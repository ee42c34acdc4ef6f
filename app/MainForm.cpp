/*
 * Builds the window's controls and acts as a thin layer between Qt and the window logic in FLogic.
 * Events travel inward: a signal, show or close becomes a call of FLogic->Handle with the matching
 * TMainWindow method. Results travel back through the setters and getters here, which map a
 * TControl value to its widget and convert the text. The controls are children of the window, so
 * Qt deletes them with it, while the file dialog is created only when it is first needed.
 */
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

#include "BitBtn.h"
#include "Glyphs.h"
#include "MessageBoxes.h"
#include "texts/Texts.h"

TfrmMain* frmMain = nullptr;

namespace {

// fromStdString reads the bytes as UTF-8, so Cyrillic captions arrive intact; toStdString in the
// getters is the reverse.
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
        // Only the height is replaced. The width still comes from the base class, so long port
        // names are measured in full.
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
        // Returning true ends the handling of the event. The hint text itself stays set on the
        // control, so SetHint works as for the others.
        if (event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// a label that sizes itself to its text keeps its place and height and takes the text's width
void SetAutoSizeCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    // The text has to be set first, because sizeHint measures the text the label holds at that
    // moment.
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
        // Puts back the state found by the constructor instead of plain false, so a block set
        // earlier by a caller stays in force.
        FCombo->blockSignals(FSignalsWereBlocked);
    }
    // A copy would end the update twice, the first time while the refill is still running.
    TBulkUpdate(const TBulkUpdate&) = delete;
    TBulkUpdate& operator=(const TBulkUpdate&) = delete;

private:
    QComboBox* FCombo;
    bool FSignalsWereBlocked;
};

}  // namespace

TfrmMain::TfrmMain(std::unique_ptr<TPortMap> portMap, std::string settingsFile, QWidget* parent)
    : QWidget(parent)
{
    // The logic receives this window as its interface and may call the setters at once, so the
    // controls must exist before it is made.
    CreateControls();
    FLogic = std::make_unique<TMainWindow>(*this, std::move(portMap), std::move(settingsFile));
    // The bound lambdas use FLogic when an event fires, so it is made first. Binding before
    // FormCreate means that a file name set there already raises txtFileNameChange.
    BindHandlers();
    FLogic->Handle(&TMainWindow::FormCreate);
}

TfrmMain::~TfrmMain()
{
    // the watchers end before the controls they refresh
    FLogic->StopComWatchers();
}

void TfrmMain::CreateControls()
{
    // the form design: client area 480 x 240, fixed border, system menu and minimise only
    setObjectName(QStringLiteral("frmMain"));
    // CustomizeWindowHint switches off the default decorations, so each wanted one is named here;
    // the maximise button stays out because it is not listed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The size excludes the window frame, so the pixel places below count from the corner of the
    // client area.
    setFixedSize(480, 240);
    move(412, 138);

    // Returns the control with its own type, so the result can be stored in its member or passed
    // on to bitBtn without a cast.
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
    // This button lies inside the place of btnDoFlash: 160 to 312 across within 136 to 336, on the
    // same row. The two are meant to be shown in turn, and this one starts hidden.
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
    // Fills the free strip between the flash button, which ends at 144, and the lower buttons,
    // which start at 168.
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
    // The button is the filter's parent, so the filter lives exactly as long as it is needed.
    btnTestConn->installEventFilter(new THideHintFilter(btnTestConn));
    // By default a label guesses whether its text is rich text; with plain text, a message that
    // contains angle brackets is shown as written.
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(false);
    btnCancel->hide();
    prgFlash->setTextVisible(false);
    prgFlash->hide();
    // The casts give the braced list a single element type; with TBitBtn pointers mixed in, it
    // could not be deduced.
    for (QPushButton* button : {btnAbout, btnLang, btnSyncClock, btnTestConn, btnReadTime,
                                static_cast<QPushButton*>(btnCancel), static_cast<QPushButton*>(btnComRefresh),
                                static_cast<QPushButton*>(btnDoFlash), static_cast<QPushButton*>(btnSelectFirmware)})
        button->setAutoDefault(false);

    // tab order 0..10
    QWidget* const tabOrder[] = {cmbCom, btnComRefresh, txtFileName, btnSelectFirmware, btnDoFlash, btnLang,
                                 btnAbout, btnCancel, btnTestConn, btnReadTime, btnSyncClock};
    // Each step links a control to the one before it, so the eleven controls need ten links, made
    // from first to last.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TfrmMain::BindHandlers()
{
    // Makes a slot that takes no arguments. Qt lets it serve signals that carry some, such as
    // activated with its index, and the logic asks for the current value itself.
    auto handler = [this](void (TMainWindow::*method)()) { return [this, method] { FLogic->Handle(method); }; };
    // a choice by the user only: a selection made by the program raises no change event
    connect(cmbCom, &QComboBox::activated, this, handler(&TMainWindow::cmbComChange));
    connect(btnComRefresh, &QPushButton::clicked, this, handler(&TMainWindow::btnComRefreshClick));
    // fires when the text really changes, by the user or by the program
    connect(txtFileName, &QLineEdit::textChanged, this, handler(&TMainWindow::txtFileNameChange));
    connect(btnSelectFirmware, &QPushButton::clicked, this, handler(&TMainWindow::btnSelectFirmwareClick));
    connect(btnTestConn, &QPushButton::clicked, this, handler(&TMainWindow::btnTestConnClick));
    connect(btnReadTime, &QPushButton::clicked, this, handler(&TMainWindow::btnReadTimeClick));
    connect(btnSyncClock, &QPushButton::clicked, this, handler(&TMainWindow::btnSyncClockClick));
    connect(btnDoFlash, &QPushButton::clicked, this, handler(&TMainWindow::btnDoFlashClick));
    connect(btnCancel, &QPushButton::clicked, this, handler(&TMainWindow::btnCancelClick));
    connect(btnLang, &QPushButton::clicked, this, handler(&TMainWindow::btnLangClick));
    connect(btnAbout, &QPushButton::clicked, this, handler(&TMainWindow::btnAboutClick));
}

void TfrmMain::showEvent(QShowEvent* event)
{
    // A show() made by the program counts as not spontaneous, also one that follows a hide(), so
    // FormShow can run more than once.
    QWidget::showEvent(event);
    // a window restored from the task bar is not shown anew
    if (!event->spontaneous())
        FLogic->Handle(&TMainWindow::FormShow);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // The logic runs its closing step first, while the window and its controls can still be read;
    // the close is then accepted whatever that step did.
    FLogic->Handle(&TMainWindow::FormClose);
    event->accept();
}

QWidget* TfrmMain::Control(TControl control) const
{
    switch (control) {
    // The method is const but hands out a widget that can be changed, hence the cast.
    case TControl::Form: return const_cast<TfrmMain*>(this);
    case TControl::btnAbout: return btnAbout;
    case TControl::btnCancel: return btnCancel;
    case TControl::btnComRefresh: return btnComRefresh;
    case TControl::btnDoFlash: return btnDoFlash;
    case TControl::btnLang: return btnLang;
    case TControl::btnSyncClock: return btnSyncClock;
    case TControl::btnSelectFirmware: return btnSelectFirmware;
    case TControl::btnTestConn: return btnTestConn;
    case TControl::btnReadTime: return btnReadTime;
    case TControl::cmbCom: return cmbCom;
    case TControl::lblFileName: return lblFileName;
    case TControl::lblCom: return lblCom;
    case TControl::lblStatus: return lblStatus;
    case TControl::txtFileName: return txtFileName;
    case TControl::prgFlash: return prgFlash;
    }
    // A new TControl value needs a case above: SetHint, SetEnabled and SetVisible use the pointer
    // without testing it.
    return nullptr;
}

void TfrmMain::SetCaption(TControl control, const std::string& text)
{
    QWidget* widget = Control(control);
    // The order of the tests matters. The status line is a label too, and the general label branch
    // would resize it to its text. Picture buttons derive from QPushButton and take the button
    // branch; the port list and the progress bar match no branch and stay as they are.
    if (control == TControl::Form)
        setWindowTitle(Q(text));
    else if (control == TControl::lblStatus)
        lblStatus->setText(Q(text));  // its size is fixed
    else if (auto* label = qobject_cast<QLabel*>(widget))
        SetAutoSizeCaption(label, Q(text));
    else if (auto* button = qobject_cast<QPushButton*>(widget))
        button->setText(Q(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(Q(text));
}

void TfrmMain::SetHint(TControl control, const std::string& text)
{
    Control(control)->setToolTip(Q(text));
}

void TfrmMain::SetEnabled(TControl control, bool enabled)
{
    Control(control)->setEnabled(enabled);
}

void TfrmMain::SetVisible(TControl control, bool visible)
{
    Control(control)->setVisible(visible);
}

std::string TfrmMain::FileNameText() const
{
    return txtFileName->text().toStdString();
}

void TfrmMain::SetFileNameText(const std::string& text)
{
    txtFileName->setText(Q(text));  // textChanged fires only when the text differs
}

void TfrmMain::SetPortEntries(const std::vector<TPortEntry>& entries, int selection)
{
    // Declared before the list is cleared, so that clearing, filling and selecting all fall inside
    // the silent period, which ends when the method returns.
    TBulkUpdate bulk(cmbCom);
    cmbCom->clear();
    for (const TPortEntry& entry : entries)
        cmbCom->addItem(Q(entry.Text), Q(entry.Port));
    // An index outside the list, such as -1, is skipped. The selection then stays where Qt put it
    // while filling: on the first entry, or on none if the list is empty.
    if (selection >= 0 && selection < cmbCom->count())
        cmbCom->setCurrentIndex(selection);
}

int TfrmMain::PortSelection() const
{
    // Gives -1 when nothing is selected, as with an empty list.
    return cmbCom->currentIndex();
}

int TfrmMain::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return ShowMessageBox(this, text, caption, flags);
}

// The firmware file dialog is made on the first click of the firmware button, not with the window:
// making it loads Qt's image plugins and icon theme, and its folder model starts listing the working
// folder and opening files in it to guess their types, before the window shows and for no one.
void TfrmMain::CreateFileDialog()
{
    // its title, filter and folder come from the window logic
    dlgSelectHex = new QFileDialog(this);
    dlgSelectHex->setObjectName(QStringLiteral("dlgSelectHex"));
    dlgSelectHex->setAcceptMode(QFileDialog::AcceptOpen);
    dlgSelectHex->setFileMode(QFileDialog::ExistingFile);
    dlgSelectHex->setViewMode(QFileDialog::Detail);
    dlgSelectHex->setSizeGripEnabled(true);
}

QFileDialog* TfrmMain::FileDialog()
{
    // The first call creates the dialog and fills it from the logic's current settings; later
    // calls return the same dialog without applying them again.
    if (dlgSelectHex == nullptr) {
        CreateFileDialog();
        ApplyDialogSpec(FLogic->FileDialogSpec());
    }
    return dlgSelectHex;
}

void TfrmMain::ApplyDialogSpec(const TFileDialogSpec& spec)
{
    QStringList filters;
    // Qt reads the patterns from the parentheses: the name "HEX files" with the pattern "*.hex"
    // becomes "HEX files (*.hex)".
    for (const TFileFilter& f : spec.Filters)
        filters << Q(f.Name) + QStringLiteral(" (") + Q(f.Pattern) + QStringLiteral(")");
    dlgSelectHex->setWindowTitle(Q(spec.Title));
    dlgSelectHex->setNameFilters(filters);
    if (!filters.isEmpty())
        dlgSelectHex->selectNameFilter(filters.first());
    dlgSelectHex->setDirectory(Q(spec.InitialFolder));
}

bool TfrmMain::ChooseFile(const TFileDialogSpec& spec, std::string& fileName)
{
    // FileDialog is not used here, since it would apply the logic's own settings only for them to
    // be replaced by spec on the next line.
    if (dlgSelectHex == nullptr)
        CreateFileDialog();
    // Applied on each call, so the title and filters follow the spec given now, even when the
    // dialog was made earlier with other texts.
    ApplyDialogSpec(spec);
    // Comes after the folder has been set, so that a bare file name is looked up in that folder.
    dlgSelectHex->selectFile(Q(spec.FileName));
    // exec runs its own event loop until the dialog closes. On cancel the method returns false and
    // fileName keeps its old value.
    if (dlgSelectHex->exec() != QDialog::Accepted)
        return false;
    const QStringList files = dlgSelectHex->selectedFiles();
    if (files.isEmpty())
        return false;
    // Qt returns paths with forward slashes; on Windows they become backslashes here, and
    // elsewhere the path stays the same.
    fileName = QDir::toNativeSeparators(files.first()).toStdString();
    return true;
}

void TfrmMain::SetProgress(int done, int total)
{
    // A total of zero or less is the signal that the run is over, and it also keeps such a total
    // out of setRange.
    if (total <= 0) {
        prgFlash->hide();
        return;
    }
    // The range goes first because the bar ignores a value outside it: with the default range of 0
    // to 100, step 128 of 256 would be dropped.
    prgFlash->setRange(0, total);
    prgFlash->setValue(done);
    prgFlash->show();
}

void TfrmMain::ProcessMessages()
{
    // Lets clicks and repaints through while a long operation holds this thread. Handlers can
    // therefore run inside this call, before the operation that made it has ended.
    QCoreApplication::processEvents();
}

void TfrmMain::Post(std::function<void()> call)
{
    // queued to this window: Qt drops what is still pending when the window is destroyed
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

TPoint TfrmMain::WindowPosition() const
{
    // x() and y() include the window frame, as move() does, so a position read here and given to
    // SetWindowPosition puts the window back in the same place.
    return {x(), y()};
}

void TfrmMain::SetWindowPosition(TPoint position)
{
    move(position.X, position.Y);
}

TPoint TfrmMain::WindowSize() const
{
    return {width(), height()};
}

TPoint TfrmMain::ScreenSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen, the window's own size is returned, so centring by half the difference gives
    // 0 instead of a negative position.
    if (screen == nullptr)
        return WindowSize();
    return {screen->size().width(), screen->size().height()};
}
