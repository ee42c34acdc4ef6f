// zelctl's command line: parsing, the rules between options, and the help text.
#include "cli/Options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include "cli/Records.h"

namespace {

const struct {
    TCommand Command;
    const char* Name;
    bool NeedsPort;
} Commands[] = {
    {TCommand::Ports, "ports", false}, {TCommand::Test, "test", true},   {TCommand::Time, "time", true},
    {TCommand::Sync, "sync", true},    {TCommand::Flash, "flash", true}, {TCommand::Check, "check", false},
    {TCommand::Records, "records", false}, {TCommand::Calibrate, "calibrate", true},
};

// a whole decimal number within min..max, else none
bool ParseNumber(const std::string& text, int min, int max, int& value)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < min || v > max)
        return false;
    value = v;
    return true;
}

}  // namespace

bool NeedsPort(TCommand command)
{
    for (const auto& c : Commands)
        if (c.Command == command)
            return c.NeedsPort;
    return false;
}

std::string CommandName(TCommand command)
{
    for (const auto& c : Commands)
        if (c.Command == command)
            return c.Name;
    return "";
}

TCommand CommandOfName(const std::string& name)
{
    for (const auto& c : Commands)
        if (name == c.Name)
            return c.Command;
    return TCommand::None;
}

std::string ParseOptions(const std::vector<std::string>& args, TOptions& o, const std::string& envPort)
{
    std::vector<std::string> positional;
    std::string error;
    auto fail = [&](const std::string& text) {
        if (error.empty())
            error = text;
    };
    bool hasSamples = false, hasPageSize = false, hasPageCount = false, hasMinutes = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        // --name=value or --name value for the options that take one
        std::string name = a, value;
        const size_t eq = a.find('=');
        const bool inlineValue = a.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= args.size()) {
                fail(name + " needs a value");
                return false;
            }
            value = args[++i];
            return true;
        };
        auto takeNumber = [&](int min, int max, int& target, const std::string& what) {
            if (takeValue() && !ParseNumber(value, min, max, target))
                fail(name + " takes " + what + ", not \"" + value + "\"");
        };
        if (name == "--port" || name == "-p") {
            if (takeValue()) {
                if (value.empty())
                    fail(name + " needs a port name");
                o.Ports.push_back(value);
                o.Port = value;
                o.HasPort = true;
                o.PortFrom = "--port";
            }
        } else if (name == "--lang") {
            if (takeValue()) {
                if (value != "en" && value != "ru")
                    fail("--lang takes en or ru, not \"" + value + "\"");
                o.Lang = value;
            }
        } else if (name == "--log") {
            if (takeValue()) {
                if (value.empty())
                    fail("--log needs a file name");
                o.LogFile = value;
            }
        } else if (name == "--minutes") {
            hasMinutes = true;
            if (takeValue()) {
                // a fraction too: a quick look at a device takes a part of a minute
                char* end = nullptr;
                const double minutes = std::strtod(value.c_str(), &end);
                if (value.empty() || *end != '\0' || !(minutes > 0 && minutes <= 1440))
                    fail("--minutes takes a time in minutes above 0 and up to 1440, not \"" + value + "\"");
                else
                    o.Minutes = minutes;
            }
        } else if (name == "--samples") {
            hasSamples = true;
            takeNumber(1, 100, o.Samples, "a count from 1 to 100");
        } else if (name == "--page-size") {
            hasPageSize = true;
            // the device gives its page size as half the bytes in one byte
            takeNumber(2, 510, o.PageSize, "an even count of bytes from 2 to 510");
            if (o.PageSize % 2 != 0)
                fail("--page-size takes an even count of bytes from 2 to 510, not \"" + value + "\"");
        } else if (name == "--pages") {
            hasPageCount = true;
            takeNumber(1, 255, o.PageCount, "a count from 1 to 255");
        } else if (name == "--record") {
            if (takeValue()) {
                if (value.empty())
                    fail("--record needs a file name");
                o.RecordFile = value;
            }
        } else if (name == "--plot") {
            if (takeValue()) {
                if (value.empty())
                    fail("--plot needs a file name");
                o.Plot = value;
            }
        } else if (name == "--since") {
            if (takeValue())
                o.Since = value;
        } else if (inlineValue) {
            fail("option " + name + " takes no value");
        } else if (a == "--all") {
            o.All = true;
        } else if (a == "--json") {
            o.Json = true;
        } else if (a == "--yes" || a == "-y") {
            o.Yes = true;
        } else if (a == "--update-correction") {
            o.UpdateCorrection = true;
        } else if (a == "--keep-correction") {
            o.KeepCorrection = true;
        } else if (a == "--no-record") {
            o.NoRecord = true;
        } else if (a == "--csv") {
            o.Csv = true;
        } else if (a == "--no-verify") {
            o.NoVerify = true;
        } else if (a == "--verbose" || a == "-v") {
            o.Verbose = true;
        } else if (a == "--quiet" || a == "-q") {
            o.Quiet = true;
        } else if (a == "--help" || a == "-h") {
            o.Help = true;
        } else if (a == "--version" || a == "-V") {
            o.Version = true;
        } else {
            fail("unknown option " + a);
        }
    }
    // --help and --version answer whatever else the line holds
    if (o.Help || o.Version)
        return {};
    if (!error.empty())
        return error;

    if (positional.empty())
        return "no operation given";
    o.Command = CommandOfName(positional[0]);
    if (o.Command == TCommand::None)
        return "unknown operation \"" + positional[0] + "\"";
    const std::string command = positional[0];
    size_t expected = 1;
    if (o.Command == TCommand::Flash || o.Command == TCommand::Check) {
        if (positional.size() < 2)
            return command + " needs the firmware file (Intel HEX)";
        o.File = positional[1];
        expected = 2;
    }
    if (o.Command == TCommand::Records && positional.size() >= 2 && positional[1] == "import") {
        if (positional.size() < 3)
            return "records import needs the record file to import";
        o.Import = true;
        o.File = positional[2];
        expected = 3;
    }
    if (positional.size() > expected)
        return "unexpected argument \"" + positional[expected] + "\"";

    if (o.All && o.HasPort)
        return "--all and --port exclude each other";
    if (!NeedsPort(o.Command)) {
        if (o.All)
            return command + " takes no --all";
        if (o.HasPort && o.Command != TCommand::Records)  // records: --port chooses which to show
            return command + " takes no --port";
    } else if (!o.HasPort && !o.All && !envPort.empty()) {
        o.Port = envPort;
        o.Ports = {envPort};
        o.HasPort = true;
        o.PortFrom = "ZELCTL_PORT";
    }
    const bool asks = o.Command == TCommand::Sync || o.Command == TCommand::Calibrate;
    if (!asks && o.Yes)
        return "--yes answers a question of sync and calibrate only";
    if (!asks && o.KeepCorrection)
        return "--keep-correction answers a question of sync and calibrate only";
    if (o.Command != TCommand::Sync && o.UpdateCorrection)
        return "--update-correction answers a question of sync only";
    // calibrate has one question: write (--yes) or not (--keep-correction)
    if (o.Command == TCommand::Calibrate && o.Yes && o.KeepCorrection)
        return "--yes and --keep-correction exclude each other";
    if (hasMinutes && o.Command != TCommand::Calibrate)
        return "--minutes is an option of calibrate only";
    if (!o.Plot.empty() && o.Command != TCommand::Calibrate && o.Command != TCommand::Records)
        return "--plot is an option of calibrate and records only";
    if (!o.Plot.empty() && o.Command == TCommand::Records && (o.Json || o.Csv))
        return std::string("--plot and ") + (o.Json ? "--json" : "--csv") + " exclude each other";
    if (o.UpdateCorrection && o.KeepCorrection)
        return "--update-correction and --keep-correction exclude each other";
    if (hasSamples && o.Command != TCommand::Time)
        return "--samples is an option of time only";
    if (o.NoVerify && o.Command != TCommand::Flash)
        return "--no-verify is an option of flash only";
    if ((hasPageSize || hasPageCount) && o.Command != TCommand::Check)
        return std::string(hasPageSize ? "--page-size" : "--pages") + " is an option of check only";
    if (o.Verbose && o.Quiet)
        return "-v and -q exclude each other";
    if (const std::string records = CheckRecordOptions(o); !records.empty())
        return records;
    return {};
}

