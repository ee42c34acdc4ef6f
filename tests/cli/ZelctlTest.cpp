// zelctl, the real program, run as a child process against the simulated device on a pseudo-terminal:
// what it prints, its exit code, and what reached the device.
#include "ZelctlFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <regex>
#include <set>

namespace {

using namespace std::chrono_literals;

// ---- the command line ----

TEST_F(ZelctlTest, BadArgumentsAreUsageErrorsAndReachNoDevice)
{
    // The simulator runs although no case should reach it: the last check reads its list of
    // requests, and a live port means that a refusal comes from the arguments and not from a port
    // that fails to open.
    StartSim();
    const std::string port = Port();
    // Args is the command line exactly as given, and Why is the text that must follow "zelctl: "
    // on standard error. The numeric cases sit at the edges of the accepted ranges: 127 is odd,
    // 512 is the first even size above 510, and 256 is one above the limit of 255 pages.
    struct TCase {
        std::vector<std::string> Args;
        std::string Why;
    } cases[] = {
        {{}, "no operation given"},
        {{"--port", port, "frobnicate"}, "unknown operation \"frobnicate\""},
        {{"--port", port, "flash"}, "flash needs the firmware file"},
        {{"check"}, "check needs the firmware file"},
        {{"-p"}, "-p needs a value"},
        {{"-p", "", "test"}, "-p needs a port name"},
        {{"--port", port, "check", "a.hex"}, "check takes no --port"},
        {{"-p", port, "test", "--samples", "3"}, "--samples is an option of time only"},
        {{"-p", port, "time", "--samples", "0"}, "--samples takes a count from 1 to 100, not \"0\""},
        {{"-p", port, "time", "--samples=many"}, "--samples takes a count from 1 to 100, not \"many\""},
        {{"-p", port, "test", "--no-verify"}, "--no-verify is an option of flash only"},
        {{"-p", port, "flash", "a.hex", "--pages", "3"}, "--pages is an option of check only"},
        {{"check", "a.hex", "--page-size", "127"}, "--page-size takes an even count of bytes from 2 to 510"},
        {{"check", "a.hex", "--page-size", "512"}, "--page-size takes an even count of bytes from 2 to 510"},
        {{"check", "a.hex", "--pages", "256"}, "--pages takes a count from 1 to 255, not \"256\""},
        {{"-p", port, "test", "-v", "-q"}, "-v and -q exclude each other"},
        {{"-p", port, "test", "--log"}, "--log needs a value"},
        {{"--port", port, "test", "--bogus"}, "unknown option --bogus"},
        {{"--port"}, "--port needs a value"},
        {{"--port=", "test"}, "--port needs a port name"},
        {{"--lang", "de", "ports"}, "--lang takes en or ru"},
        {{"--port", port, "test", "extra"}, "unexpected argument \"extra\""},
        {{"--port", port, "flash", "a.hex", "b.hex"}, "unexpected argument \"b.hex\""},
        {{"--port", port, "test", "--yes"}, "--yes answers a question of sync and calibrate only"},
        {{"--port", port, "flash", "a.hex", "--keep-correction"},
         "--keep-correction answers a question of sync and calibrate only"},
        {{"--port", port, "sync", "--minutes", "5"}, "--minutes is an option of calibrate only"},
        {{"--port", port, "calibrate", "--minutes", "0"},
         "--minutes takes a time in minutes above 0 and up to 1440, not \"0\""},
        {{"--port", port, "calibrate", "--minutes", "nan"},
         "--minutes takes a time in minutes above 0 and up to 1440, not \"nan\""},
        {{"--port", port, "sync", "--update-correction", "--keep-correction"},
         "--update-correction and --keep-correction exclude each other"},
        {{"--json=yes", "ports"}, "option --json takes no value"},
        {{"--port", port, "ports"}, "ports takes no --port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        // The arguments go in as they stand, with no port added for the test, because several
        // cases are about a port option that is missing, empty or not allowed. The file a.hex is
        // never created here, so exit code 2 instead of 4 also shows that the arguments are judged
        // before a file is loaded.
        const TChildResult r = Zelctl(c.Args);
        EXPECT_EQ(r.ExitCode, 2);
        // The usage text belongs on standard error, so that a script reading standard output never
        // takes it for a result.
        EXPECT_EQ(r.Out, "");
        EXPECT_TRUE(Contains(r.Err, "zelctl: " + c.Why)) << r.Err;
        EXPECT_TRUE(Contains(r.Err, "usage: zelctl")) << r.Err;
    }
    // One check after the loop covers all the cases, as a request sent by any of them would still
    // be in the list.
    EXPECT_TRUE(Sim().Requests().empty());
}

TEST_F(ZelctlTest, HelpAndVersion)
{
    // The expected text is built from the ZEL_VERSION macro, so the test needs no edit when the
    // version changes.
    const TChildResult version = Zelctl({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, std::string("zelctl ") + ZEL_VERSION + "\n");

    // --help wins over whatever else is on the line
    for (const auto& args : {std::vector<std::string>{"--help"}, {"-h", "frobnicate", "--bogus"}}) {
        // The second command line holds an unknown operation and an unknown option, each of which
        // alone ends with exit code 2; with -h in front the run must end with 0 and leave standard
        // error empty.
        const TChildResult help = Zelctl(args);
        EXPECT_EQ(help.ExitCode, 0);
        EXPECT_EQ(help.Err, "");
        // The pieces are looked for as substrings: an operation, option, JSON key or exit code may
        // not vanish from the help, while its wording and layout can change without touching this
        // test.
        for (const char* piece : {"usage: zelctl", "ports", "test", "time", "sync", "flash FILE", "check FILE",
                                  "--yes", "--update-correction", "--keep-correction", "--json", "--lang", "-p PORT",
                                  "ZELCTL_PORT", "--verbose", "--log FILE", "--quiet", "--samples N", "--no-verify",
                                  "--page-size N", "--pages M", "version_after", "pc_clock_synchronised",
                                  "Exit codes", "130"})
            EXPECT_TRUE(Contains(help.Out, piece)) << piece;
    }
}

// ---- ports ----

TEST_F(ZelctlTest, PortsListsTheEntriesTheWindowWouldShow)
{
    // the fixture's own virtual-port folder: the simulator shows up as a port of its own
    StartSim();
    // The call returns the path of the entry it makes, and the name passed in comes back as the
    // port's description; the text line joins the two as path, colon, name.
    const std::string link = Sim().RegisterVirtualPort("zelctl-bench");

    const TChildResult r = Zelctl({"ports"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    const auto lines = Lines(r.Out);
    // The entry is searched for, and the list is not compared as a whole, because the machine
    // running the test may have serial ports of its own.
    EXPECT_NE(std::find(lines.begin(), lines.end(), link + ": zelctl-bench"), lines.end()) << r.Out;
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << r.Out;
    // no saved port, so no "(not connected)" entry
    EXPECT_FALSE(Contains(r.Out, "(not connected)"));

    const TChildResult j = Zelctl({"ports", "--json"});
    EXPECT_EQ(j.ExitCode, 0);
    const TJson json = Json(j);
    EXPECT_EQ(json.at("operation").get<std::string>(), "ports");
    EXPECT_EQ(json.at("ok"), true);
    const auto& ports = json.at("ports");
    // The text output has one line for each port and nothing else, so the number of lines must
    // equal the size of the JSON array, whatever ports the machine has.
    EXPECT_EQ(ports.size(), lines.size());
    EXPECT_TRUE(std::any_of(ports.begin(), ports.end(), [&](const TJson& p) {
        return p.at("port").get<std::string>() == link && p.at("description").get<std::string>() == "zelctl-bench";
    }));
}

// ---- test ----

TEST_F(ZelctlTest, TestShowsTheFirmwareInEitherLanguage)
{
    StartSim();
    struct TCase {
        const char* Lang;
        std::string Status;
    } cases[] = {
        {"en", "Successfully connected. Firmware 1.2.300 from 5/7/2018"},
        {"ru", "Успешное подключение. Прошивка 1.2.300 от 07.05.2018"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lang);
        // One simulator serves both languages, and the request list is compared in full below.
        // Without clearing it, the second round would find two requests where one is expected.
        Sim().ClearWireLog();
        const TChildResult r = OnDevice({"test", "--lang", c.Lang});
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_EQ(r.Out, c.Status + "\n");
        EXPECT_EQ(r.Err, "");
        // The four bytes are the characters C, 0x01, V and S. The comparison with the whole list
        // shows that the test operation sends this one request and that the language changes
        // nothing on the wire.
        EXPECT_EQ(Sim().Requests(), (std::vector<Bytes>{{0x43, 0x01, 0x56, 0x53}}));
    }
}

TEST_F(ZelctlTest, TestJsonCarriesTheDecodedVersion)
{
    // The values are picked to expose a wrong decoding. A build of 1027 does not fit one byte, and
    // its low byte alone would show as 3. Day 31 cannot be mistaken for a month, so 12/31/2024 in
    // the status and 2024-12-31 in the JSON pin the order of the date fields.
    TSimOptions options;
    options.VersionMajor = 3;
    options.VersionMinor = 0;
    options.VersionBuild = 1027;
    options.FwYear = 24;
    options.FwMonth = 12;
    options.FwDay = 31;
    StartSim(options);
    const TChildResult r = OnDevice({"--json", "test"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    const TJson json = Json(r);
    EXPECT_EQ(json.at("operation").get<std::string>(), "test");
    EXPECT_EQ(json.at("port").get<std::string>(), Port());
    EXPECT_EQ(json.at("ok"), true);
    EXPECT_EQ(json.at("exit_code").get<double>(), 0);
    EXPECT_EQ(json.at("status").get<std::string>(), "Successfully connected. Firmware 3.0.1027 from 12/31/2024");
    EXPECT_EQ(json.at("version").get<std::string>(), "3.0.1027");
    EXPECT_EQ(json.at("firmware_date").get<std::string>(), "2024-12-31");
    EXPECT_GE(json.at("round_trip").get<double>(), 0);
    EXPECT_NE(json.at("interrupted"), true);
}

TEST_F(ZelctlTest, TestReportsADeviceThatDoesNotAnswerProperly)
{
    StartSim();
    struct TCase {
        const char* Name;
        // Called with the running simulator just before zelctl starts. It either sets a fault on
        // the reply to the version request or changes what the device says about itself.
        std::function<void(TSimDevice&)> Spoil;
        std::string Status;
    } cases[] = {
        {"no reply", [](TSimDevice& s) { s.InjectFault("V", {TFaultKind::NoReply}); }, "No reply from the device"},
        {"cut short", [](TSimDevice& s) { s.InjectFault("V", {TFaultKind::CutShort, 6}); }, "Incorrect answer"},
        {"bad checksum", [](TSimDevice& s) { s.InjectFault("V", {TFaultKind::BadChecksum}); }, "Control sum does not match"},
        {"another device's tag",
         [](TSimDevice& s) {
             // The current options are copied, changed in one field and set again, so the case
             // differs from a healthy device by its tag alone.
             auto o = s.Options();
             o.Tag = "XYZ";
             s.SetOptions(o);
         },
         "Incorrect answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new simulator for each case keeps a changed tag or an unused fault from reaching the
        // case after it.
        StartSim();
        c.Spoil(Sim());
        const TChildResult r = OnDevice({"test"});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(r.Out, c.Status + "\n");
        EXPECT_EQ(r.Err, "");

        // The text run has already made the request the fault was set for, so the fault is set
        // again for the JSON run. For the changed tag this merely sets the same value twice.
        c.Spoil(Sim());
        const TChildResult j = OnDevice({"test", "--json"});
        EXPECT_EQ(j.ExitCode, 1);
        const TJson json = Json(j);
        EXPECT_NE(json.at("ok"), true);
        EXPECT_EQ(json.at("exit_code").get<double>(), 1);
        EXPECT_EQ(json.at("status").get<std::string>(), c.Status);
        // A reply that fails its checks must not leave half-decoded values in the report: the
        // version and the date are null, while the status carries the reason.
        EXPECT_TRUE(json.at("version").is_null());
        EXPECT_TRUE(json.at("firmware_date").is_null());
    }
}

// ---- time ----

TEST_F(ZelctlTest, TimeShowsTheDeviationAndTheLastSynchronisation)
{
    // One stored record is checked in three forms: 3/1/2024 in English, 01.03.2024 in Russian and
    // 2024-03-01 in JSON. The empty optional stands for a device that was never synchronised; the
    // text then says so in words and the JSON has null.
    struct TCase {
        const char* Name;
        std::optional<TDateTime> LastSync;
        std::optional<std::string> LastSyncIso;
        std::string LastSyncLine, LastSyncLineRu;
    } cases[] = {
        {"with a record", EncodeDateTime(2024, 3, 1, 12, 30, 15, 0), "2024-03-01T12:30:15",
         "Last synchronisation: 3/1/2024 12:30:15", "Последняя синхронизация: 01.03.2024 12:30:15"},
        {"without one", std::nullopt, std::nullopt, "Last synchronisation: none", "Последняя синхронизация: не было"},
    };
    // The month and day take one or two digits because the English form has no leading zeros. The
    // one group captures the deviation with its sign and two decimals, and the test reads it back
    // as a number.
    const std::regex status(R"(Time read: \d{1,2}/\d{1,2}/\d{4} \d\d:\d\d:\d\d; deviation: (-?\d+\.\d\d) sec)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSim();
        // The offset is device clock minus PC clock, so -1.5 is a device running 1.5 s behind. The
        // results are compared within 0.05 s because time passes between the reading of the two
        // clocks.
        Sim().SetClock(-1.5, 0);
        Sim().SetLastSync(c.LastSync);

        const TChildResult r = OnDevice({"time"});
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_EQ(r.Err, "");
        std::smatch m;
        // the status line, then the last synchronisation the read reported
        const std::vector<std::string> lines = Lines(r.Out);
        ASSERT_EQ(lines.size(), 2u) << r.Out;
        ASSERT_TRUE(std::regex_match(lines[0], m, status)) << r.Out;
        EXPECT_NEAR(std::stod(m[1]), -1.5, 0.05);
        EXPECT_EQ(lines[1], c.LastSyncLine);
        // A single time request yields both the deviation and the last synchronisation. The check
        // has to stand before the Russian and the JSON run, which add time requests of their own
        // to the list.
        EXPECT_EQ(Bench->RequestCodes(), "T");
        EXPECT_EQ(LastLine(OnDevice({"time", "--lang", "ru"}).Out), c.LastSyncLineRu);

        const TChildResult j = OnDevice({"time", "--json"});
        EXPECT_EQ(j.ExitCode, 0);
        const TJson json = Json(j);
        EXPECT_EQ(json.at("ok"), true);
        EXPECT_NEAR(json.at("deviation").get<double>(), -1.5, 0.05);
        // The JSON time has a fixed form with leading zeros and milliseconds, for example
        // 2024-03-01T12:30:15.250, and it stays the same whatever language the status line uses.
        EXPECT_TRUE(std::regex_match(json.at("device_time").get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})")))
            << json.at("device_time").get<std::string>();
        if (c.LastSyncIso)
            EXPECT_EQ(json.at("last_sync").get<std::string>(), *c.LastSyncIso);
        else {
            EXPECT_TRUE(json.at("last_sync").is_null());
        }
    }
}

TEST_F(ZelctlTest, TimeReportsAnInvalidDeviceDate)
{
    StartSim();
    // 30 February
    Sim().SetRawTimeReply(std::array<uint8_t, 13>{24, 2, 30, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const TChildResult r = OnDevice({"time", "--json"});
    // The reply arrives whole but holds a date that does not exist, so it counts as a device
    // failure, exit code 1, with the same text as a malformed answer. With --json the error still
    // goes to standard error too.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "error: Incorrect answer\n");
    const TJson json = Json(r);
    EXPECT_EQ(json.at("status").get<std::string>(), "Incorrect answer");
    // No deviation is worked out from an impossible date: both values are null, so a reader cannot
    // take a number for a measurement.
    EXPECT_TRUE(json.at("deviation").is_null());
    EXPECT_TRUE(json.at("device_time").is_null());
}

// ---- sync ----

TEST_F(ZelctlTest, SyncAnswersItsQuestionsFromTheFlags)
{
    // Selects the check on the device's stored correction at the end of a case: Kept expects it
    // still at 0, Updated expects it near -971.
    enum TCorrection { Kept, Updated };
    struct TCase {
        const char* Name;
        bool Repeated;       // the device reports a synchronisation two days ago
        double Offset;       // device clock minus PC clock before the run, s
        std::vector<std::string> Flags;
        std::function<void(TSimDevice&)> Spoil;
        int Exit;
        // One letter for each request, in the order received: V asks for the version, T for the
        // time, C for the correction, W writes the correction and S sets the clock. A case ending
        // in VTC has read everything and changed nothing, which is what a refusal must look like.
        std::string Codes;   // the requests the device got
        // Pieces and not whole lines, since the question contains the measured deviation, which
        // differs a little from run to run.
        std::vector<std::string> Err;  // pieces of standard error
        std::string LastOut;           // the start of the last status line
        TCorrection Correction;
        // Tells a clock that was set from one left alone, whatever zelctl reported. When the
        // answer to S is lost the run fails although the offset is 0; when the answer to W is lost
        // the correction is stored but the clock stays 10 s off, because S is never sent.
        double OffsetAfter;  // device clock minus PC clock after the run, s
    } cases[] = {
        {"first, --yes", false, 3, {"--yes"}, nullptr, 0, "VTCS",
         {"question: The synchronization will be performed. Current time deviation is ", "answer: yes (--yes)",
          "info: Successfully synchronized"},
         "Set within ±", Kept, 0},
        {"first, no flag and no terminal: refused", false, 3, {}, nullptr, 2, "VTC",
         {"question: The synchronization will be performed.",
          "error: no answer to this question: standard input is not a terminal; give --yes"},
         "Time read: ", Kept, 3},
        {"first, only the repeated question's flag: refused", false, 3, {"--keep-correction"}, nullptr, 2, "VTC",
         {"give --yes"}, "Time read: ", Kept, 3},
        {"repeated, --update-correction", true, 10, {"--update-correction"}, nullptr, 0, "VTCWS",
         {"question: The repeat synchronization of the device clock will be performed.",
          "answer: yes (--update-correction)", "info: Successfully synchronized"},
         "Set within ±", Updated, 0},
        {"repeated, --keep-correction", true, 10, {"--keep-correction"}, nullptr, 0, "VTCS",
         {"answer: no (--keep-correction)", "info: Successfully synchronized"}, "Set within ±", Kept, 0},
        {"repeated, --yes only: refused", true, 10, {"--yes"}, nullptr, 2, "VTC",
         {"give --update-correction or --keep-correction"}, "Time read: ", Kept, 10},
        {"repeated, flags for both questions", true, 10, {"--yes", "--keep-correction"}, nullptr, 0, "VTCS",
         {"answer: no (--keep-correction)"}, "Set within ±", Kept, 0},
        {"repeated within the error margin: not needed", true, 0, {"--update-correction"}, nullptr, 0, "VTC",
         {"info: The time deviation is within the error margin. Repeat synchronization is not required."},
         "Time read: ", Kept, 0},
        {"version request not answered", false, 3, {"--yes"},
         [](TSimDevice& s) { s.InjectFault("V", {TFaultKind::NoReply}); }, 1, "V", {}, "No reply from the device",
         Kept, 3},
        // the device sets its clock but its answer is lost
        {"set-time answer lost", false, 3, {"--yes"},
         [](TSimDevice& s) { s.InjectFault("S", {TFaultKind::NoReply}); }, 1, "VTCS",
         {"error: Synchronization failed"}, "No reply from the device", Kept, 0},
        // the device stores the value but its answer is lost: the clock is not set
        {"correction write answer lost", true, 10, {"--update-correction"},
         [](TSimDevice& s) { s.InjectFault("W", {TFaultKind::NoReply}); }, 1, "VTCW",
         {"error: Synchronization failed"}, "No reply from the device", Updated, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSim();
        Sim().SetClock(c.Offset, 0);
        // The date value counts in days, so subtracting 2.0 means two days ago. Together with an
        // offset of 10 s this gives the drift of 5 s a day that the expected correction is based
        // on.
        if (c.Repeated)
            Sim().SetLastSync(SystemNow() - 2.0);
        // An empty std::function tests as false, so the cases that pass nullptr run against a
        // healthy device.
        if (c.Spoil)
            c.Spoil(Sim());
        std::vector<std::string> args = {"sync"};
        args.insert(args.end(), c.Flags.begin(), c.Flags.end());

        const TChildResult r = OnDevice(args);
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Err;
        // The string is compared whole, so an extra request, a missing one or a changed order
        // fails the case. The correction has to be written before the clock is set, hence W ahead
        // of S.
        EXPECT_EQ(Bench->RequestCodes(), c.Codes);
        for (const auto& piece : c.Err) {
            EXPECT_TRUE(Contains(r.Err, piece)) << piece << "\n" << r.Err;
        }
        // a clock that was set ends with how close: "Set within ±0.1 ms of the PC clock"
        EXPECT_EQ(LastLine(r.Out).rfind(c.LastOut, 0), 0u) << r.Out;
        // a drift of 10 s in 2 days, 5 s/day, is 971 correction units
        if (c.Correction == Updated) {
            // A clock that runs ahead gets a negative correction. The range allows 2 units on
            // either side of -971: at about 194 units for 1 s/day, that is roughly 0.01 s/day, or
            // 0.02 s of measuring error over the two days.
            EXPECT_GE(Sim().Correction(), -973);
            EXPECT_LE(Sim().Correction(), -969);
        } else {
            EXPECT_EQ(Sim().Correction(), 0);
        }
        // The clock is read from the simulator itself and not from zelctl's output. A refused or
        // unneeded synchronisation must leave the offset where the case put it.
        EXPECT_NEAR(DeviceOffset(), c.OffsetAfter, 0.1);
    }
}

TEST_F(ZelctlTest, SyncJsonReportsTheDecision)
{
    StartSim();
    Sim().SetClock(10, 0);
    Sim().SetLastSync(SystemNow() - 2.0);
    const TChildResult r = OnDevice({"sync", "--update-correction", "--json"});
    EXPECT_EQ(r.ExitCode, 0);
    TJson json = Json(r);
    EXPECT_EQ(json.at("ok"), true);
    EXPECT_EQ(json.at("status").get<std::string>(), "Successfully synchronized");
    EXPECT_NEAR(json.at("deviation").get<double>(), 10, 0.05);
    EXPECT_EQ(json.at("repeated"), true);
    EXPECT_EQ(json.at("needed"), true);
    // 10 s gained over the 2 days since the last synchronisation make 5 s a day.
    EXPECT_NEAR(json.at("drift").get<double>(), 5, 0.05);
    // the record's names and values: the value before, and the value written (null when none was)
    EXPECT_FALSE(json.contains("old_correction"));
    EXPECT_EQ(json.at("correction_before").get<double>(), 0);
    EXPECT_EQ(json.at("new_correction").get<double>(), Sim().Correction());
    // Guards the comparisons around it: if nothing had been written, the report and the device
    // could agree on 0 and the equalities would prove nothing.
    EXPECT_NE(Sim().Correction(), 0);
    EXPECT_EQ(json.at("correction_written").get<double>(), Sim().Correction());
    EXPECT_EQ(json.at("time_set"), true);
    // set within half the non-wire delay of the line; an unpaced simulator answers faster than a wire would
    EXPECT_GE(json.at("sync_uncertainty").get<double>(), 0);
    EXPECT_LT(json.at("sync_uncertainty").get<double>(), 0.02);
    EXPECT_EQ(json.at("answer").get<std::string>(), "yes");
    // the last message but a warning about the PC clock, which depends on this machine
    std::vector<std::string> messages;
    for (const auto& m : json.at("messages"))
        if (m.get<std::string>().rfind("warning: ", 0) != 0)
            messages.push_back(m.get<std::string>());
    // The test must stop here if the list is empty, because calling back() on an empty vector is
    // undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "info: Successfully synchronized");

    // refused without a terminal: nothing set, and the report says how far it got
    StartSim();
    // The new simulator has no last synchronisation set, so this is a first synchronisation: the
    // report has no drift to give, and the question is the one that --yes would answer.
    Sim().SetClock(3, 0);
    const TChildResult refused = OnDevice({"sync", "--json"});
    EXPECT_EQ(refused.ExitCode, 2);
    json = Json(refused);
    EXPECT_NE(json.at("ok"), true);
    EXPECT_EQ(json.at("exit_code").get<double>(), 2);
    EXPECT_NEAR(json.at("deviation").get<double>(), 3, 0.05);
    EXPECT_NE(json.at("repeated"), true);
    EXPECT_TRUE(json.at("drift").is_null());
    EXPECT_NE(json.at("time_set"), true);
    EXPECT_TRUE(json.at("sync_uncertainty").is_null());
    // With nobody to ask, the report records the decision as "cancel", the same word a Ctrl-C at
    // the question gives. Exit code 2 tells the two apart, as Ctrl-C ends with 130.
    EXPECT_EQ(json.at("answer").get<std::string>(), "cancel");
    EXPECT_EQ(Bench->RequestCodes(), "VTC");
}

TEST_F(ZelctlTest, SyncAsksAtATerminal)
{
    struct TCase {
        const char* Name;
        bool Repeated;
        std::vector<std::string> Typed;  // one line for each prompt, in order
        std::string Codes;
        int Correction;  // 0: kept
    } cases[] = {
        {"first, y", false, {"y"}, "VTCS", 0},
        {"first, n", false, {"n"}, "VTC", 0},
        {"first, something else asks again", false, {"maybe", "Y"}, "VTCS", 0},
        {"repeated, y updates the correction", true, {"y"}, "VTCWS", -971},
        {"repeated, n keeps it", true, {"no"}, "VTCS", 0},
        {"repeated, c cancels", true, {"c"}, "VTC", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSim();
        Sim().SetClock(10, 0);
        if (c.Repeated)
            Sim().SetLastSync(SystemNow() - 2.0);
        TPty terminal;
        // The first field makes the pseudo-terminal the child's standard input, which is what
        // allows zelctl to ask. The -1 leaves standard error captured by the test, and the loop
        // below watches it for the prompts.
        TChildProcess* child = StartOnDevice({"sync"}, {terminal.Slave, -1, {}});
        for (size_t i = 0; i < c.Typed.size(); ++i) {
            // Line i is typed once prompt i + 1 has appeared, so each line answers the prompt it
            // is meant for. In the case with "maybe" and "Y", the first line brings up a second
            // prompt and the loop waits for that one before typing again. The time limit turns a
            // missing prompt into a failure and not a hang.
            ASSERT_TRUE(child->WaitFor([&] { return Occurrences(child->Err(), kPrompt) > int(i); }, 60s)) << child->Err();
            terminal.Type(c.Typed[i]);
        }
        const TChildResult r = child->Finish();
        // Declining or cancelling at the prompt is a decision of the user and not an error, so
        // these cases exit with 0 as well. A question that nobody can answer ends with 2.
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        // An accepted answer must not be followed by another prompt, so the number of prompts
        // equals the number of lines typed, two in the "maybe" case.
        EXPECT_EQ(Occurrences(r.Err, kPrompt), int(c.Typed.size()));
        EXPECT_EQ(Bench->RequestCodes(), c.Codes);
        // For the cases that keep the correction this compares with 0; after an update it allows
        // the same 2 units around -971 as the test with flags.
        EXPECT_NEAR(Sim().Correction(), c.Correction, 2);
    }
}

TEST_F(ZelctlTest, CtrlCAtTheQuestionSendsNothingMore)
{
    StartSim();
    Sim().SetClock(3, 0);
    TPty terminal;
    TChildProcess* child = StartOnDevice({"sync"}, {terminal.Slave, -1, {}});
    // The signal must arrive while zelctl waits for an answer. Sent earlier, it could hit the
    // exchange with the device, and the list of requests would then depend on timing.
    ASSERT_TRUE(child->WaitFor([&] { return Contains(child->Err(), kPrompt); }, 60s)) << child->Err();
    kill(child->Pid(), SIGINT);
    const TChildResult r = child->Finish();
    // By shell convention a program ended by a signal reports 128 plus the signal's number; SIGINT
    // is 2, which gives 130.
    EXPECT_EQ(r.ExitCode, 130);
    EXPECT_TRUE(Contains(r.Err, "answer: cancel (Ctrl-C)")) << r.Err;
    EXPECT_EQ(Occurrences(r.Err, "info: interrupted"), 1) << r.Err;
    // The three reads came before the question. Neither a correction nor a set-time request may
    // follow the interrupt, and the offset checked below confirms that the clock still runs 3 s
    // ahead.
    EXPECT_EQ(Bench->RequestCodes(), "VTC");
    EXPECT_NEAR(DeviceOffset(), 3, 0.1);
}

// ---- ports that cannot be opened, files that cannot be loaded ----

TEST_F(ZelctlTest, APortThatCannotBeOpenedIsExitCode3)
{
    StartSim();
    // The image is a valid one, so that flash fails at the port with exit code 3 and not earlier
    // at the file with exit code 4.
    const std::string hex = WriteFile("ok.hex", IntelHex(RandomImage(100), 0));
    const std::vector<std::vector<std::string>> operations = {{"test"}, {"time"}, {"sync", "--yes"}, {"flash", hex}};
    for (const auto& op : operations) {
        SCOPED_TRACE(op[0]);
        // The path lies in the test's own folder and nothing creates it, so the open fails with
        // the system's "No such file or directory".
        std::vector<std::string> args = {"--port", (FDir / "no-such-port").string()};
        args.insert(args.end(), op.begin(), op.end());
        const TChildResult missing = Zelctl(args);
        EXPECT_EQ(missing.ExitCode, 3);
        // the error names the port; the hint, on a line of its own, lists the ports the system has
        const std::string missingError =
            "error: Cannot open COM port: " + (FDir / "no-such-port").string() + ": No such file or directory\n";
        // The error is compared as a prefix, because the hint after it lists the ports of the
        // machine and cannot be known here. The next check takes the 6 characters of "hint: "
        // right behind it.
        EXPECT_EQ(missing.Err.substr(0, missingError.size()), missingError);
        EXPECT_EQ(missing.Err.substr(missingError.size(), 6), "hint: ") << missing.Err;

        // the port in use by another program: opened for exclusive use, as the window opens it
        {
            // The port is held by the test process itself. The block closes it at the end of each
            // round, so the next operation begins with the port free again.
            TComPort holder;
            holder.SetPortName(Port());
            holder.Open();
            const TChildResult busy = OnDevice(op);
            EXPECT_EQ(busy.ExitCode, 3);
            EXPECT_EQ(busy.Err, "error: Cannot open COM port: " + Port() + ": Device or resource busy\n"
                                "hint: Another program holds the port: close it and try again. A modem manager "
                                "probing newly plugged adapters is the usual one; wait a few seconds and retry.\n");
        }
    }
    EXPECT_TRUE(Sim().Requests().empty());
}

// A terminal program left open on the port would take the device's answers: zelctl refuses the port,
// names that program, and sends nothing; once it has ended the port works.
TEST_F(ZelctlTest, APortAnotherProgramHasOpenIsRefusedByItsName)
{
    StartSim();
    const std::string hex = WriteFile("ok.hex", IntelHex(RandomImage(100), 0));
    // A separate process has the port open, unlike the test above where this process holds it. Its
    // program is sleep, and the messages must carry that name together with the process id.
    THoldingProcess holder(Port());
    const std::string pid = std::to_string(holder.Pid());
    const std::vector<std::vector<std::string>> operations = {{"test"}, {"time"}, {"sync", "--yes"}, {"flash", hex}};
    for (const auto& op : operations) {
        SCOPED_TRACE(op[0]);
        const TChildResult r = OnDevice(op);
        EXPECT_EQ(r.ExitCode, 3);
        EXPECT_EQ(r.Err, "error: Cannot open COM port: " + Port() + ": in use by sleep (pid " + pid + ")\n"
                         "hint: sleep (pid " + pid + ") has the port open: close it (or end it: kill " + pid
                             + ") and try again.\n");
    }
    std::vector<std::string> ru = {"--lang", "ru"};
    ru.insert(ru.end(), operations[0].begin(), operations[0].end());
    const TChildResult r = OnDevice(ru);
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_TRUE(Contains(r.Err, Port() + ": занят программой sleep (pid " + pid + ")\n")) << r.Err;
    // Looks at the raw bytes as well as the recognised requests: a stray byte that forms no
    // request would already disturb a conversation between the device and the other program.
    EXPECT_TRUE(Sim().BytesFromHost().empty());
    EXPECT_TRUE(Sim().Requests().empty());

    // The same simulator and port are used again after the other program has ended. This shows
    // that the refusal depended on that program alone and that the refused runs left nothing
    // behind that blocks the port.
    holder.Stop();
    const TChildResult free = OnDevice({"test"});
    EXPECT_EQ(free.ExitCode, 0) << free.Err;
    EXPECT_EQ(Bench->RequestCodes(), "V");
}

TEST_F(ZelctlTest, ABadFirmwareFileIsExitCode4)
{
    StartSim();
    const std::string missing = (FDir / "missing.hex").string();
    // An Intel HEX checksum brings the sum of all the record's bytes to 0 modulo 256. In the
    // damaged file the second record adds up to 0x12, so 0xEE would fit where ED stands. The
    // record cut short announces 4 data bytes but has 3 bytes left after its header, where data
    // and checksum need 5.
    struct TCase {
        const char* Name;
        std::string File;
        std::string Err;  // the start of standard error
    } cases[] = {
        {"missing", missing, "error: File " + missing + " doesn't exist!\n"},
        {"not Intel HEX", WriteFile("notes.hex", "these are not records\n"), "error: Error parsing the file: "},
        {"bad hex digit", WriteFile("digit.hex", ":10000000ZZ\n:00000001FF\n"), "error: Error parsing the file: "},
        // a file damaged on its way: the second record's checksum no longer fits its data
        {"wrong checksum", WriteFile("damaged.hex", ":0400000001020304F2\n:0400040001020304ED\n:00000001FF\n"),
         "error: Error parsing the file: Format error in line 2: the checksum does not match\n"},
        {"record cut short", WriteFile("cut.hex", ":0400000001020304F2\n:04000400010203\n:00000001FF\n"),
         "error: Error parsing the file: Format error in line 2: the record is shorter than its byte count\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TChildResult r = OnDevice({"flash", c.File});
        EXPECT_EQ(r.ExitCode, 4);
        // Searching backwards from position 0 can match at the very start only, so a result of 0
        // means "begins with". The same idiom is used in the other tests.
        EXPECT_EQ(r.Err.rfind(c.Err, 0), 0u) << r.Err;
        // a file that was read but is no image: its hint names it
        if (c.File != missing)
            EXPECT_TRUE(Contains(r.Err, "\nhint: The file: " + c.File)) << r.Err;

        const TChildResult j = OnDevice({"flash", c.File, "--json"});
        EXPECT_EQ(j.ExitCode, 4);
        const TJson json = Json(j);
        EXPECT_EQ(json.at("exit_code").get<double>(), 4);
        // No page was written, so the count is 0, while the total is null: without a loaded image
        // nobody knows how many pages there would have been.
        EXPECT_EQ(json.at("pages").get<double>(), 0);
        EXPECT_TRUE(json.at("pages_total").is_null());
    }
    // the port is opened only once the image is loaded
    EXPECT_TRUE(Sim().Requests().empty());
}

// ---- flash ----

TEST_F(ZelctlTest, FlashWritesTheImage)
{
    StartSim();  // 128-byte pages
    // 300 bytes need three pages of 128: two full ones and a third with 44 bytes of the image. The
    // page counts, the percentages and the byte count below all follow from this.
    const Bytes image = RandomImage(300);
    const std::string hex = WriteFile("fw.hex", IntelHex(image, 0));

    const TChildResult r = OnDevice({"flash", hex});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The whole flash is compared, 120 x 128 = 15360 bytes. Erased flash reads 0xFF, so this value
    // stands for the 84 bytes that fill up the third page and for the 117 pages that must not be
    // touched.
    Bytes expected(128 * 120, 0xFF);
    std::copy(image.begin(), image.end(), expected.begin());
    EXPECT_EQ(Sim().Flash(), expected);
    // The order of the lines is part of the check. The status lines number the page being written
    // from 0, so #2 is the last of 3, while the progress on standard error counts the pages
    // finished, from 0 to 3.
    EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{"Starting the flashing process",
                                                      "Hardware ID: VelmoraTimeBox; 120 pages x 128 bytes",
                                                      "Flashing the page #0 / 3", "Flashing the page #1 / 3",
                                                      "Flashing the page #2 / 3", "Finalization...",
                                                      "Waiting for the new firmware to start...",
                                                      "Done. Firmware 1.2.300 from 5/7/2018 is running"}));
    // not a terminal: progress as plain lines, here every page as each is a third of the run
    EXPECT_EQ(r.Err, "page 0/3 (0%)\npage 1/3 (33%)\npage 2/3 (66%)\npage 3/3 (100%)\n");
    // Five bytes are enough to recognise a request and, for a page request, its page number;
    // shorter requests are kept whole. The expected text for page 0 gives its length explicitly,
    // since a C string would end at that zero byte.
    std::vector<std::string> requests;
    for (const auto& q : Sim().Requests())
        requests.emplace_back(q.begin(), q.begin() + std::min<size_t>(q.size(), 5));
    // after the exit the new firmware is asked for its version
    EXPECT_EQ(requests, (std::vector<std::string>{kWake.substr(0, 5), "BLST", std::string("BLPG\0", 5),
                                                  "BLPG\x01", "BLPG\x02", "BLXT", "C\x01VS"}));

    // the results are read back from the texts of either language
    const TChildResult j = OnDevice({"flash", hex, "--json", "--lang", "ru"});
    EXPECT_EQ(j.ExitCode, 0);
    const TJson json = Json(j);
    EXPECT_EQ(json.at("ok"), true);
    EXPECT_EQ(json.at("status").get<std::string>(), "Прошивка завершена. Работает прошивка 1.2.300 от 07.05.2018");
    EXPECT_EQ(json.at("file").get<std::string>(), hex);
    EXPECT_EQ(json.at("pages").get<double>(), 3);
    EXPECT_EQ(json.at("pages_total").get<double>(), 3);
    EXPECT_EQ(json.at("page_size").get<double>(), 128);
    // The bytes are those written to the device, 3 x 128 = 384 with the filling of the last page,
    // and not the 300 bytes of the image.
    EXPECT_EQ(json.at("bytes").get<double>(), 384);
    EXPECT_GT(json.at("seconds").get<double>(), 0);
}

TEST_F(ZelctlTest, FlashDrawsABarOnATerminal)
{
    StartSim();
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(300), 0));
    TPty terminal;
    // Here standard error is the pseudo-terminal, which is what selects the bar. Standard output
    // stays captured, and the closing status line is read from there.
    const TChildResult r = OnDevice({"flash", hex}, {-1, terminal.Slave, {}});
    EXPECT_EQ(r.ExitCode, 0);
    const std::string err = terminal.ReadAll();
    // The bar has 30 cells, so one page of three fills 10 and leaves 20. Each state starts with a
    // carriage return, which draws it over the one before instead of adding a line.
    EXPECT_TRUE(Contains(err, "\r[" + std::string(10, '#') + std::string(20, '-') + "] 1/3")) << err;
    EXPECT_TRUE(Contains(err, "\r[" + std::string(30, '#') + "] 3/3")) << err;
    EXPECT_FALSE(Contains(err, "page ")) << err;
    EXPECT_EQ(LastLine(r.Out), "Done. Firmware 1.2.300 from 5/7/2018 is running");
}

TEST_F(ZelctlTest, FlashReportsADeviceItCannotFlash)
{
    struct TCase {
        const char* Name;
        // Called twice for each case: first with a null pointer, to change the options before the
        // simulator starts, then with the running simulator, to set faults on it. A case that sets
        // a fault has to test the pointer.
        std::function<void(TSimOptions&, TSimDevice*)> Set;
        // Searched for anywhere in standard error. The foreign hardware id is expected with three
        // blanks behind it, as its 11 characters are shown in a field of 14.
        std::string Err;
        // The last request is checked because a run that gives up must still send the exit
        // request, BLXT, even when the bootloader never answered the start request.
        std::string LastRequest;
    } cases[] = {
        {"another device", [](TSimOptions& o, TSimDevice*) { o.HardwareId = "OtherDevice"; },
         "error: Incorrect hardware id received (OtherDevice   )", "BLXT"},
        {"image larger than the flash", [](TSimOptions& o, TSimDevice*) { o.PageCount = 2; },
         "error: Loaded firmware too large (", "BLXT"},
        {"bootloader silent",
         [](TSimOptions&, TSimDevice* s) {
             if (s)
                 s->InjectFault("BLST", {TFaultKind::NoReply, 0, 10});
         },
         "error: Cannot access the bootloader", "BLXT"},
    };
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(300), 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimOptions options;
        c.Set(options, nullptr);
        StartSim(options);
        c.Set(options, &Sim());
        const TChildResult r = OnDevice({"flash", hex});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(Contains(r.Err, c.Err)) << r.Err;
        // the last request may still be on its way through the simulator when zelctl has ended
        const auto lastIs = [&](const std::string& word) {
            const auto requests = Sim().Requests();
            return !requests.empty() && requests.back().size() >= 4
                   && std::string(requests.back().begin(), requests.back().begin() + 4) == word;
        };
        // Polls for up to 5 seconds and goes on as soon as the request is there. The steady clock
        // is used so that a change of the system time cannot stretch or cut the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!lastIs(c.LastRequest) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(lastIs(c.LastRequest)) << c.LastRequest;
    }
}

TEST_F(ZelctlTest, APortThatFailsMidRunEndsWithTheSystemsText)
{
    // the device goes away (an adapter pulled out) while a slow flashing run is on its way
    TSimOptions options;
    // The slow line leaves time to stop the simulator in the middle. With ten bits to a byte, a
    // page request of 22 bytes takes about 23 ms at 9600 baud and the write another 20 ms, so the
    // 100 pages last more than four seconds.
    options.BaudRate = 9600;
    options.PageWriteMs = 20;
    options.PageSizeHalf = 8;
    StartSim(options);
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(100 * 16), 0));
    TChildProcess* child = StartOnDevice({"flash", hex, "--json"});
    // Progress still goes to standard error with --json, and one page in ten is reported here, so
    // this line shows that the run is well under way but far from its end.
    ASSERT_TRUE(child->WaitFor([&] { return Contains(child->Err(), "page 10/100"); }, 60s)) << child->Err();
    Sim().Stop();
    const TChildResult r = child->Finish();
    // Exit code 3 is for a port that cannot be opened. This one had been opened and failed later,
    // which makes it a failed operation. The signal of 0 below shows that zelctl ended by itself
    // and was not killed by the loss of the terminal.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Signal, 0);
    // the error names the port and the system's reason; the hint says what to do
    EXPECT_TRUE(Contains(r.Err, "error: Flashing failed: " + Port() + ": ")) << r.Err;
    EXPECT_EQ(LastLine(r.Err).rfind("hint: The device was disconnected", 0), 0u) << r.Err;
    const TJson json = Json(r);
    EXPECT_NE(json.at("ok"), true);
    // At least the 10 pages seen in the progress were written, and fewer than 100, since the
    // device went away before the end.
    EXPECT_GE(json.at("pages").get<double>(), 10);
    EXPECT_LT(json.at("pages").get<double>(), 100);
    EXPECT_EQ(json.at("messages").back().get<std::string>(), LastLine(r.Err));
}

TEST_F(ZelctlTest, CtrlCEndsAFlashCleanly)
{
    // paced like a slow line: 16-byte pages at 9600 baud, 20 ms to write each, 100 pages
    TSimOptions options;
    options.BaudRate = 9600;
    options.PageWriteMs = 20;
    options.PageSizeHalf = 8;
    StartSim(options);
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(100 * 16), 0));

    // Ctrl-C the moment page 3 reaches the line, while zelctl waits for its acknowledgement
    struct TShared {
        // The trace function is installed before the child exists, so the process id starts at 0
        // and is filled in later. Both fields are atomic because the trace function and the test
        // body may run on different threads.
        std::atomic<pid_t> Pid{0};
        std::atomic<bool> Sent{false};
    };
    // The trace function captures the shared pointer by value, so the state lives as long as the
    // function does, even if the test body has already returned.
    auto shared = std::make_shared<TShared>();
    Sim().SetTrace([shared](const std::string& line) {
        const pid_t pid = shared->Pid;
        // The bytes 42 4C 50 47 03 are "BLPG" and page number 3. The test for pid > 0 matters
        // because kill with 0 would signal the whole process group, this test included. The Sent
        // flag keeps the signal to one.
        if (pid > 0 && !shared->Sent && Contains(line, "> 42 4C 50 47 03 ")) {
            shared->Sent = true;
            kill(pid, SIGINT);
        }
    });
    TChildProcess* child = StartOnDevice({"flash", hex});
    shared->Pid = child->Pid();
    const TChildResult r = child->Finish();
    Sim().SetTrace(nullptr);
    // If page 3 never reached the line no signal was sent, and the exit code and the list of
    // requests below would describe some other run.
    ASSERT_TRUE(shared->Sent);
    EXPECT_EQ(r.ExitCode, 130);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(LastLine(r.Out), "Cancelled");
    EXPECT_EQ(Occurrences(r.Err, "error: The flashing process is interrupted. The firmware may be fragmented"), 1)
        << r.Err;
    EXPECT_FALSE(Contains(r.Err, "question:"));  // Ctrl-C asks nothing

    // the page on the line was acknowledged; no request after it, no exit request, and none later
    const std::vector<std::string> expected = {kWake.substr(0, 5), "BLST", std::string("BLPG\0", 5), "BLPG\x01",
                                               "BLPG\x02", "BLPG\x03"};
    // Reads the simulator's list anew at each call, so the same comparison can be made right after
    // the exit and once more after a pause.
    auto heads = [&] {
        std::vector<std::string> h;
        for (const auto& q : Sim().Requests())
            h.emplace_back(q.begin(), q.begin() + std::min<size_t>(q.size(), 5));
        return h;
    };
    EXPECT_EQ(heads(), expected);
    std::this_thread::sleep_for(300ms);  // anything still on its way would have arrived by now
    EXPECT_EQ(heads(), expected);

    // the port was closed: it opens again for exclusive use
    TComPort again;
    again.SetPortName(Port());
    EXPECT_NO_THROW(again.Open());
}

// ---- choosing the port ----

// whether the system has USB or ACM serial adapters of its own, which zelctl would find too
bool RealAdaptersPresent()
{
    // With an error code passed in, a folder that cannot be read gives an empty iteration and no
    // exception, and the function returns false.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
            return true;
    }
    return false;
}

TEST_F(ZelctlTest, ThePortComesFromTheOptionTheEnvironmentOrTheOneFound)
{
    // Most cases give an explicit port or none at all, and those with none count on the simulators
    // being the only candidates. A real adapter would turn "one found" into "several" and change
    // the exit code.
    if (RealAdaptersPresent())
        GTEST_SKIP() << "USB or ACM serial adapters on this machine would be found as well";
    const std::string missing = (FDir / "no-such-port").string();
    // SimPort is the path of the bench's simulator, Missing a path that nothing creates, and None
    // leaves the option or the variable out altogether.
    enum TPort { SimPort, Missing, None };
    struct TCase {
        const char* Name;
        TPort Option;    // given with -p
        TPort Env;       // ZELCTL_PORT
        int Links;       // simulators registered in the virtual-port folder (the first is the bench's)
        int Exit;
        // The paths of the registered ports are known only when the case runs, so the text holds
        // marks such as <link 1>, which are replaced before the comparison.
        std::string Err;     // the start of standard error
        bool Reached;        // the bench's simulator got the version request
    } cases[] = {
        {"-p", SimPort, None, 0, 0, "", true},
        {"ZELCTL_PORT", None, SimPort, 0, 0, "", true},
        {"-p wins over ZELCTL_PORT", SimPort, Missing, 0, 0, "", true},
        {"ZELCTL_PORT wins over the one found", None, Missing, 1, 3, "error: Cannot open COM port: " + missing, false},
        {"none named, none found", None, None, 0, 3,
         "error: no serial port found to use: connect the device, or name its port with --port or ZELCTL_PORT\n", false},
        {"none named, one found", None, None, 1, 0, "info: using port <link 1>\n", true},
        {"none named, two found", None, None, 2, 2,
         "error: several ports could be the device: <link 1>, <link 2>; choose one with --port\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSim();
        // Owns the additional simulators until the end of the round: they have to be alive while
        // zelctl looks for ports, and they are destroyed before the next case looks again.
        std::vector<std::unique_ptr<TSimDevice>> others;
        std::vector<std::string> links;
        for (int i = 0; i < c.Links; ++i) {
            if (i == 0) {
                links.push_back(Sim().RegisterVirtualPort("zel-a"));
            } else {
                others.push_back(std::make_unique<TSimDevice>());
                others.back()->Start();
                links.push_back(others.back()->RegisterVirtualPort("zel-b"));
            }
        }
        auto portOf = [&](TPort p) { return p == SimPort ? Port() : missing; };
        // The command line is put together by hand and run directly, because OnDevice would name
        // the simulator's port and so decide the very question under test.
        std::vector<std::string> args = {kZelctl, "test", "--json"};
        if (c.Option != None)
            args.insert(args.begin() + 1, {"-p", portOf(c.Option)});
        TChildStdio stdio;
        if (c.Env != None)
            stdio.Env.push_back("ZELCTL_PORT=" + portOf(c.Env));
        const TChildResult r = RunChild(args, stdio);

        std::string err = c.Err;
        // Replaces each mark by the real path. The 8 is the length of "<link 1>", which holds for
        // numbers of one digit. The inner loop goes on until no mark with that number is left.
        for (size_t i = 0; i < links.size(); ++i)
            for (size_t at; (at = err.find("<link " + std::to_string(i + 1) + ">")) != std::string::npos;)
                err.replace(at, 8, links[i]);
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Err;
        EXPECT_EQ(r.Err.substr(0, err.size()), err) << r.Err;
        if (err.empty()) {
            EXPECT_EQ(r.Err, "");
        }
        // The port in the report is the one zelctl settled on, even if it could not be opened. It
        // is null when no choice was made, with no port or several ports found.
        const TJson json = Json(r);
        if (c.Exit == 0)
            EXPECT_EQ(json.at("port").get<std::string>(), c.Links == 1 ? links[0] : Port());
        else if (c.Env == Missing)
            EXPECT_EQ(json.at("port").get<std::string>(), missing);
        else {
            EXPECT_TRUE(json.at("port").is_null());
        }
        // The run that reached the simulator sent exactly one version request. In the other cases
        // nothing may arrive, also where the simulator was one of two candidates.
        EXPECT_EQ(Bench->RequestCodes(), c.Reached ? "V" : "");
    }
}

TEST_F(ZelctlTest, ZelctlPortIsIgnoredWhereNoDeviceIsUsed)
{
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(100), 0));
    for (const auto& args : {std::vector<std::string>{kZelctl, "ports"}, {kZelctl, "check", hex}}) {
        SCOPED_TRACE(args[1]);
        TChildStdio stdio;
        // The variable names a port that is not expected to work. An operation that tried to use
        // it would end with exit code 3 or say something on standard error, and both are checked.
        stdio.Env = {"ZELCTL_PORT=/dev/ttyUSB9"};
        const TChildResult r = RunChild(args, stdio);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
    }
}

// ---- what zelctl prints: -v, --log, -q ----

struct TTraceLine {
    char Direction;  // '>' from the PC, '<' from the device
    double Seconds;
    // The bytes as printed, two hexadecimal digits each with a blank between them. The name is the
    // text behind the two blanks that follow; it is empty for a line that has none.
    std::string Bytes;
    std::string Name;
};

// the wire lines of a trace ("> 0.123 43 01 56 53  version request"); continuation lines of a long
// chunk are left out, other lines too
std::vector<TTraceLine> TraceLines(const std::string& text)
{
    // The groups are direction, seconds, 1 to 16 bytes and an optional name after two blanks. The
    // line "> 0.123 43 01 56 53  version request" gives '>', 0.123, "43 01 56 53" and "version
    // request". The whole line has to match, so status lines, hints and the header of a log drop
    // out.
    static const std::regex line(R"(([<>]) (\d+\.\d{3}) ((?:[0-9A-F]{2} ?){1,16}?)(?:  (.+))?)");
    std::vector<TTraceLine> lines;
    for (const auto& l : Lines(text)) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            lines.push_back({m[1].str()[0], std::stod(m[2]), m[3], m[4]});
    }
    return lines;
}

TEST_F(ZelctlTest, VerboseTracesTheLineWithTimesAndNames)
{
    struct TCase {
        std::vector<std::string> Args;
        std::string FirstBytes;  // of the first request
        // Names are compared by their start, because some go on with values of the run: "time
        // reply 20" stops inside the year, ahead of the part that depends on the moment.
        std::vector<std::pair<char, std::string>> Expected;  // direction and the start of the name, in order
    } cases[] = {
        {{"test"}, "43 01 56 53", {{'>', "version request"}, {'<', "version reply ZEL 1.2.300 of 2018-05-07"}}},
        {{"time"}, "43 01 54 57", {{'>', "time request"}, {'<', "time reply 20"}}},
        {{"sync", "--yes"}, "43 01 56 53",
         {{'>', "version request"}, {'<', "version reply"}, {'>', "time request"}, {'<', "time reply"},
          {'>', "correction request"}, {'<', "correction reply 0"}, {'>', "set time 20"}, {'<', "set time reply"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[0]);
        StartSim();
        std::vector<std::string> args = c.Args;
        args.push_back("-v");
        const TChildResult r = OnDevice(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_FALSE(r.Out.empty());  // the status lines stay where they were
        const auto lines = TraceLines(r.Err);
        // The loop below uses one index for both lists, so the test must stop here when their
        // sizes differ.
        ASSERT_EQ(lines.size(), c.Expected.size()) << r.Err;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].Direction, c.Expected[i].first) << i;
            EXPECT_EQ(lines[i].Name.rfind(c.Expected[i].second, 0), 0u) << lines[i].Name;
            if (i > 0) {
                // Equal times are allowed: the trace shows milliseconds, and a request and its
                // reply can fall into the same one.
                EXPECT_GE(lines[i].Seconds, lines[i - 1].Seconds);
            }
        }
        EXPECT_EQ(lines.front().Bytes, c.FirstBytes);
        // a pseudo-terminal has no low-latency setting, and -v says so
        EXPECT_TRUE(Contains(r.Err, ": no low-latency setting (a pseudo-terminal")) << r.Err;
    }
}

TEST_F(ZelctlTest, LogFileHoldsTheHeaderAndTheWholeFlash)
{
    TSimOptions options;
    options.PageSizeHalf = 8;  // 16-byte pages
    StartSim(options);
    // 40 bytes fill two pages of 16 and half of a third, which is why the expected trace has pages
    // 0 to 2, each sent with the full 16 bytes.
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(40), 0));
    const std::string log = (FDir / "flash.log").string();
    const TChildResult r = OnDevice({"flash", hex, "--log", log});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_FALSE(Contains(r.Err, "> ")) << "no -v, so nothing of the trace on the screen:\n" << r.Err;

    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lines = Lines(text);
    ASSERT_GE(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], std::string("# zelctl ") + ZEL_VERSION);
    EXPECT_TRUE(Contains(text, "\n# port: " + Port() + "\n")) << text;
    EXPECT_TRUE(Contains(text, "status: Done. Firmware 1.2.300 from 5/7/2018 is running\n")) << text;

    std::vector<std::string> names;
    for (const auto& l : TraceLines(text))
        names.push_back(std::string(1, l.Direction) + " " + l.Name);
    // the wake-up's drain reads nothing, so no line for it; each page acknowledgement is two reads
    const std::vector<std::string> expected = {
        "> bootloader wake-up",
        "> bootloader start request",
        "< bootloader start reply",
        "< bootloader information: 120 pages x 16 bytes, hardware id VelmoraTimeBox",
        "> bootloader page 0 (16 bytes)", "< page acknowledgement", "< page status 0",
        "> bootloader page 1 (16 bytes)", "< page acknowledgement", "< page status 0",
        "> bootloader page 2 (16 bytes)", "< page acknowledgement", "< page status 0",
        "> bootloader exit request",
        "< bootloader exit reply",
    };
    // then the version request, again while the new firmware starts, until it answers
    ASSERT_GT(names.size(), expected.size() + 1) << text;
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected) << text;
    EXPECT_EQ(names.back(), "< version reply ZEL 1.2.300 of 2018-05-07") << text;
    // Runs over the lines between the fixed part and the last one. How many requests go unanswered
    // while the firmware starts depends on timing, so their number is left open; what counts is
    // that no other kind of line comes between.
    for (size_t i = expected.size(); i + 1 < names.size(); ++i) {
        EXPECT_EQ(names[i], "> version request") << text;
    }
    // the page request's bytes in full: "BLPG", the page number, 16 bytes and the CRC-8
    EXPECT_TRUE(Contains(text, "42 4C 50 47 01 ")) << text;

    // a log that cannot be written is a usage error, and nothing goes to the device
    Sim().ClearWireLog();
    const TChildResult bad = OnDevice({"test", "--log", (FDir / "no-such-folder" / "x.log").string()});
    EXPECT_EQ(bad.ExitCode, 2);
    EXPECT_TRUE(Contains(bad.Err, "error: cannot open the log file ")) << bad.Err;
    EXPECT_TRUE(Sim().Requests().empty());
}

