// Escaping control characters and broken UTF-8 for display.
#include "platform/Printable.h"

#include <cstdio>

namespace {

// the length of the valid UTF-8 sequence at text[i], or 0
size_t SequenceLength(std::string_view text, size_t i)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    char32_t least = 0, cp = 0;
    // C0 and C1 could only start overlong forms, and F5 and above lie beyond U+10FFFF;
    // continuation bytes cannot start a sequence.
    if (b0 >= 0xC2 && b0 < 0xE0)
        len = 2, cp = b0 & 0x1F, least = 0x80;
    else if (b0 >= 0xE0 && b0 < 0xF0)
        len = 3, cp = b0 & 0x0F, least = 0x800;
    else if (b0 >= 0xF0 && b0 < 0xF5)
        len = 4, cp = b0 & 0x07, least = 0x10000;
    else
        return 0;
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Six bits from each following byte: E2 82 AC builds 0x2, 0x82, then 0x20AC.
        cp = cp << 6 | (b & 0x3F);
    }
    // least refuses overlong forms, such as E0 80 80 for 0.
    return cp >= least && cp <= 0x10FFFF ? len : 0;
}

}  // namespace

std::string PrintableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char esc[16];
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n", ++i;
        } else if (c == '\r') {
            out += "\\r", ++i;
        } else if (c == '\t') {
            out += "\\t", ++i;
        } else if (c < 0x80) {
            // The remaining ASCII controls and DEL, which becomes \x7F.
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc, ++i;
        } else if (const size_t len = SequenceLength(text, i); len == 0) {
            // Only this one byte is escaped and the scan resumes at the next, so E2 followed by
            // "A" gives \xE2A.
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc, ++i;
        } else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F: the C1 controls, CSI among them
            std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            out += esc, i += 2;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}
