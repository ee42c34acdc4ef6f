// zel-sim: runs the simulated clock device on a pseudo-terminal until SIGINT or SIGTERM.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "sim/SimDevice.h"

namespace {

// Turns a command line into a running simulated device. Each option's text goes through a strict
// parser that either yields a value in range or ends the program, so the device is built only once
// the whole command line has been accepted. Options fill one TSimOptions; faults gather in a list
// and are handed over after the device is constructed. The main thread then starts the device,
// prints its path and sleeps until a stop signal, after which it stops the device and may save the
// flash. The defaults quoted in this help text repeat the initialisers in TSimOptions and TFault,
// so change both together.
const char* const Usage = R"(Usage: zel-sim [OPTION]...
Runs a simulated clock device (firmware and bootloader) on a pseudo-terminal.
Prints the terminal's path on the first line of standard output and serves it until
SIGINT or SIGTERM.

  --register NAME        also show up as the virtual port NAME (a link in
                         $XDG_RUNTIME_DIR/zel-ports, else /tmp/zel-ports-<uid>),
                         removed at exit
  --version A.B.C        firmware version in the version reply (default 1.2.300)
  --fw-date YYYY-MM-DD   firmware date in the version reply (default 2018-05-07)
  --tag XYZ              the 3-letter device tag (default ZEL)
  --offset SECONDS       device clock minus PC clock at start (default 0)
  --ppm PPM              rate error of the device clock with correction 0 (default 0)
  --correction N         stored correction value, -32768..32767 (default 0)
  --last-sync WHEN       last synchronisation record: "YYYY-MM-DD hh:mm:ss", "none"
                         (default), or an age such as -2d, -6h, -30m, -90s
  --page-size N          bootloader page size in bytes, even, 0..510 (default 128)
  --pages N              bootloader page count, 0..255 (default 120)
  --hwid TEXT            hardware identifier, up to 14 bytes, zero-padded
                         (default VelmoraTimeBox)
  --page-write-ms N      time to write a page before acknowledging it (default 0)
  --baud N               pace both directions at N baud, 10 bits a byte; 0: no pacing
                         (default 0)
  --reply-latency MS     the device answers a whole request MS milliseconds after its
                         last byte arrived (or after the latency of the request before
                         it ended, if later); fractions allowed (default 0)
  --act-at WHEN          where within that latency the device acts on the request
                         (reads or sets its clock, stores a page): at-once, halfway,
                         end, or a fraction 0..1 of the latency (default end)
  --act-spread MS        move each acting moment by a random amount, uniform within
                         MS milliseconds around it (+-MS/2), then clamped to the
                         latency: never before it begins, never after it ends
                         (default 0)
  --answer-jitter MS     hold each answer back by a random amount, uniform in 0..MS
                         milliseconds, after the latency's end; the device has acted
                         already, only the way back grows (default 0)
  --seed N               seed of the random spread and jitter, 0..2^64-1; the same
                         seed gives the same moments (default 1)
  --firmware-start MS    after the bootloader's exit answer the firmware takes MS
                         milliseconds to start; requests meanwhile are lost (default 300)
  --fault REQ:KIND[:PARAM[:TIMES[:PAGE]]]
                         spoil the answers to the next TIMES (default 1, or "always")
                         requests REQ (V, T, C, W, S, BLST, BLPG, BLXT), for BLPG
                         optionally only those for page PAGE. KIND:
                           no-reply       answer nothing
                           cut-short      send only the first PARAM bytes
                           bad-checksum   change the checksum (bootloader: last) byte
                           wrong-length   change the length byte by PARAM (default +1)
                           wrong-code     another reply code (PARAM: the code byte)
                           garbage        PARAM extra bytes after the answer
                           delay          answer PARAM ms late
                           short-info     "blst" with only PARAM information bytes
                         Repeatable; faults for one request apply in order.
  --log                  print every chunk on the line to standard error as hex
                         (> from the PC, < to the PC) with its time, and notes (#)
  --flash-out FILE       write the flash memory to FILE at exit
  --help                 show this text and exit
)";

// Ends the program with exit code 2, which main uses for nothing but a bad command line. Being
// noreturn, it lets the parsers below finish with a call to it instead of a return value. The
// message goes to standard error because a caller reads the terminal's path from standard output.
[[noreturn]] void BadOption(const std::string& text)
{
    std::cerr << "zel-sim: " << text << "\nTry 'zel-sim --help'.\n";
    std::exit(2);
}

// Takes a decimal number that fills the whole text and lies in lo..hi, both ends included. Callers
// narrow the result to smaller types without another check, so the range they pass must fit the
// target: -32768..32767 for an int16_t, for example.
long ParseInt(const std::string& text, long lo, long hi, const char* what)
{
    // strtol leaves errno alone on success, so a value left by an earlier call would look like an
    // overflow if it were not cleared first.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // An empty text needs its own test: strtol converts nothing, yet end then points at the
    // terminating zero just as after a full match. "12x" fails because end stops at the x, and a
    // number too big for long fails through errno.
    if (text.empty() || *end || errno || v < lo || v > hi)
        BadOption(std::string("invalid ") + what + " \"" + text + "\" (" + std::to_string(lo) + ".." +
                  std::to_string(hi) + ")");
    return v;
}

// Like ParseInt, but for a real number without a range; callers that need limits add them, as
// ParseMs does.
double ParseDouble(const std::string& text, const char* what)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan" without setting errno, so isfinite has to turn them away
    // before they reach the clock arithmetic.
    if (text.empty() || *end || errno || !std::isfinite(v))
        BadOption(std::string("invalid ") + what + " \"" + text + "\"");
    return v;
}

