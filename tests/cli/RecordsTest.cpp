// The record file as zelctl writes and reads it, the real program run as a child process against the
// simulated device: one line per device operation with its fields, --record and --no-record, a file
// that cannot be written, many processes recording at once, and zelctl records with its filters.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ZelctlFixture.h"
#include "cli/ConsoleUI.h"
#include "cli/Operations.h"
#include "cli/Options.h"
#include "device/DeviceBench.h"
#include "platform/DateTime.h"
#include "platform/JsonText.h"
#include "records/Record.h"
#include "records/Sha256.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads in binary so that CR LF and cut-off lines reach the tests as they are on disk. A file that
// cannot be opened gives an empty string and no failure here, so a test that must tell a missing
// file from an empty one asks fs::exists.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses EXPECT because a gtest ASSERT works only in a function returning void. A line that does not
// parse is therefore reported with the parser's error and the line itself, and the caller goes on
// with whatever value v was left with.
TJson Parsed(const std::string& line)
{
    TJson v;
    std::string error;
    EXPECT_TRUE(ReadJson(line, v, &error)) << error << "\n" << line;
    return v;
}

// a member as JSON text ("null", "true", "\"done\"", "1.996"); "(missing)" when there is none
std::string Field(const TJson& record, const std::string& key)
{
    // find rather than at, so that a missing member gives a readable mismatch instead of ending
    // the test. It also keeps two cases apart: {"adapter":null} gives "null", a record without the
    // member gives "(missing)".
    const auto v = record.find(key);
    return v != record.end() ? JsonLine(*v) : "(missing)";
}

// Gives a test its own folder, environment and simulated devices. The children inherit the
// environment set here, which is how a zelctl run without --record writes to FDefault and not to
// the records of the user running the tests.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name together keep test processes running side by side out
        // of each other's folders.
        FDir = fs::temp_directory_path() / ("zel-records-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by a run that was killed is cleared
        // first; old records in it would upset the line counts.
        fs::remove_all(FDir);
        // Makes FDir too, as the parent of "run". The "data" folder is deliberately not made: one
        // test checks that --no-record leaves it absent, others that zelctl creates it when it
        // records.
        fs::create_directories(FDir / "run");
        ::chmod((FDir / "run").c_str(), 0700);
        // the default record file of the children: the test's own data folder
        FEnv.push_back(std::make_unique<TEnvVar>("XDG_RUNTIME_DIR", (FDir / "run").string()));
        FEnv.push_back(std::make_unique<TEnvVar>("XDG_DATA_HOME", (FDir / "data").string()));
        // Given no value where the other two get a path: the port of a run is to come from its
        // arguments, not from the shell that started the tests.
        FEnv.push_back(std::make_unique<TEnvVar>("ZELCTL_PORT", std::nullopt));
        FDefault = FDir / "data" / "zel-setup" / "records.jsonl";
    }
    void TearDown() override
    {
        // The simulated devices go first, then the environment is put back, and the folder is
        // removed last, when nothing the test started here still uses it.
        Benches.clear();
        FEnv.clear();
        fs::remove_all(FDir);
    }

    // May be called more than once, each call adding a device. The benches are held by pointer, so
    // a reference returned earlier stays good when the vector grows.
    TSimDevice& StartSim(const TSimOptions& options = {})
    {
        Benches.push_back(std::make_unique<TDeviceBench>(SystemClock(), options));
        return Benches.back()->Sim;
    }
    // The first device started. StartSim must have run before, since front() of an empty vector is
    // undefined; tests with two devices go through Benches by index.
    TSimDevice& Sim() { return Benches.front()->Sim; }
    std::string Port() { return Sim().PortName(); }

    // Runs the program to its end and returns its exit code and both output streams. args is a
    // copy, so putting the program's name in front does not touch the caller's list.
    static TChildResult Zelctl(std::vector<std::string> args)
    {
        args.insert(args.begin(), kZelctl);
        return RunChild(args);
    }
    // Puts --port ahead of the command word, so args starts with the command or with further
    // options, as in {"--record", file, "test"}.
    TChildResult OnDevice(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--port", Port()});
        return Zelctl(args);
    }

    // Binary mode keeps the "\r\n" of a HEX file as given. The stream is a temporary that closes
    // at the end of its statement, so a child started next finds the whole content on disk.
    std::string WriteFile(const std::string& name, const std::string& content)
    {
        const fs::path path = FDir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // the records in a file, each line read as JSON
    std::vector<TJson> Records(const fs::path& file)
    {
        // Reads the file anew at each call, in the order of its lines, so the newest record is the
        // last element.
        std::vector<TJson> records;
        for (const auto& line : Lines(ReadText(file)))
            records.push_back(Parsed(line));
        return records;
    }

    fs::path FDir;
    fs::path FDefault;
    std::vector<std::unique_ptr<TEnvVar>> FEnv;  // the test's own, put back at its end
    std::vector<std::unique_ptr<TDeviceBench>> Benches;
};

// ---- one record per device operation ----

