// Text formatting with the user texts' specifiers, and its errors.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace {

struct TCase {
    const char* Fmt;
    std::vector<TFormatArg> Args;
    const char* Expected;
};

void RunCases(const std::vector<TCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fmt);
        try {
            EXPECT_EQ(Format(c.Fmt, c.Args), c.Expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "raised: " << e.what();
        }
    }
}

// restores the point after a test that changed the separator
class FormatTest : public testing::Test {
protected:
    void TearDown() override { SetDecimalSeparator('.'); }
};

TEST_F(FormatTest, UserTexts)
{
    RunCases({
        {"Successfully connected. Firmware %U.%U.%U from %4:U/%5:U/%3:U",
         {1, 2, 300, 2018, 5, 7},
         "Successfully connected. Firmware 1.2.300 from 5/7/2018"},
        {"Связь установлена. Прошивка %d.%d.%d от %5:.2U.%4:.2U.%3:U",
         {1, 2, 300, 2018, 5, 7},
         "Связь установлена. Прошивка 1.2.300 от 07.05.2018"},
        {"%6:.2F", {0, 0, 0, 0, 0, 0, -1.5}, "-1.50"},
        // an index sets where the next plain specifier continues
        {"%2:d %d %0:d %d", {10, 11, 12, 13}, "12 13 10 11"},
    });
}

