#pragma once
// zelctl and the record file: the record each device operation appends (--record FILE, --no-record),
// and the records command that prints them (a table, --json for JSON Lines, --csv).
#include <string>

#include "cli/ConsoleUI.h"
#include "cli/Options.h"
#include "records/Record.h"

// the record file that --record names, else the default one
std::string RecordFileOf(const TOptions& options);

// Appends the record of a device operation that began at start, reported result and ended with the
// exit code code; a file that cannot be written is a warning, never a failure. Nothing with
// --no-record. Safe from several threads: each call makes its own single write.
void WriteOperationRecord(const TOptions& options, TConsoleUI& ui, const TRecordStart& start,
                          const TRecordResult& result, int code);

// records: the records of the record file that --port and --since choose, on standard output
int RunRecords(const TOptions& options, TConsoleUI& ui);

// writes text to standard output as it is: binary says that its line ends are its own (CSV's CR LF),
// which a Windows console must not turn into CR CR LF
void WriteStandardOutput(const std::string& text, bool binary);
