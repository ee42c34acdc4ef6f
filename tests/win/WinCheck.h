#pragma once
// A small check runner for the Windows test program (GoogleTest is not built for mingw here):
// named checks registered at start-up, each passes, fails or is skipped with a printed reason;
// the run ends with the line "N passed, M failed" and a non-zero exit code on any failure.
#include <functional>
#include <string>

class TCheck {
public:
    // records a failure and goes on with the check
    bool Expect(bool ok, const std::string& what);
    // records a failure and ends the check
    void Require(bool ok, const std::string& what);
    // ends the check as skipped; the reason is printed
    [[noreturn]] void Skip(const std::string& reason);
    // a line printed under the check's result (measured figures, known platform differences)
    void Note(const std::string& text);

    bool Failed() const { return FFailures != 0; }
    // the failures and notes so far, one indented line each
    const std::string& Log() const { return FLog; }

private:
    friend int RunChecks(const std::string& only);
    int FFailures = 0;
    std::string FLog;
};

using TCheckBody = std::function<void(TCheck&)>;

bool RegisterCheck(const char* name, TCheckBody body);

// Runs the registered checks in registration order (only those whose name begins with one of the
// comma-separated prefixes in `only`, when it is not empty) and returns the exit code.
int RunChecks(const std::string& only);

// Makes control characters visible: "File not found.\r\n" stays on one line of the report.
std::string Quoted(const std::string& text);

#define ZEL_CHECK(id, name)                                            \
    static void id(TCheck& check);                                     \
    [[maybe_unused]] static const bool id##Registered = RegisterCheck(name, id); \
    static void id(TCheck& check)
