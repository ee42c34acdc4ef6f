// UTF-8 and UTF-16 in both directions.
#include "platform/Utf8.h"

// Works one code point at a time in both directions: Utf16ToUtf8 joins surrogate pairs and hands
// each value to AppendUtf8, while Utf8ToUtf16 decodes and checks the bytes itself. Broken input
// never stops a conversion. AppendUtf8 checks no range, so cp must not exceed 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The bounds test comes before text[i + 1] is read, so a high surrogate in last place
        // stays single. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // sequence length and the smallest code point that needs it (shorter forms are invalid)
        size_t len = 1;
        char32_t cp = b0, least = 0;
        if (b0 >= 0xC0 && b0 < 0xE0) {
            len = 2, cp = b0 & 0x1F, least = 0x80;
        } else if (b0 >= 0xE0 && b0 < 0xF0) {
            len = 3, cp = b0 & 0x0F, least = 0x800;
        } else if (b0 >= 0xF0 && b0 < 0xF5) {
            len = 4, cp = b0 & 0x07, least = 0x10000;
        } else if (b0 >= 0x80) {
            len = 0;  // a continuation byte or a byte UTF-8 never uses
        }
        for (size_t k = 1; len > 1 && k < len; ++k) {
            // Past the end a 0 stands in, which fails the continuation test below.
            const auto b = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            if ((b & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            cp = cp << 6 | (b & 0x3F);
        }
        // C0 80 decodes to 0, under its least of 0x80. Only one byte is skipped, so a valid
        // character right after a broken lead byte survives. Surrogate values must pass here for
        // the round trip.
        if (len == 0 || cp < least || cp > 0x10FFFF) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}
