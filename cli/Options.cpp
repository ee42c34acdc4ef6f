// zelctl's command line: the one table of its operations and options, the parser made from it with
// CLI11, the rules between options, and the usage and help texts.
#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>

#include "records/Record.h"
#include "records/RecordStore.h"
#include "texts/Texts.h"

namespace {

constexpr TCommandSet Bit(TCommand c)
{
    return CommandBit(c);
}

// a whole decimal number within min..max, else none
bool ParseNumber(const std::string& text, int min, int max, int& value)
{
    int v = 0;
    // from_chars skips no leading space and takes no plus sign, so " 5" and "+5" are refused. The
    // pointer must reach the end of the text, which refuses "12x", and a number too big for int
    // sets ec. On failure value keeps what it held.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < min || v > max)
        return false;
    value = v;
    return true;
}

// Puts by in place of the first occurrence only; a text without what comes back unchanged, so a
// message with no %s can go through here too.
std::string Replace(std::string text, const std::string& what, const std::string& by)
{
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), by);
    return text;
}

std::string Quoted(const std::string& value)
{
    return "\"" + value + "\"";
}

// the usage error of a whole number out of its range
std::string TakeNumber(const std::string& spelling, const std::string& value, int min, int max, int& target,
                       const char* what)
{
    // For --samples 0 the text is: --samples takes a count from 1 to 100, not "0". An empty result
    // means the number was taken, as with the other Take functions.
    if (!ParseNumber(value, min, max, target))
        return spelling + " takes " + what + ", not " + Quoted(value);
    return {};
}

std::string TakeFileName(std::string& target, const std::string& spelling, const std::string& value)
{
    // An empty name arrives here from "--log=", which ParseOptions splits into the option and an
    // empty word.
    if (value.empty())
        return spelling + " needs a file name";
    target = value;
    return {};
}

std::string TakePort(TOptions& o, const std::string& spelling, const std::string& value)
{
    // Each port given is added to Ports, while Port holds just the latest. ResolvePorts works from
    // Ports and sets Port again when exactly one remains.
    o.Ports.push_back(value);
    o.Port = value;
    o.HasPort = true;
    o.PortFrom = "--port";
    if (value.empty())
        return spelling + " needs a port name";
    // an adapter named by nothing would match every adapter without a serial number
    if (value == "usb:")
        return Replace(Localize(lsCliUsbNoSerial, "en"), "%s", spelling);
    return {};
}

// The order of the rows is the order in which the usage, the help and the JSON keys list the
// operations. The two flags say whether the operation needs a port and whether a firmware file
// must follow its name; ParseOptions and UsageText both read them, so a new operation gets its
// rules from its row.
const std::vector<TCommandSpec> Commands = {
    {TCommand::Ports, "ports", false, false, lsHelpPorts},
    {TCommand::Test, "test", true, false, lsHelpTest},
    {TCommand::Time, "time", true, false, lsHelpTime},
    {TCommand::Sync, "sync", true, false, lsHelpSync},
    {TCommand::Flash, "flash", true, true, lsHelpFlash},
    {TCommand::Calibrate, "calibrate", true, false, lsHelpCalibrate},
    {TCommand::Check, "check", false, true, lsHelpCheck},
    {TCommand::Records, "records", false, false, lsHelpRecords},
};

// A constant of its own because both tables below use it, in options that records shares with
// device operations and in exclusions that hold for records alone.
constexpr TCommandSet Records = Bit(TCommand::Records);

