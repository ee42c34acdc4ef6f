// zelctl records: choosing records from the record file and writing them as a table, JSON Lines or CSV.
#include "records/RecordQuery.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "records/Record.h"
#include "records/RecordFile.h"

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
        if (port == FPort)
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

// a value in a CSV field or a table cell
std::string CellText(const TJson& v)
{
    if (v.is_null())
        return "";
    if (v.is_string())
        return v.get<std::string>();
    return JsonLine(v);
}

// the columns an object gives: its fields, an object's members under key_member, depth first; a
// null where other records have an object gives no cell (value null), only its place among the columns
void Flatten(const std::string& prefix, const TJson& object, const std::set<std::string>& objectColumns,
             std::vector<std::pair<std::string, const TJson*>>& cells)
{
    for (const auto& [key, value] : object.items()) {
        const std::string name = prefix.empty() ? key : prefix + "_" + key;
        if (value.is_object())
            Flatten(name, value, objectColumns, cells);
        else if (value.is_null() && objectColumns.count(name))
            cells.emplace_back(name, nullptr);
        else
            cells.emplace_back(name, &value);
    }
}

void ObjectColumns(const std::string& prefix, const TJson& object, std::set<std::string>& names)
{
    for (const auto& [key, value] : object.items()) {
        if (!value.is_object())
            continue;
        const std::string name = prefix.empty() ? key : prefix + "_" + key;
        names.insert(name);
        ObjectColumns(name, value, names);
    }
}

}  // namespace

TRecordSelection SelectRecords(const std::string& text, const TRecordFilter& filter)
{
    TRecordSelection selection;
    TPortMatcher port(filter.Port);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        TJson value;
        if (!ReadJson(line, value) || !value.is_object()) {
            ++selection.Invalid;
            continue;
        }
        if (!port.Matches(value))
            continue;
        if (filter.Since) {
            std::chrono::system_clock::time_point time;
            if (!ParseIsoUtcTime(StringOf(value, "time"), time) || time < *filter.Since)
                continue;
        }
        selection.Records.push_back({std::move(line), std::move(value)});
    }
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
    std::set<std::string> objectColumns;
    for (const auto& r : records)
        ObjectColumns("", r.Value, objectColumns);

    std::vector<std::vector<std::pair<std::string, const TJson*>>> rows;
    std::vector<std::string> columns;
    for (const auto& r : records) {
        rows.emplace_back();
        Flatten("", r.Value, objectColumns, rows.back());
        // a new column goes after the one that comes before it in this record, so that the order
        // of fields is kept when records of other programs or operations mix
        auto at = columns.begin();
        for (const auto& cell : rows.back()) {
            if (cell.second == nullptr) {
                // a missing object: what follows it goes after its columns
                const std::string prefix = cell.first + "_";
                for (auto c = at; c != columns.end(); ++c)
                    if (c->rfind(prefix, 0) == 0)
                        at = c + 1;
                continue;
            }
            auto found = std::find(columns.begin(), columns.end(), cell.first);
            if (found == columns.end())
                found = columns.insert(at, cell.first);
            at = found + 1;
        }
    }

    std::string out;
    for (size_t i = 0; i < columns.size(); ++i)
        out += (i ? "," : "") + CsvField(columns[i]);
    out += "\r\n";
    for (const auto& row : rows) {
        std::map<std::string, const TJson*> cells;
        for (const auto& cell : row)
            if (cell.second != nullptr)
                cells.emplace(cell.first, cell.second);  // the first of a key written twice
        for (size_t i = 0; i < columns.size(); ++i) {
            const auto found = cells.find(columns[i]);
            out += (i ? "," : "") + (found == cells.end() ? std::string() : CsvField(CellText(*found->second)));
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
        rows.push_back({orDash(StringOf(r.Value, "time")), orDash(StringOf(r.Value, "operation")),
                        orDash(StringOf(r.Value, "port")), orDash(AdapterSerial(r.Value)),
                        ok && ok->is_boolean() ? (ok->get<bool>() ? "yes" : "no") : "-",
                        RecordSummary(r.Value)});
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
