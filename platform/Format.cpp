// Text formatting with the user texts' specifier syntax, and number and date output.
#include "platform/Format.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/Exceptions.h"

namespace {

std::atomic<char> GDecimalSeparator{'.'};

// widths and precisions beyond this are taken for a typing error, not for a field of that size
constexpr int MaxFieldNumber = 65535;

[[noreturn]] void InvalidFormat(const std::string& fmt)
{
    throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument");
}

[[noreturn]] void MissingArgument(const std::string& fmt)
{
    throw EConvertError("No argument for format '" + fmt + "'");
}

struct TSpec {
    bool LeftAlign = false;
    int Width = 0;
    int Precision = -1;  // -1: none given
    char Type = 0;       // upper case: D, U, F, S
};

std::string Pad(std::string s, const TSpec& spec)
{
    if (static_cast<int>(s.size()) < spec.Width) {
        const std::string blanks(spec.Width - s.size(), ' ');
        s = spec.LeftAlign ? s + blanks : blanks + s;
    }
    return s;
}

std::string FormatInteger(const TFormatArg::Value& arg, const TSpec& spec, const std::string& fmt)
{
    uint64_t magnitude = 0;
    bool negative = false;
    if (const auto* u = std::get_if<uint64_t>(&arg)) {
        magnitude = *u;
    } else if (const auto* i = std::get_if<int64_t>(&arg)) {
        if (*i >= 0) {
            magnitude = static_cast<uint64_t>(*i);
        } else if (spec.Type == 'D') {
            negative = true;
            magnitude = 0 - static_cast<uint64_t>(*i);
        } else if (*i >= std::numeric_limits<int32_t>::min()) {
            magnitude = static_cast<uint32_t>(*i);  // unsigned of a negative 32-bit value: its two's complement
        } else {
            magnitude = static_cast<uint64_t>(*i);
        }
    } else {
        InvalidFormat(fmt);
    }
    std::string digits = std::to_string(magnitude);
    if (spec.Precision > static_cast<int>(digits.size()))
        digits.insert(0, spec.Precision - digits.size(), '0');
    return Pad((negative ? "-" : "") + digits, spec);
}

// How many decimals the exact value of a finite double has (0 for whole numbers): a binary
// fraction m / 2^k with m odd has exactly k decimals.
int ExactDecimals(double a)
{
    if (a == 0)
        return 0;
    int exp = 0;
    const double mant = std::frexp(a, &exp);  // a = mant * 2^exp, mant in [0.5, 1)
    const auto bits = static_cast<uint64_t>(std::ldexp(mant, 53));  // 53 significant bits, exact
    const int lowest = exp - 53 + std::countr_zero(bits);           // a = odd * 2^lowest
    return lowest < 0 ? -lowest : 0;
}

// "123.456" plus one in its last digit, carrying over the point
void IncrementLastDigit(std::string& s)
{
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i] == '.')
            continue;
        if (s[i] != '9') {
            ++s[i];
            return;
        }
        s[i] = '0';
    }
    s.insert(0, 1, '1');
}

// a non-negative finite value with exactly precision decimals, '.' as the point
std::string FixedDigits(double a, int precision)
{
    std::string buf(std::numeric_limits<double>::max_exponent10 + precision + 8, '\0');
    // Rounding goes by the exact binary value; only a value whose exact decimals end in a 5 right
    // after the last kept digit is a tie, and a tie goes away from zero as the original runtime's
    // float-to-text did (0.125 -> "0.13", while 1.005 is 1.00499... in binary and gives "1.00").
    const bool tie = ExactDecimals(a) == precision + 1;
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed,
                                 tie ? precision + 1 : precision);
    buf.resize(r.ptr - buf.data());
    if (tie) {
        buf.pop_back();  // the 5
        if (!buf.empty() && buf.back() == '.')
            buf.pop_back();
        IncrementLastDigit(buf);
    }
    return buf;
}