// A row holds the short letter (0 for none), the long name, the name of the value (null makes it a
// flag), the operations that accept it, the help, the error for a wrong operation and the function
// that stores it. That error may be null only where AllCommands accept the option, since
// ParseOptions builds a string from it otherwise. The function returns an empty string on success,
// else the usage error.
const std::vector<TOptionSpec> Options = {
    {'p', "port", "PORT", DeviceCommands | Records, lsHelpPort, "%s takes no --port", TakePort},
    {0, "all", nullptr, DeviceCommands, lsHelpAll, "%s takes no --all",
     [](TOptions& o, const std::string&, const std::string&) {
         o.All = true;
         return std::string();
     }},
    {0, "lang", "en|ru", AllCommands, lsHelpLang, nullptr,
     [](TOptions& o, const std::string&, const std::string& value) {
         // The comparison is exact, so "EN" is refused.
         if (value != "en" && value != "ru")
             return "--lang takes en or ru, not " + Quoted(value);
         o.Lang = value;
         return std::string();
     }},
    {0, "json", nullptr, AllCommands, lsHelpJson, nullptr,
     [](TOptions& o, const std::string&, const std::string&) {
         o.Json = true;
         return std::string();
     }},
    {'v', "verbose", nullptr, AllCommands, lsHelpVerbose, nullptr,
     [](TOptions& o, const std::string&, const std::string&) {
         o.Verbose = true;
         return std::string();
     }},
    {0, "log", "FILE", AllCommands, lsHelpLog, nullptr,
     [](TOptions& o, const std::string& spelling, const std::string& value) {
         return TakeFileName(o.LogFile, spelling, value);
     }},
    {'q', "quiet", nullptr, AllCommands, lsHelpQuiet, nullptr,
     [](TOptions& o, const std::string&, const std::string&) {
         o.Quiet = true;
         return std::string();
     }},
    {'y', "yes", nullptr, Bit(TCommand::Sync) | Bit(TCommand::Calibrate), lsHelpYes,
     "--yes answers a question of sync and calibrate only",
     [](TOptions& o, const std::string&, const std::string&) {
         o.Yes = true;
         return std::string();
     }},
    {0, "update-correction", nullptr, Bit(TCommand::Sync), lsHelpUpdateCorrection,
     "--update-correction answers a question of sync only",
     [](TOptions& o, const std::string&, const std::string&) {
         o.UpdateCorrection = true;
         return std::string();
     }},
    {0, "keep-correction", nullptr, Bit(TCommand::Sync) | Bit(TCommand::Calibrate), lsHelpKeepCorrection,
     "--keep-correction answers a question of sync and calibrate only",
     [](TOptions& o, const std::string&, const std::string&) {
         o.KeepCorrection = true;
         return std::string();
     }},
    {0, "minutes", "N", Bit(TCommand::Calibrate), lsHelpMinutes, "--minutes is an option of calibrate only",
     [](TOptions& o, const std::string& spelling, const std::string& value) {
         // a fraction too: a quick look at a device takes a part of a minute
         char* end = nullptr;
         const double minutes = std::strtod(value.c_str(), &end);
         // The range is tested in the positive and then negated, so that "nan", which fails every
         // comparison, is refused as well; "inf" fails the upper limit. The end pointer refuses
         // trailing text such as "5m". A value of 0.5 passes, and RunCalibrate turns it into 30
         // seconds.
         if (value.empty() || *end != '\0' || !(minutes > 0 && minutes <= 1440))
             return spelling + " takes a time in minutes above 0 and up to 1440, not " + Quoted(value);
         o.Minutes = minutes;
         return std::string();
     }},
    {0, "samples", "N", Bit(TCommand::Time), lsHelpSamples, "--samples is an option of time only",
     [](TOptions& o, const std::string& spelling, const std::string& value) {
         // 0 is refused because RunTime reads a zero count as no --samples at all and then makes
         // the single plain read.
         return TakeNumber(spelling, value, 1, 100, o.Samples, "a count from 1 to 100");
     }},
    {0, "no-verify", nullptr, Bit(TCommand::Flash), lsHelpNoVerify, "--no-verify is an option of flash only",
     [](TOptions& o, const std::string&, const std::string&) {
         o.NoVerify = true;
         return std::string();
     }},
    {0, "page-size", "N", Bit(TCommand::Check), lsHelpPageSize, "--page-size is an option of check only",
     [](TOptions& o, const std::string& spelling, const std::string& value) {
         // the device gives its page size as half the bytes in one byte
         const char* what = "an even count of bytes from 2 to 510";
         // The upper limit is 255 * 2 = 510, and the lower one keeps a zero out of RunCheck's
         // division by the page size. Range and evenness are two steps with the same wording: 511
         // fails here, 129 fails the test for an even number below.
         std::string error = TakeNumber(spelling, value, 2, 510, o.PageSize, what);
         if (error.empty() && o.PageSize % 2 != 0)
             error = spelling + " takes " + what + ", not " + Quoted(value);
         return error;
     }},
    {0, "pages", "M", Bit(TCommand::Check), lsHelpPages, "--pages is an option of check only",
     [](TOptions& o, const std::string& spelling, const std::string& value) {
         return TakeNumber(spelling, value, 1, 255, o.PageCount, "a count from 1 to 255");
     }},
    {0, "record", "FILE", DeviceCommands | Records, lsHelpRecord,
     "--record is an option of the device operations and of records",
     [](TOptions& o, const std::string& spelling, const std::string& value) {
         return TakeFileName(o.RecordFile, spelling, value);
     }},
    {0, "no-record", nullptr, DeviceCommands, lsHelpNoRecord, "--no-record is an option of the device operations only",
     [](TOptions& o, const std::string&, const std::string&) {
         o.NoRecord = true;
         return std::string();
     }},
    {0, "since", "DATE", Records, lsHelpSince, "--since is an option of records only",
     [](TOptions& o, const std::string& spelling, const std::string& value) {
         o.Since = value;
         // The parsed time serves only as a check and is dropped; the option keeps the text as it
         // was given.
         TUtcTime since;
         if (!ParseIsoUtcTime(value, since))
             return spelling + " takes a day (2026-12-14) or a time in UTC (2026-12-14T14:26:46Z), not " + Quoted(value);
         return std::string();
     }},
    {0, "csv", nullptr, Records, lsHelpCsv, "--csv is an option of records only",
     [](TOptions& o, const std::string&, const std::string&) {
         o.Csv = true;
         return std::string();
     }},
    {0, "plot", "FILE.svg", Bit(TCommand::Calibrate) | Records, lsHelpPlot,
     "--plot is an option of calibrate and records only",
     [](TOptions& o, const std::string& spelling, const std::string& value) {
         return TakeFileName(o.Plot, spelling, value);
     }},
    {'h', "help", nullptr, AllCommands, lsHelpHelp, nullptr,
     [](TOptions& o, const std::string&, const std::string&) {
         o.Help = true;
         return std::string();
     }},
    {'V', "version", nullptr, AllCommands, lsHelpVersion, nullptr,
     [](TOptions& o, const std::string&, const std::string&) {
         o.Version = true;
         return std::string();
     }},
};

