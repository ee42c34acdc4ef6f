/*
 * Turns a whole JSON text into a tree of TJson values by recursive descent, which a test then
 * walks by key and index. ParseJson makes a reader for one call; the reader moves a single
 * position forward through the text, and Value calls itself for what lies inside arrays and
 * objects. What the reader rejects through Fail is thrown as std::runtime_error with the position
 * and the text. A wrong question to the finished tree, such as a missing key, throws a
 * std::logic_error or the std::out_of_range derived from it.
 */
#pragma once
// Just enough JSON reading to check zelctl's --json output: objects, arrays, strings (with the
// escapes it writes), numbers, true, false and null. Throws on anything else.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct TJsonLiteMember;

// Kind decides which field holds the value: Items for an array, Members for an object, Text for
// the rest. A default TJson is a null with an empty Text, while a null that was read keeps "null"
// there.
struct TJson {
    enum TKind { Null, Bool, Number, String, Array, Object } Kind = Null;
    std::string Text;  // a string's value, or a number or literal as written
    std::vector<TJson> Items;
    std::vector<TJsonLiteMember> Members;  // (a member type of its own: a std::pair would be of an incomplete type)

    bool Has(const std::string& key) const;
    const TJson& operator[](const std::string& key) const;
    // The conversion waits until here, so Text still has the number exactly as it was written.
    double Num() const
    {
        if (Kind != Number)
            throw std::logic_error("not a number: " + Text);
        return std::strtod(Text.c_str(), nullptr);
    }
    bool IsTrue() const { return Kind == Bool && Text == "true"; }
    bool IsNull() const { return Kind == Null; }
};

// Members stay in the order of the text, and a repeated key is kept twice; the lookups return the
// first.
struct TJsonLiteMember {
    std::string Key;
    TJson Value;
};

inline bool TJson::Has(const std::string& key) const
{
    for (const auto& m : Members)
        if (m.Key == key)
            return true;
    return false;
}

// The result refers into the tree, so the tree must outlive it. On anything but an object Members
// is empty, and so every key throws.
inline const TJson& TJson::operator[](const std::string& key) const
{
    for (const auto& m : Members)
        if (m.Key == key)
            return m.Value;
    throw std::out_of_range("no key " + key);
}

class TJsonReader {
public:
    explicit TJsonReader(const std::string& text) : FText(text) {}

    TJson ReadDocument()
    {
        TJson v = Value();
        Space();
        // One value must fill the text: "{} x" stops here with the position at 3, after the blank.
        if (FPos != FText.size())
            Fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(FPos) + " in " + FText);
    }
    void Space()
    {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\n' || FText[FPos] == '\r' || FText[FPos] == '\t'))
            ++FPos;
    }
    bool Eat(char c)
    {
        // Blanks are skipped even when the character then does not match; only a match is
        // consumed.
        Space();
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }
    void Expect(char c)
    {
        if (!Eat(c))
            Fail(std::string("expected ") + c);
    }
    std::string StringBody()
    {
        Expect('"');
        std::string s;
        while (FPos < FText.size() && FText[FPos] != '"') {
            char c = FText[FPos++];
            // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
            // and would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("raw control character in a string");
            if (c == '\\') {
                if (FPos >= FText.size())
                    Fail("cut escape");
                const char e = FText[FPos++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case '"': case '\\': case '/': c = e; break;
                case 'u': {
                    const unsigned code = std::stoul(FText.substr(FPos, 4), nullptr, 16);
                    FPos += 4;
                    if (code >= 0x80)
                        Fail("\\u above ASCII is not written by zelctl");
                    c = static_cast<char>(code);
                    break;
                }
                default: Fail("bad escape");
                }
            }
            s += c;
        }
        // The loop also ends when the text does, and an unclosed string fails here.
        Expect('"');
        return s;
    }
    TJson Value()
    {
        Space();
        TJson v;
        if (FPos >= FText.size())
            Fail("no value");
        const char c = FText[FPos];
        if (c == '{') {
            v.Kind = TJson::Object;
            ++FPos;
            if (Eat('}'))
                return v;
            // After a comma another member must follow: {"a":1,} fails because StringBody finds no
            // opening quote.
            do {
                Space();
                std::string key = StringBody();
                Expect(':');
                v.Members.push_back({std::move(key), Value()});
            } while (Eat(','));
            Expect('}');
        } else if (c == '[') {
            v.Kind = TJson::Array;
            ++FPos;
            if (Eat(']'))
                return v;
            // In [1,] the second Value starts at the bracket, takes an empty literal and fails on
            // it.
            do
                v.Items.push_back(Value());
            while (Eat(','));
            Expect(']');
        } else if (c == '"') {
            v.Kind = TJson::String;
            v.Text = StringBody();
        } else {
            const size_t start = FPos;
            while (FPos < FText.size() && std::string(",]} \n\r\t").find(FText[FPos]) == std::string::npos)
                ++FPos;
            v.Text = FText.substr(start, FPos - start);
            if (v.Text == "null")
                v.Kind = TJson::Null;
            else if (v.Text == "true" || v.Text == "false")
                v.Kind = TJson::Bool;
            else if (!v.Text.empty() && v.Text.find_first_not_of("-0123456789.eE+") == std::string::npos)
                v.Kind = TJson::Number;
            else
                Fail("bad literal " + v.Text);
        }
        return v;
    }

    // Held by reference: the text must outlive the reader, as it does within ParseJson.
    const std::string& FText;
    size_t FPos = 0;
};

inline TJson ParseJson(const std::string& text)
{
    return TJsonReader(text).ReadDocument();
}