// a time in milliseconds, fractions allowed
double ParseMs(const std::string& text, const char* what)
{
    const double v = ParseDouble(text, what);
    // The upper limit is ten minutes, and both ends are allowed.
    if (v < 0 || v > 600000)
        BadOption(std::string("invalid ") + what + " \"" + text + "\" (0..600000 ms)");
    return v;
}

// at-once, halfway, end, or a fraction of the latency
double ParseActAt(const std::string& text)
{
    // The words are looked up before any number is tried and must match exactly, so "end" gives
    // 1.0 while "End" goes on to strtod and is refused.
    static const std::pair<const char*, double> names[] = {{"at-once", 0.0}, {"halfway", 0.5}, {"end", 1.0}};
    for (const auto& [name, at] : names)
        if (text == name)
            return at;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is written as a negation so that NaN is refused too: both comparisons are
    // false for it, whereas v < 0 || v > 1 would let it through.
    if (text.empty() || *end || errno || !(v >= 0 && v <= 1))
        BadOption("invalid acting moment \"" + text + "\" (at-once, halfway, end, or 0..1)");
    return v;
}

// Separate from ParseInt because a seed may use all 64 bits, beyond what a signed long can hold. A
// value of 2^64 or more sets errno and is refused.
uint64_t ParseSeed(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // strtoull takes "-1" as the largest value: digits only
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || *end || errno)
        BadOption("invalid seed \"" + text + "\" (0..18446744073709551615)");
    return v;
}

// "YYYY-MM-DD" or "YYYY-MM-DD hh:mm:ss"
std::optional<TDateTime> ParseDateTime(const std::string& text, bool withTime)
{
    // With a date alone the three time fields keep their zeros, so the result is midnight of that
    // day.
    int y, mo, d, h = 0, mi = 0, s = 0, used = 0;
    const int want = withTime ? 6 : 3;
    // %n stores how many characters have been read and does not add to the returned count, hence 6
    // or 3 and not one more.
    const int got = withTime ? std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used)
                             : std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used);
    // The count alone would accept trailing text. "2018-05-07 10:00:00" read as a date alone gives
    // three fields but used is 10 of 19 characters, so it is refused. When matching stops early,
    // used keeps its 0.
    if (got != want || used != int(text.size()))
        return std::nullopt;
    TDateTime date = 0, time = 0;
    // The pattern checks only the shape of the text; whether the numbers form a date and a time is
    // left to these two calls. The caller gets nullopt for either failure and words the message
    // itself.
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time))
        return std::nullopt;
    return date + time;
}