// A row names two options by their long names, in either order, and the operations for which the
// pair is refused. The names are looked up as text: one that matches no option gives a null
// pointer, which is not among the options present, so its rule would silently not apply. Because
// the --yes row is limited to calibrate, sync accepts --yes together with --keep-correction.
const std::vector<TExclusion> Exclusions = {
    {"all", "port", AllCommands, "--all and --port exclude each other"},
    // calibrate has one question: write (--yes) or not (--keep-correction)
    {"yes", "keep-correction", Bit(TCommand::Calibrate), "--yes and --keep-correction exclude each other"},
    {"update-correction", "keep-correction", AllCommands, "--update-correction and --keep-correction exclude each other"},
    {"verbose", "quiet", AllCommands, "-v and -q exclude each other"},
    {"record", "no-record", AllCommands, "--record and --no-record exclude each other"},
    {"json", "csv", Records, "--json and --csv exclude each other"},
    {"plot", "json", Records, "--plot and --json exclude each other"},
    {"plot", "csv", Records, "--plot and --csv exclude each other"},
};

// one option as the command line gave it, in the order given
struct TGiven {
    // Points into the Options table, which is const and so keeps its rows in place; the pointer
    // also serves as the option's identity in ParseOptions.
    const TOptionSpec* Spec;
    // With its dashes, as typed: "-p" or "--port".
    std::string Spelling;
    // Empty for a flag.
    std::string Value;
};

