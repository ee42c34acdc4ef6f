// The record of a device operation (records/Record.h, RecordFile.h): its fields from each operation's
// report, times in UTC, the adapter behind a port, and appending lines to a real file, also from
// many threads at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/ClockDevice.h"
#include "platform/JsonText.h"
#include "records/Record.h"
#include "records/RecordFile.h"
#include "records/Sha256.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Answers at once and shows nothing, so a TClockDevice can be built in a test without a window or
// a person. The tests here only set FVersion and hand the device to the functions that make
// results.
class TSilentUI : public TUserInterface {
public:
    void SetStatusText(const std::string&) override {}
    int MessageBox(const std::string&, const std::string&, unsigned) override { return IDOK; }
    std::string Lang() const override { return "en"; }
};

class RecordTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep tests that run at the same time apart. The folder
        // is emptied first, as a run that broke off may have left one of the same name.
        FDir = fs::temp_directory_path() / ("zel-records-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string ReadText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path FDir;
};

TJson Parsed(const std::string& line)
{
    TJson v;
    std::string error;
    EXPECT_TRUE(ReadJson(line, v, &error)) << error << "\n" << line;
    return v;
}

// Lists the top level only, in the order the object yields them: an adapter is one key whatever it
// holds. The order checks rely on TJson keeping fields as they were added.
std::vector<std::string> Keys(const TJson& v)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : v.items())
        keys.push_back(key);
    return keys;
}

// Counts whole days since 1970 in UTC and adds the time of day, with no time zone from the system.
// The parts must be a real date and time, as nothing is checked here.
system_clock::time_point At(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms)
{
    using namespace std::chrono;
    return sys_days(year_month_day{year(y), month(mo), day(d)}) + hours(h) + minutes(mi) + seconds(s) +
           milliseconds(ms);
}

TEST(RecordTime, IsoTimeInUtcWithMilliseconds)
{
    using namespace std::chrono;
    // The last case lies 500 ms before the epoch. Division that cuts towards zero would put it in
    // second 0 of 1970; it has to be second -1 plus 500 ms.
    struct {
        system_clock::time_point Time;
        const char* Text;
    } const cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {At(2026, 12, 14, 14, 26, 46, 123), "2026-12-14T14:26:46.123Z"},
        {At(2024, 2, 29, 23, 59, 59, 999), "2024-02-29T23:59:59.999Z"},
        // a part of a millisecond is cut, never rounded up into the next second
        {At(2024, 12, 31, 23, 59, 59, 999) + microseconds(999), "2024-12-31T23:59:59.999Z"},
        {At(1969, 12, 31, 23, 59, 59, 500), "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoUtcTime(c.Time), c.Text);
        system_clock::time_point back;
        ASSERT_TRUE(ParseIsoUtcTime(c.Text, back)) << c.Text;
        // The text is compared rather than the time: the case with 999 microseconds loses them in
        // the text, so the time read back is not the one put in.
        EXPECT_EQ(IsoUtcTime(back), c.Text);
    }
}

