// What the project adds to nlohmann-json (platform/JsonText): figures with a fixed count of decimals,
// the one-line writer's numbers and strings, and the reader's refusals (a key twice, deep nesting).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "platform/JsonText.h"

namespace {

std::string Number(double value, int decimals)
{
    return JsonLine(TJson{{"n", JsonNumber(value, decimals)}});
}

TEST(JsonWriter, FiguresAreRoundedAndWrittenInFixedNotation)
{
    struct {
        double Value;
        int Decimals;
        const char* Text;
    } const cases[] = {
        {0.0125, 3, R"({"n":0.013})"},  // 0.0125 is a little above in binary
        {-2.25, 1, R"({"n":-2.2})"},    // an exact half rounds to even, as printf does
        {1.5, 3, R"({"n":1.5})"},       // no trailing zeros: the value is what a reader gets
        {2.0004, 3, R"({"n":2.0})"},    // still a number with a fraction, never read as an integer
        {123.456, 0, R"({"n":123.0})"},
        {0.0000123456, 6, R"({"n":0.000012})"},  // never an exponent
        {0.0000004, 6, R"({"n":0.0})"},          // rounds to zero
        {-0.0004, 3, R"({"n":0.0})"},            // no minus sign on a value that rounds to zero
        {-0.0, 2, R"({"n":0.0})"},
        {std::nan(""), 3, R"({"n":null})"},
        {std::numeric_limits<double>::infinity(), 3, R"({"n":null})"},
        {-std::numeric_limits<double>::infinity(), 0, R"({"n":null})"},
        {1e20, 3, R"({"n":100000000000000000000.0})"},
        {-1.25e15, 4, R"({"n":-1250000000000000.0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Number(c.Value, c.Decimals), c.Text);
    }
}

TEST(JsonWriter, TheLargestAndSmallestDoublesComeOutWholeAndReadBackTheSame)
{
    for (const double value : {DBL_MAX, -DBL_MAX, 4.5e300, DBL_MIN, DBL_TRUE_MIN, -0.1}) {
        SCOPED_TRACE(value);
        const std::string text = JsonLine(TJson(value));
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        TJson back;
        ASSERT_TRUE(ReadJson(text, back)) << text;
        EXPECT_EQ(back.get<double>(), value);
    }
}

TEST(JsonWriter, KeepsTheOrderAndEscapesWhatATerminalWouldObey)
{
    TJson json = TJson::object();
    json["b"] = 1;
    json["a"] = {{"vid", "0403"}, {"serial", nullptr}};
    json["list"] = {"x", "\"y\""};
    json["ok"] = false;
    json["big"] = int64_t{-9007199254740993};  // beyond a double's integers: kept whole
    EXPECT_EQ(JsonLine(json),
              R"({"b":1,"a":{"vid":"0403","serial":null},"list":["x","\"y\""],"ok":false,"big":-9007199254740993})");

    struct {
        std::string Text;
        const char* Written;
    } const strings[] = {
        {std::string("a\x01\n\t\\\"", 6), R"("a\u0001\n\t\\\"")"},
        {"\x1b[2J\r\x07", R"("\u001b[2J\r\u0007")"},
        {"\xD0\x96 \xE2\x82\xAC", "\"\xD0\x96 \xE2\x82\xAC\""},  // UTF-8 passes as it is
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},                    // a byte that is no UTF-8: U+FFFD, never an exception
        {"\xD0", "\"\xEF\xBF\xBD\""},                              // a cut sequence
    };
    for (const auto& s : strings) {
        SCOPED_TRACE(s.Written);
        EXPECT_EQ(JsonLine(TJson(s.Text)), s.Written);
    }
}

TEST(JsonReader, ReadsBackWhatTheWriterWrites)
{
    TJson json = TJson::object();
    json["text"] = std::string("quote \" back\\slash \x7f tab\t nl\n \x01 \xD0\x96");
    json["n"] = JsonNumber(-12.5, 3);
    json["i"] = int64_t{-9007199254740993};
    json["adapter"] = {{"vid", "0403"}, {"serial", "A50285BI"}};
    json["none"] = nullptr;
    json["yes"] = true;
    TJson v;
    std::string error;
    ASSERT_TRUE(ReadJson(JsonLine(json), v, &error)) << error;
    EXPECT_EQ(v, json);
    EXPECT_EQ(JsonLine(v), JsonLine(json));
}

TEST(JsonReader, RefusesAKeyTwiceDeepNestingAndWhatIsNotJson)
{
    struct {
        std::string Text;
        const char* Error;  // a part of what it says
    } const cases[] = {
        {R"({"ok":true,"ok":false})", "the key \"ok\" twice"},
        {R"({"a":{"k":1,"k":1}})", "the key \"k\" twice"},
        {R"([{"k":1},{"k":2,"x":{"k":3},"k":4}])", "the key \"k\" twice"},
        {std::string(201, '[') + std::string(201, ']'), "nesting deeper than 200"},
        {"", "parse error"},
        {"{\"a\":1,}", "parse error"},
        {"{\"a\":1} x", "parse error"},
        {"NaN", "parse error"},
        {"\"a\nb\"", "parse error"},
        {"\"\\ud800\"", "parse error"},
        {"\"a\xFF\"", "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.substr(0, 40));
        TJson v = "kept";
        std::string error;
        EXPECT_FALSE(ReadJson(c.Text, v, &error));
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        EXPECT_EQ(v, "kept");  // a failed read leaves the value alone
    }
    // the same key in two objects, and as deep as allowed
    TJson v;
    EXPECT_TRUE(ReadJson(R"({"k":{"k":1},"l":[{"k":2},{"k":3}]})", v));
    EXPECT_TRUE(ReadJson(std::string(200, '[') + std::string(200, ']'), v));
}

}  // namespace