// The parser of the table: each spelling ("-p", "--port") is an option of its own, so that an error
// names the option as it was written; each reports itself as it is met, so that the order holds.
void DeclareOptions(CLI::App& app, std::vector<TGiven>& given)
{
    for (const TOptionSpec& spec : Options) {
        std::vector<std::string> spellings = {std::string("--") + spec.Long};
        if (spec.Short)
            spellings.push_back(std::string("-") + spec.Short);
        for (const std::string& spelling : spellings) {
            CLI::Option* option = nullptr;
            if (spec.Value) {
                // The callbacks run later, inside app.parse, so given must outlive the parse. The
                // spelling is captured by copy because the list it comes from is gone after this
                // turn of the loop, whereas spec refers to a row of the lasting table.
                option = app.add_option_function<std::string>(
                    spelling, [&given, &spec, spelling](const std::string& value) {
                        given.push_back({&spec, spelling, value});
                    });
            } else {
                option = app.add_flag_callback(spelling, [&given, &spec, spelling] { given.push_back({&spec, spelling, {}}); });
            }
            // Triggering on parse reports each occurrence at once, so "-p A -p B" leaves two
            // entries in given. TakeLast lets an option be repeated, where CLI11 would otherwise
            // report too many values.
            option->trigger_on_parse()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
    }
}

// Gives null for an unknown name, so a caller must not follow the pointer unchecked; ParseOptions
// only looks it up in a set.
const TOptionSpec* OptionOfLong(const std::string& name)
{
    for (const TOptionSpec& spec : Options)
        if (name == spec.Long)
            return &spec;
    return nullptr;
}

}  // namespace

// This and the next two functions hand out the tables themselves by const reference, not copies.
const std::vector<TCommandSpec>& CommandTable()
{
    return Commands;
}

const std::vector<TOptionSpec>& OptionTable()
{
    return Options;
}

const std::vector<TExclusion>& ExclusionTable()
{
    return Exclusions;
}

// TCommand::None has no row and so gives false here and an empty name in CommandName.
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

// An unknown name gives TCommand::None, which ParseOptions turns into its "unknown operation"
// error.
TCommand CommandOfName(const std::string& name)
{
    for (const auto& c : Commands)
        if (name == c.Name)
            return c.Command;
    return TCommand::None;
}

