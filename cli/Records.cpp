// zelctl's records: the record of each device operation, and the records command that reads them back.
#include "cli/Records.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "cli/Console.h"
#include "cli/ConsoleUI.h"
#include "cli/Plots.h"
#include "cli/Zelctl.h"
#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/Format.h"
#include "records/RecordFile.h"
#include "records/RecordQuery.h"
#include "records/RecordStore.h"
#include "texts/Texts.h"

namespace {

// --record, else ZELCTL_RECORD, else "" (the default file)
std::string RecordTextOf(const TOptions& o)
{
    if (!o.RecordFile.empty())
        return o.RecordFile;
    // getenv returns null for an unset variable, which a std::string must not be built from. A
    // variable set to nothing ends up the same as an unset one.
    const char* env = std::getenv("ZELCTL_RECORD");
    return env != nullptr ? env : "";
}

std::unique_ptr<TRecordStore> RecordStoreOf(const TOptions& o)
{
    std::string why;
    const auto target = ParseRecordTarget(RecordTextOf(o), why);  // checked with the options
    return OpenRecordStore(target.value_or(TRecordTarget{}));
}

}  // namespace

// Gives the record target as text: a database as "odbc:" with its connection masked, else the file
// named, else the default file. An unusable target also falls back to the default, and the reason
// in why is dropped. The masked text is no substitute for the connection itself, so RecordStoreOf
// parses the option again.
std::string RecordFileOf(const TOptions& o)
{
    std::string why;
    const auto target = ParseRecordTarget(RecordTextOf(o), why);
    if (target && target->Database)
        return "odbc:" + MaskedConnection(target->Connection);
    return target && !target->File.empty() ? target->File : DefaultRecordFile();
}

// Trouble with the record is only a warning: nothing is returned, so the device operation keeps
// its own exit code. Outcomes other than Spooled and Failed print nothing.
void WriteOperationRecord(const TOptions& o, TConsoleUI& ui, const TRecordStart& start, const TRecordResult& result,
                          int code)
{
    if (o.NoRecord)
        return;
    // ok is the outcome's, set when the report was made; the exit code is a field of its own
    const TAppendResult r = RecordStoreOf(o)->Append(RecordJson(start, result, code));
    if (r.Kind == TAppendResult::TKind::Spooled)
        ui.PrintMessage("warning", Format(ui.Localize(lsCliRecordsWaiting), {r.Waiting, r.Spool, r.Where, r.Error}));
    else if (r.Kind == TAppendResult::TKind::Failed)
        ui.PrintMessage("warning", Format(ui.Localize(lsCliRecordNotWritten), {r.Where, r.Error}));
}

namespace {

// Only the reading of the file is guarded here. An ERecordStore thrown by Import passes through to
// the handler in RunRecords, which calls this inside its try block. Invalid records bring a
// warning, yet the import still ends with ExitOk.
int RunImport(const TOptions& o, TConsoleUI& ui, TRecordStore& store)
{
    std::string text;
    try {
        if (!ReadWholeFile(o.File, text)) {
            ui.PrintMessage("error", Format(ui.Localize(lsCliNoRecords), {o.File}));
            return ExitInput;
        }
    } catch (const Exception& e) {
        ui.PrintMessage("error", e.Message(ui.Lang()));
        return ExitInput;
    }
    const TImportResult r = store.Import(text);
    if (r.Invalid > 0)
        ui.PrintMessage("warning", Format(ui.Localize(lsCliInvalidRecords), {r.Invalid, o.File}));
    ui.PrintMessage("info", Format(ui.Localize(lsCliImported), {r.Records, o.File, r.Added, store.Name()}));
    return ExitOk;
}

}  // namespace

int RunRecords(const TOptions& o, TConsoleUI& ui)
{
    // Declared outside the try block because the handler below still needs the store's name.
    const std::unique_ptr<TRecordStore> store = RecordStoreOf(o);
    TRecordFilter filter;
    if (o.HasPort)
        filter.Port = o.Port;
    if (!o.Since.empty()) {
        TUtcTime since;
        ParseIsoUtcTime(o.Since, since);  // checked with the options
        filter.Since = since;
    }
    TRecordSelection selection;
    try {
        if (o.Import)
            return RunImport(o, ui, *store);
        selection = store->Select(filter);
    } catch (const ERecordStore& e) {
        ui.PrintMessage("error", Format(ui.Localize(lsCliStoreUnreadable), {store->Name(), std::string(e.what())}));
        return ExitInput;
    }
    const std::string name = store->Name();
    if (selection.Invalid > 0)
        ui.PrintMessage("warning", Format(ui.Localize(lsCliInvalidRecords), {selection.Invalid, name}));
    // The first form that matches wins: plot, then JSON, then CSV, then the table. An empty
    // selection still goes through the chosen writer, so the message about no records appears only
    // where a table would have been printed.
    if (!o.Plot.empty()) {
        return WriteHistoryPlots(o, ui, selection.Records);
    } else if (o.Json) {
        WriteStandardOutput(RecordsJsonLines(selection.Records), false);
    } else if (o.Csv) {
        WriteStandardOutput(RecordsCsv(selection.Records), true);
    } else if (selection.Records.empty()) {
        // Tells a store without records from a filter that matched none of them, so the user knows
        // whether to loosen the filter.
        const bool filtered = !filter.Port.empty() || filter.Since.has_value();
        ui.PrintMessage("info", Format(ui.Localize(filtered ? lsCliNoMatchingRecords : lsCliNoRecords), {name}));
    } else {
        const std::string table = RecordsTable(selection.Records);
        WriteStandardOutput(table, false);
        // a terminal narrower than the table wraps every row: say how to get each record on a line
        if (const int width = StdoutIsTerminal() ? StderrColumns() : 0; width > 0) {
            int widest = 0;
            for (size_t start = 0; start < table.size();) {
                // Without a final newline find returns npos, which min cuts down to the table's
                // size. For "ab\ncde" the lines are 0 to 2 and 3 to 6; start then becomes 7 and
                // the loop ends.
                const size_t end = std::min(table.find('\n', start), table.size());
                // Measured in columns, since the byte length of UTF-8 text would overstate the
                // width of non-ASCII letters.
                widest = std::max(widest, TextColumns(table.substr(start, end - start)));
                start = end + 1;
            }
            // A row exactly as wide as the terminal still fits: at 80 columns the hint needs a row
            // of at least 81.
            if (widest > width)
                ui.PrintMessage("hint", ui.Localize(lsCliTableTooWide));
        }
    }
    return ExitOk;
}