TEST_F(RecordsTest, EachDeviceOperationAppendsOneRecordWithItsFields)
{
    // 2 s ahead, synchronised two days ago: it gained 1 s a day
    TSimOptions options;
    options.OffsetSeconds = 2.0;
    options.LastSync = SystemNow() - 2.0;
    // Differs from the build 300 that a simulator started without options reports in the other
    // tests, so the "1.2.301" expected below can only have come from this device.
    options.VersionBuild = 301;
    StartSim(options);
    // 379 bytes: two full pages of 128 and a third holding 123, which is why the flash record must
    // count 3 pages and not 2.
    std::vector<uint8_t> image(3 * 128 - 5);
    // A fixed seed, and mt19937 gives the same numbers on any standard library, so the image is
    // the same in each run.
    std::mt19937 rng(5);
    for (auto& b : image)
        b = static_cast<uint8_t>(rng());
    const std::string hex = WriteFile("fw.hex", IntelHex(image, 0, "\r\n"));
    const std::string missing = (FDir / "no-such-port").string();

    // The rows depend on their order. The time read must come before the first sync to find the 2
    // s, the second sync finds the clock already set, and the checks after the loop pick records
    // by row number. A row must also start with --port, the port and the command, as Args[1] and
    // Args[2] are read by position.
    struct TRun {
        std::vector<std::string> Args;
        int ExitCode;
        const char* Operation;
        const char* Outcome;
    } const runs[] = {
        {{"--port", Port(), "test"}, 0, "test", "done"},
        {{"--port", Port(), "time", "--samples", "3"}, 0, "time", "done"},
        {{"--port", Port(), "sync", "--update-correction"}, 0, "sync", "done"},
        {{"--port", Port(), "flash", hex}, 0, "flash", "done"},
        {{"--port", missing, "test"}, 3, "test", "port-not-opened"},
        // a first synchronisation that no flag answers, without a terminal: refused, and recorded
        {{"--port", Port(), "sync"}, 2, "sync", "not-answered"},
    };
    std::vector<TJson> records;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.Args[2]);
        // The refused sync is the one row with exit code 2. Clearing the device's last
        // synchronisation just before it is what makes it a first one again, after the sync of the
        // third row.
        if (run.ExitCode == 2)
            Sim().SetLastSync(std::nullopt);
        // Taken on both sides of the child's run, so the record's time must fall between them.
        const auto before = std::chrono::system_clock::now();
        const TChildResult r = Zelctl(run.Args);
        const auto after = std::chrono::system_clock::now();
        EXPECT_EQ(r.ExitCode, run.ExitCode) << r.Err;
        EXPECT_FALSE(Contains(r.Err, "warning: cannot write the record")) << r.Err;
        const std::vector<TJson> now = Records(FDefault);
        // An ASSERT, as back() below needs a line to be there. Comparing with the count so far
        // also shows that a run adds to the file and does not start it again.
        ASSERT_EQ(now.size(), records.size() + 1) << "one line per operation";
        const TJson& record = now.back();
        records.push_back(record);

        TUtcTime time;
        ASSERT_TRUE(ParseIsoUtcTime(record.at("time").get<std::string>(), time)) << Field(record, "time");
        // A time such as 2026-12-14T10:20:30.123Z: 10 for the day, 1 for the T, 8 for the time, 4
        // for the point and milliseconds, 1 for the Z.
        EXPECT_EQ(record.at("time").get<std::string>().size(), 24u) << "milliseconds and Z";
        // The record holds whole milliseconds, so the lower bound is cut to them too. A run begun
        // at 30.1237 s and recorded at once as 30.123 would otherwise seem to lie before its own
        // start. The upper bound needs no such cut, as cutting only makes the record's time
        // earlier.
        EXPECT_GE(time, std::chrono::floor<std::chrono::milliseconds>(before));
        EXPECT_LE(time, after);
        EXPECT_EQ(Field(record, "program"), "\"zelctl\"");
        EXPECT_EQ(Field(record, "version"), "\"" ZEL_VERSION "\"");
        EXPECT_EQ(record.at("operation").get<std::string>(), run.Operation);
        EXPECT_EQ(record.at("port").get<std::string>(), run.Args[1]);
        EXPECT_EQ(Field(record, "adapter"), "null");  // a pseudo-terminal has no USB adapter behind it
        EXPECT_EQ(Field(record, "ok"), run.ExitCode == 0 ? "true" : "false");
        EXPECT_EQ(Field(record, "exit_code"), std::to_string(run.ExitCode));
        EXPECT_EQ(record.at("outcome").get<std::string>(), run.Outcome);
    }

    const std::string firmware = R"({"version":"1.2.301","date":"2018-05-07"})";
    const TJson& test = records[0];
    EXPECT_EQ(Field(test, "firmware"), firmware);

    const TJson& time = records[1];
    EXPECT_EQ(Field(time, "firmware"), "null");  // a time read asks no version
    EXPECT_NEAR(time.at("deviation").get<double>(), 2.0, 0.1);

    const TJson& sync = records[2];
    EXPECT_EQ(Field(sync, "firmware"), firmware);
    EXPECT_NEAR(sync.at("deviation").get<double>(), 2.0, 0.1);
    // 2 s gained over 2 days is 1 s a day. The deviation may be off by 0.1 s, and spread over the
    // two days that is the 0.05 allowed here.
    EXPECT_NEAR(sync.at("drift").get<double>(), 1.0, 0.05);
    EXPECT_EQ(Field(sync, "correction_before"), "0");
    // The simulator is asked after the whole table has run. That still gives the value of the
    // first sync, because the later one was refused and wrote none.
    EXPECT_EQ(Field(sync, "correction_written"), std::to_string(Sim().Correction()));
    // Without this the comparison above could hold with zero on both sides, and would not show
    // that a correction was written.
    EXPECT_NE(Sim().Correction(), 0);
    // Depends on the machine running the test, so any of the three values will do; a missing
    // member or another type will not.
    const std::string pcClock = Field(sync, "pc_clock_synchronised");
    EXPECT_TRUE(pcClock == "true" || pcClock == "false" || pcClock == "null") << pcClock;
    EXPECT_GE(sync.at("sync_uncertainty").get<double>(), 0.0);
    EXPECT_LT(sync.at("sync_uncertainty").get<double>(), 0.1);

    const TJson& flash = records[3];
    EXPECT_EQ(Field(flash, "firmware"), firmware);
    EXPECT_EQ(flash.at("file").get<std::string>(), hex);
    // the file's SHA-256 as another implementation gives it
    const TChildResult sum = RunChild({"/usr/bin/sha256sum", hex});
    ASSERT_EQ(sum.ExitCode, 0) << sum.Err;
    // sha256sum prints the 64 hex digits first and the file's name after them.
    EXPECT_EQ(flash.at("file_sha256").get<std::string>(), sum.Out.substr(0, 64));
    EXPECT_EQ(Field(flash, "pages"), "3");
    EXPECT_EQ(Field(flash, "retries"), "0");
    EXPECT_EQ(Field(flash, "version_after"), "\"1.2.301\"");

    const TJson& notOpened = records[4];
    EXPECT_EQ(Field(notOpened, "firmware"), "null");

    const TJson& declined = records[5];
    // Still measured and recorded although the operation was refused: the device was read before
    // the question arose. The steps that were not reached leave their members as null, not absent.
    EXPECT_NEAR(declined.at("deviation").get<double>(), 0.0, 0.1);  // set by the synchronisation before
    EXPECT_EQ(Field(declined, "correction_written"), "null");
    EXPECT_EQ(Field(declined, "sync_uncertainty"), "null");
}