// Maps the command line's word to the fault kind, matching the whole word and its case. A new kind
// needs a row here and a line in the help text.
TFaultKind ParseFaultKind(const std::string& kind)
{
    static const std::pair<const char*, TFaultKind> kinds[] = {
        {"no-reply", TFaultKind::NoReply},         {"cut-short", TFaultKind::CutShort},
        {"bad-checksum", TFaultKind::BadChecksum}, {"wrong-length", TFaultKind::WrongLength},
        {"wrong-code", TFaultKind::WrongCode},     {"garbage", TFaultKind::TrailingGarbage},
        {"delay", TFaultKind::Delay},              {"short-info", TFaultKind::ShortInfo},
    };
    for (const auto& [name, k] : kinds)
        if (kind == name)
            return k;
    BadOption("unknown fault kind \"" + kind + "\"");
}

// REQ:KIND[:PARAM[:TIMES[:PAGE]]]
std::pair<std::string, TFault> ParseFault(const std::string& text)
{
    // Splits at every colon and keeps empty fields, so a middle field can be skipped.
    // "BLPG:delay:200:3:7" gives five parts, and "V:no-reply::always" gives four with the third
    // empty.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        // For the last part colon is npos, and the huge count that results makes substr take
        // everything up to the end.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 5)
        BadOption("invalid fault \"" + text + "\" (REQ:KIND[:PARAM[:TIMES[:PAGE]]])");
    // Checking the name here turns a misspelt request into an error at once; otherwise the fault
    // would simply wait for a request that never comes.
    static const char* const requests[] = {"V", "T", "C", "W", "S", "BLST", "BLPG", "BLXT"};
    bool known = false;
    for (const char* r : requests)
        known = known || parts[0] == r;
    if (!known)
        BadOption("unknown request \"" + parts[0] + "\" in fault \"" + text + "\"");
    // Starts from the defaults in TFault: a field left out or empty keeps Param 0, Times 1 and
    // Page -1, which stands for any page.
    TFault f;
    f.Kind = ParseFaultKind(parts[1]);
    // "always" is stored as the largest int, so it is a very large count and not a separate state.
    // The same value is the upper limit for a count given as a number.
    const int big = std::numeric_limits<int>::max();
    if (parts.size() > 2 && !parts[2].empty())
        f.Param = int(ParseInt(parts[2], -100000, 100000, "fault parameter"));
    if (parts.size() > 3 && !parts[3].empty())
        f.Times = parts[3] == "always" ? big : int(ParseInt(parts[3], 1, big, "fault count"));
    if (parts.size() > 4 && !parts[4].empty())
        f.Page = int(ParseInt(parts[4], 0, 255, "fault page"));
    return {parts[0], f};
}

// Returns nullopt only for "none", meaning no record; a text that cannot be read ends the program
// instead of passing for "none". A leading minus selects the age form, anything else must be a
// full date and time.
std::optional<TDateTime> ParseLastSync(const std::string& text)
{
    if (text == "none")
        return std::nullopt;
    if (!text.empty() && text[0] == '-') {
        // A TDateTime counts in days, so each unit is given as its share of a day. 'm' is minutes:
        // "-30m" becomes 30 / 1440, about 0.0208 days before now.
        static const std::pair<char, double> units[] = {{'d', 1.0}, {'h', 1.0 / 24}, {'m', 1.0 / 1440}, {'s', 1.0 / 86400}};
        for (const auto& [u, days] : units)
            if (text.size() > 2 && text.back() == u)
                return SystemClock().Now() - ParseDouble(text.substr(1, text.size() - 2), "last-sync age") * days;
        BadOption("invalid last-sync age \"" + text + "\" (e.g. -2d, -6h, -30m, -90s)");
    }
    if (auto v = ParseDateTime(text, true))
        return v;
    BadOption("invalid last-sync \"" + text + "\" (\"YYYY-MM-DD hh:mm:ss\", none, or -2d)");
}

}  // namespace