// Returns an empty string on success, else the text of one usage error. The words are prepared for
// CLI11 and parsed, the options met are then applied to o in their order, and last come the rules
// that need the operation. On an error o may already be partly filled. With Help or Version set
// the result is empty although Command was not assigned here, so a caller has to look at those two
// first.
std::string ParseOptions(const std::vector<std::string>& args, TOptions& o, const std::string& envPort)
{
    std::string error;
    // Keeps the first error only. Work goes on after it, so that a --help among the options met
    // can still be seen.
    auto fail = [&](const std::string& text) {
        if (error.empty())
            error = text;
    };

    std::vector<TGiven> given;
    std::vector<std::string> positional;
    CLI::App app;
    // CLI11 gives an App its own -h and --help, and declaring the table's option of the same name
    // would throw.
    app.set_help_flag();  // -h is the table's, in the user's language
    app.allow_extras();   // an unknown option is told below, in the words scripts know
    DeclareOptions(app, given);
    // Collects the words that are not options: the operation, then a file name or "import" with
    // its file.
    app.add_option("operation", positional);

    // "--name=" gives the empty value and a flag takes none, where CLI11 would take the next word or
    // read "--json=no" as false
    std::vector<std::string> words;
    // After a bare "--" the words are copied untouched, so one such as "--log=" is then an
    // argument and not an option.
    bool positionalOnly = false;
    for (const std::string& a : args) {
        if (a == "--")
            positionalOnly = true;
        const size_t eq = a.find('=');
        if (!positionalOnly && a.rfind("--", 0) == 0 && eq != std::string::npos) {
            const std::string name = a.substr(0, eq);
            if (const CLI::Option* option = app.get_option_no_throw(name)) {
                // An expected count of zero marks a flag. The word is left out after the error, so
                // CLI11 does not see it.
                if (option->get_expected_max() == 0) {
                    fail("option " + name + " takes no value");
                    continue;
                }
                // "--log=" becomes "--log" and an empty word, and the option's own function can
                // then say that a file name is missing. "--log=x" falls through whole, for CLI11
                // to split.
                if (eq + 1 == a.size()) {
                    words.push_back(name);
                    words.push_back({});
                    continue;
                }
            }
        }
        words.push_back(a);
    }
    std::reverse(words.begin(), words.end());  // CLI11 takes its words from the back
    try {
        // ArgumentMismatch derives from ParseError, so its handler has to stand first; in the
        // other order the general one would take both.
        app.parse(words);
    } catch (const CLI::ArgumentMismatch&) {
        // a value missing at the end of the line: the last word is the option that lacks it
        fail(args.back() + " needs a value");
    } catch (const CLI::ParseError& e) {
        fail(e.what());
    }
    // allow_extras leaves here the words that fit nothing. A lone "-" is called an argument, since
    // it has no name after the dash.
    for (const std::string& extra : app.remaining())
        if (extra != "--")
            fail((extra.size() > 1 && extra[0] == '-' ? "unknown option " : "unexpected argument ") + extra);

    // The set holds rows and not spellings, so -p and --port count as one option, and a repeated
    // one counts once.
    std::set<const TOptionSpec*> present;
    for (const TGiven& g : given) {
        present.insert(g.Spec);
        // Runs in the order of the command line, so for most options a later value replaces an
        // earlier one, while --port gathers them.
        const std::string wrong = g.Spec->Take(o, g.Spelling, g.Value);
        if (!wrong.empty())
            fail(wrong);
    }
    // --help and --version answer whatever else the line holds
    if (o.Help || o.Version)
        return {};
    // Errors wait until here so that the test above for --help and --version comes first. From
    // this point on each check returns its own error at once.
    if (!error.empty())
        return error;

    if (positional.empty())
        return "no operation given";
    o.Command = CommandOfName(positional[0]);
    if (o.Command == TCommand::None)
        return "unknown operation " + Quoted(positional[0]);
    const std::string command = positional[0];
    // The count of plain words this operation may have: 1 for its name, 2 with a firmware file, 3
    // for "records import FILE". The first word past the count is the one reported.
    size_t expected = 1;
    for (const TCommandSpec& c : Commands)
        if (c.Command == o.Command && c.TakesFile) {
            if (positional.size() < 2)
                return command + " needs the firmware file (Intel HEX)";
            o.File = positional[1];
            expected = 2;
        }
    // Another second word is not an error yet: "records foo" keeps the count at 1, and foo is
    // reported below as unexpected.
    if (o.Command == TCommand::Records && positional.size() >= 2 && positional[1] == "import") {
        if (positional.size() < 3)
            return "records import needs the record file to import";
        o.Import = true;
        o.File = positional[2];
        expected = 3;
    }
    if (positional.size() > expected)
        return "unexpected argument " + Quoted(positional[expected]);

    const TCommandSet bit = Bit(o.Command);
    // Tests which options were given, not their values. It runs before the check for misplaced
    // options, so "ports --all --port X" is told about the pair and not that ports takes neither.
    for (const TExclusion& x : Exclusions)
        if ((x.Commands & bit) && present.count(OptionOfLong(x.First)) && present.count(OptionOfLong(x.Second)))
            return x.Text;
    // The first misplaced option in table order is reported, whatever its place on the line:
    // "check --port X" gives "check takes no --port".
    for (const TOptionSpec& spec : Options)
        if (!(spec.Commands & bit) && present.count(&spec))
            return Replace(spec.Misplaced, "%s", command);

    // The environment's port is a fallback: --port and --all both override it. Applied after the
    // exclusions, it cannot clash with --all, and operations that need no port ignore it, so it
    // does not narrow what records shows. It fills the same four fields as TakePort.
    if (NeedsPort(o.Command) && !o.HasPort && !o.All && !envPort.empty()) {
        // The same refusal as in TakePort, but naming the variable as the place to correct.
        if (envPort == "usb:")
            return Replace(Localize(lsCliUsbNoSerial, "en"), "%s", "ZELCTL_PORT");
        o.Port = envPort;
        o.Ports = {envPort};
        o.HasPort = true;
        o.PortFrom = "ZELCTL_PORT";
    }
    // the store a device operation writes to or records reads: --record, else ZELCTL_RECORD
    if ((NeedsPort(o.Command) && !o.NoRecord) || o.Command == TCommand::Records) {
        const char* env = std::getenv("ZELCTL_RECORD");
        // --record wins over the variable, and an unset variable counts as an empty target. Only
        // the form is checked here, so that a wrong target is a usage error before the operation
        // starts. With --no-record the block is skipped, and a bad variable does not stop such a
        // run.
        const std::string target = !o.RecordFile.empty() ? o.RecordFile : env != nullptr ? env : "";
        std::string why;
        if (!ParseRecordTarget(target, why))
            return (o.RecordFile.empty() ? "ZELCTL_RECORD: " : "--record: ") + why;
    }
    // --record is not in this list, because an import names its destination with it, as the usage
    // text shows.
    if (o.Import && (o.Json || o.Csv || o.HasPort || !o.Since.empty()))
        return "records import takes no --json, --csv, --port or --since";
    return {};
}

