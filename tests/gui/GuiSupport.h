#pragma once
// What the GUI tests share: a script that answers message boxes and records them, a temporary
// folder with a port map folder and a settings file, and waiting on a condition with a time-out.
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainFormQt.h"
#include "BitBtn.h"
#include "MessageBoxes.h"

// Answers every message box while it lives: from the queue of answers, else with the answer a box
// closed by Escape gives. Every box is recorded.
class TBoxScript {
public:
    TBoxScript();
    ~TBoxScript();
    TBoxScript(const TBoxScript&) = delete;
    TBoxScript& operator=(const TBoxScript&) = delete;

    void Answer(int result) { FAnswers.push_back(result); }
    // runs instead of the next box (after it is recorded); may throw or close windows
    void OnNextBox(std::function<int(const TMessageBoxCall&)> action) { FActions.push_back(std::move(action)); }

    const std::vector<TMessageBoxCall>& Calls() const { return FCalls; }
    void Clear() { FCalls.clear(); }

private:
    int Handle(const TMessageBoxCall& call);

    std::vector<TMessageBoxCall> FCalls;
    std::deque<int> FAnswers;
    std::deque<std::function<int(const TMessageBoxCall&)>> FActions;
};

class QFileDialog;
// Acts on the firmware dialog once it is open (it runs modally inside the click); the window
// creates the dialog when it first needs it, so it is looked for at each turn.
void WhenDialogOpens(TfrmMain& window, std::function<void(QFileDialog*)> action);

// Processes events until cond holds or timeoutMs have passed; returns cond's last value.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 10000);

class QAbstractButton;
// Clicks a button of the window that starts a device run and handles events until the run is over
// (its controls are back): the run goes on the worker while the window answers. False on a time-out.
bool RunClick(QAbstractButton* button, int timeoutMs = 120000);

// A temporary folder holding the port map folder "ports", the settings file "zel-setup.ini" and the
// record file "records.jsonl" of the windows it creates.
class TGuiFixture : public testing::Test {
protected:
    TGuiFixture();

    std::string PortsFolder() const { return FPorts; }
    std::string SettingsFile() const { return FSettings; }
    std::string RecordFile() const { return FRecords; }
    std::string TempPath(const std::string& name) const;

    // a port map value: file name = device description, content = port name
    void AddPort(const std::string& device, const std::string& port);
    void RemovePort(const std::string& device);
    void WriteSettings(const std::string& text);  // the settings file's whole content
    std::string ReadSettings() const;
    std::string MakeFile(const std::string& name, const std::string& content = ":00000001FF\n");

    // The window on the folder map and the settings file (FormCreate has run), not shown yet.
    std::unique_ptr<TfrmMain> CreateWindow();
    // The same, shown: FormShow has filled the port list and started the watcher.
    std::unique_ptr<TfrmMain> ShowWindow();

    QTemporaryDir FDir;
    TBoxScript FBoxes;

private:
    std::string FPorts;
    std::string FSettings;
    std::string FRecords;
};

// Makes the window the active one, so that the keyboard focus goes to its controls.
void Activate(QWidget& window);

// The entries of the port combo box, in order.
std::vector<std::string> ComboEntries(const TfrmMain& window);
std::string SelectedEntry(const TfrmMain& window);
