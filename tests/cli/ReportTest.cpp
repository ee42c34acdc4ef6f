// The one report of each device operation: zelctl's --json object, the record of the same run and
// the exit code agree; the help and the manual page list the keys the reports describe.
#include "ZelctlFixture.h"

#include <map>

#include "cli/ConsoleUI.h"
#include "cli/Options.h"
#include "platform/JsonText.h"
#include "records/Record.h"
#include "records/Report.h"

namespace {

using TKeyBlocks = std::map<std::string, std::vector<std::string>>;

// The "operation: key, key ..." lines of the first no-fill block after marker in the manual page,
// a line that begins with blanks going on with the line before.
TKeyBlocks ManualKeyBlocks(const std::string& man, const std::string& marker)
{
    TKeyBlocks blocks;
    const size_t at = man.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    const size_t begin = man.find("\n.nf\n", at);
    const size_t end = man.find("\n.fi\n", begin);
    std::string last;
    // Both fences, "\n.nf\n" and "\n.fi\n", are five characters long: begin + 5 skips the opening
    // one, and the length makes the text stop right before the closing one, so Lines() gets just
    // what stands between them.
    for (const std::string& line : Lines(man.substr(begin + 5, end - begin - 5))) {
        std::string keys = line;
        // A line without two leading blanks starts an operation: "time: a, b" sets last to "time"
        // and keys to "a, b". An indented line leaves last as it is, so its keys join the same
        // operation; the block must therefore open with an unindented line.
        if (line.rfind("  ", 0) != 0) {
            const size_t colon = line.find(": ");
            last = line.substr(0, colon);
            keys = line.substr(colon + 2);
            // Creates the entry even if the list is just "none", so that at() in the test finds an
            // empty list and does not throw.
            blocks[last];
        }
        std::stringstream words(keys);
        for (std::string key; std::getline(words, key, ',');) {
            // Pieces keep the blank after their comma: "a, b" splits into "a" and " b". For a
            // piece of blanks alone find_first_not_of gives npos, erase empties it, and the check
            // below drops it.
            key.erase(0, key.find_first_not_of(' '));
            if (!key.empty() && key != "none")
                blocks[last].push_back(key);
        }
    }
    return blocks;
}

// Vectors are compared whole, so the manual page must list the keys in the order ReportKeys()
// gives them. A JSON key added to a report fails here until the manual page and the help in both
// languages name it.
TEST(Report, TheManualPageAndTheHelpListTheKeysTheReportsDescribe)
{
    std::ifstream in(ZEL_SOURCE_DIR "/docs/man/zelctl.1", std::ios::binary);
    const std::string man((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TKeyBlocks json = ManualKeyBlocks(man, "Print one JSON object with the decoded results");
    const TKeyBlocks record = ManualKeyBlocks(man, "\n.SH RECORDS\n");
    for (const char* operation : {"test", "time", "sync", "flash", "calibrate"}) {
        SCOPED_TRACE(operation);
        const std::vector<std::string> jsonKeys = ReportKeys(operation, TFieldUse::Json);
        // With no keys the joined line would be empty and would be found in whatever help text
        // there is, so the test stops here.
        ASSERT_FALSE(jsonKeys.empty());
        EXPECT_EQ(json.at(operation), jsonKeys);
        EXPECT_EQ(record.at(operation), ReportKeys(operation, TFieldUse::Record));
        for (const std::string lang : {"en", "ru"}) {
            std::string line;
            for (const std::string& key : jsonKeys)
                line += (line.empty() ? "" : ", ") + key;
            // the help wraps its lines: compare without the breaks
            std::string help = HelpText(lang);
            // A break is joined if blanks follow it, so "a,\n    b" becomes "a, b", while a line
            // that starts at the left edge stays apart.
            help = std::regex_replace(help, std::regex("\n +"), " ");
            EXPECT_TRUE(Contains(help, std::string(operation) + ": ") && Contains(help, line)) << line;
        }
    }
}

// a device object for reports made by hand, whose user interface prints nowhere
class ReportOf : public testing::Test {
protected:
    struct TCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // The fixture outlives the local objects of a test, so the raw pointer given to the user
    // interface stays valid for them. The temporary file is removed by itself once it is closed.
    std::unique_ptr<std::FILE, TCloser> FSink{std::tmpfile()};
};

TEST_F(ReportOf, OkAndTheExitCodeComeFromTheOutcome)
{
    TConsoleUI ui("en", false, false, false, FSink.get(), FSink.get());
    TClockDevice dev(ui);
    struct TCase {
        const char* Name;
        std::unique_ptr<TOperationReport> Report;
        std::string Outcome;
        bool Ok;
        int Exit;
    };
    TCalibrationReport declined;
    declined.Outcome = TCalibrationOutcome::Declined;
    TCalibrationReport cancelled;
    cancelled.Outcome = TCalibrationOutcome::Cancelled;
    TSyncReport firstDeclined;
    firstDeclined.Outcome = TSyncOutcome::FirstDeclined;
    TFlashReport badFile;
    badFile.Outcome = TFlashOutcome::BadFile;
    TFlashReport flashCancelled;
    flashCancelled.Outcome = TFlashOutcome::Cancelled;
    // Moves a report to the heap under its own type: the argument is taken by value, so decltype
    // names the exact type and the copy is not cut down to TOperationReport when the base pointer
    // holds it.
    auto make = [](auto report) -> std::unique_ptr<TOperationReport> {
        return std::make_unique<decltype(report)>(report);
    };
    auto notAnswered = make(SyncReportOf(firstDeclined, dev));
    notAnswered->NotAnswered();
    auto interrupted = make(CalibrateReportOf(cancelled, dev));
    // The word stays "cancelled" while the exit code must be ExitInterrupted; the cancelled flash
    // below, where this flag is not set, has the same word but ExitDevice.
    interrupted->Interrupted = true;
    auto notOpened = EmptyReport("time");
    notOpened->PortNotOpened();
    std::vector<TCase> cases;
    cases.push_back({"declined at the terminal", make(CalibrateReportOf(declined, dev)), "declined", true, ExitOk});
    cases.push_back({"measure only asked for", make(CalibrateReportOf(declined, dev, true)), "measured", true, ExitOk});
    cases.push_back({"a first sync declined", make(SyncReportOf(firstDeclined, dev)), "declined", true, ExitOk});
    cases.push_back({"a question nothing answered", std::move(notAnswered), "not-answered", false, ExitUsage});
    cases.push_back({"Ctrl-C", std::move(interrupted), "cancelled", false, ExitInterrupted});
    cases.push_back({"a bad firmware file", make(FlashReportOf(badFile, "")), "bad-file", false, ExitInput});
    cases.push_back({"a flash cancelled", make(FlashReportOf(flashCancelled, "")), "cancelled", false, ExitDevice});
    cases.push_back({"no port", std::move(notOpened), "port-not-opened", false, ExitPort});
    cases.push_back({"a time read", make(TimeReportOf(0.25, &dev)), "done", true, ExitOk});
    // NaN stands for a reading that failed and must give "no-time" and the device's exit code.
    cases.push_back({"a failed time read", make(TimeReportOf(std::nan(""), &dev)), "no-time", false, ExitDevice});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Report->Outcome.Word, c.Outcome);
        EXPECT_EQ(c.Report->Ok(), c.Ok);
        EXPECT_EQ(c.Report->ExitCode(), c.Exit);
        // the record says the same
        const TRecordResult record = RecordResultOf(*c.Report);
        EXPECT_EQ(record.Outcome, c.Outcome);
        EXPECT_EQ(record.Ok, c.Ok);
    }
}

TEST_F(ReportOf, FiguresKeepTheDigitsTheirPrecisionSupports)
{
    TConsoleUI ui("en", false, false, false, FSink.get(), FSink.get());
    TClockDevice dev(ui);
    TSyncReport run;
    run.Outcome = TSyncOutcome::Done;
    run.Deviation = 1.23456;
    run.PcClock.Known = true;
    run.PcClock.Synchronised = true;
    run.PcClock.MaxError = 0.0161234;
    run.TimeSet = true;
    run.SetUncertainty = 0.000612345;
    const std::string json = JsonLine(ReportFields(SyncReportOf(run, dev), TFieldUse::Json));
    // Each pattern ends in a comma or a closing brace, so extra digits fail: 0.0161 does not match
    // the first one. The figures are rounded, 1.23456 to 1.235 and not 1.234, and a small one
    // keeps more decimals, 0.000612345 becoming 0.000612.
    for (const char* figure : {R"("pc_clock_max_error":0\.016[,}])", R"("deviation":1\.235[,}])",
                               R"("sync_uncertainty":0\.000612[,}])"}) {
        EXPECT_TRUE(std::regex_search(json, std::regex(figure))) << figure << " in " << json;
    }
}

// the members of an object by key, as JSON text
std::map<std::string, std::string> Members(const TJson& object)
{
    std::map<std::string, std::string> members;
    // Values go back to JSON text so that strings, numbers, booleans and null compare alike; a
    // string keeps its quotes.
    for (const auto& [key, value] : object.items())
        members[key] = JsonLine(value);
    return members;
}

TEST_F(ZelctlTest, TheJsonAndTheRecordOfARunAgree)
{
    StartSim();
    Sim().SetClock(2.0, 0);
    const std::string hex = WriteFile("fw.hex", ":0400000001020304F2\n:00000001FF\n");
    const std::string records = (FDir / "records.jsonl").string();
    struct TCase {
        std::vector<std::string> Args;
        int Exit;
        std::string Outcome;
        bool NeverSynchronised = false;
    } cases[] = {
        {{"test"}, 0, "done"},
        {{"time", "--samples", "2"}, 0, "done"},
        {{"sync", "--yes", "--keep-correction"}, 0, "done"},
        {{"flash", hex}, 0, "done"},
        // a short measurement, asked for alone
        {{"calibrate", "--minutes", "0.05", "--keep-correction"}, 0, "measured"},
        // a first synchronisation that nothing answers off a terminal
        {{"sync"}, 2, "not-answered", true},
    };
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.front());
        // Cleared right before the run that needs it, because an earlier sync in the table has set
        // the time on this same simulator.
        if (c.NeverSynchronised)
            Sim().SetLastSync(std::nullopt);
        std::vector<std::string> args = c.Args;
        for (const char* more : {"--json", "--record"})
            args.push_back(more);
        // The loop above adds --record last, so this path becomes its value; the order of the two
        // flags matters.
        args.push_back(records);
        const TChildResult r = OnDevice(args);
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Err;
        TJson json;
        ASSERT_TRUE(ReadJson(LastLine(r.Out), json)) << r.Out;
        std::ifstream in(records);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // The runs append to one file, so after the third run it must hold three lines: one record
        // a run, also for the sync that is refused with exit code 2.
        ASSERT_EQ(lines.size(), ++count);
        TJson record;
        ASSERT_TRUE(ReadJson(lines.back(), record));
        const auto printed = Members(json);
        const auto stored = Members(record);
        EXPECT_EQ(stored.at("outcome"), "\"" + c.Outcome + "\"");
        EXPECT_EQ(stored.at("ok"), c.Exit == 0 ? "true" : "false");
        EXPECT_EQ(printed.at("ok"), stored.at("ok"));
        EXPECT_EQ(printed.at("exit_code"), stored.at("exit_code"));
        EXPECT_EQ(printed.at("exit_code"), std::to_string(c.Exit));
        // every key of the operation's that both carry holds the same value in both
        size_t shared = 0;
        for (const std::string& key : ReportKeys(c.Args.front(), TFieldUse::Both))
            if (printed.count(key) && stored.count(key)) {
                EXPECT_EQ(printed.at(key), stored.at(key)) << key;
                ++shared;
            }
        // Keeps the loop above from passing with nothing compared: an operation other than test
        // must share at least one key, and test must share none.
        EXPECT_EQ(shared > 0, c.Args.front() != "test");
    }
}

}  // namespace
