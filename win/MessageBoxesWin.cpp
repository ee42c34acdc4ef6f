// The Win32 face's message boxes: MessageBoxW with the MB_* flags, or the tests' hook.
#include "win/MessageBoxes.h"

#include <windows.h>

#include <cstdio>

#include "platform/WinText.h"
#include "win/WindowIds.h"

namespace {

// the hook's log file, read once: the variable is set before the program starts or not at all
const std::wstring& HookFile()
{
    static const std::wstring file = [] {
        const DWORD n = GetEnvironmentVariableW(MessageBoxHookVariable, nullptr, 0);
        if (n == 0)
            return std::wstring();
        std::wstring value(n, L'\0');
        value.resize(GetEnvironmentVariableW(MessageBoxHookVariable, value.data(), n));
        return value;
    }();
    return file;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// the button Enter presses in a box of these flags: its first one
int FirstButton(unsigned flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

int AnswerByHook(const std::wstring& file, const std::string& text, const std::string& caption, unsigned flags)
{
    int answer = FirstButton(flags);
    const std::wstring next = file + L".next";
    if (FILE* f = _wfopen(next.c_str(), L"rb")) {
        int given = 0;
        if (std::fscanf(f, "%d", &given) == 1)
            answer = given;
        std::fclose(f);
        DeleteFileW(next.c_str());
    }
    if (FILE* f = _wfopen(file.c_str(), L"ab")) {
        const std::string line = std::to_string(flags) + "\t" + Escaped(caption) + "\t" + Escaped(text) + "\t" +
                                 std::to_string(answer) + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    return answer;
}

}  // namespace

int ShowMessageBox(HWND__* owner, const std::string& text, const std::string& caption, unsigned flags)
{
    if (!HookFile().empty())
        return AnswerByHook(HookFile(), text, caption, flags);
    return MessageBoxW(owner, WinUtf8ToWide(text).c_str(), WinUtf8ToWide(caption).c_str(), flags);
}