TEST_F(ZelctlTest, QuietPrintsOnlyErrors)
{
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(300), 0));
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        std::function<void(TSimDevice&)> Spoil;
        int Exit;
        std::string Err;
    } cases[] = {
        {"test", {"test"}, nullptr, 0, ""},
        {"sync answered by a flag", {"sync", "--yes"}, nullptr, 0, ""},
        {"flash", {"flash", hex}, nullptr, 0, ""},
        // the window shows this on its status line only: -q still tells it
        {"test without a reply", {"test"}, [](TSimDevice& s) { s.InjectFault("V", {TFaultKind::NoReply}); }, 1,
         "error: No reply from the device\n"},
        {"sync refused", {"sync"}, nullptr, 2,
         "error: no answer to this question: standard input is not a terminal; give --yes\n"},
        {"a port that cannot be opened", {"-p", (FDir / "none").string(), "test"}, nullptr, 3,
         "error: Cannot open COM port: " + (FDir / "none").string() + ": No such file or directory\nhint: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSim();
        // A device 3 s off gives the synchronisation something to do, so the case without a flag
        // comes to the question and is refused there.
        Sim().SetClock(3, 0);
        if (c.Spoil)
            c.Spoil(Sim());
        std::vector<std::string> args = c.Args;
        args.push_back("-q");
        // a case that names its own port runs on that one alone (two -p would be two devices)
        const TChildResult r = c.Args[0] == "-p" ? Zelctl(args) : OnDevice(args);
        EXPECT_EQ(r.ExitCode, c.Exit);
        EXPECT_EQ(r.Out, "");
        // Comparing a prefix of length 0 would succeed for any output, so an empty expectation
        // needs a check of its own that nothing was printed.
        if (c.Err.empty())
            EXPECT_EQ(r.Err, "");
        else {
            EXPECT_EQ(r.Err.substr(0, c.Err.size()), c.Err);
        }
    }
}