std::string FormatFixed(const TFormatArg::Value& arg, const TSpec& spec, const std::string& fmt)
{
    const auto* v = std::get_if<double>(&arg);
    if (v == nullptr)
        InvalidFormat(fmt);
    if (std::isnan(*v))
        return Pad("NAN", spec);
    if (std::isinf(*v))
        return Pad(*v < 0 ? "-INF" : "INF", spec);
    std::string text = FixedDigits(std::fabs(*v), spec.Precision < 0 ? 2 : spec.Precision);
    // a value that rounds to all zeros prints without a minus: -0.001 is "0.00", never "-0.00"
    const bool allZero = text.find_first_not_of("0.") == std::string::npos;
    for (char& c : text)
        if (c == '.')
            c = DecimalSeparator();
    return Pad((std::signbit(*v) && !allZero ? "-" : "") + text, spec);
}

std::string FormatString(const TFormatArg::Value& arg, const TSpec& spec, const std::string& fmt)
{
    const auto* s = std::get_if<std::string>(&arg);
    if (s == nullptr)
        InvalidFormat(fmt);
    // lengths count bytes, as they did for the original 8-bit strings
    if (spec.Precision >= 0 && static_cast<size_t>(spec.Precision) < s->size())
        return Pad(s->substr(0, spec.Precision), spec);
    return Pad(*s, spec);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// reads a run of digits at pos; false when there is none
bool ParseNumber(const std::string& fmt, size_t& pos, int& value)
{
    if (pos >= fmt.size() || !IsDigit(fmt[pos]))
        return false;
    value = 0;
    for (; pos < fmt.size() && IsDigit(fmt[pos]); ++pos) {
        value = value * 10 + (fmt[pos] - '0');
        if (value > MaxFieldNumber)
            InvalidFormat(fmt);
    }
    return true;
}

}  // namespace

std::string Format(const std::string& fmt, const std::vector<TFormatArg>& args)
{
    std::string out;
    size_t nextArg = 0;
    for (size_t pos = 0; pos < fmt.size();) {
        const char c = fmt[pos++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (pos < fmt.size() && fmt[pos] == '%') {
            out += '%';
            ++pos;
            continue;
        }
        TSpec spec;
        size_t argIndex = nextArg;
        int number = 0;
        const size_t start = pos;
        if (ParseNumber(fmt, pos, number) && pos < fmt.size() && fmt[pos] == ':') {
            argIndex = static_cast<size_t>(number);
            ++pos;
        } else {
            pos = start;  // those digits were the width
        }
        if (pos < fmt.size() && fmt[pos] == '-') {
            spec.LeftAlign = true;
            ++pos;
        }
        ParseNumber(fmt, pos, spec.Width);
        if (pos < fmt.size() && fmt[pos] == '.') {
            ++pos;
            if (!ParseNumber(fmt, pos, spec.Precision))
                InvalidFormat(fmt);
        }
        if (pos >= fmt.size())
            InvalidFormat(fmt);
        const char type = fmt[pos++];
        spec.Type = (type >= 'a' && type <= 'z') ? static_cast<char>(type - 'a' + 'A') : type;
        if (spec.Type != 'D' && spec.Type != 'U' && spec.Type != 'F' && spec.Type != 'S')
            InvalidFormat(fmt);
        if (argIndex >= args.size())
            MissingArgument(fmt);
        nextArg = argIndex + 1;
        const TFormatArg::Value& arg = args[argIndex].Get();
        switch (spec.Type) {
        case 'D':
        case 'U':
            out += FormatInteger(arg, spec, fmt);
            break;
        case 'F':
            out += FormatFixed(arg, spec, fmt);
            break;
        default:
            out += FormatString(arg, spec, fmt);
            break;
        }
    }
    return out;
}

std::string Format(const std::string& fmt, std::initializer_list<TFormatArg> args)
{
    return Format(fmt, std::vector<TFormatArg>(args));
}

char DecimalSeparator()
{
    return GDecimalSeparator.load(std::memory_order_relaxed);
}

void SetDecimalSeparator(char c)
{
    GDecimalSeparator.store(c, std::memory_order_relaxed);
}
