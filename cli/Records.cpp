// zelctl's records: the record of each device operation, and the records command that reads them back.
#include "cli/Records.h"

#include <algorithm>
#include <chrono>

#include "cli/Console.h"
#include "cli/ConsoleUI.h"
#include "cli/Zelctl.h"
#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/Format.h"
#include "records/RecordFile.h"
#include "records/RecordQuery.h"
#include "texts/Texts.h"

std::string CheckRecordOptions(const TOptions& o)
{
    const bool device = NeedsPort(o.Command);
    const bool records = o.Command == TCommand::Records;
    if (!o.RecordFile.empty() && o.NoRecord)
        return "--record and --no-record exclude each other";
    if (!o.RecordFile.empty() && !device && !records)
        return "--record is an option of the device operations and of records";
    if (o.NoRecord && !device)
        return "--no-record is an option of the device operations only";
    if (!o.Since.empty() && !records)
        return "--since is an option of records only";
    if (o.Csv && !records)
        return "--csv is an option of records only";
    if (!records)
        return {};
    if (o.Json && o.Csv)
        return "--json and --csv exclude each other";
    if (o.HasPort && o.Port == "usb:")
        return "--port usb: needs the adapter's serial number";
    std::chrono::system_clock::time_point since;
    if (!o.Since.empty() && !ParseIsoUtcTime(o.Since, since))
        return "--since takes a day (2026-12-14) or a time in UTC (2026-12-14T14:26:46Z), not \"" + o.Since + "\"";
    return {};
}

std::string RecordFileOf(const TOptions& o)
{
    return o.RecordFile.empty() ? DefaultRecordFile() : o.RecordFile;
}

void WriteOperationRecord(const TOptions& o, TConsoleUI& ui, const TRecordStart& start, TRecordResult result, int code)
{
    if (o.NoRecord)
        return;
    // what zelctl counts as success is its exit code; a record says the same
    result.Ok = code == ExitOk;
    const std::string file = RecordFileOf(o);
    std::string error;
    if (!AppendRecordLine(file, RecordLine(start, result, code), error))
        ui.PrintMessage("warning", Format(ui.Localize(lsCliRecordNotWritten), {file, error}));
}

int RunRecords(const TOptions& o, TConsoleUI& ui)
{
    const std::string file = RecordFileOf(o);
    TRecordFilter filter;
    if (o.HasPort)
        filter.Port = o.Port;
    if (!o.Since.empty()) {
        std::chrono::system_clock::time_point since;
        ParseIsoUtcTime(o.Since, since);  // checked with the options
        filter.Since = since;
    }
    std::string text;
    try {
        // no file yet: nothing has been recorded
        if (!ReadWholeFile(file, text)) {
            ui.PrintMessage("info", Format(ui.Localize(lsCliNoRecords), {file}));
            return ExitOk;
        }
    } catch (const Exception& e) {
        ui.PrintMessage("error", e.Message(ui.Lang()));
        return ExitInput;
    }
    const TRecordSelection selection = SelectRecords(text, filter);
    if (selection.Invalid > 0)
        ui.PrintMessage("warning", Format(ui.Localize(lsCliInvalidRecords), {selection.Invalid, file}));
    if (o.Json) {
        WriteStandardOutput(RecordsJsonLines(selection.Records), false);
    } else if (o.Csv) {
        WriteStandardOutput(RecordsCsv(selection.Records), true);
    } else if (selection.Records.empty()) {
        const bool filtered = !filter.Port.empty() || filter.Since.has_value();
        ui.PrintMessage("info", Format(ui.Localize(filtered ? lsCliNoMatchingRecords : lsCliNoRecords), {file}));
    } else {
        const std::string table = RecordsTable(selection.Records);
        WriteStandardOutput(table, false);
        // a terminal narrower than the table wraps every row: say how to get each record on a line
        if (const int width = StdoutIsTerminal() ? StderrColumns() : 0; width > 0) {
            int widest = 0;
            for (size_t start = 0; start < table.size();) {
                const size_t end = std::min(table.find('\n', start), table.size());
                widest = std::max(widest, TextColumns(table.substr(start, end - start)));
                start = end + 1;
            }
            if (widest > width)
                ui.PrintMessage("hint", ui.Localize(lsCliTableTooWide));
        }
    }
    return ExitOk;
}
