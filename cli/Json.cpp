/*
 * Writes one flat JSON object as text, in two stages. Each value is turned into JSON when it is
 * added and kept beside its raw key; Text later escapes the keys and joins the pairs in the order
 * they came. The Add overloads differ in how they write the value and end in AddRaw. A key added
 * twice appears twice, because nothing looks for an earlier one.
 */
#include "cli/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below
        // 0x20; as unsigned it passes through unchanged.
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
    if (!std::isfinite(value))
        return AddNull(key);
    char buf[64];
    // to_chars ignores the locale: a script always gets a decimal point
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string text(buf, r.ptr);
    // -0.0004 with three decimals comes out as "-0.000", holds only sign, zeros and point, and
    // becomes "0.000"; "-0.5" keeps its sign because of the 5.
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
    // The nested objects are written out here, so changing one afterwards does not alter this
    // member.
    for (size_t i = 0; i < values.size(); ++i)
        raw += (i ? "," : "") + values[i].Text();
    return AddRaw(key, raw + "]");
}

TJsonObject& TJsonObject::Append(const TJsonObject& other)
{
    FMembers.insert(FMembers.end(), other.FMembers.begin(), other.FMembers.end());
    return *this;
}

std::string TJsonObject::Text() const
{
    std::string out = "{";
    for (size_t i = 0; i < FMembers.size(); ++i)
        out += (i ? "," : "") + JsonString(FMembers[i].first) + ":" + FMembers[i].second;
    return out + "}";
}
