// The JSON writer and reader (platform/Json): numbers whatever their size, the reader's grammar
// case by case, and the writer's output read back.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/Json.h"

namespace {

std::string Number(double value, int decimals)
{
    return TJsonObject().Add("n", value, decimals).Text();
}

TEST(JsonWriter, NumbersWithDecimals)
{
    struct {
        double Value;
        int Decimals;
        const char* Text;
    } const cases[] = {
        {1.5, 3, R"({"n":1.500})"},
        {-2.25, 1, R"({"n":-2.2})"},   // to_chars rounds half to even, as printf does
        {123.456, 0, R"({"n":123})"},
        {-0.0004, 3, R"({"n":0.000})"},  // no minus sign on a value that rounds to zero
        {-0.0, 2, R"({"n":0.00})"},
        {std::nan(""), 3, R"({"n":null})"},
        {std::numeric_limits<double>::infinity(), 3, R"({"n":null})"},
        {-std::numeric_limits<double>::infinity(), 0, R"({"n":null})"},
        // beyond what a 64-byte buffer holds: every digit of the double's exact value (as Python's '%.3f' gives it)
        {1e57, 3, R"({"n":1000000000000000048346692115553659057528394845890514255872.000})"},
        {-1e60, 0, R"({"n":-999999999999999949387135297074018866963645011013410073083904})"},
        {0.1, 20, R"({"n":0.10000000000000000555})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Number(c.Value, c.Decimals), c.Text);
    }
}

TEST(JsonWriter, TheLargestDoublesComeOutWholeAndReadBackTheSame)
{
    for (const double value : {DBL_MAX, -DBL_MAX, 1e308, 4.5e300}) {
        for (const int decimals : {0, 6, 100}) {
            SCOPED_TRACE(std::to_string(value) + " " + std::to_string(decimals));
            const std::string text = Number(value, decimals);
            TJsonValue json;
            ASSERT_TRUE(ReadJson(text, json)) << text;
            const TJsonValue* n = json.Find("n");
            ASSERT_NE(n, nullptr);
            ASSERT_EQ(n->Kind, TJsonValue::TKind::Number) << text;
            EXPECT_EQ(n->Number(), value);
            // a sign, 309 digits at most before the point, the decimals after it
            const size_t point = n->Text.find('.');
            EXPECT_EQ(point == std::string::npos ? 0 : n->Text.size() - point - 1, static_cast<size_t>(decimals));
            EXPECT_LE(n->Text.size(), 1u + 309u + 1u + static_cast<size_t>(decimals));
        }
    }
}

TEST(JsonWriter, NestedObjectsAndArraysKeepTheirOrder)
{
    TJsonObject inner;
    inner.Add("vid", "0403").AddNull("serial");
    TJsonObject json;
    json.Add("b", 1).Add("a", inner).Add("list", std::vector<std::string>{"x", "\"y\""}).Add("ok", false);
    EXPECT_EQ(json.Text(), R"({"b":1,"a":{"vid":"0403","serial":null},"list":["x","\"y\""],"ok":false})");
    EXPECT_EQ(JsonString(std::string("a\x01\n\t\\", 5)), R"("a\u0001\n\t\\")");
}

struct TReadCase {
    const char* Text;
    const char* Written;  // JsonText of what was read
};

TEST(JsonReader, ReadsEveryKindOfValue)
{
    const TReadCase cases[] = {
        {"{}", "{}"},
        {"[]", "[]"},
        {" \t\r\n{ \"a\" : 1 , \"b\" : [ true , false , null ] }\n", R"({"a":1,"b":[true,false,null]})"},
        {"0", "0"},
        {"-0", "-0"},
        {"0.5", "0.5"},
        {"1e10", "1e10"},
        {"-1.25E-3", "-1.25E-3"},
        {"12345678901234567890", "12345678901234567890"},  // a number stays as written
        {R"("plain")", R"("plain")"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\\"\\\\/\\u0008\\u000c\\n\\r\\t\""},
        {R"("\u00e9\u20AC")", "\"\xC3\xA9\xE2\x82\xAC\""},                   // two and three UTF-8 bytes
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},                        // a surrogate pair: one character
        {"\"\xD0\x9F\xD1\x80\xD0\xB8\"", "\"\xD0\x9F\xD1\x80\xD0\xB8\""},     // raw UTF-8 passes
        {R"({"a":{"b":{"c":[1,[2,[3]]]}}})", R"({"a":{"b":{"c":[1,[2,[3]]]}}})"},
        {R"({"k":1,"k":2})", R"({"k":1,"k":2})"},  // both kept; Find gives the first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TJsonValue v;
        std::string error;
        ASSERT_TRUE(ReadJson(c.Text, v, &error)) << error;
        EXPECT_EQ(JsonText(v), c.Written);
    }
    TJsonValue v;
    ASSERT_TRUE(ReadJson(R"({"k":1,"k":2,"s":"x"})", v));
    EXPECT_EQ(v.Find("k")->Text, "1");
    EXPECT_EQ(v.Find("s")->Text, "x");
    EXPECT_EQ(v.Find("none"), nullptr);
    ASSERT_TRUE(ReadJson(R"("\u0000")", v));
    EXPECT_EQ(v.Text, std::string(1, '\0'));
}

