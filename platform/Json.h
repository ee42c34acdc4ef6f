#pragma once
// JSON for scripts and records: a writer of one object on one line (keys in the order they are
// added), and a reader of a whole JSON text into a tree that keeps that order and the numbers as written.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TJsonObject {
public:
    TJsonObject& Add(const std::string& key, const std::string& value);
    TJsonObject& Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }
    TJsonObject& Add(const std::string& key, bool value);
    TJsonObject& Add(const std::string& key, int64_t value);
    TJsonObject& Add(const std::string& key, int value) { return Add(key, static_cast<int64_t>(value)); }
    // a number with a fixed count of decimals (0..100), always with a point whatever the locale and
    // with every digit of its whole part however large; NaN and infinities (which JSON cannot carry) become null
    TJsonObject& Add(const std::string& key, double value, int decimals);
    TJsonObject& AddNull(const std::string& key);
    TJsonObject& Add(const std::string& key, const std::vector<std::string>& values);
    // an array of objects
    TJsonObject& Add(const std::string& key, const std::vector<TJsonObject>& values);
    // an object within this one
    TJsonObject& Add(const std::string& key, const TJsonObject& value);

    // appends the members of another object after this one's
    TJsonObject& Append(const TJsonObject& other);

    bool Empty() const { return FMembers.empty(); }
    std::string Text() const;

private:
    TJsonObject& AddRaw(const std::string& key, const std::string& raw);
    std::vector<std::pair<std::string, std::string>> FMembers;  // key, value already written as JSON
};

// a JSON string literal with its quotes; UTF-8 passes through, control characters are escaped
std::string JsonString(const std::string& text);

struct TJsonMember;

// A value read from a JSON text.
struct TJsonValue {
    enum class TKind { Null, Bool, Number, String, Array, Object };
    TKind Kind = TKind::Null;
    bool Bool = false;
    std::string Text;  // a string's value in UTF-8, or a number exactly as written
    std::vector<TJsonValue> Items;                            // an array's
    std::vector<TJsonMember> Members;  // an object's, in the order written

    bool IsNull() const { return Kind == TKind::Null; }
    bool IsObject() const { return Kind == TKind::Object; }
    // the first member of that key, or null when there is none (or this is no object)
    const TJsonValue* Find(const std::string& key) const;
    // a number's value (0 for anything else); whatever the locale
    double Number() const;
};

// One member of an object. (A std::pair of a name and a value would be a pair of a type not yet complete
// inside the value's own definition, which not every compiler with every standard library takes.)
struct TJsonMember {
    std::string Key;
    TJsonValue Value;
};

// Reads one JSON text (RFC 8259): one value with white space around it and nothing else. Strings may
// hold every escape, \u ones included (a surrogate pair is one character; a lone surrogate is an
// error); raw bytes of 0x80 and above pass through as they are. Nesting deeper than 200 levels is
// refused rather than read on a stack that may not hold it. Returns false and says what is wrong at
// which byte (error, when given) for anything that is not such a text.
bool ReadJson(const std::string& text, TJsonValue& value, std::string* error = nullptr);

// the value written back as compact JSON (a number as it was read)
std::string JsonText(const TJsonValue& value);
