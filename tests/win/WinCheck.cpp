// The Windows test programs' small check runner.
#include "WinCheck.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// thrown to leave a check early; never escapes RunChecks
struct TCheckStop {
    // False when Require threw it: the failure is already counted by then, and Reason stays empty.
    bool Skipped = false;
    std::string Reason;
};

struct TEntry {
    std::string Name;
    TCheckBody Body;
};

std::vector<TEntry>& Registry()
{
    static std::vector<TEntry> entries;  // built during static initialisation, in any file order
    return entries;
}

// Tries each comma-separated prefix in turn, case-sensitively. With only = "Port,Clock" the first
// pass tests "Port" (start 0, comma 4) and the second "Clock" (start 5, no further comma), after
// which the name is rejected.
bool Selected(const std::string& name, const std::string& only)
{
    if (only.empty())
        return true;
    size_t start = 0;
    for (;;) {
        const size_t comma = only.find(',', start);
        // At the last prefix comma is npos, so the count is huge and substr cuts it to what is
        // left.
        const std::string prefix = only.substr(start, comma - start);
        // An empty prefix, as a trailing comma leaves, would otherwise match every name.
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) == 0)
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}

void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);  // the script shows progress as it happens
}

}  // namespace

// Returns ok so that a caller can pass over steps that depend on it.
bool TCheck::Expect(bool ok, const std::string& what)
{
    if (!ok) {
        ++FFailures;
        FLog += "      failed: " + what + "\n";
    }
    return ok;
}

void TCheck::Require(bool ok, const std::string& what)
{
    if (!Expect(ok, what))
        throw TCheckStop{};
}

void TCheck::Skip(const std::string& reason)
{
    throw TCheckStop{true, reason};
}

void TCheck::Note(const std::string& text)
{
    FLog += "      " + text + "\n";
}

bool RegisterCheck(const char* name, TCheckBody body)
{
    Registry().push_back({name, std::move(body)});
    return true;
}

int RunChecks(const std::string& only)
{
    int passed = 0, failed = 0, skipped = 0;
    for (const TEntry& e : Registry()) {
        if (!Selected(e.Name, only))
            continue;
        Print("...   " + e.Name + "\n");
        TCheck check;
        bool skip = false;
        std::string reason;
        const auto start = std::chrono::steady_clock::now();
        try {
            e.Body(check);
        } catch (const TCheckStop& stop) {
            // A check that skips after a failed Expect counts as failed, so the skip cannot hide
            // the failure.
            skip = stop.Skipped && !check.Failed();
            reason = stop.Reason;
        } catch (const std::exception& ex) {
            // Going through Expect raises the failure count and logs the text, so the exception
            // ends this check alone and the loop goes on.
            check.Expect(false, std::string("exception: ") + Quoted(ex.what()));
        } catch (...) {
            check.Expect(false, "unknown exception");
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::string line;
        if (check.Failed()) {
            ++failed;
            line = "FAIL  ";
        } else if (skip) {
            ++skipped;
            line = "skip  ";
        } else {
            ++passed;
            line = "ok    ";
        }
        line += e.Name + " (" + std::to_string(ms) + " ms)";
        if (skip)
            line += ": " + reason;
        Print(line + "\n" + check.FLog);
    }
    if (skipped != 0)
        Print(std::to_string(skipped) + " skipped\n");
    if (passed + failed + skipped == 0)
        Print("no check matches \"" + only + "\"\n");
    Print(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n");
    // A run in which everything was skipped still returns 0, while a filter that matches nothing
    // returns 1, so a mistyped name does not look like success.
    return failed == 0 && passed + skipped > 0 ? 0 : 1;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // The cast keeps bytes from 0x80 up, as in UTF-8 text, out of this branch: as a signed
            // char they would be negative and so below 0x20. Byte 0x1B comes out as \x1B.
            if (static_cast<unsigned char>(c) < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}
