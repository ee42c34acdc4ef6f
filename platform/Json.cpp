// JSON writing (one object a line, for --json and the record file) and reading (zelctl records).
#include "platform/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

// Writes and reads JSON by hand. TJsonObject keeps members as pairs of key and finished JSON text:
// the Add overloads turn a value into text, AddRaw stores it, and Text joins the pairs into one
// line. Reading goes from ReadJson into TJsonReader, a recursive descent in which Value picks a
// method by the next character and Object and Array call Value again for what they hold. The
// reading methods share one cursor and one error text, and a false return runs straight up to
// ReadJson. JsonText turns the resulting tree back into text, using the same string escaping as
// the writer.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // Unsigned, since where char is signed a UTF-8 byte such as 0xC3 would be negative and
        // fall under the 0x20 test below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

// raw must already be valid JSON, because Text copies it out unchanged. A key added twice is
// stored and written twice; nothing is replaced.
TJsonObject& TJsonObject::AddRaw(const std::string& key, const std::string& raw)
{
    FMembers.emplace_back(key, raw);
    return *this;
}

TJsonObject& TJsonObject::Add(const std::string& key, const std::string& value)
{
    return AddRaw(key, JsonString(value));
}

TJsonObject& TJsonObject::Add(const std::string& key, bool value)
{
    return AddRaw(key, value ? "true" : "false");
}

TJsonObject& TJsonObject::Add(const std::string& key, int64_t value)
{
    return AddRaw(key, std::to_string(value));
}

TJsonObject& TJsonObject::Add(const std::string& key, double value, int decimals)
{
    // to_chars would write "inf" or "nan" for these, which is not JSON.
    if (!std::isfinite(value))
        return AddNull(key);
    // Also bounds the buffer below, whose size is computed from decimals.
    decimals = std::clamp(decimals, 0, 100);
    // room for the largest double written out in full: a sign, its 309 whole digits, the point, the decimals
    std::string buf(static_cast<size_t>(std::numeric_limits<double>::max_exponent10 + 4 + decimals), '\0');
    // to_chars ignores the locale: a script always gets a decimal point
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return AddNull(key);  // cannot happen with that room; never a half-written number
    std::string text(buf.data(), r.ptr);
    // With 3 decimals, -0.0004 comes out as "-0.000"; nothing but '-', '0' and '.' is in it, so
    // the sign goes and "0.000" stays. "-0.001" holds a 1 and keeps its sign.
    if (text == "-0" || text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, text[0] == '-' ? 1 : 0);  // no "-0.000" for a value that rounds to zero
    return AddRaw(key, text);
}

TJsonObject& TJsonObject::AddNull(const std::string& key)
{
    return AddRaw(key, "null");
}

TJsonObject& TJsonObject::Add(const std::string& key, const std::vector<std::string>& values)
{
    std::string raw = "[";
    for (size_t i = 0; i < values.size(); ++i)
        raw += (i ? "," : "") + JsonString(values[i]);
    return AddRaw(key, raw + "]");
}

TJsonObject& TJsonObject::Add(const std::string& key, const std::vector<TJsonObject>& values)
{
    std::string raw = "[";
    for (size_t i = 0; i < values.size(); ++i)
        raw += (i ? "," : "") + values[i].Text();
    return AddRaw(key, raw + "]");
}

// The nested object is turned into text now, so members added to value afterwards do not show up
// here. The array of objects above works the same way.
TJsonObject& TJsonObject::Add(const std::string& key, const TJsonObject& value)
{
    return AddRaw(key, value.Text());
}

TJsonObject& TJsonObject::Append(const TJsonObject& other)
{
    FMembers.insert(FMembers.end(), other.FMembers.begin(), other.FMembers.end());
    return *this;
}

// Keys are stored plain and escaped here, while values were escaped when they were added. No
// members give "{}".
std::string TJsonObject::Text() const
{
    std::string out = "{";
    for (size_t i = 0; i < FMembers.size(); ++i)
        out += (i ? "," : "") + JsonString(FMembers[i].first) + ":" + FMembers[i].second;
    return out + "}";
}

// ---- reading

const TJsonValue* TJsonValue::Find(const std::string& key) const
{
    // A linear search in written order: the reader keeps duplicate keys, and the first one wins.
    // The pointer leads into this value's own Members, so it lasts only as long as they stay
    // unchanged.
    for (const auto& m : Members)
        if (m.Key == key)
            return &m.Value;
    return nullptr;
}