TEST(RecordTime, ReadsDaysAndTimesAndRefusesTheRest)
{
    // A day alone, hours with minutes, or seconds with a fraction are accepted, and a Z may follow
    // a time but not a bare day. The fraction is read by place, .5 as 500 ms, and digits after the
    // third are cut.
    struct {
        const char* Text;
        std::optional<system_clock::time_point> Time;
    } const cases[] = {
        {"2026-12-14", At(2026, 12, 14, 0, 0, 0, 0)},
        {"2026-12-14T14:26", At(2026, 12, 14, 14, 26, 0, 0)},
        {"2026-12-14T14:26Z", At(2026, 12, 14, 14, 26, 0, 0)},
        {"2026-12-14 14:26:46", At(2026, 12, 14, 14, 26, 46, 0)},
        {"2026-12-14T14:26:46Z", At(2026, 12, 14, 14, 26, 46, 0)},
        {"2026-12-14T14:26:46.5Z", At(2026, 12, 14, 14, 26, 46, 500)},
        {"2026-12-14T14:26:46.123456789", At(2026, 12, 14, 14, 26, 46, 123)},
        {"2024-02-29", At(2024, 2, 29, 0, 0, 0, 0)},
        {"2023-02-29", std::nullopt},  // no such day
        {"2026-13-01", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026-12-32", std::nullopt},
        {"2026-12-14T24:00", std::nullopt},
        {"2026-12-14T14:60", std::nullopt},
        {"2026-12-14T14:26:60", std::nullopt},
        {"2026-12-14T14:26:46.", std::nullopt},
        {"2026-12-14T14:26:46+03:00", std::nullopt},  // times are in UTC
        {"2026-12-14T", std::nullopt},
        {"2026-12-14Z", std::nullopt},
        {"2026-1-14", std::nullopt},
        {"26-12-14", std::nullopt},
        {"14.12.2026", std::nullopt},
        {"", std::nullopt},
        {"2026-12-14 ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        system_clock::time_point t;
        EXPECT_EQ(ParseIsoUtcTime(c.Text, t), c.Time.has_value());
        if (c.Time) {
            EXPECT_EQ(t, *c.Time);
        }
    }
}

TEST(RecordLine, CommonFieldsInOrderThenTheFigures)
{
    TSilentUI ui;
    TClockDevice dev(ui);
    // Three numbers of the version, then year, month and day. The record joins the first three
    // with dots, 1.2.300, and fills month and day to two digits, so 5 becomes 05.
    dev.FVersion = {1, 2, 300, 2018, 5, 7};
    TRecordStart start;
    start.Time = At(2026, 12, 14, 14, 26, 46, 123);
    start.Program = "zelctl";
    start.Port = "/dev/ttyUSB0";
    start.Adapter = TAdapterId{"0403", "6001", "A50285BI"};

    // The whole line is compared as text, which fixes the field order and the absence of blanks.
    // ZEL_VERSION is used in place of a number, so a new version does not break the test.
    const std::string zelctl = RecordLine(start, TestResult(true, dev), 0);
    EXPECT_EQ(zelctl, R"({"time":"2026-12-14T14:26:46.123Z","program":"zelctl","version":")" ZEL_VERSION
                      R"(","operation":"test","port":"/dev/ttyUSB0","adapter":{"vid":"0403","pid":"6001","serial":"A50285BI"},)"
                      R"("ok":true,"exit_code":0,"outcome":"done","firmware":{"version":"1.2.300","date":"2018-05-07"}})");

    // the window gives no exit code; an adapter without a serial number, no port chosen at all
    start.Program = "zel-setup";
    start.Adapter = TAdapterId{"1a86", "7523", ""};
    // Without a third argument exit_code is left out altogether, not written as null. The empty
    // serial does become null.
    const TJson window = Parsed(RecordLine(start, TimeResult(-0.0125)));
    EXPECT_EQ(Keys(window), (std::vector<std::string>{"time", "program", "version", "operation", "port", "adapter", "ok",
                                                     "outcome", "firmware", "deviation"}));
    EXPECT_TRUE(window.at("adapter").at("serial").is_null());
    // Deviations are rounded to three decimals: -0.0125 becomes -0.013.
    EXPECT_EQ(JsonLine(window.at("deviation")), "-0.013");
    EXPECT_TRUE(window.at("firmware").is_null());  // a time read asks no version

    // An empty port and an unset adapter keep their fields, with null as the value, so a reader
    // can look them up without first testing for the key.
    start.Port.clear();
    start.Adapter.reset();
    const TJson none = Parsed(RecordLine(start, PortNotOpenedResult("sync"), 3));
    EXPECT_TRUE(none.at("port").is_null());
    EXPECT_TRUE(none.at("adapter").is_null());
    EXPECT_FALSE(none.at("ok").get<bool>());
    EXPECT_EQ(none.at("exit_code"), 3);
    EXPECT_EQ(none.at("outcome").get<std::string>(), "port-not-opened");
    EXPECT_EQ(none.at("operation").get<std::string>(), "sync");
}