TEST_F(FormatTest, Integers)
{
    RunCases({
        {"%d", {0}, "0"},
        {"%d", {-42}, "-42"},
        {"%u", {42u}, "42"},
        {"%D|%u", {7, 8}, "7|8"},  // type letters in either case
        {"%5d|", {42}, "   42|"},
        {"%-5d|", {42}, "42   |"},
        {"%1d", {12345}, "12345"},  // width is a minimum
        {"%.3d", {7}, "007"},
        {"%.3d", {-7}, "-007"},  // zeros go after the sign
        {"%6.3d|", {-7}, "  -007|"},
        {"%-6.3d|", {-7}, "-007  |"},
        {"%.0d", {0}, "0"},
        {"%.2U", {123}, "123"},
        {"%02d", {5}, " 5"},  // no zero flag: 02 is a width of 2
        {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        {"%d", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
        {"%u", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
        // negative values as unsigned: their two's complement, 32 bits wide when they fit 32 bits
        {"%u", {-1}, "4294967295"},
        {"%u", {std::numeric_limits<int32_t>::min()}, "2147483648"},
        {"%u", {static_cast<int64_t>(std::numeric_limits<int32_t>::min()) - 1}, "18446744071562067967"},
        {"%u", {static_cast<long long>(-1)}, "4294967295"},
    });
}

TEST_F(FormatTest, FixedPoint)
{
    RunCases({
        {"%f", {1.0}, "1.00"},  // two decimals unless told
        {"%.0f", {3.0}, "3"},
        {"%.3f", {-1.5}, "-1.500"},
        {"%.1f", {0.05}, "0.1"},  // 0.05 is a little above 0.05 in binary
        {"%.2f", {1234567.891}, "1234567.89"},  // no thousands separator
        {"%8.2f|", {3.14159}, "    3.14|"},
        {"%-8.2f|", {3.14159}, "3.14    |"},
        {"%.2f", {1e20}, "100000000000000000000.00"},
        {"%.6f", {1e-7}, "0.000000"},
        {"%.1F", {-2.25}, "-2.3"},
        // the exact binary value decides; only exact ties go away from zero
        {"%.2f", {0.125}, "0.13"},
        {"%.2f", {-0.125}, "-0.13"},
        {"%.2f", {0.375}, "0.38"},
        {"%.0f", {2.5}, "3"},
        {"%.0f", {0.5}, "1"},
        {"%.0f", {-0.5}, "-1"},
        {"%.1f", {9.95}, "9.9"},  // 9.949999... in binary
        {"%.1f", {9.75}, "9.8"},
        {"%.0f", {99.5}, "100"},  // the carry reaches a new digit
        {"%.2f", {1.005}, "1.00"},  // 1.00499... in binary
        {"%.2f", {2.675}, "2.67"},  // 2.67499... in binary
        {"%.3f", {1.0005}, "1.000"},  // 1.000499... in binary
        {"%.2f", {0.015625}, "0.02"},  // exact, and more decimals than kept: no tie
        // nothing left but zeros: no minus
        {"%.2f", {-0.001}, "0.00"},
        {"%.2f", {-0.0}, "0.00"},
        {"%.0f", {-0.4}, "0"},
        {"%f", {std::nan("")}, "NAN"},
        {"%f", {std::numeric_limits<double>::infinity()}, "INF"},
        {"%5f", {-std::numeric_limits<double>::infinity()}, " -INF"},
    });
}

TEST_F(FormatTest, FixedPointWithTheUsersSeparator)
{
    SetDecimalSeparator(',');
    RunCases({
        {"%.2f", {-1.5}, "-1,50"},
        {"%.3f s", {0.0125}, "0,013 s"},
        {"%d.%d", {1, 2}, "1.2"},  // only the f conversion uses it
        {"%.0f", {12.0}, "12"},
    });
}

TEST_F(FormatTest, Strings)
{
    RunCases({
        {"[%s]", {"COM3"}, "[COM3]"},
        {"[%6s]", {"COM3"}, "[  COM3]"},
        {"[%-6s]", {"COM3"}, "[COM3  ]"},
        {"[%.2s]", {"COM3"}, "[CO]"},
        {"[%s]", {""}, "[]"},
        {"%S", {std::string("x")}, "x"},
        // UTF-8 passes through byte for byte; widths count bytes
        {"[%s]", {"Прошивка"}, "[Прошивка]"},
        {"[%18s]", {"Порт"}, "[          Порт]"},
        {"[%s]", {"C:\\Firmware\\clock.hex"}, "[C:\\Firmware\\clock.hex]"},
        {"100%% %s%%", {"done"}, "100% done%"},
        {"no specifiers", {}, "no specifiers"},
        {"", {}, ""},
    });
}

TEST_F(FormatTest, InvalidFormatsAndArguments)
{
    const struct {
        const char* Fmt;
        std::vector<TFormatArg> Args;
    } cases[] = {
        {"%d", {1.5}},         // floating value for an integer
        {"%U", {2.0}},
        {"%d", {"12"}},        // text for a number
        {"%f", {"1.5"}},
        {"%f", {1}},           // an integer is no floating value
        {"%f", {1u}},
        {"%s", {5}},           // a number for a text
        {"%x", {5}},           // no such type
        {"%e", {5.0}},
        {"%", {5}},            // cut short
        {"%5", {5}},
        {"%-", {5}},
        {"%2:", {5}},
        {"%.d", {5}},          // a point without precision
        {"%*d", {5, 5}},
        {"%99999999999d", {5}},
        {"abc %", {}},
        {"% d", {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fmt);
        try {
            Format(c.Fmt, c.Args);
            ADD_FAILURE() << "no EConvertError";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("Format '") + c.Fmt + "' invalid or incompatible with argument");
        }
    }
}

TEST_F(FormatTest, MissingArguments)
{
    const struct {
        const char* Fmt;
        std::vector<TFormatArg> Args;
    } cases[] = {
        {"%d", {}},
        {"%d %d", {1}},
        {"%5:d", {1, 2, 3}},
        {"%2:d %d", {1, 2, 3}},  // the one after index 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fmt);
        try {
            Format(c.Fmt, c.Args);
            ADD_FAILURE() << "no EConvertError";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("No argument for format '") + c.Fmt + "'");
        }
    }
}

// The separator from the user's locale, with small locales of our own compiled into a temporary
// folder (LOCPATH), so the test needs no locale installed system-wide.
class FormatLocaleTest : public FormatTest {
protected:
    void SetUp() override
    {
        FLocales = std::filesystem::temp_directory_path() / ("zel-locales-" + std::to_string(getpid()));
        std::filesystem::create_directories(FLocales);
    }

    void TearDown() override
    {
        unsetenv("LOCPATH");
        unsetenv("LC_ALL");
        std::filesystem::remove_all(FLocales);
        FormatTest::TearDown();
    }

    // a locale that defines numbers alone; false when localedef is not there
    bool MakeLocale(const std::string& name, const std::string& decimalPoint, const std::string& charmap)
    {
        const std::filesystem::path src = FLocales / (name + ".src");
        std::ofstream(src) << "LC_NUMERIC\ndecimal_point \"" << decimalPoint
                           << "\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
        const std::string cmd = "localedef -c -i " + src.string() + " -f " + charmap + " " +
                                (FLocales / name).string() + " >/dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        // localedef -c reports the categories left undefined with 1, yet writes the locale
        return rc != -1 && std::filesystem::exists(FLocales / name / "LC_NUMERIC");
    }

    char SeparatorIn(const std::string& locale)
    {
        setenv("LOCPATH", FLocales.c_str(), 1);
        setenv("LC_ALL", locale.c_str(), 1);
        InitFormatSettings();
        return DecimalSeparator();
    }

    std::filesystem::path FLocales;
};

TEST_F(FormatLocaleTest, SeparatorFromTheLocale)
{
    const struct {
        const char* Name;
        const char* DecimalPoint;
        const char* Charmap;
        char Expected;
    } cases[] = {
        {"comma", "<U002C>", "ANSI_X3.4-1968", ','},
        {"point", "<U002E>", "ANSI_X3.4-1968", '.'},
        {"momayyez.UTF-8", "<U066B>", "UTF-8", '.'},  // two bytes in UTF-8: the point stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!MakeLocale(c.Name, c.DecimalPoint, c.Charmap))
            GTEST_SKIP() << "localedef cannot make locales here";
        setenv("LOCPATH", FLocales.c_str(), 1);
        setenv("LC_ALL", c.Name, 1);
        ASSERT_NE(std::setlocale(LC_NUMERIC, ""), nullptr) << "the locale did not load";
        std::setlocale(LC_NUMERIC, "C");
        SetDecimalSeparator('?');
        EXPECT_EQ(SeparatorIn(c.Name), c.Expected);
        // the rest of the program keeps reading and writing numbers the C way
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
    }
}

TEST_F(FormatLocaleTest, UnknownLocaleKeepsThePoint)
{
    SetDecimalSeparator(',');
    EXPECT_EQ(SeparatorIn("xx_NOWHERE.UTF-8"), '.');
    SetDecimalSeparator(',');
    EXPECT_EQ(SeparatorIn("C"), '.');
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

}  // namespace