double TJsonValue::Number() const
{
    if (Kind != TKind::Number)
        return 0;
    // from_chars leaves v alone when it fails, so this 0 is then the result.
    double v = 0;
    std::from_chars(Text.data(), Text.data() + Text.size(), v);
    return v;
}

namespace {

constexpr int MaxDepth = 200;

// One reader serves one text: the cursor starts at 0 and is never reset. Each parsing method
// starts at the first character of its construct and, on success, leaves the cursor just after it.
class TJsonReader {
public:
    explicit TJsonReader(const std::string& text) : FText(text) {}

    bool Document(TJsonValue& value)
    {
        if (!Value(value, 0))
            return false;
        // Value stops right after what it read, so "{} x" passes it and is refused here.
        Space();
        if (FPos != FText.size())
            return Fail("text after the value");
        return true;
    }

    std::string FError;

private:
    bool Fail(const std::string& what)
    {
        // The first message is kept, with the cursor's position at that moment.
        if (FError.empty())
            FError = what + " at byte " + std::to_string(FPos);
        return false;
    }
    bool AtEnd() const { return FPos >= FText.size(); }
    // '\0' at the end matches no JSON character, so callers can test the next character without a
    // bounds check of their own.
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
    void Space()
    {
        while (!AtEnd() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\n' || FText[FPos] == '\r'))
            ++FPos;
    }
    bool Literal(const char* word)
    {
        const std::string w(word);
        // compare cuts the range at the end of the text, so a truncated "tru" simply differs.
        // Letters after the word are left for the caller, which finds no separator there and
        // refuses them.
        if (FText.compare(FPos, w.size(), w) != 0)
            return Fail("unknown value");
        FPos += w.size();
        return true;
    }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    bool Value(TJsonValue& v, int depth)
    {
        Space();
        // The reset leaves Kind at Null and Bool at false, which is why the 'n' and 'f' cases
        // below set less than 't' does.
        v = TJsonValue();
        switch (Peek()) {
        // Only containers add a level: the outermost has depth 1, so 200 nested arrays are read
        // and the 201st is refused.
        case '{': return Object(v, depth + 1);
        case '[': return Array(v, depth + 1);
        case '"': v.Kind = TJsonValue::TKind::String; return String(v.Text);
        case 't': v.Kind = TJsonValue::TKind::Bool; v.Bool = true; return Literal("true");
        case 'f': v.Kind = TJsonValue::TKind::Bool; return Literal("false");
        case 'n': return Literal("null");
        default:
            if (Peek() == '-' || Digit(Peek()))
                return Number(v);
            return Fail(AtEnd() ? "no value" : "unknown value");
        }
    }

    bool Object(TJsonValue& v, int depth)
    {
        if (depth > MaxDepth)
            return Fail("nesting too deep");
        v.Kind = TJsonValue::TKind::Object;
        ++FPos;
        Space();
        if (Peek() == '}') {
            ++FPos;
            return true;
        }
        // After a comma the loop insists on another name, so {"a":1,} is refused; the empty object
        // was dealt with above.
        for (;;) {
            Space();
            if (Peek() != '"')
                return Fail("expected a member name");
            std::string key;
            if (!String(key))
                return false;
            Space();
            if (Peek() != ':')
                return Fail("expected ':'");
            ++FPos;
            TJsonValue member;
            if (!Value(member, depth))
                return false;
            v.Members.push_back({std::move(key), std::move(member)});
            Space();
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            if (Peek() == '}') {
                ++FPos;
                return true;
            }
            return Fail("expected ',' or '}'");
        }
    }

    bool Array(TJsonValue& v, int depth)
    {
        if (depth > MaxDepth)
            return Fail("nesting too deep");
        v.Kind = TJsonValue::TKind::Array;
        ++FPos;
        Space();
        if (Peek() == ']') {
            ++FPos;
            return true;
        }
        // As with objects, a comma must be followed by a value: in "[1,]" Value meets the ']' and
        // fails.
        for (;;) {
            TJsonValue item;
            if (!Value(item, depth))
                return false;
            v.Items.push_back(std::move(item));
            Space();
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            if (Peek() == ']') {
                ++FPos;
                return true;
            }
            return Fail("expected ',' or ']'");
        }
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool Number(TJsonValue& v)
    {
        const size_t start = FPos;
        if (Peek() == '-')
            ++FPos;
        // A leading 0 ends the whole part. In "01" the number is "0", and the caller then refuses
        // the 1 that is left over.
        if (Peek() == '0') {
            ++FPos;
        } else if (Digit(Peek())) {
            while (Digit(Peek()))
                ++FPos;
        } else {
            return Fail("bad number");
        }
        if (Peek() == '.') {
            ++FPos;
            if (!Digit(Peek()))
                return Fail("bad number");
            while (Digit(Peek()))
                ++FPos;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FPos;
            if (Peek() == '+' || Peek() == '-')
                ++FPos;
            if (!Digit(Peek()))
                return Fail("bad number");
            while (Digit(Peek()))
                ++FPos;
        }
        v.Kind = TJsonValue::TKind::Number;
        // Kept as written, so 1.50 stays "1.50" and long integers lose no digits; conversion waits
        // for TJsonValue::Number.
        v.Text = FText.substr(start, FPos - start);
        return true;
    }

    bool Hex4(unsigned& code)
    {
        code = 0;
        // Exactly four digits, highest first: 00e9 gives 0xE9. At the end of the text Peek returns
        // '\0', which fails as a bad digit.
        for (int i = 0; i < 4; ++i, ++FPos) {
            const char c = Peek();
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                return Fail("bad \\u escape");
        }
        return true;
    }

    static void Utf8(unsigned code, std::string& out)
    {
        // Each size puts the top bits in the lead byte and six bits in every following one: 0xE9
        // becomes C3 A9. String refuses surrogates before they get here.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool String(std::string& out)
    {
        ++FPos;  // the opening quote
        out.clear();
        for (;;) {
            if (AtEnd())
                return Fail("unterminated string");
            const char c = FText[FPos];
            if (c == '"') {
                ++FPos;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in a string");
            if (c != '\\') {
                out += c;
                ++FPos;
                continue;
            }
            ++FPos;
            // If the text ends after the backslash, e is '\0' and the cursor goes one past the
            // end; the default case steps back, so its error names the right byte.
            const char e = Peek();
            ++FPos;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                if (!Hex4(code))
                    return false;
                if (code >= 0xDC00 && code <= 0xDFFF)
                    return Fail("lone low surrogate");
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // a character above the first plane comes as two escapes
                    unsigned low = 0;
                    // Peek covers the backslash at the end of the text; the character after it
                    // needs its own bounds check.
                    if (Peek() != '\\' || FPos + 1 >= FText.size() || FText[FPos + 1] != 'u')
                        return Fail("lone high surrogate");
                    FPos += 2;
                    if (!Hex4(low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return Fail("lone high surrogate");
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                Utf8(code, out);
                break;
            }
            default:
                --FPos;
                return Fail("bad escape");
            }
        }
    }

    // A reference, so the text must outlive the reader.
    const std::string& FText;
    size_t FPos = 0;
};

}  // namespace

bool ReadJson(const std::string& text, TJsonValue& value, std::string* error)
{
    TJsonReader reader(text);
    // Parsed into a local, so the caller's value is unchanged when reading fails.
    TJsonValue v;
    if (!reader.Document(v)) {
        if (error)
            *error = reader.FError;
        return false;
    }
    value = std::move(v);
    return true;
}

std::string JsonText(const TJsonValue& value)
{
    switch (value.Kind) {
    case TJsonValue::TKind::Null: return "null";
    case TJsonValue::TKind::Bool: return value.Bool ? "true" : "false";
    case TJsonValue::TKind::Number: return value.Text;
    case TJsonValue::TKind::String: return JsonString(value.Text);
    case TJsonValue::TKind::Array: {
        std::string out = "[";
        for (size_t i = 0; i < value.Items.size(); ++i)
            out += (i ? "," : "") + JsonText(value.Items[i]);
        return out + "]";
    }
    case TJsonValue::TKind::Object: {
        std::string out = "{";
        for (size_t i = 0; i < value.Members.size(); ++i)
            out += (i ? "," : "") + JsonString(value.Members[i].Key) + ":" + JsonText(value.Members[i].Value);
        return out + "}";
    }
    }
    return "null";
}
