// Text from outside made safe to show (platform/Printable): each kind of control character, broken UTF-8,
// and what passes as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/Printable.h"

namespace {

TEST(Printable, EscapesControlsAndBrokenBytesAndKeepsTheRest)
{
    const struct {
        std::string Text;
        const char* Shown;
    } cases[] = {
        {"plain /dev/ttyUSB0 C:\\path", "plain /dev/ttyUSB0 C:\\path"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[31mred\x1b]0;title\x07", "\\x1B[31mred\\x1B]0;title\\x07"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7F"},
        {"\xC2\x9B" "31m \xC2\x85", "\\u009B31m \\u0085"},                 // C1 controls: CSI, NEL
        {"\xC2\xA0\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC2\xA0\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80"},  // characters pass
        {"\x9b" "31m", "\\x9B31m"},                                        // a lone byte no UTF-8 sequence starts
        {"\xE2\x82", "\\xE2\\x82"},                                        // a cut sequence
        {"\xC0\xAF", "\\xC0\\xAF"},                                        // an overlong form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        EXPECT_EQ(PrintableText(c.Text), c.Shown);
    }
}

}  // namespace