// Returns 0 after a stop signal or --help and 1 when the device fails; a bad command line exits
// with 2 through BadOption.
int main(int argc, char** argv)
{
    TSimOptions o;
    std::vector<std::pair<std::string, TFault>> faults;
    std::string registerName, flashOut;
    bool log = false;

    // The values start at 1000 to stay clear of the character codes getopt_long can return, above
    // all '?' for an error.
    enum { OptRegister = 1000, OptVersion, OptFwDate, OptTag, OptOffset, OptPpm, OptCorrection, OptLastSync,
           OptPageSize, OptPages, OptHwid, OptPageWrite, OptBaud, OptReplyLatency, OptActAt, OptActSpread,
           OptAnswerJitter, OptSeed, OptFirmwareStart, OptFault, OptLog, OptFlashOut, OptHelp };
    // With a null third field getopt_long returns the fourth, which the switch below selects on.
    // An option therefore needs an enum value, a row here and a case, and the row of zeros must
    // stay last because it ends the table.
    static const option longOptions[] = {
        {"register", required_argument, nullptr, OptRegister},
        {"version", required_argument, nullptr, OptVersion},
        {"fw-date", required_argument, nullptr, OptFwDate},
        {"tag", required_argument, nullptr, OptTag},
        {"offset", required_argument, nullptr, OptOffset},
        {"ppm", required_argument, nullptr, OptPpm},
        {"correction", required_argument, nullptr, OptCorrection},
        {"last-sync", required_argument, nullptr, OptLastSync},
        {"page-size", required_argument, nullptr, OptPageSize},
        {"pages", required_argument, nullptr, OptPages},
        {"hwid", required_argument, nullptr, OptHwid},
        {"page-write-ms", required_argument, nullptr, OptPageWrite},
        {"baud", required_argument, nullptr, OptBaud},
        {"reply-latency", required_argument, nullptr, OptReplyLatency},
        {"act-at", required_argument, nullptr, OptActAt},
        {"act-spread", required_argument, nullptr, OptActSpread},
        {"answer-jitter", required_argument, nullptr, OptAnswerJitter},
        {"seed", required_argument, nullptr, OptSeed},
        {"firmware-start", required_argument, nullptr, OptFirmwareStart},
        {"fault", required_argument, nullptr, OptFault},
        {"log", no_argument, nullptr, OptLog},
        {"flash-out", required_argument, nullptr, OptFlashOut},
        {"help", no_argument, nullptr, OptHelp},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // our own message, and exit code 2
    for (;;) {
        // The empty string means there are no short options. glibc moves plain arguments behind
        // the options while it scans, so they surface only in the check after the loop.
        const int c = getopt_long(argc, argv, "", longOptions, nullptr);
        if (c == -1)
            break;
        // optarg is null for options without a value, and a std::string must not be built from a
        // null pointer.
        const std::string arg = optarg ? optarg : "";
        switch (c) {
        case OptRegister:
            registerName = arg;
            break;
        case OptVersion: {
            unsigned a, b, cc;
            int used = 0;
            // As in ParseDateTime, %n shows whether the whole text was read: "1.2.300" gives three
            // numbers and used 7, while "1.2.300b" has one character left over. The limits are
            // those of the two bytes and the 16-bit build number the values are cast to.
            if (std::sscanf(arg.c_str(), "%u.%u.%u%n", &a, &b, &cc, &used) != 3 || used != int(arg.size()) ||
                a > 255 || b > 255 || cc > 65535)
                BadOption("invalid version \"" + arg + "\" (A.B.C, A and B 0..255, C 0..65535)");
            o.VersionMajor = uint8_t(a);
            o.VersionMinor = uint8_t(b);
            o.VersionBuild = uint16_t(cc);
            break;
        }
        case OptFwDate: {
            const auto d = ParseDateTime(arg, false);
            int y = 0, m = 0, day = 0;
            if (d)
                DecodeDate(*d, y, m, day);
            // The year travels as one byte counted from 2000, so 2255 is the last that fits; 2018
            // is stored as 18.
            if (!d || y < 2000 || y > 2255)
                BadOption("invalid firmware date \"" + arg + "\" (YYYY-MM-DD, 2000..2255)");
            o.FwYear = uint8_t(y - 2000);
            o.FwMonth = uint8_t(m);
            o.FwDay = uint8_t(day);
            break;
        }
        case OptTag:
            if (arg.size() != 3)
                BadOption("the tag must be 3 bytes: \"" + arg + "\"");
            o.Tag = arg;
            break;
        case OptOffset:
            o.OffsetSeconds = ParseDouble(arg, "offset");
            break;
        case OptPpm:
            o.RateErrorPpm = ParseDouble(arg, "ppm");
            break;
        case OptCorrection:
            o.Correction = int16_t(ParseInt(arg, -32768, 32767, "correction"));
            break;
        case OptLastSync:
            o.LastSync = ParseLastSync(arg);
            break;
        case OptPageSize: {
            // The option is in bytes but the device reports half the size in one byte: 128 is
            // stored as 64, and the largest, 510, as 255. An odd size would lose a byte in the
            // halving, so it is refused.
            const long n = ParseInt(arg, 0, 510, "page size");
            if (n % 2)
                BadOption("the page size must be even: " + arg);
            o.PageSizeHalf = uint8_t(n / 2);
            break;
        }
        case OptPages:
            o.PageCount = uint8_t(ParseInt(arg, 0, 255, "page count"));
            break;
        case OptHwid:
            if (arg.size() > 14)
                BadOption("the hardware identifier has at most 14 bytes: \"" + arg + "\"");
            // The identifier has a fixed width of 14 bytes, so a shorter text is filled up with
            // zero bytes: "ABC" gets 11 of them. The length check above keeps the subtraction from
            // wrapping round.
            o.HardwareId = arg + std::string(14 - arg.size(), '\0');
            break;
        case OptPageWrite:
            o.PageWriteMs = int(ParseInt(arg, 0, 600000, "page write time"));
            break;
        case OptBaud:
            o.BaudRate = uint32_t(ParseInt(arg, 0, 4000000, "baud rate"));
            break;
        case OptReplyLatency:
            o.ReplyLatencyMs = ParseMs(arg, "reply latency");
            break;
        case OptActAt:
            o.ActAt = ParseActAt(arg);
            break;
        case OptActSpread:
            o.ActSpreadMs = ParseMs(arg, "acting spread");
            break;
        case OptAnswerJitter:
            o.AnswerJitterMs = ParseMs(arg, "answer jitter");
            break;
        case OptSeed:
            o.Seed = ParseSeed(arg);
            break;
        case OptFirmwareStart:
            o.FirmwareStartMs = int(ParseInt(arg, 0, 600000, "firmware start time"));
            break;
        case OptFault:
            // Only collected here, since the device does not exist yet. The order of the command
            // line is kept, which decides the order in which faults for the same request apply.
            faults.push_back(ParseFault(arg));
            break;
        case OptLog:
            log = true;
            break;
        case OptFlashOut:
            flashOut = arg;
            break;
        case OptHelp:
            // Takes effect as soon as it is reached: options after it are not looked at, but a bad
            // one before it has already ended the program.
            std::cout << Usage;
            return 0;
        default:
            // getopt_long answers '?' both for an option it does not know and for one whose value
            // is missing, hence the wording that covers both.
            BadOption(std::string("unknown or incomplete option \"") + argv[optind - 1] + "\"");
        }
    }
    if (optind < argc)
        BadOption(std::string("unexpected argument \"") + argv[optind] + "\"");

    // the serving thread inherits this mask, so only sigwait below sees the stop signals
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // sigwait needs the signals blocked as well. One that arrives while the device is still
    // starting stays pending and is picked up by sigwait, so the program still ends in the orderly
    // way. This must come before Start, since a thread copies its creator's mask when it is
    // created.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Lives inside the try block, so on an exception its destructor has run before the handler
        // prints the message.
        TSimDevice sim(o);
        // Faults and trace are set before Start so that they already hold for the first request to
        // arrive.
        for (const auto& [request, fault] : faults)
            sim.InjectFault(request, fault);
        if (log)
            sim.SetTrace([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        sim.Start();
        // the link exists before the path is announced, so whoever reads the line can rely on it
        const std::string link = registerName.empty() ? "" : sim.RegisterVirtualPort(registerName);
        std::printf("%s\n", sim.PortName().c_str());
        // Standard output is fully buffered when it is a pipe; without the flush a script waiting
        // for the path would get nothing until the program ends.
        std::fflush(stdout);
        // Goes to standard error so that the path stays the only line on standard output.
        if (!link.empty())
            std::fprintf(stderr, "zel-sim: registered as %s\n", link.c_str());
        int sig = 0;
        sigwait(&stopSignals, &sig);
        sim.Stop();
        // Saved after Stop, when serving has ended, so the file holds what the whole run left in
        // the flash. If an exception is thrown earlier, no file is written.
        if (!flashOut.empty())
            sim.SaveFlash(flashOut);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zel-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
