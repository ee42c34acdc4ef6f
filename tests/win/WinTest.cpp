// zel-wintest: the core's Windows code (serial port, clock operations, flashing, registry port list
// and watcher) against simulators that scripts/wine-tests.sh starts on the Linux side.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "WinCheck.h"
#include "WinSupport.h"

namespace {

const char* const Usage = R"(Usage: zel-wintest [OPTION]...
Runs the Windows checks; a check whose simulator is not given is skipped.
  --port COMn            a simulator with its defaults
  --paced-port COMn      a simulator started with --baud 300
  --clock-port COMn      a simulator started with --offset SECONDS (never synchronised)
  --clock-offset SECONDS that offset
  --clock-log FILE       that simulator's --log output
  --flash-port COMn      a simulator for the flashing run
  --hex FILE             the image to flash
  --expect-non-ascii-errors  the user's language has non-ASCII system texts
  --only NAME[,NAME]     only the checks whose names begin with one of these
)";

}  // namespace

// Turns the options into a TWinTestConfig and a name filter, then hands over to the runner. A bad
// command line ends with exit code 2 before any check runs, which sets it apart from the 0 or 1 of
// RunChecks.
int main(int argc, char** argv)
{
    // the report goes to a Unix pipe: no CR added to each line
    _setmode(_fileno(stdout), _O_BINARY);
    TWinTestConfig config;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop's own ++i steps
        // past both. For "--port COM5" at i = 1 it returns argv[2] and leaves i at 2; the loop
        // goes on with 3.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zel-wintest: %s needs a value\n%s", arg.c_str(), Usage);
                // A return here would leave only the lambda, so the process is ended directly.
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port")
            config.Port = value();
        else if (arg == "--paced-port")
            config.PacedPort = value();
        else if (arg == "--clock-port")
            config.ClockPort = value();
        else if (arg == "--clock-offset")
            config.ClockOffset = std::atof(value().c_str());
        else if (arg == "--clock-log")
            config.ClockLog = value();
        else if (arg == "--flash-port")
            config.FlashPort = value();
        else if (arg == "--hex")
            config.HexFile = value();
        else if (arg == "--expect-non-ascii-errors")
            config.ExpectNonAsciiErrors = true;
        else if (arg == "--only")
            only = value();
        else {
            std::fprintf(stderr, "zel-wintest: unknown argument %s\n%s", arg.c_str(), Usage);
            return 2;
        }
    }
    // Config() returns the defaults until this call, so it must come before RunChecks; the checks
    // themselves registered during static initialisation, before main.
    SetConfig(config);
    if (RunningUnderWine())
        std::printf("running under Wine\n");
    return RunChecks(only);
}
