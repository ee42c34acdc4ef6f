#pragma once
// Reading the record file back (zelctl records): the lines that are records, chosen by port or
// adapter and by time, and written out as a table, as JSON Lines or as CSV.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/JsonText.h"
#include "records/Record.h"

struct TRecordFilter {
    // "" any; "usb:SERIAL" the records of the adapter with that serial number (letters in either
    // case); otherwise a port, compared as PortIdentity compares them
    std::string Port;
    // records from that moment on; a record whose time cannot be read is left out
    std::optional<TUtcTime> Since;
};

struct TStoredRecord {
    std::string Line;   // as it stands in the file
    TJson Value;        // an object
};

struct TRecordSelection {
    std::vector<TStoredRecord> Records;  // in the file's order
    int Invalid = 0;                     // lines that are not a JSON object (blank lines do not count)
};

// Calls each with every line of a record text that is not blank (spaces and tabs only), in order, the
// line end left off: lines end in LF or CR LF, the last one may end without one. The file store, the
// database's spool and import, and the selection below all read record texts through it.
void ForEachRecordLine(const std::string& text, const std::function<void(std::string line)>& each);

// The records of the file's text that the filter lets through. Lines may end in LF or CR LF.
TRecordSelection SelectRecords(const std::string& text, const TRecordFilter& filter);

// the stored lines as they are, one a line
std::string RecordsJsonLines(const std::vector<TStoredRecord>& records);

// CSV (RFC 4180: fields with a comma, quote, CR or LF in double quotes, quotes doubled, CR LF after
// each row): a header row, then a row per record. One column for each field that any record has, in
// the records' order (a field that earlier records lack goes after the one it follows in its own
// record, so that zelctl's exit_code stands after ok); an object's fields flattened into columns named key_member
// ("adapter_serial", "firmware_version"), and a null where other records have that object gives
// no column of its own. A string as it is, a number as written, true/false, null as an empty field.
// No records: no output.
std::string RecordsCsv(const std::vector<TStoredRecord>& records);

// An aligned table, a header row and one row per record: time, operation, port, the adapter's
// serial number, ok, and the result: the outcome and the operation's main figure
// ("done: firmware 1.2.300 of 2018-05-07", "done: deviation 0.012 s", "no-connection").
std::string RecordsTable(const std::vector<TStoredRecord>& records);

// the result column of the table for one record
std::string RecordSummary(const TJson& record);