namespace {

// "-p PORT, --port PORT", "--all"
std::string OptionNames(const TOptionSpec& spec)
{
    const std::string value = spec.Value ? std::string(" ") + spec.Value : "";
    // The value is repeated after each spelling, so either half can be copied as it stands.
    std::string names = std::string("--") + spec.Long + value;
    if (spec.Short)
        names = std::string("-") + spec.Short + value + ", " + names;
    return names;
}

// "[--samples N]", "[-v]": the short form where there is one
std::string OptionInUsage(const TOptionSpec& spec)
{
    const std::string name = spec.Short ? std::string("-") + spec.Short : std::string("--") + spec.Long;
    return "[" + name + (spec.Value ? std::string(" ") + spec.Value : "") + "]";
}

// a name column and its text, the text's further lines under its first
std::string Item(const std::string& name, size_t width, const std::string& text)
{
    std::string line = "  " + name;
    // Text starts after width + 2 characters, with at least two spaces between it and the name. At
    // width 14, "calibrate" has 9 characters and gets 5 spaces; a name of 13 would leave one
    // space, so its text moves to the next line at the same indent.
    line += name.size() + 1 < width ? std::string(width - name.size(), ' ') : "\n" + std::string(width + 2, ' ');
    for (const char c : text) {
        line += c;
        if (c == '\n')
            line += std::string(width + 2, ' ');
    }
    return line + "\n";
}

// the --json keys of each operation: a device operation's from its report's description
std::string JsonKeysText(const std::string& lang)
{
    std::string text;
    // Operations come in table order. Keys of the device operations are taken from ReportKeys and
    // not typed here, so this help follows the report's own description.
    for (const TCommandSpec& c : Commands) {
        std::string keys;
        if (c.Command == TCommand::Ports)
            keys = Localize(lsHelpJsonPorts, lang);
        else if (c.Command == TCommand::Check)
            keys = Localize(lsHelpJsonCheck, lang);
        else if (c.Command == TCommand::Records)
            continue;  // prints the stored records themselves
        else
            for (const std::string& key : ReportKeys(c.Name, TFieldUse::Json))
                keys += (keys.empty() ? "" : ", ") + key;
        // at most about 100 columns a line
        std::string line;
        for (size_t at = 0; at < keys.size();) {
            // Takes the rest when it is 88 characters or fewer, else breaks at the last space
            // within reach. With the 13 columns of indent that makes at most 101. The comma before
            // the space stays on the upper line.
            size_t cut = keys.size() - at <= 88 ? keys.size() : keys.rfind(' ', at + 88);
            // No space after the start of this piece: the rest goes on one line, which also
            // guarantees that the loop moves forward.
            if (cut == std::string::npos || cut <= at)
                cut = keys.size();
            // A line feed already in a localized text breaks earlier. With none left, find gives
            // npos, which is larger than cut, and nothing changes.
            if (keys.find('\n', at) < cut)
                cut = keys.find('\n', at);
            line += (line.empty() ? "" : "\n") + keys.substr(at, cut - at);
            // Skips the space or line feed at the break; after the last piece this is one past the
            // end, and the loop stops.
            at = cut + 1;
        }
        // At width 11 "test:" gets 6 spaces, while the 10 characters of "calibrate:" leave too
        // little room and its keys start on the next line.
        text += Item(std::string(c.Name) + ":", 11, line);
    }
    return text;
}

}  // namespace