TEST_F(RecordsTest, APortFailingUnderTheOperationIsRecordedAsSuch)
{
    // a hundred reads of 20 ms each; the device goes away after the first few
    TSimOptions options;
    options.ReplyLatencyMs = 20;
    StartSim(options);
    // Started without waiting for its end, unlike Zelctl(), so that the test can take the device
    // away while the child is still reading.
    auto child = std::make_unique<TChildProcess>(
        std::vector<std::string>{kZelctl, "--port", Port(), "time", "--samples", "100"});
    // A limit on the wait, so a child that sends nothing makes the test fail instead of hang. The
    // steady clock is used because a change of the system time does not move it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Three requests prove that the port was opened and the reading is under way. Stopping the
    // device earlier could end as "port-not-opened" with exit code 3, which is another case. The
    // other reads still to come take almost 2 s at 20 ms each, which leaves time for the stop.
    while (Sim().Requests().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    Sim().Stop();
    const TChildResult r = child->Finish();
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    const std::vector<TJson> records = Records(FDefault);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Field(records[0], "ok"), "false");
    EXPECT_EQ(Field(records[0], "exit_code"), "1");
    EXPECT_EQ(Field(records[0], "outcome"), "\"port-failed\"");
}

TEST_F(RecordsTest, TheJsonSummaryAndTheRecordAgree)
{
    StartSim();
    const TChildResult r = OnDevice({"time", "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const TJson summary = Parsed(Lines(r.Out).at(0));
    const std::vector<TJson> records = Records(FDefault);
    ASSERT_EQ(records.size(), 1u);
    // Compared as JSON text, so the deviation must have the same digits in both places, not merely
    // a close value.
    for (const char* key : {"operation", "port", "ok", "exit_code", "deviation"})
        EXPECT_EQ(Field(records[0], key), Field(summary, key)) << key;
}

TEST_F(RecordsTest, RecordChoosesTheFileAndNoRecordWritesNone)
{
    StartSim();
    const fs::path chosen = FDir / "line 7" / "records.jsonl";  // a folder that is not there yet

    // Comes before the runs that record, so that nothing else could have made the default file or
    // its folder.
    const TChildResult none = OnDevice({"test", "--no-record"});
    EXPECT_EQ(none.ExitCode, 0) << none.Err;
    EXPECT_FALSE(fs::exists(FDefault));
    EXPECT_FALSE(fs::exists(FDir / "data"));

    // The first run has to create the folder and the file, the second finds both and must append;
    // hence the two records expected.
    for (int i = 0; i < 2; ++i) {
        const TChildResult r = OnDevice({"--record", chosen.string(), "test"});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
    EXPECT_FALSE(fs::exists(FDefault));
    EXPECT_EQ(Records(chosen).size(), 2u);

    // a relative name is taken from the current folder, as any file name on the command line
    const TChildResult relative =
        RunChild({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" --port \"$3\" time --record=here.jsonl", "sh",
                  FDir.string(), kZelctl, Port()});
    // The shell takes the folder, the program and the port as $1 to $3, so blanks in them do no
    // harm, and exec puts zelctl in the shell's place. The exit code and error text are thus those
    // of zelctl.
    EXPECT_EQ(relative.ExitCode, 0) << relative.Err;
    EXPECT_EQ(Records(FDir / "here.jsonl").size(), 1u);
    EXPECT_FALSE(fs::exists(FDefault));
}

TEST_F(RecordsTest, ARecordThatCannotBeWrittenIsAWarningOnly)
{
    StartSim();
    // A folder in the place of the record file cannot be opened for writing, whatever the rights
    // of the user, so this failure also occurs for root.
    fs::create_directories(FDir / "folder");
    const std::string folder = (FDir / "folder").string();
    const std::string warning =
        "warning: cannot write the record of this operation to " + folder + ": Is a directory\n";

    const TChildResult r = OnDevice({"--record", folder, "test"});
    // The operation itself succeeded, so its exit code and its normal output are the same as if
    // the record had been written.
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "Successfully connected. Firmware 1.2.300 from 5/7/2018\n");
    EXPECT_EQ(r.Err, warning);

    // --json carries it among its messages; a failed operation keeps its own exit code
    const TChildResult j = Zelctl({"--port", (FDir / "gone").string(), "--record", folder, "time", "--json"});
    EXPECT_EQ(j.ExitCode, 3);
    const TJson json = Parsed(Lines(j.Out).at(0));
    ASSERT_FALSE(json.at("messages").empty());
    // The record is written after the operation has ended, so its warning is the last message,
    // behind the one about the port. Messages carry no line end, hence the "\n" added for the
    // comparison.
    EXPECT_EQ(json.at("messages").back().get<std::string>() + "\n", warning);

    // the default file's folder is a file: the same, in Russian too
    fs::create_directories(FDir / "data");
    // An empty file under the name of the folder that FDefault lies in, so the path leads through
    // something that is not a folder. The system's own reason stays in English in the Russian
    // message.
    std::ofstream(FDir / "data" / "zel-setup") << "";
    const TChildResult ru = OnDevice({"--lang", "ru", "test"});
    EXPECT_EQ(ru.ExitCode, 0);
    EXPECT_EQ(ru.Err, "warning: не удалось добавить запись об операции в журнал " + FDefault.string() +
                          ": Not a directory\n");
}

TEST_F(RecordsTest, ProcessesRecordingAtOnceLeaveWholeLines)
{
    StartSim();
    StartSim();
    // port names of a kilobyte and more make lines longer than any buffer a writer might split them at
    fs::path deep = FDir;
    // Five nested names of 200 characters add over 1000 to the path, while each stays under the
    // 255 that common file systems allow for one name. The folders are not created, as a port that
    // does not open is recorded all the same.
    for (int i = 0; i < 5; ++i)
        deep /= std::string(200, static_cast<char>('a' + i));
    // The two simulators hold places 0 and 1, which the check of exit codes below relies on; the
    // thirty ports after them do not exist.
    std::vector<std::string> ports = {Benches[0]->Sim.PortName(), Benches[1]->Sim.PortName()};
    for (int i = 0; i < 30; ++i)
        ports.push_back((deep / ("port" + std::to_string(i))).string());
    const std::string file = (FDir / "shared.jsonl").string();

    // All are started before the first is waited for, so that they run and write at the same time.
    // Finishing each one inside this loop would record them one after another.
    std::vector<std::unique_ptr<TChildProcess>> children;
    for (const auto& port : ports)
        children.push_back(
            std::make_unique<TChildProcess>(std::vector<std::string>{kZelctl, "--port", port, "--record", file, "time"}));
    std::map<std::string, int> exitCodes;
    for (size_t i = 0; i < children.size(); ++i) {
        const TChildResult r = children[i]->Finish();
        // Kept by port, because the lines of the file come in the order the processes happened to
        // write them, and the port is what ties a line to its run.
        exitCodes[ports[i]] = r.ExitCode;
        EXPECT_FALSE(Contains(r.Err, "warning:")) << r.Err;
    }
    // the two simulated devices' runs talk to a device; a simulator starved by the thirty other processes
    // on a busy machine may answer too late (a device's microcontroller would not), and its run then ends
    // as "no reply": either way its record must be whole and say so
    for (int i : {0, 1})
        EXPECT_TRUE(exitCodes[ports[i]] == ExitOk || exitCodes[ports[i]] == ExitDevice) << exitCodes[ports[i]];

    const std::string text = ReadText(file);
    ASSERT_FALSE(text.empty());
    // A last line without its end would join the next record appended to it.
    EXPECT_EQ(text.back(), '\n');
    std::map<std::string, int> seen;
    for (const auto& line : Lines(text)) {
        TJson v;
        // Two writes mixed into one another, or one line split, would no longer parse as JSON. The
        // message shows the first 120 characters, as the lines can be longer than a kilobyte.
        ASSERT_TRUE(ReadJson(line, v)) << "a line that is not whole: " << line.substr(0, 120);
        const std::string port = v.at("port").get<std::string>();
        ++seen[port];
        EXPECT_EQ(Field(v, "exit_code"), std::to_string(exitCodes[port])) << port;
    }
    // With the count of 1 below this makes 32 ports with one line each: no record lost, none
    // written twice.
    EXPECT_EQ(seen.size(), ports.size());
    for (const auto& [port, count] : seen)
        EXPECT_EQ(count, 1) << port;
}

// the multi-device runner's way: RunDeviceOperation on a thread per device, each with its own console
TEST_F(RecordsTest, OperationsOnThreadsRecordOneLineEach)
{
    StartSim();
    StartSim();
    const std::string file = (FDir / "threads.jsonl").string();
    std::vector<std::string> ports = {Benches[0]->Sim.PortName(), Benches[1]->Sim.PortName()};
    for (int i = 0; i < 6; ++i)
        ports.push_back((FDir / ("missing" + std::to_string(i))).string());
    // Sized before the threads start, and a thread writes only its own element, so no lock is
    // needed. The -1 matches neither expected code and would show a run that left no result.
    std::vector<int> codes(ports.size(), -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ports.size(); ++i) {
        // i is captured by value, since the loop goes on changing it while the threads run. The
        // rest is captured by reference and outlives them, as they are joined in this function.
        threads.emplace_back([&, i] {
            TOptions o;
            // Even places read the time and odd ones test, so with the simulators at 0 and 1 both
            // operations run once on a real conversation with a device.
            o.Command = i % 2 ? TCommand::Test : TCommand::Time;
            o.Port = ports[i];
            o.HasPort = true;
            o.RecordFile = file;
            // Separate streams keep the threads' output apart and out of the test's own; a file
            // from tmpfile vanishes when it is closed.
            std::FILE* out = std::tmpfile();
            std::FILE* err = std::tmpfile();
            TConsoleUI ui("en", true, false, false, out, err);
            codes[i] = RunDeviceOperation(o, ui, nullptr)->ExitCode();
            std::fclose(out);
            std::fclose(err);
        });
    }
    // The codes and the file may be read only after this. A std::thread destroyed without being
    // joined would also end the whole program.
    for (auto& t : threads)
        t.join();

    std::map<std::string, TJson> byPort;
    for (const auto& line : Lines(ReadText(file))) {
        const TJson v = Parsed(line);
        // emplace leaves an existing entry alone and returns false, which is how a second record
        // of the same port is noticed.
        EXPECT_TRUE(byPort.emplace(v.at("port").get<std::string>(), v).second) << "two records of " << line;
    }
    // An ASSERT, because byPort[...] below would quietly add an empty value for a port that has no
    // record.
    ASSERT_EQ(byPort.size(), ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(ports[i]);
        EXPECT_EQ(codes[i], i < 2 ? 0 : 3);
        const TJson& r = byPort[ports[i]];
        EXPECT_EQ(r.at("operation").get<std::string>(), i % 2 ? "test" : "time");
        EXPECT_EQ(Field(r, "exit_code"), std::to_string(codes[i]));
        EXPECT_EQ(r.at("outcome").get<std::string>(), i < 2 ? "done" : "port-not-opened");
    }
}

// ---- zelctl records ----

class RecordsCommandTest : public RecordsTest {
protected:
    // a record file written by real runs: test, time and flash on the simulator, a port that is not
    // there, and two lines that are not records
    void WriteRuns()
    {
        StartSim();
        // The comma in the name makes the CSV output quote that cell. 200 bytes fill one page of
        // 128 and 72 bytes of a second, the "2 pages" that the table shows.
        FHex = WriteFile("fw, v2.hex", IntelHex(std::vector<uint8_t>(200, 0x5A), 0));
        FFile = (FDir / "records.jsonl").string();
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"--port", Port(), "test"},
                 {"--port", Port(), "time"},
                 {"--port", Port(), "flash", FHex},
                 {"--port", (FDir / "elsewhere").string(), "test"}}) {
            std::vector<std::string> all = args;
            // Placed after the command here, while other tests put --record before it: both places
            // are accepted.
            all.insert(all.end(), {"--record", FFile});
            const TChildResult r = Zelctl(all);
            ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 3) << r.Err;
        }
        // Taken before the two bad lines are added, so FValid holds just the four records, in the
        // order of the runs: 0 test, 1 time, 2 flash, 3 the port that is not there.
        FValid = Lines(ReadText(FFile));
        ASSERT_EQ(FValid.size(), 4u);
        // Appended, so the records before stay. One line is no JSON at all, the other begins as a
        // record and breaks off, as a write cut short would.
        std::ofstream(FFile, std::ios::binary | std::ios::app) << "garbage\n{\"time\":\"2026-\n";
    }

    // Runs the records command on FFile. It hides the method of the same name in RecordsTest,
    // which reads a file directly, so in the tests of this class Records({...}) means a child
    // process.
    TChildResult Records(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"records", "--record", FFile});
        return Zelctl(args);
    }

    std::string FHex;
    std::string FFile;
    std::vector<std::string> FValid;  // the record lines as written
};

