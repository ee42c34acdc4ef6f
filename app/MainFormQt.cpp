// The Qt face of the window: the controls built from the form design, their events bound to the logic.
#include "MainFormQt.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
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
#include "PlotQt.h"
#include "form/FormDesign.h"
#include "texts/Texts.h"

#include <algorithm>
#include <vector>

TfrmMain* frmMain = nullptr;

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
    : QWidget(parent)
{
    CreateControls();
    FLogic = std::make_unique<TMainWindow>(*this, std::move(portMap), std::move(settingsFile));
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
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(FormGeometry.ClientWidth, FormGeometry.ClientHeight);
    move(FormGeometry.Left, FormGeometry.Top);
    // a HEX file dropped on the window becomes the firmware file
    setAcceptDrops(true);

    std::vector<const TControlDesign*> tabOrder;
    for (const TControlDesign& c : FormDesign()) {
        QWidget* w = nullptr;
        switch (c.Kind) {
        case TControlKind::Label:
        case TControlKind::StatusLine: {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(false);
            w = label;
            break;
        }
        case TControlKind::ComboBox: {
            auto* combo = new QComboBox(this);
            combo->setEditable(false);
            combo->setItemDelegate(new TItemHeightDelegate(FormGeometry.ComboItemHeight, combo));
            combo->setMaxVisibleItems(FormGeometry.ComboDropDownItems);
            w = combo;
            break;
        }
        case TControlKind::Edit:
            w = new QLineEdit(this);
            break;
        case TControlKind::Button:
        case TControlKind::PictureButton: {
            QPushButton* button = nullptr;
            if (c.Kind == TControlKind::PictureButton) {
                auto* bitBtn = new TBitBtn(this);
                bitBtn->setIcon(Glyph(c.Picture));
                bitBtn->setIconSize(QSize(c.PictureSize, c.PictureSize));
                bitBtn->SetSpacing(c.PictureSpacing);
                button = bitBtn;
            } else {
                button = new QPushButton(this);
            }
            button->setAutoDefault(false);
            w = button;
            break;
        }
        case TControlKind::ProgressBar: {
            auto* bar = new QProgressBar(this);
            bar->setTextVisible(false);
            w = bar;
            break;
        }
        case TControlKind::Plot:
            w = new TPlotWidget(this);
            break;
        }
        w->setObjectName(QLatin1String(c.Name));
        w->setGeometry(c.Left, c.Top, c.Width, c.Height);
        FControls[static_cast<size_t>(c.Control)] = w;
        // design texts; ApplyLanguage replaces the translated ones before the window is first shown
        const QString caption = c.FixedCaption != nullptr ? QString::fromUtf8(c.FixedCaption)
                                : c.Caption != nullptr    ? Q(c.Caption->En)
                                                          : QString();
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && c.Kind == TControlKind::Label)
            SetAutoSizeCaption(label, caption);
        else if (auto* button = qobject_cast<QPushButton*>(w))
            button->setText(caption);
        // the window shows no hints unless a control asks for its own
        if (c.Hint != nullptr && !c.HintShown)
            w->installEventFilter(new THideHintFilter(w));
        if (!c.VisibleAtStart)
            w->hide();
        if (c.TabOrder >= 0)
            tabOrder.push_back(&c);
    }
    std::sort(tabOrder.begin(), tabOrder.end(),
              [](const TControlDesign* a, const TControlDesign* b) { return a->TabOrder < b->TabOrder; });
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(Control(tabOrder[i - 1]->Control), Control(tabOrder[i]->Control));

    // the controls by their design names, for the window's tests
    btnAbout = qobject_cast<QPushButton*>(Control(TControl::btnAbout));
    btnCancel = qobject_cast<TBitBtn*>(Control(TControl::btnCancel));
    btnComRefresh = qobject_cast<TBitBtn*>(Control(TControl::btnComRefresh));
    btnDoFlash = qobject_cast<TBitBtn*>(Control(TControl::btnDoFlash));
    btnLang = qobject_cast<QPushButton*>(Control(TControl::btnLang));
    btnSyncClock = qobject_cast<QPushButton*>(Control(TControl::btnSyncClock));
    btnSelectFirmware = qobject_cast<TBitBtn*>(Control(TControl::btnSelectFirmware));
    btnTestConn = qobject_cast<QPushButton*>(Control(TControl::btnTestConn));
    btnReadTime = qobject_cast<QPushButton*>(Control(TControl::btnReadTime));
    cmbCom = qobject_cast<QComboBox*>(Control(TControl::cmbCom));
    lblFileName = qobject_cast<QLabel*>(Control(TControl::lblFileName));
    lblCom = qobject_cast<QLabel*>(Control(TControl::lblCom));
    lblStatus = qobject_cast<QLabel*>(Control(TControl::lblStatus));
    txtFileName = qobject_cast<QLineEdit*>(Control(TControl::txtFileName));
    prgFlash = qobject_cast<QProgressBar*>(Control(TControl::prgFlash));
    btnCalibrate = qobject_cast<QPushButton*>(Control(TControl::btnCalibrate));
    pbCalibration = qobject_cast<TPlotWidget*>(Control(TControl::pbCalibration));
}