std::string UsageText()
{
    // The whole mask must be covered: an option of just some device operations, such as --yes,
    // does not pass and is listed with each operation that takes it.
    auto everyDevice = [](const TOptionSpec& spec) { return (spec.Commands & DeviceCommands) == DeviceCommands; };
    // Leaves out the options that every operation takes, which the last line gathers under
    // OPTIONS. Long is turned into a string comparison, since comparing the bare pointers would
    // not compare the text.
    auto shown = [](const TOptionSpec& spec) {
        return spec.Long != std::string("help") && spec.Long != std::string("version") && spec.Commands != AllCommands;
    };
    std::string text;
    for (const TCommandSpec& c : Commands) {
        std::string line = std::string("zelctl ") + (c.NeedsPort ? "[-p PORT]... " : "") + c.Name;
        if (c.TakesFile)
            line += " FILE";
        // A device operation's line leaves out what the DEVICE OPTIONS line lists, and --port,
        // which already stands in front. records needs no port, so its own --port and --record are
        // spelled out here.
        for (const TOptionSpec& spec : Options)
            if (shown(spec) && (spec.Commands & Bit(c.Command)) && !(c.NeedsPort && everyDevice(spec)))
                line += " " + OptionInUsage(spec);
        line += c.NeedsPort ? " [DEVICE OPTIONS] [OPTIONS]" : " [OPTIONS]";
        // Seven spaces match the length of "usage: ", so the operations line up.
        text += (text.empty() ? "usage: " : "       ") + line + "\n";
    }
    text += "       zelctl records import FILE --record odbc:CONNECTION\n";
    text += "       zelctl --help | --version\n";
    // the options every device operation takes, and those every operation takes
    std::string device, common;
    // An option can land in one of the two groups or in neither; --samples, for example, appears
    // only in the line of time.
    for (const TOptionSpec& spec : Options) {
        if (shown(spec) && everyDevice(spec) && spec.Long != std::string("port"))
            device += " " + OptionInUsage(spec);
        if (spec.Commands == AllCommands && spec.Long != std::string("help") && spec.Long != std::string("version"))
            common += " " + OptionInUsage(spec);
    }
    return text + "DEVICE OPTIONS:" + device + "\nOPTIONS:" + common + "\n";
}

std::string HelpText(const std::string& lang)
{
    auto L = [&lang](const TLocStr& text) { return Localize(text, lang); };
    // Only the texts passed through L follow lang; UsageText takes no language and reads the same
    // in each.
    std::string text = L(lsHelpIntro) + "\n\n" + UsageText() + "\n" + L(lsHelpOperations) + "\n";
    for (const TCommandSpec& c : Commands)
        text += Item(std::string(c.Name) + (c.TakesFile ? " FILE" : ""), 14, L(c.Help));
    text += "\n" + L(lsHelpOptions) + "\n";
    // At width 21 "--update-correction" with 19 characters still shares its line with the text,
    // while "-p PORT, --port PORT" with 20 gets a line of its own.
    for (const TOptionSpec& spec : Options)
        text += Item(OptionNames(spec), 21, L(spec.Help));
    text += "\n" + L(lsHelpSeveral) + "\n\n" + L(lsHelpOutput) + "\n\n";
    // Each item of JsonKeysText ends with its own line feed, so none is added before the note that
    // follows.
    text += L(lsHelpJsonKeys) + "\n" + JsonKeysText(lang) + L(lsHelpJsonNull) + "\n\n";
    text += L(lsHelpRecordsFile) + "\n\n" + L(lsHelpCtrlC) + "\n\n" + L(lsHelpExitCodes) + "\n\n" +
            L(lsHelpEnvironment) + "\n";
    return text;
}