TEST_F(RecordsCommandTest, TableJsonLinesAndCsv)
{
    WriteRuns();
    const std::string skipped = "warning: skipped lines of " + FFile + " that are not records: 2\n";

    const TChildResult table = Records({});
    EXPECT_EQ(table.ExitCode, 0);
    EXPECT_EQ(table.Err, skipped);
    const std::vector<std::string> rows = Lines(table.Out);
    // A heading and four records; the two bad lines get no row. As an ASSERT it also guards the
    // row numbers used below.
    ASSERT_EQ(rows.size(), 5u) << table.Out;
    EXPECT_EQ(rows[0].rfind("TIME", 0), 0u);
    for (const char* heading : {"OPERATION", "PORT", "ADAPTER", "OK", "RESULT"})
        EXPECT_TRUE(Contains(rows[0], heading)) << heading;
    // The blanks round the word tie the match to the operation's own cell. Of the time row only
    // the words before the number are checked, as the deviation varies from run to run.
    EXPECT_TRUE(Contains(rows[1], "  test ") && Contains(rows[1], "done: firmware 1.2.300 of 2018-05-07")) << rows[1];
    EXPECT_TRUE(Contains(rows[2], "  time ") && Contains(rows[2], "done: deviation ")) << rows[2];
    EXPECT_TRUE(Contains(rows[3], "  flash ") && Contains(rows[3], "done: 2 pages, firmware 1.2.300 running")) << rows[3];
    EXPECT_TRUE(Contains(rows[4], "  no ") && Contains(rows[4], "port-not-opened")) << rows[4];

    const TChildResult jsonLines = Records({"--json"});
    EXPECT_EQ(jsonLines.ExitCode, 0);
    EXPECT_EQ(jsonLines.Err, skipped);
    // The lines come out exactly as they stand in the file, in the same order, not parsed and
    // written anew in another form.
    EXPECT_EQ(Lines(jsonLines.Out), FValid);

    // one row per device operation, each flash with its file's SHA-256
    const TChildResult csv = Records({"--csv", "-q"});
    EXPECT_EQ(csv.ExitCode, 0);
    EXPECT_EQ(csv.Err, "");  // -q: no warning
    std::vector<std::string> lines;
    for (std::string line : Lines(csv.Out)) {
        // back() and pop_back() below need at least one character. The lines were split at the LF,
        // so the CR of the row end is still there and is taken off for the later checks.
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << "CSV rows end in CR LF";
        line.pop_back();
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 5u) << csv.Out;
    // These twelve columns must come first and in this order; for those behind them it is enough
    // that they exist. The record's "firmware" object becomes two columns, its version and its
    // date.
    const std::vector<std::string> expectedStart = {"id", "time", "program", "version", "operation", "port", "adapter", "ok",
                                                    "exit_code", "outcome", "firmware_version", "firmware_date"};
    std::vector<std::string> header;
    std::istringstream h(lines[0]);
    // Splitting at commas works for the heading, whose names hold none. The flash row has a comma
    // inside a quoted cell, so the rows are searched as text instead.
    for (std::string cell; std::getline(h, cell, ',');)
        header.push_back(cell);
    ASSERT_GE(header.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + expectedStart.size()), expectedStart);
    const auto column = std::find(header.begin(), header.end(), "file_sha256");
    ASSERT_NE(column, header.end()) << lines[0];
    for (const char* name : {"file", "pages", "retries", "version_after", "deviation"})
        EXPECT_NE(std::find(header.begin(), header.end(), name), header.end()) << name;
    // the flash row: its file name holds a comma, so it comes quoted
    EXPECT_TRUE(Contains(lines[3], ",flash,")) << lines[3];
    EXPECT_TRUE(Contains(lines[3], "\"" + FHex + "\"")) << lines[3];
    EXPECT_TRUE(Contains(lines[3], "," + Sha256Hex(ReadText(FHex)) + ",")) << lines[3];
    // The rows of the test, the time read and the port that did not open: no file was involved, so
    // no hash may appear there.
    for (const size_t row : {1u, 2u, 4u})
        EXPECT_FALSE(Contains(lines[row], Sha256Hex(ReadText(FHex)))) << lines[row];
}

