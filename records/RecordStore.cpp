// Choosing the store, masking passwords, record ids, and the JSON Lines file as a store.
#include "records/RecordStore.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "records/RecordFile.h"
#include "records/Sha256.h"

namespace {

// Turns the text that names a store into a TRecordTarget and opens the matching store: the JSON
// Lines file, whose store class is here, or the ODBC one. One parser of connection strings serves
// both the masking of passwords and the refusal of a connection string given without "odbc:". The
// file store keeps no records in memory: Select and Import read the file again on each call, and
// Append and Import add lines at its end. An id, the record's own or one hashed from its line,
// decides in Import whether a record is already there.
bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

std::string Upper(std::string text)
{
    return UpperAscii(std::move(text));
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// one attribute of a connection string: where its value lies, and its key
struct TAttribute {
    std::string Key;  // upper case, blanks trimmed
    // Offsets into the parsed text, the end one past the value; the braces of a braced value lie
    // inside the range, so replacing it removes them too.
    size_t ValueBegin = 0, ValueEnd = 0;
};

// The attributes of an ODBC connection string: KEY=VALUE;... where a value in braces may hold ';' and
// '}}' stands for '}'.
std::vector<TAttribute> Attributes(const std::string& text)
{
    std::vector<TAttribute> list;
    size_t at = 0;
    while (at < text.size()) {
        const size_t eq = text.find('=', at);
        const size_t semi = text.find(';', at);
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            at = semi == std::string::npos ? text.size() : semi + 1;  // a part with no value
            continue;
        }
        TAttribute a;
        a.Key = Upper(Trimmed(text.substr(at, eq - at)));
        size_t v = eq + 1;
        // The blanks are skipped before the brace test, as "PWD= {a;b}" would otherwise be cut at
        // the inner ';'.
        while (v < text.size() && text[v] == ' ')
            ++v;
        a.ValueBegin = v;
        if (v < text.size() && text[v] == '{') {
            size_t p = v + 1;
            for (; p < text.size(); ++p) {
                if (text[p] == '}') {
                    if (p + 1 < text.size() && text[p + 1] == '}') {
                        ++p;
                        continue;
                    }
                    break;
                }
            }
            // A brace that is never closed leaves p at the text's end; the limit keeps the range
            // inside the text, and the value then takes all the rest.
            a.ValueEnd = std::min(p + 1, text.size());
            const size_t next = text.find(';', a.ValueEnd);
            at = next == std::string::npos ? text.size() : next + 1;
        } else {
            a.ValueEnd = semi == std::string::npos ? text.size() : semi;
            at = a.ValueEnd + 1;
        }
        list.push_back(a);
    }
    return list;
}

// The comparison is exact because Attributes has already trimmed the key and put it in upper case.
bool IsPassword(const TAttribute& a)
{
    return a.Key == "PWD" || a.Key == "PASSWORD";
}

bool ControlCharacter(const std::string& text)
{
    // Without the cast, a UTF-8 byte above 0x7F would be negative where char is signed and count
    // as a control character.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Checks the form only: 36 characters, dashes at 8, 13, 18 and 23, hex digits of either case
// elsewhere. The version and variant digits are not looked at.
bool IsUuid(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// The JSON Lines file as a store: append-only, read whole.
class TFileStore : public TRecordStore {
public:
    explicit TFileStore(std::string file) : FFile(std::move(file)) {}

    TAppendResult Append(const TJson& record) override
    {
        TAppendResult r;
        r.Where = FFile;
        if (!AppendRecordLine(FFile, JsonLine(record), r.Error))
            r.Kind = TAppendResult::TKind::Failed;
        return r;
    }

    TRecordSelection Select(const TRecordFilter& filter) override
    {
        TRecordSelection s = SelectRecords(Text(), filter);
        // a record appended twice (an import repeated by hand) counts once, as in the database
        std::unordered_set<std::string> seen;
        std::vector<TStoredRecord> once;
        once.reserve(s.Records.size());
        for (TStoredRecord& r : s.Records) {
            const auto id = r.Value.find("id");
            // The tests run in this order so that a record with no text id never reaches the set:
            // such records are all kept, and of those sharing an id the first stays.
            if (id != r.Value.end() && id->is_string() && !seen.insert(id->get<std::string>()).second)
                continue;
            once.push_back(std::move(r));
        }
        s.Records = std::move(once);
        return s;
    }

    TImportResult Import(const std::string& text) override
    {
        // Starts with the ids in the file and grows with each line imported, so a record that
        // stands twice in the text is also added once: Records counts 2, Added 1.
        std::unordered_set<std::string> ids;
        ForEachRecordLine(Text(), [&](std::string line) {
            TJson v;
            if (ReadJson(line, v) && v.is_object())
                ids.insert(RecordIdOf(v, line));
        });
        TImportResult result;
        std::string error;
        ForEachRecordLine(text, [&](std::string line) {
            TJson v;
            if (!ReadJson(line, v) || !v.is_object()) {
                ++result.Invalid;
                return;
            }
            ++result.Records;
            if (!ids.insert(RecordIdOf(v, line)).second)
                return;
            // The line goes in byte for byte, since an id made from its bytes must come out the
            // same at the next import. Lines added before a failure stay, and a repeated import
            // passes over them.
            if (!AppendRecordLine(FFile, line, error))
                throw ERecordStore(FFile + ": " + error);
            ++result.Added;
        });
        return result;
    }

    std::string Name() const override { return FFile; }

private:
    std::string Text() const
    {
        std::string text;
        try {
            ReadWholeFile(FFile, text);  // no file yet: nothing recorded
        } catch (const Exception& e) {
            // Select and Import promise ERecordStore, so the file layer's exception is turned into
            // it here.
            throw ERecordStore(e.Message("en"));
        }
        return text;
    }

    std::string FFile;
};

}  // namespace

std::optional<TRecordTarget> ParseRecordTarget(const std::string& text, std::string& error)
{
    TRecordTarget target;
    if (StartsWithNoCase(text, "odbc:")) {
        target.Database = true;
        target.Connection = text.substr(5);
        if (Trimmed(target.Connection).empty()) {
            error = "odbc: needs a connection string, such as odbc:DSN=line7";
            return std::nullopt;
        }
        return target;
    }
    if (ControlCharacter(text)) {
        error = "a record file's name has no control characters";
        return std::nullopt;
    }
    // a scheme of another kind ("postgres://", "sqlite:"), but not a drive letter ("C:\records.jsonl")
    const size_t colon = text.find(':');
    // The colon of "C:\records.jsonl" is at 1 and passes; that of "sqlite:" is at 6 and is
    // refused. A path such as "logs/a:b" passes too, as '/' is no scheme character.
    if (colon != std::string::npos && colon > 1 &&
        std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        })) {
        error = "\"" + text.substr(0, colon + 1) + "\" is no store: give a file's path or odbc:CONNECTION";
        return std::nullopt;
    }
    // a connection string without its "odbc:" would become a file named after it, password and all
    for (const TAttribute& a : Attributes(text)) {
        static const char* const keys[] = {"DSN", "DRIVER", "FILEDSN", "SERVER", "UID", "PWD", "PASSWORD", "DATABASE"};
        // Both a ';' and a known key are needed, so "a=b;c.jsonl" is still a file name.
        if (text.find(';') != std::string::npos &&
            std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return a.Key == k; })) {
            error = "this looks like a connection string: give it as odbc:CONNECTION";
            return std::nullopt;
        }
    }
    target.File = text;
    return target;
}