TEST(RecordLine, TestAndTimeSayWhatTheyFound)
{
    TSilentUI ui;
    TClockDevice dev(ui);
    dev.FVersion = {1, 2, 300, 2018, 13, 7};  // as sent: no range test on the date
    TRecordResult test = TestResult(true, dev);
    EXPECT_TRUE(test.Ok);
    ASSERT_TRUE(test.Firmware);
    EXPECT_EQ(Parsed(RecordLine({}, test)).at("firmware").at("date").get<std::string>(), "2018-13-07");
    // a failed test leaves an earlier version reply out of its record
    test = TestResult(false, dev);
    EXPECT_FALSE(test.Ok);
    EXPECT_EQ(test.Outcome, "no-connection");
    EXPECT_FALSE(test.Firmware);

    // NaN stands for a time that could not be read. JSON has no NaN, so the field stays with null.
    const TRecordResult failed = TimeResult(std::nan(""));
    EXPECT_FALSE(failed.Ok);
    EXPECT_EQ(failed.Outcome, "no-time");
    EXPECT_TRUE(Parsed(RecordLine({}, failed)).at("deviation").is_null());
    EXPECT_EQ(PortFailedResult("flash").Outcome, "port-failed");
}

TEST(RecordLine, SyncFiguresAsFarAsTheRunCame)
{
    TSilentUI ui;
    TClockDevice dev(ui);
    dev.FVersion = {2, 0, 1, 2024, 1, 31};
    TPcClockState synced;
    synced.Known = true;
    synced.Synchronised = true;

    struct TCase {
        const char* Name;
        TSyncReport Report;
        bool Ok;
        const char* Outcome;
        // False only for the run without a connection; once the device has answered, its version
        // belongs in the record even if the sync fails later.
        bool Firmware;
        // the figures as JSON text; "null" where the run did not reach them
        const char* Deviation;
        const char* Drift;
        const char* CorrectionBefore;
        const char* CorrectionWritten;
        const char* PcClock;
        const char* Uncertainty;
    };
    // Fills in deviation, corrections and PC clock whatever the outcome, so the cases show that
    // SyncResult picks figures by outcome. NoConnection carries a deviation of 2.0004 and must
    // still record null.
    auto report = [&](TSyncOutcome outcome) {
        TSyncReport r;
        r.Outcome = outcome;
        r.Deviation = 2.0004;
        r.OldCorrection = -12;
        r.NewCorrection = -12;
        r.PcClock = synced;
        return r;
    };
    // The run that reaches all six figures. Drift 0.99996 comes out as 1.0 at three decimals, the
    // uncertainty 0.0006126 as 0.000613 at six.
    TSyncReport repeated = report(TSyncOutcome::Done);
    repeated.Repeated = true;
    repeated.Answer = TSyncAnswer::Yes;
    repeated.Drift = 0.99996;
    repeated.NewCorrection = -206;
    repeated.CorrectionWritten = true;
    repeated.TimeSet = true;
    repeated.SetUncertainty = 0.0006126;
    // Copies repeated, so it has to come after all its fields are set. The correction stays at -12
    // and was not written, which the record shows as null and not as -12.
    TSyncReport kept = repeated;
    kept.Answer = TSyncAnswer::No;
    kept.NewCorrection = -12;
    kept.CorrectionWritten = false;
    TSyncReport notNeeded = report(TSyncOutcome::NotNeeded);
    notNeeded.Repeated = true;  // judged before any question: no drift
    TSyncReport unknownClock = report(TSyncOutcome::FirstDeclined);
    unknownClock.Answer = TSyncAnswer::Cancel;
    unknownClock.PcClock = TPcClockState();
    // The new correction -206 and the uncertainty are still in the report from the copy. The
    // record must leave out both, as neither the write nor the setting of the time took place.
    TSyncReport writeFailed = repeated;
    writeFailed.Outcome = TSyncOutcome::CorrectionWriteFailed;
    writeFailed.CorrectionWritten = false;
    writeFailed.TimeSet = false;

    const TCase cases[] = {
        {"no connection", report(TSyncOutcome::NoConnection), false, "no-connection", false,
         "null", "null", "null", "null", "null", "null"},
        {"no time", report(TSyncOutcome::NoTime), false, "no-time", true, "null", "null", "null", "null", "null", "null"},
        {"no correction", report(TSyncOutcome::NoCorrection), false, "no-correction", true,
         "2.0", "null", "null", "null", "null", "null"},
        {"first declined, PC clock unknown", unknownClock, true, "declined", true,
         "2.0", "null", "-12", "null", "null", "null"},
        {"not needed", notNeeded, true, "not-needed", true, "2.0", "null", "-12", "null", "true", "null"},
        {"repeated, correction written", repeated, true, "done", true,
         "2.0", "1.0", "-12", "-206", "true", "0.000613"},
        {"repeated, correction kept", kept, true, "done", true, "2.0", "1.0", "-12", "null", "true", "0.000613"},
        {"correction write failed", writeFailed, false, "correction-not-written", true,
         "2.0", "1.0", "-12", "null", "true", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRecordResult r = SyncResult(c.Report, dev);
        EXPECT_EQ(r.Ok, c.Ok);
        EXPECT_EQ(r.Outcome, c.Outcome);
        EXPECT_EQ(r.Firmware.has_value(), c.Firmware);
        // at() throws for a missing key, so all six figures must be in each record, with null for
        // those not reached. JsonLine turns numbers and null alike into text, so one comparison
        // serves both.
        const TJson v = Parsed(RecordLine({}, r));
        EXPECT_EQ(JsonLine(v.at("deviation")), c.Deviation);
        EXPECT_EQ(JsonLine(v.at("drift")), c.Drift);
        EXPECT_EQ(JsonLine(v.at("correction_before")), c.CorrectionBefore);
        EXPECT_EQ(JsonLine(v.at("correction_written")), c.CorrectionWritten);
        EXPECT_EQ(JsonLine(v.at("pc_clock_synchronised")), c.PcClock);
        EXPECT_EQ(JsonLine(v.at("sync_uncertainty")), c.Uncertainty);
    }
}

TEST_F(RecordTest, FlashRecordsTheFileByItsFullNameAndItsBytes)
{
    // The file is written in binary mode, which leaves the CR LF ends unchanged, so the digest of
    // this string is also that of the file.
    const std::string content = ":0400000001020304F2\r\n:00000001FF\r\n";
    std::ofstream(FDir / "fw.hex", std::ios::binary) << content;
    TFlashReport report;
    report.Outcome = TFlashOutcome::Done;
    report.PagesSent = 24;
    report.Retries = 2;
    report.VersionChecked = true;
    report.VersionAfter = {1, 3, 5, 2026, 11, 30};

    // The working folder belongs to the whole process. Both calls run inside FDir so that the bare
    // names resolve there, and the old folder is back before the checks and before TearDown
    // removes FDir.
    const fs::path saved = fs::current_path();
    fs::current_path(FDir);
    const TRecordResult r = FlashResult(report, "fw.hex");
    const TRecordResult missing = FlashResult(TFlashReport(), "gone.hex");
    fs::current_path(saved);

    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Outcome, "done");
    const TJson v = Parsed(RecordLine({}, r));
    EXPECT_EQ(Keys(v).back(), "version_after");
    EXPECT_EQ(v.at("file").get<std::string>(), (FDir / "fw.hex").string());
    EXPECT_EQ(v.at("file_sha256").get<std::string>(), Sha256Hex(content));
    EXPECT_EQ(v.at("pages"), 24);
    EXPECT_EQ(v.at("retries"), 2);
    EXPECT_EQ(v.at("version_after").get<std::string>(), "1.3.5");
    // FlashResult gets no device, so firmware too comes from VersionAfter, the version checked
    // after the flash.
    EXPECT_EQ(v.at("firmware").at("date").get<std::string>(), "2026-11-30");

    EXPECT_FALSE(missing.Ok);
    EXPECT_EQ(missing.Outcome, "file-not-found");
    const TJson m = Parsed(RecordLine({}, missing));
    EXPECT_EQ(m.at("file").get<std::string>(), (FDir / "gone.hex").string());
    EXPECT_TRUE(m.at("file_sha256").is_null());
    EXPECT_TRUE(m.at("version_after").is_null());
    EXPECT_TRUE(m.at("firmware").is_null());
}