TEST_F(RecordsCommandTest, ChoosesByPortAdapterAndTime)
{
    WriteRuns();
    // The first ten characters of the UTC time are the day, such as 2026-12-14, one of the two
    // forms --since takes.
    const std::string today = IsoUtcTime(std::chrono::system_clock::now()).substr(0, 10);
    const std::string tomorrow = IsoUtcTime(std::chrono::system_clock::now() + 24h).substr(0, 10);
    // Times taken from the records themselves test the limit exactly: --since with the second
    // record's own time must still include that record and drop the one before it.
    const std::string firstTime = Parsed(FValid[0]).at("time").get<std::string>();
    const std::string secondTime = Parsed(FValid[1]).at("time").get<std::string>();
    // Lines holds places in FValid. Two filters in one row must both hold: since the second record
    // and on the simulator's port leaves 1 and 2, as 0 is too early and 3 is another port.
    struct {
        std::vector<std::string> Args;
        std::vector<size_t> Lines;  // of FValid
    } const cases[] = {
        {{"--port", Port()}, {0, 1, 2}},
        {{"-p", (FDir / "elsewhere").string()}, {3}},
        {{"--port", "/dev/ttyUSB9"}, {}},
        {{"--port", "usb:A50285BI"}, {}},  // no adapter behind a pseudo-terminal
        {{"--since", today}, {0, 1, 2, 3}},
        {{"--since", tomorrow}, {}},
        {{"--since", firstTime}, {0, 1, 2, 3}},
        {{"--since", secondTime}, {1, 2, 3}},
        {{"--since", secondTime, "--port", Port()}, {1, 2}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.Args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.Args;
        // With --json the chosen lines come out unchanged, so they can be compared directly with
        // those of FValid.
        args.push_back("--json");
        const TChildResult r = Records(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        std::vector<std::string> expected;
        for (const size_t i : c.Lines)
            expected.push_back(FValid[i]);
        EXPECT_EQ(Lines(r.Out), expected);
    }
    // nothing chosen: the table says so on standard error, the CSV is empty
    const TChildResult table = Records({"--since", tomorrow, "-q"});
    EXPECT_EQ(table.Out, "");
    const TChildResult info = Records({"--port", "/dev/ttyUSB9"});
    EXPECT_EQ(info.Out, "");
    EXPECT_TRUE(Contains(info.Err, "info: no records in " + FFile + " match\n")) << info.Err;
    // Not even the heading row is written when no record is chosen.
    EXPECT_EQ(Records({"--csv", "--since", tomorrow}).Out, "");
}

// records --plot: a device's history as an SVG picture; one file a device in a folder or by a
// pattern; a single file for several devices, a file that cannot be written and --json refused
TEST_F(RecordsCommandTest, PlotDrawsEachDevicesHistory)
{
    WriteRuns();
    const std::string svg = (FDir / "history.svg").string();
    // --port narrows the records to one device, which is what allows a single file as the target.
    const TChildResult one = Records({"--port", Port(), "--plot", svg});
    EXPECT_EQ(one.ExitCode, 0) << one.Err;
    EXPECT_EQ(one.Out, "");
    EXPECT_TRUE(Contains(one.Err, "info: picture written to " + svg + "\n")) << one.Err;
    EXPECT_EQ(XmlProblems(svg), "");
    // Three of the four recorded runs were on the simulator, hence the "3 records" sought below.
    // Most of the pieces begin with the ">" that closes a tag, so they match the start of a text
    // in the picture.
    const std::string text = ReadText(svg);
    // the time read's deviation as a dot, the three panels' captions, the title naming the device
    for (const std::string& piece : {std::string("<circle "), std::string(">History of ") + Port() + "</text>",
                                    std::string(">Deviation from the PC clock, s</text>"),
                                    std::string(">Correction value</text>"), std::string(">Rate, ppm</text>"),
                                    std::string(">3 records, ")})
        EXPECT_TRUE(Contains(text, piece)) << piece;

    // both devices of the file: refused as one file, written one a device by folder and by pattern
    const TChildResult both = Records({"--plot", (FDir / "both.svg").string()});
    EXPECT_EQ(both.ExitCode, 2);
    EXPECT_TRUE(Contains(both.Err, "the records hold 2 devices")) << both.Err;
    // The refusal comes before anything is written, so no half picture is left behind.
    EXPECT_FALSE(fs::exists(FDir / "both.svg"));
    // Made for the first case below, where the target is an existing folder. The folder "new" of
    // the second case is left for zelctl to create.
    fs::create_directories(FDir / "pictures");
    // The last part of the port's path names the picture: a port /dev/pts/7 gives 7.svg in the
    // folder, and h-7.svg where the pattern is h-*.svg.
    const std::string sim = Port().substr(Port().find_last_of('/') + 1);
    struct {
        std::string Plot;
        std::vector<std::string> Lang;
        fs::path First, Second;
        std::string Caption;
    } const cases[] = {
        {(FDir / "pictures").string(), {}, FDir / "pictures" / (sim + ".svg"), FDir / "pictures" / "elsewhere.svg",
         ">Date (UTC)</text>"},
        {(FDir / "new" / "h-*.svg").string(), {"--lang", "ru"}, FDir / "new" / ("h-" + sim + ".svg"),
         FDir / "new" / "h-elsewhere.svg", ">Дата (UTC)</text>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Plot);
        std::vector<std::string> args = {"--plot", c.Plot};
        args.insert(args.end(), c.Lang.begin(), c.Lang.end());
        const TChildResult r = Records(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        for (const fs::path& file : {c.First, c.Second}) {
            EXPECT_EQ(XmlProblems(file.string()), "") << file;
            EXPECT_TRUE(Contains(ReadText(file), c.Caption)) << file;
        }
    }

    // a folder where the file should go cannot be replaced: an error, exit 4
    const TChildResult blocked = Records({"--port", Port(), "--plot", (FDir / "pictures").string() + "/" + sim + ".svg/x"});
    EXPECT_EQ(blocked.ExitCode, 4);
    EXPECT_TRUE(Contains(blocked.Err, "error: cannot write the picture to ")) << blocked.Err;
    // Exit code 2, as for other wrong command lines: --plot goes with neither text format, and a
    // device operation does not take it at all.
    EXPECT_EQ(Records({"--plot", svg, "--json"}).ExitCode, 2);
    EXPECT_EQ(Records({"--plot", svg, "--csv"}).ExitCode, 2);
    EXPECT_EQ(Zelctl({"test", "--plot", svg}).ExitCode, 2);
}

TEST_F(RecordsCommandTest, TheDefaultFileAMissingFileAndOneThatCannotBeRead)
{
    StartSim();
    // no file yet: nothing recorded, no failure
    const TChildResult empty = Zelctl({"records"});
    // A missing file is the normal state before the first operation, so it is told as information
    // with exit code 0. The folder given as the file further down exists but cannot be read, and
    // that is an error with exit code 4.
    EXPECT_EQ(empty.ExitCode, 0);
    EXPECT_EQ(empty.Out, "");
    EXPECT_EQ(empty.Err, "info: no records in " + FDefault.string() + "\n");

    ASSERT_EQ(OnDevice({"test"}).ExitCode, 0);
    const TChildResult one = Zelctl({"records", "--json"});
    EXPECT_EQ(one.ExitCode, 0);
    // Also shows that reading looks in the same default place as recording, since neither run was
    // told a file.
    EXPECT_EQ(one.Out, ReadText(FDefault));

    const TChildResult folder = Zelctl({"records", "--record", FDir.string()});
    EXPECT_EQ(folder.ExitCode, 4);
    EXPECT_EQ(folder.Out, "");
    EXPECT_TRUE(Contains(folder.Err, "error: ")) << folder.Err;
    EXPECT_TRUE(Contains(folder.Err, "Is a directory")) << folder.Err;
}

TEST_F(RecordsTest, RecordingOptionsWhereTheyBelong)
{
    // No simulator is started, as these command lines must be refused before a port is opened.
    // Near cases are kept apart: --record as the last word has no value, --record= has an empty
    // one, and 2026-02-30 has the right form but is no day of the calendar.
    struct {
        std::vector<std::string> Args;
        std::string Why;
    } const cases[] = {
        {{"ports", "--no-record"}, "--no-record is an option of the device operations only"},
        {{"check", "a.hex", "--no-record"}, "--no-record is an option of the device operations only"},
        {{"records", "--no-record"}, "--no-record is an option of the device operations only"},
        {{"ports", "--record", "r.jsonl"}, "--record is an option of the device operations and of records"},
        {{"check", "a.hex", "--record=r.jsonl"}, "--record is an option of the device operations and of records"},
        {{"-p", "/dev/ttyUSB0", "test", "--record", "r.jsonl", "--no-record"}, "--record and --no-record exclude each other"},
        {{"-p", "/dev/ttyUSB0", "test", "--record"}, "--record needs a value"},
        {{"-p", "/dev/ttyUSB0", "test", "--record="}, "--record needs a file name"},
        {{"-p", "/dev/ttyUSB0", "test", "--since", "2026-12-14"}, "--since is an option of records only"},
        {{"ports", "--csv"}, "--csv is an option of records only"},
        {{"records", "--json", "--csv"}, "--json and --csv exclude each other"},
        {{"records", "--since", "yesterday"}, "--since takes a day (2026-12-14) or a time in UTC"},
        {{"records", "--since", "2026-02-30"}, "--since takes a day (2026-12-14) or a time in UTC"},
        {{"records", "--since"}, "--since needs a value"},
        {{"records", "--port", "usb:"}, "--port usb: needs the adapter's serial number"},
        {{"records", "extra"}, "unexpected argument \"extra\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        const TChildResult r = Zelctl(c.Args);
        EXPECT_EQ(r.ExitCode, 2);
        // The reason goes to standard error, so a program reading the output of zelctl gets
        // nothing it could take for a result.
        EXPECT_EQ(r.Out, "");
        EXPECT_TRUE(Contains(r.Err, "zelctl: " + c.Why)) << r.Err;
    }
    // Checked once after the loop: a refused command line is not an operation, so none of the
    // cases may have left a record.
    EXPECT_FALSE(fs::exists(FDefault));
}

}  // namespace
