#pragma once
// zelctl's command line: the operation, its port and file, the flags that answer questions, and
// how much it prints. Every option is declared once, in OptionTable(): the parser (CLI11), the
// rules between options, the usage lines and the help are made from that table, and the tests hold
// the manual page and the bash completion to it.
#include <string>
#include <vector>

#include "texts/LocStr.h"

// zelctl's operations
enum class TCommand { None, Ports, Test, Time, Sync, Flash, Check, Records, Calibrate };

struct TOptions {
    TCommand Command = TCommand::None;
    std::string Port;     // the port of this run: --port / -p, else ZELCTL_PORT, else the one candidate found (cli/AutoPort.h)
    bool HasPort = false;
    std::vector<std::string> Ports;  // every -p given, in order (usb:SERIAL names an adapter by its serial number)
    bool All = false;     // --all: every port the automatic choice would consider
    std::string PortFrom;  // "--port", "ZELCTL_PORT" or "auto": where Port came from
    std::string File;      // flash FILE, check FILE
    std::string Lang = "en";
    bool Json = false;
    bool Yes = false;               // sync: OK to the first synchronisation
    bool UpdateCorrection = false;  // sync: Yes to the repeated one
    bool KeepCorrection = false;    // sync: No to the repeated one
    bool Verbose = false;  // -v: the wire traffic on standard error
    bool Quiet = false;    // -q: errors only
    std::string LogFile;   // --log: the wire traffic into a file
    int Samples = 0;       // time --samples; 0: one plain read
    bool NoVerify = false; // flash --no-verify: no version request after the exit request
    double Minutes = 10;   // calibrate --minutes: how long the rate is measured
    int PageSize = 128;    // check --page-size: the device's page size in bytes
    int PageCount = 120;   // check --pages: the pages the device offers
    bool Help = false;
    bool Version = false;
    std::string RecordFile;  // --record: the record file or odbc:CONNECTION instead of the default (records: the store read)
    bool NoRecord = false;   // --no-record: the device operation writes no record
    std::string Since;       // records --since: the records from that day or moment (UTC) on
    bool Csv = false;        // records --csv
    bool Import = false;     // records import FILE: FILE's records into the store that --record names
    // calibrate, records --plot: the SVG picture's file; with several devices a folder or a pattern with *
    std::string Plot;
};

// A set of operations, one bit each.
using TCommandSet = unsigned;
constexpr TCommandSet CommandBit(TCommand command)
{
    return 1u << static_cast<unsigned>(command);
}
// the operations that talk to a device, and every operation
inline constexpr TCommandSet DeviceCommands = CommandBit(TCommand::Test) | CommandBit(TCommand::Time) |
                                              CommandBit(TCommand::Sync) | CommandBit(TCommand::Flash) |
                                              CommandBit(TCommand::Calibrate);
inline constexpr TCommandSet AllCommands = DeviceCommands | CommandBit(TCommand::Ports) |
                                           CommandBit(TCommand::Check) | CommandBit(TCommand::Records);

// One operation of zelctl: its name, whether it needs a port, the file it takes, its help line.
struct TCommandSpec {
    TCommand Command;
    const char* Name;  // "sync"
    bool NeedsPort;
    bool TakesFile;    // flash FILE, check FILE
    TLocStr Help;      // what it does, lines joined by '\n'
};
const std::vector<TCommandSpec>& CommandTable();

// One option of zelctl, declared once.
struct TOptionSpec {
    char Short;           // 'p', or 0 when it has no short form
    const char* Long;     // "port"
    const char* Value;    // the value's name in the help ("PORT"), or nullptr for a flag
    TCommandSet Commands; // the operations that take it
    TLocStr Help;         // what it does, lines joined by '\n'
    // the usage error when the operation does not take it; %s is the operation's name
    const char* Misplaced;
    // sets its field from the value ("" for a flag); spelling is the name as given ("-p", "--port");
    // returns what is wrong with the value, or ""
    std::string (*Take)(TOptions& options, const std::string& spelling, const std::string& value);
};
const std::vector<TOptionSpec>& OptionTable();

// Two options that exclude each other where both are taken.
struct TExclusion {
    const char* First;   // long names
    const char* Second;
    TCommandSet Commands;
    const char* Text;    // the usage error
};
const std::vector<TExclusion>& ExclusionTable();

// Fills options from the arguments (without the program name); envPort is ZELCTL_PORT (empty: unset),
// used when no --port is given. Returns what is wrong with them, or "". Help and Version are set
// whatever else is wrong, with Lang when it was given.
std::string ParseOptions(const std::vector<std::string>& args, TOptions& options, const std::string& envPort = {});

// whether the operation talks to a device (and so needs a port)
bool NeedsPort(TCommand command);
// its name on the command line ("sync"), and the operation of a name (None when it is none)
std::string CommandName(TCommand command);
TCommand CommandOfName(const std::string& name);

std::string UsageText();  // the synopsis, for usage errors
// everything, for --help, in the language ("en", "ru")
std::string HelpText(const std::string& lang = "en");