// ---- check ----

TEST_F(ZelctlTest, CheckTellsWhatTheFileHoldsAndWhetherItFits)
{
    const std::string missing = (FDir / "missing.hex").string();
    struct TCase {
        const char* Name;
        std::string File;
        std::vector<std::string> Geometry;
        int Exit;
        std::vector<std::string> Out;  // the lines of standard output
        std::string Err;               // the start of standard error
        // End is the address after the last byte: 0x100 plus 100 bytes gives 0x164. Pages are
        // counted from address 0 up to End, so with 64-byte pages 356 / 64 is rounded up to 6,
        // although the 100 bytes alone would fit into 2.
        int64_t First, End, Pages;     // -1: null in the JSON
        bool Fits;
    } cases[] = {
        {"300 bytes from 0", WriteFile("a.hex", IntelHex(RandomImage(300), 0)), {}, 0,
         {"File: " + (FDir / "a.hex").string(), "First address: 0x0000", "Image length: 300 bytes",
          "Pages needed: 3 of 120 pages x 128 bytes", "The firmware fits the device"},
         "", 0, 300, 3, true},
        // pages count from address 0, as the flashing run writes them
        {"100 bytes from 0x0100", WriteFile("b.hex", IntelHex(RandomImage(100), 0x100)), {"--page-size", "64"}, 0,
         {"File: " + (FDir / "b.hex").string(), "First address: 0x0100", "Image length: 100 bytes",
          "Pages needed: 6 of 120 pages x 64 bytes", "The firmware fits the device"},
         "", 0x100, 0x164, 6, true},
        {"exactly the capacity", WriteFile("c.hex", IntelHex(RandomImage(256), 0)), {"--pages", "2"}, 0,
         {}, "", 0, 256, 2, true},
        {"one byte over", WriteFile("d.hex", IntelHex(RandomImage(257), 0)), {"--pages", "2"}, 4,
         {"File: " + (FDir / "d.hex").string(), "First address: 0x0000", "Image length: 257 bytes",
          "Pages needed: 3 of 2 pages x 128 bytes", "The firmware does not fit the device"},
         "error: Loaded firmware too large (", 0, 257, 3, false},
        {"not Intel HEX", WriteFile("e.hex", "these are not records\n"), {}, 4, {}, "error: Error parsing the file: ",
         -1, -1, -1, false},
        {"missing", missing, {}, 4, {}, "error: File " + missing + " doesn't exist!\n", -1, -1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = {"check", c.File};
        args.insert(args.end(), c.Geometry.begin(), c.Geometry.end());
        const TChildResult r = Zelctl(args);
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Err;
        // An empty Out has two meanings. For a file that cannot be loaded it demands that nothing
        // is printed; for the case at exact capacity it means that the lines are not compared and
        // the exit code and the JSON decide.
        if (!c.Out.empty() || c.First < 0) {
            EXPECT_EQ(Lines(r.Out), c.Out);
        }
        EXPECT_EQ(r.Err.substr(0, c.Err.size()), c.Err);
        if (c.Err.empty()) {
            EXPECT_EQ(r.Err, "");
        }

        // The same file and geometry are run again, so the JSON is checked against the same row as
        // the text, and a verdict that differs between the two forms would fail.
        args.push_back("--json");
        const TJson json = Json(Zelctl(args));
        EXPECT_EQ(json.at("operation").get<std::string>(), "check");
        // This operation uses no port, so the key is absent altogether and not null, which is how
        // a device operation reports that it found no port.
        EXPECT_FALSE(json.contains("port"));
        EXPECT_EQ(json.at("exit_code").get<double>(), c.Exit);
        EXPECT_EQ(json.at("file").get<std::string>(), c.File);
        if (c.First < 0) {
            for (const char* key : {"first_address", "end_address", "bytes", "pages", "fits"}) {
                EXPECT_TRUE(json[key].is_null()) << key;
            }
        } else {
            EXPECT_EQ(json.at("first_address").get<double>(), c.First);
            EXPECT_EQ(json.at("end_address").get<double>(), c.End);
            // The length is the span from the first address to the end: for the second file 356 -
            // 256 = 100.
            EXPECT_EQ(json.at("bytes").get<double>(), c.End - c.First);
            EXPECT_EQ(json.at("pages").get<double>(), c.Pages);
            EXPECT_EQ((json.at("fits") == true), c.Fits);
        }
    }

    // in Russian too, with the flashing run's own text for a file too large
    const TChildResult ru = Zelctl({"check", (FDir / "d.hex").string(), "--pages", "2", "--lang", "ru"});
    EXPECT_EQ(ru.ExitCode, 4);
    EXPECT_TRUE(Contains(ru.Out, "Прошивка не помещается в устройство")) << ru.Out;
    EXPECT_TRUE(Contains(ru.Err, "Загруженная прошивка слишком велика")) << ru.Err;
}

// ---- progress off a terminal ----

TEST_F(ZelctlTest, ProgressOffATerminalIsALinePerTenth)
{
    struct TCase {
        int Pages;
        // A line is printed for the first whole page at or past each tenth of the run. With 25
        // pages a tenth is 2.5 pages, which gives 3, 5, 8, 10 and so on. With fewer than ten pages
        // every page passes a tenth and gets its line.
        std::vector<int> Shown;  // the pages done of the lines printed
    } cases[] = {
        {40, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40}},
        {25, {0, 3, 5, 8, 10, 13, 15, 18, 20, 23, 25}},
        {3, {0, 1, 2, 3}},
        {1, {0, 1}},
    };
    TSimOptions options;
    options.PageSizeHalf = 8;  // 16-byte pages keep the runs short
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pages);
        StartSim(options);
        // Taking 5 bytes off leaves the last page partly filled without changing the number of
        // pages: 40 x 16 - 5 = 635 bytes still need 40 pages, and 11 bytes still need one.
        const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(size_t(c.Pages) * 16 - 5), 0));
        const TChildResult r = OnDevice({"flash", hex});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        std::vector<std::string> expected;
        for (int done : c.Shown)
            expected.push_back("page " + std::to_string(done) + "/" + std::to_string(c.Pages) + " (" +
                               std::to_string(done * 100 / c.Pages) + "%)");
        // The whole of standard error is compared, so a line too many fails as well as one
        // missing. The percentages are cut and not rounded; 3 of 25 pages show as 12%.
        EXPECT_EQ(Lines(r.Err), expected);
    }
}

