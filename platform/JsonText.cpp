// Figures with fixed decimals, the one-line writer, and the strict reader over nlohmann-json.
#include "platform/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

TJson JsonNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return nullptr;
    decimals = std::clamp(decimals, 0, 100);
    // room for the largest double written out in full: a sign, its 309 whole digits, the point, the decimals
    std::string buf(static_cast<size_t>(std::numeric_limits<double>::max_exponent10 + 4 + decimals), '\0');
    // the decimal text rounds the exact binary value (half to even), as printf does
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    double rounded = value;
    if (r.ec == std::errc())
        std::from_chars(buf.data(), r.ptr, rounded);
    return rounded == 0 ? 0.0 : rounded;
}

namespace {

void AppendString(std::string& out, const std::string& text)
{
    out += TJson(text).dump(-1, ' ', false, TJson::error_handler_t::replace);
}

void AppendFloat(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0)
        value = 0;  // no "-0.0"
    // the shortest fixed text that reads back the same: at most a sign, 309 digits, a point and 325 decimals
    char buf[700];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
    out += text;
    if (text.find('.') == std::string_view::npos)
        out += ".0";  // a reader sees a number with a fraction, as it was given
}

void Append(std::string& out, const TJson& value)
{
    switch (value.type()) {
    case TJson::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            AppendString(out, key);
            out += ':';
            Append(out, member);
        }
        out += '}';
        return;
    }
    case TJson::value_t::array: {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i)
                out += ',';
            Append(out, value[i]);
        }
        out += ']';
        return;
    }
    case TJson::value_t::number_float: AppendFloat(out, value.get<double>()); return;
    default: out += value.dump(-1, ' ', false, TJson::error_handler_t::replace); return;
    }
}

constexpr int MaxDepth = 200;

struct EJsonRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

std::string JsonLine(const TJson& value)
{
    std::string out;
    Append(out, value);
    return out;
}

bool ReadJson(const std::string& text, TJson& value, std::string* error)
{
    // the keys of each object being read; records have a dozen, so a list is quicker than a set
    std::vector<std::vector<std::string>> keys;
    const auto check = [&keys](int depth, TJson::parse_event_t event, TJson& parsed) {
        switch (event) {
        case TJson::parse_event_t::object_start:
        case TJson::parse_event_t::array_start:
            if (depth >= MaxDepth)
                throw EJsonRefused("nesting deeper than " + std::to_string(MaxDepth) + " levels");
            if (event == TJson::parse_event_t::object_start)
                keys.emplace_back();
            break;
        case TJson::parse_event_t::key: {
            const auto& key = parsed.get_ref<const std::string&>();
            auto& seen = keys.back();
            if (std::find(seen.begin(), seen.end(), key) != seen.end())
                throw EJsonRefused("the key \"" + key + "\" twice in one object");
            seen.push_back(key);
            break;
        }
        case TJson::parse_event_t::object_end: keys.pop_back(); break;
        default: break;
        }
        return true;
    };
    try {
        value = TJson::parse(text, check);
        return true;
    } catch (const EJsonRefused& e) {
        if (error)
            *error = e.what();
    } catch (const TJson::exception& e) {
        if (error) {
            // "[json.exception.parse_error.101] parse error at line 1, column 2: ...": the part after the tag
            const std::string what = e.what();
            const size_t tag = what.find("] ");
            *error = tag == std::string::npos ? what : what.substr(tag + 2);
        }
    }
    return false;
}