std::string UsageText()
{
    return "usage: zelctl [-p PORT]... test [OPTIONS]\n"
           "       zelctl [-p PORT]... time [--samples N] [OPTIONS]\n"
           "       zelctl [-p PORT]... sync [--yes] [--update-correction|--keep-correction] [OPTIONS]\n"
           "       zelctl [-p PORT]... flash FILE [--no-verify] [OPTIONS]\n"
           "       zelctl [-p PORT]... calibrate [--minutes N] [--yes|--keep-correction] [--plot FILE.svg] [OPTIONS]\n"
           "       zelctl check FILE [--page-size N] [--pages M] [--lang en|ru] [--json] [-q]\n"
           "       zelctl ports [--lang en|ru] [--json]\n"
           "       zelctl records [--port PORT|usb:SERIAL] [--since DATE] [--json|--csv|--plot FILE.svg] [--record FILE|odbc:CONNECTION]\n"
           "       zelctl records import FILE --record odbc:CONNECTION\n"
           "       zelctl --help | --version\n"
           "OPTIONS: [--all] [--lang en|ru] [--json] [-v|-q] [--log FILE] [--record FILE|--no-record]\n";
}

std::string HelpText()
{
    return "zelctl: sets up a ZEL real-time clock device over a serial port, from a shell.\n"
           "It runs the very operations of the zel-setup window, with the same texts and rules.\n"
           "\n" +
           UsageText() +
           "\n"
           "Operations:\n"
           "  ports         list the serial ports as the window's list shows them, one \"port: description\" a line\n"
           "  test          ask the device for its firmware version and date\n"
           "  time          read the device clock: its time, the deviation from the PC clock, the last synchronisation\n"
           "  sync          set the device clock to the PC clock; on a repeated synchronisation, first judge whether\n"
           "                one is needed, show the drift since the last one and offer to update the correction value\n"
           "  flash FILE    write the firmware in the Intel HEX file FILE through the device's bootloader, then\n"
           "                wait for the new firmware to start and ask its version\n"
           "  calibrate     measure the rate of the device clock against the PC clock on the line (10 minutes\n"
           "                unless --minutes says otherwise), print it with its uncertainty and the correction\n"
           "                value that cancels it, then with --yes (or a yes at the terminal) write that value and\n"
           "                set the time as sync does; --keep-correction measures only\n"
           "  check FILE    load the Intel HEX file FILE without a device: its first address, its length and the\n"
           "                pages it needs, and whether it fits the device\n"
           "  records       print the records of the device operations: a table (time, operation, port, the\n"
           "                adapter's serial number, ok, the outcome and the main figure), or with --json the\n"
           "                stored lines (JSON Lines), or with --csv CSV with a header row\n"
           "\n"
           "The port:\n"
           "  -p PORT, --port PORT  the serial port (/dev/ttyUSB0, or ttyUSB0 for /dev/ttyUSB0; COM3 on Windows),\n"
           "                       opened exactly as the window opens it: 38400 baud 8N1, for exclusive use;\n"
           "                       usb:SERIAL names the USB adapter with that serial number wherever it is\n"
           "                       plugged (exit 3 when none has it, 2 when several do; see zelctl ports --json)\n"
           "  --all                every port the automatic choice below would consider\n"
           "  Several -p, or --all: the operation runs on every device at once, one thread a device. Off a\n"
           "  terminal every line names its port (\"[ttyUSB3] page 12/59 (20%)\"); on a terminal each device\n"
           "  has one progress line, redrawn in place; --json prints one object a device, one a line, in the\n"
           "  order the ports were given. A device that fails fails alone; the exit code is the highest of\n"
           "  the devices' codes. sync and calibrate ask nothing then: sync needs --yes and --update-correction\n"
           "  or --keep-correction, calibrate --yes or --keep-correction, else exit 2 before anything is sent;\n"
           "  a bad firmware file stops the run before any device is touched (exit 4).\n"
           "  Without --port, the environment variable ZELCTL_PORT names it. Without either, zelctl looks for\n"
           "  the device: on Linux the USB and ACM serial adapters (/dev/ttyUSB*, /dev/ttyACM*) and the virtual\n"
           "  ports that programs such as zel-sim register, on Windows the COM ports the system lists. Exactly\n"
           "  one found: zelctl uses it and says so (\"info: using port ...\"); several: it lists them and\n"
           "  stops (exit 2); none: exit 3.\n"
           "\n"
           "Options:\n"
           "  --lang en|ru         the language of the texts (default en)\n"
           "  --json               print one JSON object with the decoded results on standard output instead\n"
           "                       of the status lines\n"
           "  -v, --verbose        print the bytes on the line on standard error, one chunk a line (wrapped\n"
           "                       after 16 bytes): \"> 0.012 43 01 56 53  version request\", \"<\" for the\n"
           "                       device's answers; seconds since zelctl started, then the bytes in hex, then\n"
           "                       what they are\n"
           "  --log FILE           write the same into FILE, headed by zelctl's version and the port, with the\n"
           "                       status texts and messages in between as \"# ...\" lines\n"
           "  -q, --quiet          print errors only (and the hint that comes with one): no status lines, no\n"
           "                       info, warning or progress lines\n"
           "  --yes, -y            sync: answer the first synchronisation's question with OK; calibrate: write\n"
           "                       the new correction value and set the time\n"
           "  --update-correction  sync: answer the repeated synchronisation's question with Yes (write a new\n"
           "                       correction value from the drift, then set the time)\n"
           "  --keep-correction    sync: answer it with No (set the time, keep the correction value); calibrate:\n"
           "                       measure only, write nothing\n"
           "  --minutes N          calibrate: how long to measure, in minutes (a fraction too; default 10)\n"
           "  --samples N          time: read the clock N times (1..100) and keep the read with the shortest\n"
           "                       round trip; prints that round trip\n"
           "  --no-verify          flash: do not wait for the new firmware and ask its version after the run\n"
           "  --record FILE        test, time, sync, flash, calibrate: append the operation's record to FILE\n"
           "                       instead of the record file; records: read FILE. odbc:CONNECTION (an ODBC\n"
           "                       connection string, odbc:DSN=line7) names a shared database instead\n"
           "  --no-record          test, time, sync, flash, calibrate: write no record\n"
           "  --port PORT          records: the records of that port only; usb:SERIAL those of the USB adapter\n"
           "                       with that serial number, on whatever port\n"
           "  --since DATE         records: those from DATE on: a day (2026-12-14) or a time in UTC\n"
           "                       (2026-12-14T14:26:46Z)\n"
           "  --csv                records: CSV (RFC 4180) instead of the table, a column per field, objects\n"
           "                       flattened (adapter_serial, firmware_version)\n"
           "  --plot FILE.svg      calibrate: draw the rate estimate over the run with its uncertainty band, the\n"
           "                       correction value and the time measured into FILE.svg at the end; records: draw\n"
           "                       each device's history (the deviation found at each time read and sync, the\n"
           "                       correction values written, the rates measured with their uncertainties, over\n"
           "                       calendar time) instead of printing the records. A device is the USB adapter\n"
           "                       (by its serial number) or else the port. With several devices give a folder\n"
           "                       (one NAME.svg a device) or a pattern with * for the device's name\n"
           "                       (plots/history-*.svg)\n"
           "  --page-size N        check: the device's page size in bytes (even, 2..510; default 128)\n"
           "  --pages M            check: the pages the device offers (1..255; default 120)\n"
           "  -h, --help           this text\n"
           "  -V, --version        zelctl's own version\n"
           "\n"
           "Output: the status texts go to standard output, one a line; messages go to standard error as\n"
           "\"error: ...\", \"hint: ...\", \"warning: ...\" and \"info: ...\", questions as \"question: ...\" followed by\n"
           "\"answer: ...\". A question that no flag answers is asked at the terminal when standard input is one;\n"
           "otherwise zelctl refuses it (exit 2) and sends nothing more. Give both --yes and one of the\n"
           "correction flags when the device may or may not have been synchronised before. A question declined\n"
           "at the terminal ends the run without a change (exit 0). sync warns when the PC clock is not\n"
           "synchronised with a time server or may be off by more than 0.1 s. flash shows its progress on\n"
           "standard error: on a terminal a bar with the pages written, percent, elapsed time and page bytes\n"
           "per second; otherwise a line \"page N/M (P%)\" at the start and at every further tenth.\n"
           "\n"
           "--json keys: operation, port, ok, exit_code, status (the last status text), interrupted, messages;\n"
           "  ports: ports [{port, description}]\n"
           "  test:  version (\"1.2.300\"), firmware_date (\"2018-05-07\"), round_trip (s)\n"
           "  time:  device_time (\"2024-03-01T12:30:15.500\", device local time), deviation (s, device minus PC),\n"
           "         last_sync (\"2024-02-28T08:00:00\" or null), round_trip (s), samples (reads answered),\n"
           "         samples_requested\n"
           "  sync:  deviation (s), repeated, needed, drift (s/day), old_correction, new_correction,\n"
           "         correction_written, time_set, sync_uncertainty (s, how close to the PC clock the time was\n"
           "         set), answer, pc_clock_synchronised (true, false or null when the\n"
           "         system does not tell), pc_clock_max_error (s or null)\n"
           "  flash: file, pages (pages written), pages_total, page_size, bytes (page bytes written), seconds,\n"
           "         version_after (\"1.2.300\", the new firmware's answer, or null), in_bootloader\n"
           "  calibrate: rate_ppm (+: the device runs fast at its current correction), rate_uncertainty_ppm,\n"
           "         new_correction, correction_before, correction_written (null when nothing was written),\n"
           "         time_set, sync_uncertainty (s), samples, seconds, restarts (PC clock steps),\n"
           "         pc_clock_synchronised\n"
           "  check: file, first_address, end_address, bytes (image length), page_size, pages_available,\n"
           "         pages (pages needed), fits (no port, status, interrupted)\n"
           "Values that the run did not reach are null.\n"
           "\n"
           "Records: every run of test, time, sync, flash and calibrate, whether it succeeded or not, appends one JSON\n"
           "line to the record file (Linux: $XDG_DATA_HOME/zel-setup/records.jsonl, ~/.local/share/... without\n"
           "it; Windows: %LOCALAPPDATA%\\zel-setup\\records.jsonl), which the zel-setup window appends to as\n"
           "well: time (UTC), program, version, operation, port, adapter ({vid, pid, serial} of the USB\n"
           "adapter, or null), ok, exit_code, outcome (\"done\", \"no-connection\", \"port-not-opened\" ...),\n"
           "firmware ({version, date} the device reported, or null); time: deviation; sync: deviation, drift,\n"
           "correction_before, correction_written, pc_clock_synchronised, sync_uncertainty; flash: file,\n"
           "file_sha256, pages, retries, version_after; calibrate: rate_ppm, rate_uncertainty_ppm,\n"
           "correction_before, correction_written, samples, seconds, pc_clock_synchronised, sync_uncertainty.\n"
           "A record that cannot be written is a warning only.\n"
           "\n"
           "Ctrl-C asks nothing: a flashing run ends at its next cancel check, before its next request; a\n"
           "calibration ends its measurement with nothing written; test,\n"
           "time and sync finish the exchange in flight (at most a few tenths of a second), sync sends nothing\n"
           "after a question that Ctrl-C came before. The port is closed either way.\n"
           "\n"
           "Exit codes:\n"
           "  0    success\n"
           "  1    the device refused or did not answer (the status text says why)\n"
           "  2    usage error, a question that no flag answers without a terminal, or several ports to choose from\n"
           "  3    the port could not be opened, or no port was found\n"
           "  4    bad firmware file (missing, unreadable, not Intel HEX; for check also too large for the pages),\n"
           "       or a record file that records cannot read, or a picture that --plot cannot write\n"
           "  130  interrupted by Ctrl-C\n"
           "\n"
           "Environment: ZELCTL_PORT, the port when no --port is given; XDG_RUNTIME_DIR, whose zel-ports folder\n"
           "holds the virtual ports (/tmp/zel-ports-<uid> without it); XDG_DATA_HOME, where the record file is.\n"
           "No settings file is read or written.\n";
}