// "PWD={a;b};UID=x" becomes "PWD=***;UID=x". The result does not depend on the password, which
// SpoolFileOf relies on to keep the same spool when the password changes.
std::string MaskedConnection(const std::string& connection)
{
    std::string out = connection;
    const std::vector<TAttribute> list = Attributes(connection);
    // from the end, so that the places before stay where they were
    for (auto a = list.rbegin(); a != list.rend(); ++a)
        if (IsPassword(*a))
            out.replace(a->ValueBegin, a->ValueEnd - a->ValueBegin, "***");
    return out;
}

std::string MaskedText(const std::string& text, const std::string& connection)
{
    std::string out = text;
    auto replaceAll = [&out](const std::string& what, const std::string& with) {
        // An empty text is found at every place, so the loop below would never end.
        if (what.empty())
            return;
        // The search goes on behind the inserted text; a password "*" would otherwise be found
        // again in its own "***" without end.
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + with.size()))
            out.replace(at, what.size(), with);
    };
    // The whole string goes first: once a password in it has been replaced, it would no longer be
    // found.
    replaceAll(connection, MaskedConnection(connection));
    for (const TAttribute& a : Attributes(connection)) {
        if (!IsPassword(a))
            continue;
        std::string value = connection.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin);
        replaceAll(value, "***");
        // a braced value as the driver sees it: without its braces, "}}" as "}"
        if (value.size() >= 2 && value.front() == '{') {
            value = value.substr(1, value.size() - 2);
            std::string plain;
            // "{a}}b}" has lost its outer braces here and is "a}}b"; skipping the second brace of
            // the pair gives "a}b".
            for (size_t i = 0; i < value.size(); ++i) {
                plain += value[i];
                if (value[i] == '}' && i + 1 < value.size() && value[i + 1] == '}')
                    ++i;
            }
            replaceAll(plain, "***");
        }
    }
    return out;
}

