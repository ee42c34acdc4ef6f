// zelctl's one table of options against what is made from it (the parser's rules, the help in both
// languages) and what is written by hand beside it (the manual page, the bash completion).
#include "ZelctlFixture.h"

#include <map>

#include "cli/Options.h"
#include "texts/LocStr.h"

namespace {

// A file that cannot be opened gives an empty string, not an error. For the manual page this shows
// up in ManualOptions, which then finds no OPTIONS heading.
std::string ReadSource(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// every name an option is written as: "--port", "-p"
std::set<std::string> Spellings(const TOptionSpec& spec)
{
    std::set<std::string> names = {std::string("--") + spec.Long};
    // A zero Short means that the option has only its long name.
    if (spec.Short)
        names.insert(std::string("-") + spec.Short);
    return names;
}

// The union of the spellings of the options whose command bits include this one, which is the list
// the completion is held to.
std::set<std::string> SpellingsOf(TCommand command)
{
    std::set<std::string> names;
    for (const TOptionSpec& spec : OptionTable())
        if (spec.Commands & CommandBit(command))
            names.merge(Spellings(spec));
    return names;
}

// a value each option that takes one accepts
const std::map<std::string, std::string> GoodValues = {
    {"port", "/dev/ttyUSB0"}, {"lang", "ru"},    {"log", "x.log"},       {"minutes", "0.5"}, {"samples", "3"},
    {"page-size", "64"},      {"pages", "10"},   {"record", "r.jsonl"},  {"since", "2026-12-14"}, {"plot", "p.svg"},
};

// The file argument is supplied where the command takes one, so that a refusal can come from the
// options under test and not from a missing file.
std::vector<std::string> CommandLine(const TCommandSpec& command, std::vector<std::string> options)
{
    std::vector<std::string> args = {command.Name};
    if (command.TakesFile)
        args.push_back("fw.hex");
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// The value goes in a word of its own after the option. A new option with a value needs an entry
// in GoodValues; without one the expectation fails and an empty value is passed, so that the
// remaining combinations still run.
std::vector<std::string> Given(const TOptionSpec& spec, const std::string& spelling)
{
    if (!spec.Value)
        return {spelling};
    const auto value = GoodValues.find(spec.Long);
    EXPECT_NE(value, GoodValues.end()) << "the test has no value for --" << spec.Long;
    return {spelling, value == GoodValues.end() ? "" : value->second};
}

TEST(Options, EachOptionIsTakenWhereDeclaredAndRefusedElsewhereInItsOwnWords)
{
    // Every spelling of every option is tried with every command, so a new row in either table is
    // covered without a change here.
    for (const TOptionSpec& spec : OptionTable())
        for (const std::string& spelling : Spellings(spec))
            for (const TCommandSpec& command : CommandTable()) {
                const std::vector<std::string> args = CommandLine(command, Given(spec, spelling));
                SCOPED_TRACE(testing::PrintToString(args));
                TOptions o;
                const std::string error = ParseOptions(args, o);
                // These two are accepted beside any command and leave Command at None, whatever
                // operation was named with them.
                const bool help = spec.Long == std::string("help") || spec.Long == std::string("version");
                if (help || (spec.Commands & CommandBit(command.Command))) {
                    EXPECT_EQ(error, "");
                    EXPECT_EQ(o.Command, help ? TCommand::None : command.Command);
                } else {
                    // An assertion and not an expectation, because the next line builds a string
                    // from this pointer and must not get a null.
                    ASSERT_NE(spec.Misplaced, nullptr);
                    std::string expected = spec.Misplaced;
                    // The option's own text may have one place for the command's name; a text
                    // without "%s" is compared as it stands.
                    if (const size_t at = expected.find("%s"); at != std::string::npos)
                        expected.replace(at, 2, command.Name);
                    EXPECT_EQ(error, expected);
                }
            }
}

TEST(Options, ExclusionsHoldWhereBothAreTaken)
{
    auto spec = [](const char* name) {
        // Returns a pointer into the option table. For an unknown name it records a failure and
        // falls back to the first row, so the callers can dereference the result without a check.
        for (const TOptionSpec& s : OptionTable())
            if (name == std::string(s.Long))
                return &s;
        ADD_FAILURE() << "no option --" << name;
        return &OptionTable().front();
    };
    for (const TExclusion& x : ExclusionTable()) {
        const TOptionSpec* first = spec(x.First);
        const TOptionSpec* second = spec(x.Second);
        for (const TCommandSpec& command : CommandTable()) {
            const TCommandSet bit = CommandBit(command.Command);
            // A pair is tried only where the exclusion applies and the command takes both options.
            // Elsewhere one of them would be refused as misplaced, with another text.
            if (!(x.Commands & bit) || !(first->Commands & bit) || !(second->Commands & bit))
                continue;
            std::vector<std::string> options = Given(*first, "--" + std::string(x.First));
            // The second option may bring a value with it, so its words are appended one by one
            // after those of the first.
            for (const std::string& word : Given(*second, "--" + std::string(x.Second)))
                options.push_back(word);
            const std::vector<std::string> args = CommandLine(command, options);
            SCOPED_TRACE(testing::PrintToString(args));
            TOptions o;
            EXPECT_EQ(ParseOptions(args, o), x.Text);
        }
    }
}

TEST(Options, ValuesKeepTheirOrderAndTheirSpelling)
{
    // The first case gives a port in four ways: a separate word after -p, --port=b, -pc with the
    // value attached, and a separate word after --port. The operation stands between them, and the
    // order a, b, c, d must still hold. The refusals quote the spelling that was used, -p or
    // --port.
    struct TCase {
        std::vector<std::string> Args;
        std::string Error;
        std::vector<std::string> Ports;
    } cases[] = {
        {{"-p", "a", "--port=b", "test", "-pc", "--port", "d"}, "", {"a", "b", "c", "d"}},
        {{"-p", "a", "--port=", "test"}, "--port needs a port name", {}},
        {{"--port", "a", "-p", "", "test"}, "-p needs a port name", {}},
        {{"-p", "usb:", "test"}, "-p usb: needs the adapter's serial number", {}},
        {{"records", "--port=usb:"}, "--port usb: needs the adapter's serial number", {}},
        // combined short flags, and words after -- that only look like options
        {{"-vy", "sync"}, "", {}},
        {{"flash", "--", "-fw.hex"}, "", {}},
        {{"test", "-vx"}, "unknown option -x", {}},
        {{"--samples=", "time"}, "--samples takes a count from 1 to 100, not \"\"", {}},
        {{"test", "--no-record=no"}, "option --no-record takes no value", {}},
        {{"test", "--log"}, "--log needs a value", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        TOptions o;
        EXPECT_EQ(ParseOptions(c.Args, o), c.Error);
        // Ports are compared only in an accepted case that lists some; an empty list here does not
        // assert that there are none.
        if (c.Error.empty() && !c.Ports.empty()) {
            EXPECT_EQ(o.Ports, c.Ports);
        }
    }
    // The loop checks only errors and ports, so two of its cases are parsed again here to see what
    // they set.
    TOptions o;
    ASSERT_EQ(ParseOptions({"flash", "--", "-fw.hex"}, o), "");
    EXPECT_EQ(o.File, "-fw.hex");
    // The assignment inside the call resets the options first, so nothing of the previous parse is
    // left to satisfy the checks below.
    ASSERT_EQ(ParseOptions({"-vy", "sync"}, o = {}), "");
    EXPECT_TRUE(o.Verbose && o.Yes);
    // the environment's port only where no -p is given, and never usb: alone
    ASSERT_EQ(ParseOptions({"test"}, o = {}, "/dev/ttyACM0"), "");
    EXPECT_EQ(o.Ports, std::vector<std::string>{"/dev/ttyACM0"});
    // The source of the port is kept by name, and the refusal below begins with that same name
    // where -p or --port would otherwise stand.
    EXPECT_EQ(o.PortFrom, "ZELCTL_PORT");
    EXPECT_EQ(ParseOptions({"test"}, o = {}, "usb:"), "ZELCTL_PORT usb: needs the adapter's serial number");
}

// ---- the help, the manual page and the completion against the table ----

TEST_F(ZelctlTest, TheHelpShowsEveryOperationAndOptionInTheLanguageAsked)
{
    for (const std::string lang : {"en", "ru"}) {
        SCOPED_TRACE(lang);
        // The second form asks for help before it names the language, so the help can be right
        // only if all arguments are read before it is printed.
        for (const auto& args : {std::vector<std::string>{"--lang", lang, "--help"}, {"-h", "--lang=" + lang}}) {
            const TChildResult r = Zelctl(args);
            EXPECT_EQ(r.ExitCode, 0);
            EXPECT_EQ(r.Out, HelpText(lang));
        }
        const std::string help = HelpText(lang);
        const std::string other = lang == "ru" ? "en" : "ru";
        for (const TCommandSpec& command : CommandTable()) {
            // The line feed and the two spaces tie the name to the start of a row; the same word
            // within a sentence does not count.
            EXPECT_TRUE(Contains(help, "\n  " + std::string(command.Name) + " ")) << command.Name;
            // Only the first line of a text is looked for. When it has no line feed, find gives
            // npos and substr takes the whole text.
            const std::string first = Localize(command.Help, lang).substr(0, Localize(command.Help, lang).find('\n'));
            EXPECT_TRUE(Contains(help, first)) << first;
        }
        for (const TOptionSpec& spec : OptionTable()) {
            const std::string value = spec.Value ? std::string(" ") + spec.Value : "";
            EXPECT_TRUE(Contains(help, "--" + std::string(spec.Long) + value)) << spec.Long;
            if (spec.Short) {
                // The short name stands before the long one, and the value is shown after both:
                // "-p", the value, then ", --".
                EXPECT_TRUE(Contains(help, "-" + std::string(1, spec.Short) + value + ", --")) << spec.Short;
            }
            const std::string text = Localize(spec.Help, lang);
            EXPECT_TRUE(Contains(help, text.substr(0, text.find('\n')))) << spec.Long;
            // The first line in the other language must be absent. A text left the same in both
            // languages therefore fails: it cannot be present for the check above and absent for
            // this one.
            const std::string otherText = Localize(spec.Help, other);
            EXPECT_FALSE(Contains(help, otherText.substr(0, otherText.find('\n')))) << spec.Long;
        }
    }
    EXPECT_TRUE(Contains(HelpText("ru"), "Параметры:"));
    EXPECT_FALSE(Contains(HelpText("ru"), "Options:"));
}

// the manual page's OPTIONS: each entry's names, and the words of its text
std::map<std::string, std::string> ManualOptions(std::string man)
{
    // Each of these font escapes is three characters long, hence the erase of 3. They go first, so
    // that names and words are matched as a reader sees them.
    for (const char* escape : {"\\fR", "\\fP", "\\fB", "\\fI"})
        for (size_t at; (at = man.find(escape)) != std::string::npos;)
            man.erase(at, 3);
    // In the page's source an option's hyphens may be escaped; after this they compare equal to
    // the spellings made from the table.
    for (size_t at; (at = man.find("\\-")) != std::string::npos;)
        man.replace(at, 2, "-");
    const size_t begin = man.find("\n.SH OPTIONS\n");
    // The search starts one character on, or it would find the OPTIONS heading itself. If no
    // section follows, end is npos and substr runs to the end of the page.
    const size_t end = man.find("\n.SH ", begin + 1);
    EXPECT_NE(begin, std::string::npos);
    const std::vector<std::string> lines = Lines(man.substr(begin, end - begin));
    std::map<std::string, std::string> entries;
    // A name must follow the line's start, a blank or a quote, and be followed by a blank, a quote
    // or the line's end. What follows is only looked at, not consumed, so in "-p --port" the one
    // space both ends the first name and introduces the second.
    static const std::regex name(R"((?:^|[\s"])(--[a-z][a-z-]*[a-z]|-[a-zA-Z])(?=[\s"]|$))");
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP")
            continue;
        // An entry is the .TP line, then the line with its names, then the text from i + 2 up to
        // the next .TP or .PP.
        std::string body;
        for (size_t j = i + 2; j < lines.size() && lines[j] != ".TP" && lines[j] != ".PP"; ++j)
            body += lines[j] + "\n";
        const std::string& head = lines[i + 1];
        // Every name on the line gets the same text, so an entry can be looked up by its long name
        // alone.
        for (std::sregex_iterator it(head.begin(), head.end(), name), last; it != last; ++it)
            entries[(*it)[1]] = body;
    }
    return entries;
}

TEST(Options, TheManualPageDescribesEachOptionOnceWithTheOperationsThatTakeIt)
{
    const std::map<std::string, std::string> man = ManualOptions(ReadSource(ZEL_SOURCE_DIR "/docs/man/zelctl.1"));
    std::set<std::string> declared, described;
    for (const auto& [name, body] : man)
        described.insert(name);
    for (const TOptionSpec& spec : OptionTable()) {
        declared.merge(Spellings(spec));
        const auto entry = man.find("--" + std::string(spec.Long));
        // An option that the page lacks is passed over here, as the comparison of the two sets at
        // the end reports it. One that every command takes need not name them.
        if (entry == man.end() || spec.Commands == AllCommands)
            continue;
        // an option of some operations names each of them
        for (const TCommandSpec& command : CommandTable())
            if (spec.Commands & CommandBit(command.Command)) {
                // The command must stand as a word of its own: a letter or a hyphen before it does
                // not match, so "resync" or "--sync" would not count as naming sync.
                EXPECT_TRUE(std::regex_search(entry->second, std::regex("(^|[^a-z-])" + std::string(command.Name) + "\\b")))
                    << "--" << spec.Long << " does not name " << command.Name;
            }
    }
    // Equality works both ways: it fails for an option that the page leaves out and for one that
    // the page describes but the table no longer has.
    EXPECT_EQ(described, declared);
}

TEST_F(ZelctlTest, TheCompletionOffersEachOperationItsOwnOptions)
{
    // In bash -c the word after the script is $0, so $1 is the completion file, and shift leaves
    // only the words to complete. With "test" and "-" the array is (zelctl test -) and $# is 2,
    // the index of the last word, where the cursor is taken to be.
    const std::string script =
        "source \"$1\" && shift && COMP_WORDS=(zelctl \"$@\") && COMP_CWORD=$# && _zelctl && "
        "printf '%s\\n' \"${COMPREPLY[@]}\"";
    auto complete = [&](const std::vector<std::string>& words) {
        std::vector<std::string> args = {"/bin/bash", "-c", script, "bash", ZEL_SOURCE_DIR "/packaging/zelctl.bash"};
        args.insert(args.end(), words.begin(), words.end());
        const TChildResult r = RunChild(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        std::set<std::string> got;
        // With no candidates printf still prints one empty line, which must not count as an offer.
        for (const auto& l : Lines(r.Out))
            if (!l.empty())
                got.insert(l);
        return got;
    };
    // Takes its set by value and drops the short names: typing "--" can be completed only to long
    // ones.
    auto longOnly = [](std::set<std::string> names) {
        std::erase_if(names, [](const std::string& n) { return n.rfind("--", 0) != 0; });
        return names;
    };
    std::set<std::string> operations;
    for (const TCommandSpec& command : CommandTable()) {
        SCOPED_TRACE(command.Name);
        operations.insert(command.Name);
        EXPECT_EQ(complete({command.Name, "-"}), SpellingsOf(command.Command));
    }
    // With nothing typed yet, the operations are offered and no options.
    EXPECT_EQ(complete({""}), operations);
    // an option's value is no operation: what follows it is completed for the operation after it
    for (const TOptionSpec& spec : OptionTable()) {
        if (!spec.Value)
            continue;
        for (const TCommandSpec& command : CommandTable())
            if (spec.Commands & CommandBit(command.Command)) {
                SCOPED_TRACE(std::string(spec.Long) + " " + command.Name);
                // "x" stands where the value goes. Were it taken for the operation, the options of
                // the command after it would not be offered.
                EXPECT_EQ(complete({"--" + std::string(spec.Long), "x", command.Name, "--"}),
                          longOnly(SpellingsOf(command.Command)));
                // One command that takes the option is enough here; the options of each command
                // were compared above.
                break;
            }
    }
}

}  // namespace