// ---- time --samples ----

TEST_F(ZelctlTest, TimeSamplesKeepsTheShortestRoundTrip)
{
    struct TCase {
        const char* Name;
        // Used as the fault's repeat count, so the first Lost requests go unanswered and the
        // remaining ones succeed. Used is then 5 - Lost.
        int Lost;       // time answers lost before the rest come
        int Exit;
        int Used;
    } cases[] = {
        {"all answered", 0, 0, 5},
        {"two lost", 2, 0, 3},
        {"none answered", 5, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSim();
        Sim().SetClock(-1.5, 0);
        if (c.Lost > 0)
            Sim().InjectFault("T", {TFaultKind::NoReply, 0, c.Lost});
        const TChildResult j = OnDevice({"time", "--samples", "5", "--json"});
        EXPECT_EQ(j.ExitCode, c.Exit) << j.Err;
        // A lost answer uses up its sample and is not asked for again: five requests go out in
        // each case, and the report gives the number answered beside the number requested.
        EXPECT_EQ(Bench->RequestCodes(), "TTTTT");
        const TJson json = Json(j);
        EXPECT_EQ(json.at("samples").get<double>(), c.Used);
        EXPECT_EQ(json.at("samples_requested").get<double>(), 5);
        if (c.Used > 0) {
            EXPECT_GE(json.at("round_trip").get<double>(), 0);
            EXPECT_LT(json.at("round_trip").get<double>(), 0.1);  // within one read's time-out
            EXPECT_NEAR(json.at("deviation").get<double>(), -1.5, 0.05);
        } else {
            // With no answer there is no shortest round trip to report, so the value is null and
            // the run fails with the text of a single unanswered read.
            EXPECT_TRUE(json.at("round_trip").is_null());
            EXPECT_EQ(json.at("status").get<std::string>(), "No reply from the device");
        }
    }

    // as text: the status line of the read kept, then its round trip and the last synchronisation
    StartSim();
    // This run gives the count in the form with an equals sign, where the runs above give it as a
    // separate argument.
    const TChildResult r = OnDevice({"time", "--samples=3"});
    EXPECT_EQ(r.ExitCode, 0);
    const auto lines = Lines(r.Out);
    ASSERT_EQ(lines.size(), 3u) << r.Out;
    EXPECT_EQ(lines[2], "Last synchronisation: none");
    EXPECT_EQ(lines[0].rfind("Time read: ", 0), 0u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Round trip: \d+\.\d{3} sec \(the shortest of 3 answers to 3 requests\))")))
        << lines[1];
}

// ---- flash: the check after the run ----

TEST_F(ZelctlTest, FlashNoVerifyEndsWithTheExitRequest)
{
    StartSim();
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(300), 0));
    const TChildResult r = OnDevice({"flash", hex, "--no-verify", "--json"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const TJson json = Json(r);
    EXPECT_TRUE(json.at("version_after").is_null());
    EXPECT_NE(json.at("in_bootloader"), true);
    const auto requests = Sim().Requests();
    ASSERT_FALSE(requests.empty());
    // The last request is compared whole: with --no-verify no version request may follow the exit
    // request. That is also why the version in the report is null.
    EXPECT_EQ(std::string(requests.back().begin(), requests.back().end()), "BLXT");
}

// After the exit the new firmware is asked for its version; one that never answers fails the run.
TEST_F(ZelctlTest, FlashChecksTheNewFirmware)
{
    StartSim();
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(300), 0));
    const TChildResult ok = OnDevice({"flash", hex, "--json"});
    EXPECT_EQ(ok.ExitCode, 0) << ok.Err;
    const TJson json = Json(ok);
    EXPECT_EQ(json.at("version_after").get<std::string>(), "1.2.300");
    EXPECT_EQ(json.at("status").get<std::string>(), "Done. Firmware 1.2.300 from 5/7/2018 is running");
    EXPECT_NE(json.at("in_bootloader"), true);

    // While it waits for the new firmware, zelctl repeats the version request. A large repeat
    // count keeps the device silent throughout, so the run ends by giving up and not by a late
    // reply.
    Sim().InjectFault("V", {TFaultKind::NoReply, 0, 1000});
    const TChildResult silent = OnDevice({"flash", hex});
    EXPECT_EQ(silent.ExitCode, 1);
    EXPECT_EQ(LastLine(silent.Err), "error: The firmware does not answer after flashing") << silent.Err;
}