void TfrmMain::BindHandlers()
{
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
    connect(btnCalibrate, &QPushButton::clicked, this, handler(&TMainWindow::btnCalibrateClick));
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // a window restored from the task bar is not shown anew
    if (!event->spontaneous())
        FLogic->Handle(&TMainWindow::FormShow);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    // a file of this machine: what the dialog would take
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    const std::string fileName = QDir::toNativeSeparators(urls.first().toLocalFile()).toStdString();
    FLogic->HandlerBoundary([&] { FLogic->FileDropped(fileName); });
    event->acceptProposedAction();
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        FLogic->Handle(&TMainWindow::EscapePressed);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // during a run the user is asked first; on Yes the run is stopped, then the window closes
    if (!FLogic->FormCloseQuery()) {
        event->ignore();
        return;
    }
    FLogic->Handle(&TMainWindow::FormClose);
    event->accept();
}

QWidget* TfrmMain::Control(TControl control) const
{
    if (control == TControl::Form)
        return const_cast<TfrmMain*>(this);
    return FControls[static_cast<size_t>(control)];
}

void TfrmMain::SetCaption(TControl control, const std::string& text)
{
    QWidget* widget = Control(control);
    if (control == TControl::Form)
        setWindowTitle(Q(text));
    else if (control == TControl::lblStatus)
        lblStatus->setText(Q(text));  // its size is fixed
    else if (auto* label = qobject_cast<QLabel*>(widget))
        SetAutoSizeCaption(label, Q(text));  // a label of the design sizes itself to its text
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

void TfrmMain::SetFocus(TControl control)
{
    // a focus given from the keyboard: the window marks it (Qt does so for a Tab only inside the Tab's own
    // key event, and for a shortcut always), and the style draws the focus mark, not only the focus
    Control(control)->setFocus(Qt::ShortcutFocusReason);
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
    TBulkUpdate bulk(cmbCom);
    cmbCom->clear();
    for (const TPortEntry& entry : entries)
        cmbCom->addItem(Q(entry.Text), Q(entry.Port));
    if (selection >= 0 && selection < cmbCom->count())
        cmbCom->setCurrentIndex(selection);
}

int TfrmMain::PortSelection() const
{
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
    if (dlgSelectHex == nullptr) {
        CreateFileDialog();
        ApplyDialogSpec(FLogic->FileDialogSpec());
    }
    return dlgSelectHex;
}

void TfrmMain::ApplyDialogSpec(const TFileDialogSpec& spec)
{
    QStringList filters;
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
    if (dlgSelectHex == nullptr)
        CreateFileDialog();
    ApplyDialogSpec(spec);
    dlgSelectHex->selectFile(Q(spec.FileName));
    if (dlgSelectHex->exec() != QDialog::Accepted)
        return false;
    const QStringList files = dlgSelectHex->selectedFiles();
    if (files.isEmpty())
        return false;
    fileName = QDir::toNativeSeparators(files.first()).toStdString();
    return true;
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

void TfrmMain::SetPlot(TControl control, const TPlot& plot)
{
    if (auto* widget = qobject_cast<TPlotWidget*>(Control(control)))
        widget->SetPlot(plot);
}

void TfrmMain::SetClientHeight(int designPixels)
{
    setFixedSize(FormGeometry.ClientWidth, designPixels);
}

void TfrmMain::Post(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> lock(FPostedMutex);
        FPosted.push_back(std::move(call));
    }
    // one queued wake-up to this window for each call (Qt drops what is still pending when the window is
    // destroyed); it carries nothing itself
    QMetaObject::invokeMethod(this, "RunPosted", Qt::QueuedConnection);
}

void TfrmMain::RunPosted()
{
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(FPostedMutex);
        if (FPosted.empty())
            return;
        call = std::move(FPosted.front());
        FPosted.pop_front();
    }
    call();
}

TPoint TfrmMain::WindowPosition() const
{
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
    if (screen == nullptr)
        return WindowSize();
    return {screen->size().width(), screen->size().height()};
}

std::vector<TMonitor> TfrmMain::Monitors() const
{
    // Qt's coordinates are 96-dpi pixels on every screen: a screen's own scale never moves a place
    std::vector<TMonitor> monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect work = screen->availableGeometry();
        monitors.push_back({{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()},
                            WindowDpi(), screen == primary});
    }
    return monitors;
}

int TfrmMain::WindowDpi() const
{
    return 96;
}

int TfrmMain::TitleBarHeight() const
{
    // the frame the window system draws around the client area; the offscreen platform draws none
    const int frame = frameGeometry().height() - geometry().height();
    return frame > 0 ? frame : 0;
}
