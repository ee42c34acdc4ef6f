#include "cli/Options.h"

#include <algorithm>
#include <iterator>

namespace {

const char* const Commands[] = {"ports", "test", "time", "sync", "flash"};

}  // namespace

std::string ParseOptions(const std::vector<std::string>& args, TOptions& o)
{
    std::vector<std::string> positional;
    std::string error;
    auto fail = [&](const std::string& text) {
        if (error.empty())
            error = text;
    };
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
        if (name == "--port") {
            if (takeValue()) {
                if (value.empty())
                    fail("--port needs a port name");
                o.Port = value;
                o.HasPort = true;
            }
        } else if (name == "--lang") {
            if (takeValue()) {
                if (value != "en" && value != "ru")
                    fail("--lang takes en or ru, not \"" + value + "\"");
                o.Lang = value;
            }
        } else if (inlineValue) {
            fail("option " + name + " takes no value");
        } else if (a == "--json") {
            o.Json = true;
        } else if (a == "--yes" || a == "-y") {
            o.Yes = true;
        } else if (a == "--update-correction") {
            o.UpdateCorrection = true;
        } else if (a == "--keep-correction") {
            o.KeepCorrection = true;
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
    o.Command = positional[0];
    if (std::find(std::begin(Commands), std::end(Commands), o.Command) == std::end(Commands))
        return "unknown operation \"" + o.Command + "\"";
    size_t expected = 1;
    if (o.Command == "flash") {
        if (positional.size() < 2)
            return "flash needs the firmware file (Intel HEX)";
        o.File = positional[1];
        expected = 2;
    }
    if (positional.size() > expected)
        return "unexpected argument \"" + positional[expected] + "\"";

    if (o.Command == "ports") {
        if (o.HasPort)
            return "ports takes no --port";
    } else if (!o.HasPort) {
        return o.Command + " needs --port";
    }
    if (o.Command != "sync") {
        if (o.Yes)
            return "--yes answers a question of sync only";
        if (o.UpdateCorrection || o.KeepCorrection)
            return std::string(o.UpdateCorrection ? "--update-correction" : "--keep-correction") +
                   " answers a question of sync only";
    }
    if (o.UpdateCorrection && o.KeepCorrection)
        return "--update-correction and --keep-correction exclude each other";
    return {};
}

std::string UsageText()
{
    return "usage: zelctl ports [--lang en|ru] [--json]\n"
           "       zelctl --port PORT test|time [--lang en|ru] [--json]\n"
           "       zelctl --port PORT sync [--yes] [--update-correction|--keep-correction] [--lang en|ru] [--json]\n"
           "       zelctl --port PORT flash FILE [--lang en|ru] [--json]\n"
           "       zelctl --help | --version\n";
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
           "  flash FILE    write the firmware in the Intel HEX file FILE through the device's bootloader\n"
           "\n"
           "Options:\n"
           "  --port PORT          the serial port (/dev/ttyUSB0, or ttyUSB0 for /dev/ttyUSB0; COM3 on Windows),\n"
           "                       opened exactly as the window opens it: 38400 baud 8N1, for exclusive use\n"
           "  --lang en|ru         the language of the texts (default en)\n"
           "  --json               print one JSON object with the decoded results on standard output instead\n"
           "                       of the status lines\n"
           "  --yes, -y            sync: answer the first synchronisation's question with OK\n"
           "  --update-correction  sync: answer the repeated synchronisation's question with Yes (write a new\n"
           "                       correction value from the drift, then set the time)\n"
           "  --keep-correction    sync: answer it with No (set the time, keep the correction value)\n"
           "  --help, -h           this text\n"
           "  --version, -V        zelctl's own version\n"
           "\n"
           "Output: the status texts go to standard output, one a line; messages go to standard error as\n"
           "\"error: ...\" and \"info: ...\", questions as \"question: ...\" followed by \"answer: ...\".\n"
           "A question that no flag answers is asked at the terminal when standard input is one; otherwise zelctl\n"
           "refuses it (exit 2) and sends nothing more. Give both --yes and one of the correction flags when the\n"
           "device may or may not have been synchronised before. A question declined at the terminal ends the\n"
           "run without a change (exit 0). flash shows a progress bar on a terminal and \"page N/M\" lines\n"
           "(pages written of all) otherwise, both on standard error.\n"
           "\n"
           "--json keys: operation, port, ok, exit_code, status (the last status text), interrupted, messages;\n"
           "  ports: ports [{port, description}]\n"
           "  test:  version (\"1.2.300\"), firmware_date (\"2018-05-07\"), round_trip (s)\n"
           "  time:  device_time (\"2024-03-01T12:30:15.500\", device local time), deviation (s, device minus PC),\n"
           "         last_sync (\"2024-02-28T08:00:00\" or null), round_trip (s)\n"
           "  sync:  deviation (s), repeated, needed, drift (s/day), old_correction, new_correction,\n"
           "         correction_written, time_set, answer\n"
           "  flash: file, pages (pages written), pages_total, page_size, bytes (page bytes written), seconds\n"
           "Values that the run did not reach are null.\n"
           "\n"
           "Ctrl-C asks nothing: a flashing run ends at its next cancel check, before its next request; test,\n"
           "time and sync finish the exchange in flight (at most a few tenths of a second), sync sends nothing\n"
           "after a question that Ctrl-C came before. The port is closed either way.\n"
           "\n"
           "Exit codes:\n"
           "  0    success\n"
           "  1    the device refused or did not answer (the status text says why)\n"
           "  2    usage error, or a question that no flag answers without a terminal\n"
           "  3    the port could not be opened\n"
           "  4    bad input file (missing, unreadable, not Intel HEX)\n"
           "  130  interrupted by Ctrl-C\n"
           "\n"
           "No settings file is read or written.\n";
}