// ---- sync: the PC clock as a reference ----

TEST_F(ZelctlTest, SyncReportsThePcClockAndWarnsAboutIt)
{
    // the PC clock's state is the system's; whatever it is, the report and the warning agree
    StartSim();
    Sim().SetClock(10, 0);
    Sim().SetLastSync(SystemNow() - 2.0);
    const TChildResult r = OnDevice({"sync", "--keep-correction", "--json"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const TJson json = Json(r);
    const TJson& synced = json.at("pc_clock_synchronised");
    const TJson& maxError = json.at("pc_clock_max_error");
    const bool notSynced = Contains(r.Err, "warning: Note: the PC clock is not synchronised with a time server");
    const bool imprecise = Contains(r.Err, "warning: Note: the PC clock may be off by up to ");
    // Three states are told apart. If the system gives no information, neither warning may appear.
    // If the clock is not synchronised, the first warning must appear and the second must not. If
    // it is synchronised, the second one appears when the maximum error is known and above 0.1 s.
    if (synced.is_null()) {
        EXPECT_FALSE(notSynced || imprecise) << r.Err;
    } else {
        EXPECT_EQ(notSynced, !(synced == true)) << r.Err;
        EXPECT_EQ(imprecise, (synced == true) && !maxError.is_null() && maxError.get<double>() > 0.1) << r.Err;
    }

    // a synchronisation that is not needed writes nothing from the PC clock, so it warns of nothing
    Sim().SetClock(0, 0);
    Sim().SetLastSync(SystemNow() - 2.0);
    const TChildResult notNeeded = OnDevice({"sync", "--keep-correction", "--json"});
    EXPECT_EQ(notNeeded.ExitCode, 0) << notNeeded.Err;
    EXPECT_NE(Json(notNeeded).at("needed"), true);
    EXPECT_FALSE(Contains(notNeeded.Err, "warning: ")) << notNeeded.Err;
}

// ---- the manual page and the bash completion ----

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened gives an empty string and no error here; the caller checks for
    // that before it searches the text.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ZelctlTest, TheManualPageAndTheCompletionKnowEveryOption)
{
    const std::string help = Zelctl({"--help"}).Out;
    std::string man = ReadText(ZEL_SOURCE_DIR "/docs/man/zelctl.1");
    // A manual page writes a literal hyphen as a backslash and a hyphen. Turning these into plain
    // hyphens lets the options be searched for as the help text spells them.
    for (size_t at; (at = man.find("\\-")) != std::string::npos;)
        man.replace(at, 2, "-");
    const std::string completion = ReadText(ZEL_SOURCE_DIR "/packaging/zelctl.bash");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(completion.empty());
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH EXIT STATUS",
                                ".SH ENVIRONMENT", ".SH EXAMPLES", ".SH FILES"})
        EXPECT_TRUE(Contains(man, section)) << section;

    // every option the help text names, long and short
    static const std::regex option(R"((?:^|[\s\[|,(])(--[a-z][a-z-]*[a-z]|-[a-zA-Z])(?=[\s\]|,=)]))");
    std::set<std::string> options;
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
        options.insert((*it)[1]);
    // Makes sure that the pattern really finds options in the help text; with an empty set the
    // loop below would pass without having compared anything.
    for (const char* expected : {"-p", "--port", "-v", "-q", "--log", "--samples", "--no-verify", "--page-size", "--pages"}) {
        EXPECT_TRUE(options.count(expected)) << expected;
    }
    for (const auto& o : options) {
        // The option must not touch a lower-case letter or a hyphen on either side. So -p is not
        // found inside --port, and --page-size does not count as a mention of some shorter option.
        EXPECT_TRUE(std::regex_search(man, std::regex("(^|[^a-z-])" + o + "([^a-z-]|$)"))) << "man page lacks " << o;
        EXPECT_TRUE(std::regex_search(completion, std::regex("(^|[^a-z-])" + o + "([^a-z-]|$)")))
            << "completion lacks " << o;
    }
    for (const char* operation : {"ports", "test", "time", "sync", "flash", "check"}) {
        EXPECT_TRUE(Contains(man, std::string(".B ") + operation)) << operation;
        EXPECT_TRUE(Contains(completion, operation)) << operation;
    }
    for (const char* code : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n", "\n.B 3\n", "\n.B 4\n", "\n.B 130\n"}) {
        EXPECT_TRUE(Contains(man, code)) << code;
    }
}

