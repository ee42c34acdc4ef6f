#pragma once
// Windows backends only: UTF-8 <-> UTF-16 for the system's wide calls, and the system's error texts.
#include <string>

std::wstring WinUtf8ToWide(const std::string& s);
std::string WinWideToUtf8(const std::wstring& s);
// the system's text for a GetLastError code, in the user's language, as UTF-8
std::string WinErrorText(unsigned long code);