std::string RecordIdOfLine(const std::string& line)
{
    TSha256 sha;
    sha.Update(line.data(), line.size());
    std::array<uint8_t, 32> d = sha.Final();
    // a UUID of version 8 (made by the application) and the RFC 4122 variant
    d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x80);
    d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string id;
    // The first 16 of the 32 digest bytes are used; dashes before bytes 4, 6, 8 and 10 fall at the
    // characters 8, 13, 18 and 23 that IsUuid expects.
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += hex[d[i] >> 4];
        id += hex[d[i] & 15];
    }
    return id;
}

// An id that is not in UUID form counts as none. The line must be the stored bytes, as other
// spacing or key order would give another id.
std::string RecordIdOf(const TJson& record, const std::string& line)
{
    const auto id = record.find("id");
    if (id != record.end() && id->is_string() && IsUuid(id->get<std::string>()))
        return id->get<std::string>();
    return RecordIdOfLine(line);
}

std::string UpperAscii(std::string text)
{
    // Only a to z change, whatever the locale, so the bytes of UTF-8 characters stay as they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string PortKey(const std::string& port)
{
    std::string name = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
    const std::string upper = UpperAscii(name);
    // The length test comes first because all_of is true for no characters: "COM" alone is a bare
    // name and becomes "/dev/COM".
    if (upper.size() > 3 && upper.rfind("COM", 0) == 0 &&
        std::all_of(upper.begin() + 3, upper.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return upper;
    if (name.empty() || name.front() == '/')
        return name;
    return "/dev/" + name;
}

std::string SpoolFileOf(const std::string& connection, const std::string& folder)
{
    // named after the masked string: one spool per database, and no password behind its name
    const std::string name = "spool-" + Sha256Hex(MaskedConnection(connection)).substr(0, 16) + ".jsonl";
    // Returning here also keeps folder.back() below from being called on an empty string.
    if (folder.empty())
        return name;
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    return folder + (folder.back() == separator ? "" : std::string(1, separator)) + name;
}

std::unique_ptr<TRecordStore> OpenRecordStore(const TRecordTarget& target)
{
    if (!target.Database)
        return std::make_unique<TFileStore>(target.File.empty() ? DefaultRecordFile() : target.File);
    // the spool lies beside the default record file, in the user's own data folder
    const std::string file = DefaultRecordFile();
    const size_t slash = file.find_last_of("/\\");
    // A default file without a folder part gives an empty folder, for which SpoolFileOf returns
    // the bare name.
    return OpenOdbcStore(target.Connection, slash == std::string::npos ? std::string() : file.substr(0, slash));
}