TEST_F(RecordTest, TheAdapterOfAPortAlsoThroughALink)
{
    // stand-ins for device nodes: what counts is where a name leads
    std::ofstream(FDir / "ttyUSB0") << "";
    std::ofstream(FDir / "ttyUSB1") << "";
    std::ofstream(FDir / "ttyS0") << "";
    fs::create_directories(FDir / "by-id");
    fs::create_symlink("../ttyUSB1", FDir / "by-id" / "usb-FTDI_A50285BI-if00-port0");
    const std::string usb0 = (FDir / "ttyUSB0").string();
    const std::string usb1 = (FDir / "ttyUSB1").string();
    std::vector<TPortInfo> ports(4);
    // This adapter has no serial. It must come back as an adapter with an empty serial, which is
    // different from no adapter at all.
    ports[0].Port = usb0;
    ports[0].Usb = true;
    ports[0].Vid = "1a86";
    ports[0].Pid = "7523";
    ports[1].Port = usb1;
    ports[1].Usb = true;
    ports[1].Vid = "0403";
    ports[1].Pid = "6001";
    ports[1].Serial = "A50285BI";
    ports[2].Port = (FDir / "ttyS0").string();  // no USB device behind it
    ports[3].Port = "COM7";                      // a name with nothing behind it on this system

    struct {
        std::string Port;
        std::optional<std::string> Serial;  // nullopt: no adapter
    } const cases[] = {
        {usb1, "A50285BI"},
        {(FDir / "by-id" / "usb-FTDI_A50285BI-if00-port0").string(), "A50285BI"},
        {(FDir / "by-id" / ".." / "ttyUSB1").string(), "A50285BI"},
        {usb0, ""},
        {(FDir / "ttyS0").string(), std::nullopt},
        {(FDir / "ttyUSB9").string(), std::nullopt},
        {"COM7", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Port);
        const std::optional<TAdapterId> adapter = AdapterOf(c.Port, ports);
        // This has to stop the test, because the next step reads *c.Serial, which may only be read
        // when it has a value. It also covers the two direct uses of the result after the loop.
        ASSERT_EQ(adapter.has_value(), c.Serial.has_value());
        if (adapter) {
            EXPECT_EQ(adapter->Serial, *c.Serial);
        }
    }
    EXPECT_EQ(AdapterOf(usb1, ports)->Vid, "0403");
    EXPECT_EQ(AdapterOf(usb1, ports)->Pid, "6001");
}