TEST_F(ZelctlTest, BashCompletesOperationsOptionsFilesAndPorts)
{
    StartSim();
    const std::string link = Sim().RegisterVirtualPort("zel dev");  // a blank in the name
    const std::filesystem::path work = FDir / "work";
    std::filesystem::create_directories(work / "sub");
    // The files are empty, as completion goes by their names. The upper-case extension shows that
    // case is ignored, and the text file must be left out where a firmware file is expected.
    for (const char* file : {"fw.hex", "OLD.HEX", "notes.txt"})
        std::ofstream(work / file) << "";
    struct TCase {
        // The words as bash splits them. It breaks a word at an equals sign, so a port given as
        // --port=PATH arrives as three words, and completion has to recognise the lone "=" in the
        // middle.
        std::vector<std::string> Words;  // after the program, the last one being completed
        // In the byte order that the results are sorted into below, where capitals come before
        // small letters: OLD.HEX stands ahead of fw.hex.
        std::vector<std::string> Expected;
        bool Ports = false;  // the system's own ports may come too
    } cases[] = {
        {{""}, {"calibrate", "check", "flash", "ports", "records", "sync", "test", "time"}},
        {{"s"}, {"sync"}},
        {{"-p", ""}, {link}, true},
        {{"--port", "=", (FDir / "run").string()}, {link}},
        {{"flash", ""}, {"OLD.HEX", "fw.hex", "sub"}},
        {{"-p", link, "check", "f"}, {"fw.hex"}},
        {{"check", "fw.hex", ""}, {}},
        {{"check", "fw.hex", "--pa"}, {"--page-size", "--pages"}},
        {{"time", "--s"}, {"--samples"}},
        {{"sync", "--k"}, {"--keep-correction"}},
        {{"calibrate", "--minutes", "5", "--"}, {"--all", "--help", "--json", "--keep-correction", "--lang", "--log",
                                                 "--minutes", "--no-record", "--plot", "--port", "--quiet",
                                                 "--record", "--verbose", "--version", "--yes"}},
        {{"flash", "fw.hex", "--no"}, {"--no-record", "--no-verify"}},
        {{"test", "--no"}, {"--no-record"}},
        {{"records", "--"}, {"--csv", "--help", "--json", "--lang", "--log", "--plot", "--port", "--quiet",
                             "--record", "--since", "--verbose", "--version"}},
        {{"test", "--record", "n"}, {"notes.txt"}},
        {{"records", ""}, {"import"}},
        {{"records", "import", "n"}, {"notes.txt"}},
        {{"--lang", ""}, {"en", "ru"}},
    };
    // Does what bash does on a Tab. The first two arguments are the folder to work in and the
    // completion script; after the shift the rest become COMP_WORDS, with the program at index 0
    // and the index of the last word in COMP_CWORD. The suggestions are then printed one to a
    // line.
    const std::string script =
        "cd \"$1\" && source \"$2\" && shift 2 && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && _zelctl && "
        "printf '%s\\n' \"${COMPREPLY[@]}\"";
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& w : c.Words)
            shown += w + " ";
        SCOPED_TRACE(shown);
        // The word "bash" after the script fills $0, so the folder becomes $1 and the completion
        // script $2, as the script expects. Passing the words as arguments also keeps the blank in
        // the port's name intact without quoting.
        std::vector<std::string> args = {"/bin/bash", "-c", script, "bash", work.string(),
                                         ZEL_SOURCE_DIR "/packaging/zelctl.bash", kZelctl};
        args.insert(args.end(), c.Words.begin(), c.Words.end());
        const TChildResult r = RunChild(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        std::vector<std::string> got;
        // Without any suggestion printf still prints one empty line, so empty lines are dropped;
        // otherwise a case expecting nothing would find one entry.
        for (const auto& l : Lines(r.Out))
            if (!l.empty())
                got.push_back(l);
        std::sort(got.begin(), got.end());
        // Where the machine's own ports may be suggested too, it is enough that the simulator's
        // port is among them. Elsewhere the list has to match exactly.
        if (c.Ports) {
            EXPECT_NE(std::find(got.begin(), got.end(), link), got.end()) << r.Out;
        } else {
            EXPECT_EQ(got, c.Expected) << r.Out;
        }
    }
}

}  // namespace
