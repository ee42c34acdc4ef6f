#pragma once
// Text formatting with the specifier syntax of the user texts:
//   % [index:] [-] [width] [.precision] type      and %% for a percent sign
// index picks the argument (from 0); without one, the argument after the one used last.
// width: minimum field width, blanks on the left (on the right after "-").
// d: signed integer, U: unsigned integer (precision = minimum digits, zero-filled);
// f/F: fixed-point with precision decimals (default 2), no thousands separators, the user's
// decimal separator; s: string (precision = maximum characters). Type letters are case-insensitive.
// A bad specifier, a missing argument or an argument of the wrong kind raises EConvertError.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

class TFormatArg {
public:
    TFormatArg(int v) : FValue(static_cast<int64_t>(v)) {}
    TFormatArg(long v) : FValue(static_cast<int64_t>(v)) {}
    TFormatArg(long long v) : FValue(static_cast<int64_t>(v)) {}
    TFormatArg(unsigned v) : FValue(static_cast<uint64_t>(v)) {}
    TFormatArg(unsigned long v) : FValue(static_cast<uint64_t>(v)) {}
    TFormatArg(unsigned long long v) : FValue(static_cast<uint64_t>(v)) {}
    TFormatArg(double v) : FValue(v) {}
    TFormatArg(const char* v) : FValue(std::string(v)) {}
    TFormatArg(std::string v) : FValue(std::move(v)) {}

    using Value = std::variant<int64_t, uint64_t, double, std::string>;
    const Value& Get() const { return FValue; }

private:
    Value FValue;
};

std::string Format(const std::string& fmt, std::initializer_list<TFormatArg> args);
std::string Format(const std::string& fmt, const std::vector<TFormatArg>& args);

// The decimal separator used by f/F. Starts as '.'; InitFormatSettings takes it from the user's
// regional settings (the locale on Linux, the user's locale on Windows).
char DecimalSeparator();
void SetDecimalSeparator(char c);
void InitFormatSettings();

// The C library's printf formatting into a string of whatever length it needs: for the machine texts
// (the wire trace, hex bytes, the console's figures), never for the user texts above.
template <typename... Args>
std::string Printf(const char* fmt, Args... args)
{
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n <= 0)
        return {};
    std::string s(static_cast<size_t>(n), '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}
