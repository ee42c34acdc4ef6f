// zelctl records: choosing records from the record file and writing them as a table, JSON Lines or CSV.
#include "records/RecordQuery.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "platform/Printable.h"
#include "records/Record.h"
#include "records/RecordFile.h"
#include "records/RecordStore.h"

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// a member of an object, or null when it has none (or is no object)
const TJson* Find(const TJson& object, const std::string& key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// a string member, or "" when it is missing or no string
std::string StringOf(const TJson& record, const std::string& key)
{
    const TJson* v = Find(record, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// a number member as JSON writes it, or "" when it is missing or no number
std::string NumberOf(const TJson& record, const std::string& key)
{
    const TJson* v = Find(record, key);
    return v != nullptr && v->is_number() ? JsonLine(*v) : std::string();
}

std::string AdapterSerial(const TJson& record)
{
    const TJson* adapter = Find(record, "adapter");
    return adapter != nullptr && adapter->is_object() ? StringOf(*adapter, "serial") : std::string();
}

class TPortMatcher {
public:
    explicit TPortMatcher(const std::string& filter)
    {
        if (filter.rfind("usb:", 0) == 0) {
            FSerial = filter.substr(4);
            FBySerial = true;
        } else if (!filter.empty()) {
            FPort = filter;
            FKey = PortKey(filter);
            FIdentity = PortIdentity(filter);
        }
    }

    bool Matches(const TJson& record)
    {
        if (FBySerial) {
            const std::string serial = AdapterSerial(record);
            return !serial.empty() && SameIgnoringCase(serial, FSerial);
        }
        if (FPort.empty())
            return true;
        const std::string port = StringOf(record, "port");
        if (port.empty())
            return false;
        // the same name as a database compares it (a Windows port in either case), or the same device here
        if (port == FPort || PortKey(port) == FKey)
            return true;
        // a file of many records names few ports
        auto known = FIdentities.find(port);
        if (known == FIdentities.end())
            known = FIdentities.emplace(port, PortIdentity(port)).first;
        return known->second == FIdentity;
    }

private:
    bool FBySerial = false;
    std::string FSerial;
    std::string FPort;
    std::string FKey;
    std::string FIdentity;
    std::map<std::string, std::string> FIdentities;
};

// characters on the screen: the bytes that begin a UTF-8 character
size_t Width(const std::string& text)
{
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A value in a CSV field. A text that a spreadsheet would take for a formula (=, +, -, @, a tab or a CR
// first) gets a ' before it; numbers stay numbers.
std::string CsvCell(const TJson& v)
{
    if (v.is_null())
        return "";
    if (!v.is_string())
        return CsvField(JsonLine(v));
    const std::string text = v.get<std::string>();
    if (!text.empty() && std::string("=+-@\t\r").find(text.front()) != std::string::npos)
        return CsvField("'" + text);
    return CsvField(text);
}

// The fields of the records that the CSV gives columns of its own, besides any others: the fields of this
// program's records, flattened ("adapter" "serial" as adapter_serial). Other fields get a column each up to
// MaxOtherColumns; the rest go into the one column other_fields, as a JSON object per row.
const std::set<std::vector<std::string>>& KnownFields()
{
    static const std::set<std::vector<std::string>> known = {
        {"id"}, {"time"}, {"program"}, {"version"}, {"operation"}, {"port"}, {"adapter", "vid"}, {"adapter", "pid"},
        {"adapter", "serial"}, {"ok"}, {"exit_code"}, {"outcome"}, {"firmware", "version"}, {"firmware", "date"},
        {"deviation"}, {"drift"}, {"correction_before"}, {"correction_written"}, {"pc_clock_synchronised"},
        {"sync_uncertainty"}, {"rate_ppm"}, {"rate_uncertainty_ppm"}, {"samples"}, {"seconds"}, {"file"},
        {"file_sha256"}, {"pages"}, {"retries"}, {"version_after"}};
    return known;
}
constexpr size_t MaxOtherColumns = 16;
constexpr const char* OtherColumn = "other_fields";

std::string JoinedName(const std::vector<std::string>& path, const char* separator)
{
    std::string name;
    for (const std::string& key : path)
        name += (name.empty() ? "" : separator) + key;
    return name;
}

// one field of a record: its path of keys and its value; no value: an object missing where others have one
struct TCell {
    std::vector<std::string> Path;
    const TJson* Value;
};

// the cells an object gives, depth first
void Flatten(std::vector<std::string>& path, const TJson& object, const std::set<std::vector<std::string>>& objects,
             std::vector<TCell>& cells)
{
    for (const auto& [key, value] : object.items()) {
        path.push_back(key);
        if (value.is_object())
            Flatten(path, value, objects, cells);
        else if (value.is_null() && objects.count(path))
            cells.push_back({path, nullptr});
        else
            cells.push_back({path, &value});
        path.pop_back();
    }
}

void ObjectPaths(std::vector<std::string>& path, const TJson& object, std::set<std::vector<std::string>>& paths)
{
    for (const auto& [key, value] : object.items()) {
        if (!value.is_object())
            continue;
        path.push_back(key);
        paths.insert(path);
        ObjectPaths(path, value, paths);
        path.pop_back();
    }
}

}  // namespace

void ForEachRecordLine(const std::string& text, const std::function<void(std::string line)>& each)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos)
            each(std::move(line));
    }
}

TRecordSelection SelectRecords(const std::string& text, const TRecordFilter& filter)
{
    TRecordSelection selection;
    TPortMatcher port(filter.Port);
    ForEachRecordLine(text, [&](std::string line) {
        TJson value;
        if (!ReadJson(line, value) || !value.is_object()) {
            ++selection.Invalid;
            return;
        }
        if (!port.Matches(value))
            return;
        if (filter.Since) {
            TUtcTime time;
            if (!ParseIsoUtcTime(StringOf(value, "time"), time) || time < *filter.Since)
                return;
        }
        selection.Records.push_back({std::move(line), std::move(value)});
    });
    return selection;
}

std::string RecordsJsonLines(const std::vector<TStoredRecord>& records)
{
    std::string out;
    for (const auto& r : records)
        out += r.Line + "\n";
    return out;
}

std::string RecordsCsv(const std::vector<TStoredRecord>& records)
{
    if (records.empty())
        return {};
    // the fields that are an object in some record: a null there is that object missing
    std::set<std::vector<std::string>> objects;
    std::vector<std::string> path;
    for (const auto& r : records)
        ObjectPaths(path, r.Value, objects);

    // Each column name belongs to one path: a known field's to that field, another's to the first path that
    // gives it. A later path of the same name (a top-level "adapter_serial" beside adapter.serial) is no
    // column of its own but goes into other_fields, as do the fields beyond the bound.
    std::map<std::string, std::vector<std::string>> owner;
    for (const auto& known : KnownFields())
        owner.emplace(JoinedName(known, "_"), known);
    owner.emplace(OtherColumn, std::vector<std::string>{});  // a field of that name is another field
    size_t others = 0;
    bool otherUsed = false;

    std::vector<std::vector<TCell>> rows;
    std::vector<std::string> columns;
    for (const auto& r : records) {
        rows.emplace_back();
        Flatten(path, r.Value, objects, rows.back());
        // a new column goes after the one that comes before it in this record, so that the order
        // of fields is kept when records of other programs or operations mix
        auto at = columns.begin();
        for (TCell& cell : rows.back()) {
            const std::string name = JoinedName(cell.Path, "_");
            if (cell.Value == nullptr) {
                // a missing object: what follows it goes after its columns
                const std::string prefix = name + "_";
                for (auto c = at; c != columns.end(); ++c)
                    if (c->rfind(prefix, 0) == 0)
                        at = c + 1;
                continue;
            }
            auto found = std::find(columns.begin(), columns.end(), name);
            if (found == columns.end()) {
                const auto own = owner.find(name);
                const bool known = own != owner.end() && own->second == cell.Path;
                if ((own != owner.end() && !known) || (!known && others >= MaxOtherColumns)) {
                    otherUsed = true;
                    cell.Path.insert(cell.Path.begin(), std::string());  // marks the cell as one of other_fields
                    continue;
                }
                if (!known) {
                    ++others;
                    owner.emplace(name, cell.Path);
                }
                found = columns.insert(at, name);
            } else if (owner.at(name) != cell.Path) {
                otherUsed = true;
                cell.Path.insert(cell.Path.begin(), std::string());
                continue;
            }
            at = found + 1;
        }
    }
    if (otherUsed)
        columns.push_back(OtherColumn);

    std::string out;
    for (size_t i = 0; i < columns.size(); ++i)
        out += (i ? "," : "") + CsvField(columns[i]);
    out += "\r\n";
    for (const auto& row : rows) {
        std::map<std::string, const TJson*> cells;
        TJson other = TJson::object();
        for (const auto& cell : row) {
            if (cell.Value == nullptr)
                continue;
            if (!cell.Path.empty() && cell.Path.front().empty())
                other[JoinedName(std::vector<std::string>(cell.Path.begin() + 1, cell.Path.end()), ".")] = *cell.Value;
            else
                cells.emplace(JoinedName(cell.Path, "_"), cell.Value);
        }
        for (size_t i = 0; i < columns.size(); ++i) {
            std::string field;
            if (otherUsed && i + 1 == columns.size()) {
                field = other.empty() ? std::string() : CsvField(JsonLine(other));
            } else if (const auto found = cells.find(columns[i]); found != cells.end()) {
                field = CsvCell(*found->second);
            }
            out += (i ? "," : "") + field;
        }
        out += "\r\n";
    }
    return out;
}

std::string RecordSummary(const TJson& record)
{
    const std::string operation = StringOf(record, "operation");
    std::string figure;
    auto add = [&figure](const std::string& part) { figure += (figure.empty() ? "" : ", ") + part; };
    if (const TJson* firmware = Find(record, "firmware"); operation == "test" && firmware && firmware->is_object())
        add("firmware " + StringOf(*firmware, "version") + " of " + StringOf(*firmware, "date"));
    if (operation == "time" || operation == "sync") {
        if (const std::string v = NumberOf(record, "deviation"); !v.empty())
            add("deviation " + v + " s");
        if (const std::string v = NumberOf(record, "correction_written"); !v.empty())
            add("correction " + v + " written");
    }
    if (operation == "flash") {
        if (const std::string v = NumberOf(record, "pages"); !v.empty())
            add(v + (v == "1" ? " page" : " pages"));
        const std::string after = StringOf(record, "version_after");
        if (!after.empty())
            add("firmware " + after + " running");
    }
    std::string outcome = StringOf(record, "outcome");
    if (outcome.empty())
        outcome = "-";
    return figure.empty() ? outcome : outcome + ": " + figure;
}

std::string RecordsTable(const std::vector<TStoredRecord>& records)
{
    std::vector<std::vector<std::string>> rows = {{"TIME", "OPERATION", "PORT", "ADAPTER", "OK", "RESULT"}};
    auto orDash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    for (const auto& r : records) {
        const TJson* ok = Find(r.Value, "ok");
        rows.push_back({orDash(PrintableText(StringOf(r.Value, "time"))), orDash(PrintableText(StringOf(r.Value, "operation"))),
                        orDash(PrintableText(StringOf(r.Value, "port"))), orDash(PrintableText(AdapterSerial(r.Value))),
                        ok && ok->is_boolean() ? (ok->get<bool>() ? "yes" : "no") : "-",
                        PrintableText(RecordSummary(r.Value))});
    }
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], Width(row[i]));
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}
