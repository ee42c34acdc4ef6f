#pragma once
// JSON through nlohmann-json. ordered_json keeps members in the order they were added, which records
// and --json show. What the library leaves to us: a figure's fixed count of decimals, one compact line
// whatever bytes a string holds, and a reader that refuses a duplicate key and deep nesting.
#include <nlohmann/json.hpp>
#include <string>

using TJson = nlohmann::ordered_json;

// A figure rounded to decimals (0..100) as the decimal text of that many digits would read; null for
// NaN and the infinities, which JSON cannot carry. -0 becomes 0.
TJson JsonNumber(double value, int decimals);

// One line of compact JSON: members in their order; a non-integer number in fixed notation (the fewest
// digits that read back the same, at least one after the point, never an exponent); UTF-8 passes,
// control characters are escaped and bytes that are no UTF-8 become U+FFFD.
std::string JsonLine(const TJson& value);

// Reads one JSON text (RFC 8259): one value with white space around it. An object with a key twice is
// refused (readers disagree on which one counts), and so is nesting deeper than 200 levels. False with
// what is wrong (error, when given) for anything else.
bool ReadJson(const std::string& text, TJson& value, std::string* error = nullptr);