TEST(JsonReader, RefusesWhatIsNotJson)
{
    struct {
        std::string Text;
        const char* Error;  // the start of what it says
    } const cases[] = {
        {"", "no value"},
        {"   ", "no value"},
        {"{", "expected a member name"},
        {"[1,]", "unknown value"},
        {"{\"a\":1,}", "expected a member name"},
        {"{a:1}", "expected a member name"},
        {"{\"a\" 1}", "expected ':'"},
        {"[1 2]", "expected ',' or ']'"},
        {"{\"a\":1 \"b\":2}", "expected ',' or '}'"},
        {"1 2", "text after the value"},
        {"01", "text after the value"},
        {"1.", "bad number"},
        {".5", "unknown value"},
        {"-", "bad number"},
        {"+1", "unknown value"},
        {"1e", "bad number"},
        {"1e+", "bad number"},
        {"NaN", "unknown value"},
        {"tru", "unknown value"},
        {"nul", "unknown value"},
        {"\"abc", "unterminated string"},
        {"\"a\nb\"", "control character in a string"},
        {"\"\\x\"", "bad escape"},
        {"\"\\", "bad escape"},
        {"\"\\u12\"", "bad \\u escape"},
        {"\"\\u12G4\"", "bad \\u escape"},
        {"\"\\ud800\"", "lone high surrogate"},
        {"\"\\ud800\\u0041\"", "lone high surrogate"},
        {"\"\\udc00\"", "lone low surrogate"},
        {std::string(201, '[') + std::string(201, ']'), "nesting too deep"},
        {std::string("{\"a\":") + std::string(1, '\0') + "}", "unknown value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TJsonValue v;
        v.Kind = TJsonValue::TKind::String;
        v.Text = "kept";
        std::string error;
        EXPECT_FALSE(ReadJson(c.Text, v, &error));
        EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
        EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
        EXPECT_EQ(v.Text, "kept");  // a failed read leaves the value alone
    }
    // as deep as allowed
    TJsonValue deep;
    EXPECT_TRUE(ReadJson(std::string(200, '[') + std::string(200, ']'), deep));
}

TEST(JsonReader, ReadsBackWhatTheWriterWrites)
{
    TJsonObject adapter;
    adapter.Add("vid", "0403").Add("serial", "A50285BI");
    TJsonObject json;
    json.Add("text", std::string("quote \" back\\slash \x7f tab\t nl\n \x01 \xD0\x96"))
        .Add("n", -12.5, 3)
        .Add("i", int64_t{-9007199254740993})
        .Add("adapter", adapter)
        .AddNull("none")
        .Add("yes", true);
    TJsonValue v;
    std::string error;
    ASSERT_TRUE(ReadJson(json.Text(), v, &error)) << error;
    EXPECT_EQ(v.Find("text")->Text, "quote \" back\\slash \x7f tab\t nl\n \x01 \xD0\x96");
    EXPECT_EQ(v.Find("n")->Text, "-12.500");
    EXPECT_EQ(v.Find("n")->Number(), -12.5);
    EXPECT_EQ(v.Find("i")->Text, "-9007199254740993");
    EXPECT_EQ(v.Find("adapter")->Find("serial")->Text, "A50285BI");
    EXPECT_TRUE(v.Find("none")->IsNull());
    EXPECT_TRUE(v.Find("yes")->Bool);
    EXPECT_EQ(JsonText(v), json.Text());
}

}  // namespace
