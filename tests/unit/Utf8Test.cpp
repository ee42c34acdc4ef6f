// UTF-8 and UTF-16 (platform/Utf8): every sequence length, surrogate pairs, and broken input both ways.
#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"

namespace {

TEST(Utf8, ConvertsBothWays)
{
    struct {
        const char* Name;
        std::string Utf8;
        std::u16string Utf16;
    } const cases[] = {
        {"ASCII and NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two bytes", "\xD0\x96", u"\u0416"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        // broken UTF-16 from a file or the system: its units come back as they were
        {"a lone high surrogate", "\xED\xA0\x80x", u"\xD800x"},
        {"a lone low surrogate", "\xED\xB0\x80", u"\xDC00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Utf16);
        EXPECT_EQ(Utf16ToUtf8(c.Utf16), c.Utf8);
    }
}

TEST(Utf8, BytesThatStartNoCharacterBecomeTheReplacementCharacter)
{
    struct {
        const char* Name;
        std::string Utf8;
        std::u16string Utf16;
    } const cases[] = {
        {"a continuation byte alone", "a\x80z", u"a\uFFFDz"},
        {"a cut sequence", "\xE2\x82", u"\uFFFD\uFFFD"},
        {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a byte UTF-8 never uses", "\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Utf16);
    }
}

}  // namespace
