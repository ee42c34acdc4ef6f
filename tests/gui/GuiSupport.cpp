// What the window tests share: the message box script, the temporary folder, waiting on a condition.
#include "GuiSupport.h"

#include <QAbstractButton>

#include <QFileDialog>
#include <QTimer>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/UserInterface.h"

// While the script lives, its answerer handles the message boxes. The lambda holds this object's
// address, so the object must stay where it is, which is why copying is deleted in the class.
TBoxScript::TBoxScript()
{
    SetMessageBoxAnswerer([this](const TMessageBoxCall& call) { return Handle(call); });
}

TBoxScript::~TBoxScript()
{
    // The empty function takes the place of the lambda, so a box raised after this point cannot
    // call into a destroyed script.
    SetMessageBoxAnswerer({});
}

int TBoxScript::Handle(const TMessageBoxCall& call)
{
    FCalls.push_back(call);
    // Actions come before answers. With one of each queued, the first box runs the action and the
    // second takes the answer.
    if (!FActions.empty()) {
        // Taken off the queue before it runs: an action may throw or raise another box, and that
        // box must not meet the same action again.
        auto action = std::move(FActions.front());
        FActions.pop_front();
        return action(call);
    }
    if (!FAnswers.empty()) {
        const int answer = FAnswers.front();
        FAnswers.pop_front();
        return answer;
    }
    // The mask drops the icon bits, so MB_YESNO | MB_ICONQUESTION is handled as MB_YESNO and gives
    // IDNO.
    switch (call.Flags & 0x0F) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        // Time may have passed since the loop's test, so the condition gets one last look. Even a
        // time-out of 0 tests it.
        if (deadline.hasExpired())
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return true;
}

bool RunClick(QAbstractButton* button, int timeoutMs)
{
    auto* window = qobject_cast<TfrmMain*>(button->window());
    button->click();
    // A click that starts no run gives true at once, since Running() is already false. A button
    // outside a TfrmMain gives false without waiting.
    const bool over = window != nullptr && WaitUntil([window] { return !window->Logic().Running(); }, timeoutMs);
    EXPECT_TRUE(over) << button->objectName().toStdString() << ": the run did not end";
    return over;
}

TGuiFixture::TGuiFixture()
{
    const std::string root = FDir.path().toStdString();
    FPorts = root + "/ports";
    FSettings = root + "/zel-setup.ini";
    FRecords = root + "/records.jsonl";
    std::filesystem::create_directories(FPorts);
}

std::string TGuiFixture::TempPath(const std::string& name) const
{
    return FDir.path().toStdString() + "/" + name;
}

void TGuiFixture::AddPort(const std::string& device, const std::string& port)
{
    // written under another name and renamed in, so a watcher never sees half a value
    const std::string tmp = TempPath(".port.tmp");
    // The temporary stream closes at the end of this statement, so the content is complete before
    // the rename. Adding a device again replaces its port.
    std::ofstream(tmp, std::ios::binary) << port;
    std::filesystem::rename(tmp, FPorts + "/" + device);
}

void TGuiFixture::RemovePort(const std::string& device)
{
    std::filesystem::remove(FPorts + "/" + device);
}

void TGuiFixture::WriteSettings(const std::string& text)
{
    std::ofstream(FSettings, std::ios::binary) << text;
}

std::string TGuiFixture::ReadSettings() const
{
    // A missing file is no error here: it reads as an empty string.
    std::ifstream in(FSettings, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TGuiFixture::MakeFile(const std::string& name, const std::string& content)
{
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::unique_ptr<TfrmMain> TGuiFixture::CreateWindow()
{
    auto window = std::make_unique<TfrmMain>(CreateDirPortMap(FPorts), FSettings);
    window->Logic().SetRecordFile(FRecords);
    return window;
}

std::unique_ptr<TfrmMain> TGuiFixture::ShowWindow()
{
    auto window = CreateWindow();
    window->show();
    return window;
}

std::vector<std::string> ComboEntries(const TfrmMain& window)
{
    std::vector<std::string> entries;
    for (int i = 0; i < window.cmbCom->count(); ++i)
        entries.push_back(window.cmbCom->itemText(i).toStdString());
    return entries;
}

std::string SelectedEntry(const TfrmMain& window)
{
    return window.cmbCom->currentText().toStdString();
}

// Call this before the click that opens the dialog, because that click returns only after the
// dialog has closed. Whatever the action captures by reference must live until then.
void WhenDialogOpens(TfrmMain& window, std::function<void(QFileDialog*)> action)
{
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [=, &window] {
        QFileDialog* dialog = window.dlgSelectHex;
        if (dialog == nullptr || !dialog->isVisible())
            return;
        // Stopped first, so that events handled inside the action cannot start it twice. The timer
        // is deleted later because its own signal is still running.
        poll->stop();
        poll->deleteLater();
        action(dialog);
    });
    poll->start(5);
}

void Activate(QWidget& window)
{
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}
