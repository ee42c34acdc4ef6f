#pragma once
// A TUserInterface for device tests: records every status text and message box, and answers boxes
// from a script.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/UserInterface.h"

struct TBoxRecord {
    std::string Text;
    std::string Caption;
    unsigned Flags = 0;
    int Answer = 0;
};

class TScriptedUI : public TUserInterface {
public:
    std::string FLang = "en";
    std::vector<std::string> Statuses;  // every text put on the status line, in order
    std::vector<TBoxRecord> Boxes;      // every box shown, in order, with the answer given
    std::deque<int> Answers;            // answers for the next boxes; when empty, DefaultAnswer
    int DefaultAnswer = -1;             // -1: a box without a scripted answer fails the test
    std::function<void(const std::string&)> OnStatus;
    std::vector<std::pair<int, int>> Progress;
    std::vector<std::string> Events;    // "status: <text>" and "box: <text>" in the order they happened

    void SetStatusText(const std::string& text) override
    {
        Statuses.push_back(text);
        Events.push_back("status: " + text);
        if (OnStatus)
            OnStatus(text);
    }

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        int answer = DefaultAnswer;
        if (!Answers.empty()) {
            answer = Answers.front();
            Answers.pop_front();
        } else if (answer == -1) {
            // an OK-only box needs no script
            if ((flags & 0x0F) == MB_OK)
                answer = IDOK;
            else
                throw std::logic_error("unscripted question: " + text);
        }
        Boxes.push_back({text, caption, flags, answer});
        Events.push_back("box: " + text);
        return answer;
    }

    std::string Lang() const override { return FLang; }
    void SetProgress(int done, int total) override { Progress.emplace_back(done, total); }

    std::string Status() const { return Statuses.empty() ? std::string() : Statuses.back(); }
};