TEST_F(RecordTest, PortIdentityOfBareNamesAndLinks)
{
    std::ofstream(FDir / "tty") << "";
    fs::create_symlink(FDir / "tty", FDir / "link");
    // A bare name gets /dev/ in front even if no such device exists; a path is followed through
    // links, or kept as it is when nothing is there. The empty name stays empty rather than
    // becoming /dev/.
    EXPECT_EQ(PortIdentity("ttyZEL-no-such-port"), "/dev/ttyZEL-no-such-port");
    EXPECT_EQ(PortIdentity((FDir / "link").string()), (FDir / "tty").string());
    EXPECT_EQ(PortIdentity((FDir / "nothing").string()), (FDir / "nothing").string());
    EXPECT_EQ(PortIdentity(""), "");
}

TEST_F(RecordTest, DefaultFileUnderTheUsersDataFolder)
{
    const std::string home = (FDir / "home").string();
    // HOME points into the test folder through the whole loop, while XDG_DATA_HOME is set anew for
    // each case. An unset, empty or relative value falls back to .local/share under HOME, and a
    // slash at the end is not doubled.
    TEnvVar homeVar("HOME", home);
    struct {
        std::optional<std::string> Xdg;
        std::string File;
    } const cases[] = {
        {std::nullopt, home + "/.local/share/zel-setup/records.jsonl"},
        {"", home + "/.local/share/zel-setup/records.jsonl"},
        {"relative/data", home + "/.local/share/zel-setup/records.jsonl"},  // XDG paths count only when absolute
        {"/srv/data", "/srv/data/zel-setup/records.jsonl"},
        {"/srv/data/", "/srv/data/zel-setup/records.jsonl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xdg.value_or("(unset)"));
        TEnvVar xdg("XDG_DATA_HOME", c.Xdg);
        EXPECT_EQ(DefaultRecordFile(), c.File);
    }
}

TEST_F(RecordTest, AppendsLinesAndMakesTheFolder)
{
    const fs::path file = FDir / "data" / "zel-setup" / "records.jsonl";
    std::string error;
    ASSERT_TRUE(AppendRecordLine(file.string(), R"({"n":1})", error)) << error;
    ASSERT_TRUE(AppendRecordLine(file.string(), R"({"n":2})", error)) << error;
    EXPECT_EQ(ReadText(file), "{\"n\":1}\n{\"n\":2}\n");

    // a line is only ever added: what is in the file stays, also a last line without its newline
    std::ofstream(file, std::ios::binary | std::ios::app) << "cut";
    ASSERT_TRUE(AppendRecordLine(file.string(), R"({"n":3})", error)) << error;
    EXPECT_EQ(ReadText(file), "{\"n\":1}\n{\"n\":2}\ncut{\"n\":3}\n");
}

TEST_F(RecordTest, AFileThatCannotBeWrittenSaysWhy)
{
    fs::create_directories(FDir / "folder");
    std::ofstream(FDir / "plain") << "";
    // The messages are the system's own for EISDIR, ENOTDIR and ENOENT. The third case asks for a
    // folder below a plain file, so the missing folder cannot be created either.
    struct {
        std::string File;
        const char* Error;
    } const cases[] = {
        {(FDir / "folder").string(), "Is a directory"},
        {(FDir / "plain" / "records.jsonl").string(), "Not a directory"},
        {(FDir / "plain" / "sub" / "records.jsonl").string(), "Not a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        std::string error;
        EXPECT_FALSE(AppendRecordLine(c.File, "{}", error));
        EXPECT_EQ(error, c.Error);
    }
    EXPECT_EQ(ReadText(FDir / "plain"), "");
}

TEST_F(RecordTest, ThreadsAppendingAtOnceLeaveWholeLines)
{
    const std::string file = (FDir / "records.jsonl").string();
    constexpr int Threads = 8;
    constexpr int Lines = 150;
    std::vector<std::thread> threads;
    std::vector<int> failures(Threads, 0);
    for (int t = 0; t < Threads; ++t) {
        // t is copied, as the loop changes it while the thread runs; the rest is used by reference
        // and must outlive the threads, which the joins below ensure.
        threads.emplace_back([&, t] {
            for (int i = 0; i < Lines; ++i) {
                // lines of a few kilobytes: longer than a pipe's atomic write, as a long file name may make one
                const TJson json = {{"thread", t}, {"i", i}, {"pad", std::string(static_cast<size_t>(1000 + 300 * t), 'x')}};
                std::string error;
                failures[static_cast<size_t>(t)] += !AppendRecordLine(file, JsonLine(json), error);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (const int f : failures)
        EXPECT_EQ(f, 0);

    std::istringstream text(ReadText(file));
    // A set drops repeats, so 8 times 150, or 1200, distinct pairs prove that no line was lost,
    // which a plain line count could hide behind a doubled one.
    std::set<std::pair<int, int>> seen;
    std::string line;
    while (std::getline(text, line)) {
        TJson v;
        ASSERT_TRUE(ReadJson(line, v)) << line.substr(0, 80);
        const int t = v.at("thread").get<int>();
        // The pad's length is tied to the thread, from 1000 for 0 to 3100 for 7, so a line mixed
        // from two writers would show even if it still parsed.
        EXPECT_EQ(v.at("pad").get<std::string>().size(), static_cast<size_t>(1000 + 300 * t));
        seen.emplace(t, v.at("i").get<int>());
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(Threads * Lines));
}

}  // namespace
