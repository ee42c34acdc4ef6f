#pragma once
// One flat JSON object, written on one line for scripts: keys in the order they are added.
#include <cstdint>
#include <string>
#include <vector>

class TJsonObject {
public:
    TJsonObject& Add(const std::string& key, const std::string& value);
    TJsonObject& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
    TJsonObject& Add(const std::string& key, bool value);
    TJsonObject& Add(const std::string& key, int64_t value);
    TJsonObject& Add(const std::string& key, int value) { return Add(key, static_cast<int64_t>(value)); }
    // a number with a fixed count of decimals, always with a point whatever the locale; NaN and
    // infinities (which JSON cannot carry) become null
    TJsonObject& Add(const std::string& key, double value, int decimals);
    TJsonObject& AddNull(const std::string& key);
    TJsonObject& Add(const std::string& key, const std::vector<std::string>& values);
    // an array of objects
    TJsonObject& Add(const std::string& key, const std::vector<TJsonObject>& values);

    // appends the members of another object after this one's
    TJsonObject& Append(const TJsonObject& other);

    std::string Text() const;

private:
    TJsonObject& AddRaw(const std::string& key, const std::string& raw);
    std::vector<std::pair<std::string, std::string>> FMembers;  // key, value already written as JSON
};

// a JSON string literal with its quotes; UTF-8 passes through, control characters are escaped
std::string JsonString(const std::string& text);
