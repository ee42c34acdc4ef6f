// zelctl and the record database: recording into PostgreSQL through ODBC and reading back, a database that
// is away (the operation succeeds, its record waits), a --record that is no store, importing a file twice,
// and the password, which no output, spool or record shows.
#include "cli/ZelctlFixture.h"

#include <random>

namespace {

// the tests' server and unixODBC pointed at it (as RecordStoreTest does)
std::string PostgresFolder()
{
    // The variable wins over the folder compiled in as ZEL_TEST_POSTGRES_DIR. Only null falls back
    // to that one, so a variable set to an empty string is used as it is.
    const char* dir = std::getenv("ZEL_TEST_POSTGRES");
    const std::string folder = dir != nullptr ? dir : ZEL_TEST_POSTGRES_DIR;
    // Both go into this process's own environment, so the shell started by Sql inherits them; the
    // last argument 1 replaces values that are already there.
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    return folder;
}

// Runs one statement in the server's postgres database and tells whether the script exited with 0.
// The statement stands between double quotes in a shell command, so it must not hold a double
// quote, a dollar sign or a backtick.
bool Sql(const std::string& sql)
{
    const std::string command = std::string(ZEL_SOURCE_DIR) + "/scripts/postgres-test.sh sql '" + PostgresFolder() +
                                "' postgres \"" + sql + "\" >/dev/null";
    return std::system(command.c_str()) == 0;
}

// Gives each test a database of its own on the shared server, on top of the simulator and the
// private folder of ZelctlTest.
class ZelctlStoreTest : public ZelctlTest {
protected:
    void SetUp() override
    {
        ZelctlTest::SetUp();
        // A fatal failure here skips the test's body but not TearDown, as gtest runs that even
        // then.
        ASSERT_TRUE(std::filesystem::exists(PostgresFolder() + "/odbc.ini")) << "the tests' PostgreSQL server is not running";
        std::random_device r;
        // For process 4711 this gives a name like zc_4711_52034. Small letters, digits and
        // underscores need no quotes in SQL, and PostgreSQL would fold capitals to small letters
        // while the connection string kept them.
        FDatabase = "zc_" + std::to_string(getpid()) + "_" + std::to_string(r() % 1000000);
        ASSERT_TRUE(Sql("CREATE DATABASE " + FDatabase));
    }
    void TearDown() override
    {
        // FORCE ends sessions that are still connected, which would otherwise make the DROP fail.
        // It runs before the base class clears up and its result is ignored.
        Sql("DROP DATABASE IF EXISTS " + FDatabase + " WITH (FORCE)");
        ZelctlTest::TearDown();
    }
    // the test's database, with a password the server does not need (trust) and nothing may show
    std::string Record(const std::string& database = {}) const
    {
        // An empty argument means the test's own database; another name is taken as given and need
        // not exist on the server.
        return "odbc:DSN=zeltest;Database=" + (database.empty() ? FDatabase : database) + ";PWD=hunter2-pw";
    }
    // All that a run could have shown or left behind: both outputs, then the content of each
    // regular file under FDir. Files of earlier runs in the same test are included, so one search
    // at the end covers them too.
    std::string Everything(const TChildResult& r) const
    {
        std::string all = r.Out + r.Err;
        std::error_code ec;
        for (const auto& f : std::filesystem::recursive_directory_iterator(FDir, ec))
            if (f.is_regular_file())
                all += Slurp(f.path());
        return all;
    }
    static std::string Slurp(const std::filesystem::path& file)
    {
        // A file that cannot be opened gives an empty string and no failure.
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string FDatabase;
};

TEST_F(ZelctlStoreTest, OperationsRecordIntoTheDatabaseAndRecordsReadsThemBack)
{
    StartSim();
    const TChildResult test = OnDevice({"test", "--record", Record()});
    EXPECT_EQ(test.ExitCode, 0) << test.Err;
    EXPECT_FALSE(Contains(test.Err, "warning")) << test.Err;
    // the store that ZELCTL_RECORD names, as --record would
    const TChildResult time = OnDevice({"time"}, {-1, -1, {"ZELCTL_RECORD=" + Record()}});
    EXPECT_EQ(time.ExitCode, 0) << time.Err;
    EXPECT_FALSE(std::filesystem::exists(FDir / "data" / "zel-setup" / "records.jsonl")) << "nothing in the file";

    const TChildResult json = Zelctl({"records", "--record", Record(), "--json"});
    EXPECT_EQ(json.ExitCode, 0) << json.Err;
    const std::vector<std::string> lines = Lines(json.Out);
    // Fatal, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u) << json.Out;
    const TJson first = TJson::parse(lines[0]);
    EXPECT_EQ(first.at("operation"), "test");
    EXPECT_EQ(first.at("port"), Port());
    EXPECT_EQ(first.at("id").get<std::string>().size(), 36u);
    EXPECT_EQ(TJson::parse(lines[1]).at("operation"), "time");

    const TChildResult table = Zelctl({"records", "--port", Port()}, {-1, -1, {"ZELCTL_RECORD=" + Record()}});
    EXPECT_EQ(table.ExitCode, 0) << table.Err;
    EXPECT_EQ(Lines(table.Out).size(), 3u) << table.Out;
    // A start far in the future matches no record: that is success with nothing printed, not even
    // a table header.
    const TChildResult none = Zelctl({"records", "--record", Record(), "--since", "2999-01-01"});
    EXPECT_EQ(none.ExitCode, 0) << none.Err;
    EXPECT_EQ(none.Out, "");
    EXPECT_FALSE(Contains(Everything(none), "hunter2"));
}

TEST_F(ZelctlStoreTest, WhileTheDatabaseIsAwayTheOperationSucceedsAndItsRecordWaits)
{
    StartSim();
    // The server runs but has no database of this name yet, so connecting fails. That stands in
    // for a database that is away and can be ended later with one CREATE.
    const std::string away = FDatabase + "_later";
    const TChildResult r = OnDevice({"test", "--record", Record(away)});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(Contains(r.Err, "warning: the record database DSN=zeltest;Database=" + away + ";PWD=*** does not answer"))
        << r.Err;
    EXPECT_TRUE(Contains(r.Err, ": 1 record(s) wait in " + (FDir / "data" / "zel-setup").string() + "/spool-")) << r.Err;
    // The count covers what is already waiting for the same store: one record from the first run
    // and one from this, so 2.
    const TChildResult again = OnDevice({"time", "--record", Record(away)});
    EXPECT_TRUE(Contains(again.Err, ": 2 record(s) wait in ")) << again.Err;
    EXPECT_FALSE(Contains(Everything(again), "hunter2"));
    // Recording can put a record aside, but reading has nothing to show without the database, so
    // here the same absence is an error with exit code 4.
    const TChildResult unread = Zelctl({"records", "--record", Record(away)});
    EXPECT_EQ(unread.ExitCode, 4) << unread.Err;
    EXPECT_TRUE(Contains(unread.Err, "error: cannot read the records of DSN=zeltest;Database=" + away + ";PWD=***: "))
        << unread.Err;

    // the database answers again: reading it sends what waited, once
    ASSERT_TRUE(Sql("CREATE DATABASE " + away));
    const TChildResult back = Zelctl({"records", "--record", Record(away), "--json"});
    // TearDown drops only FDatabase, so this one has to go here. It comes before the checks
    // because the answer is already held in back.
    Sql("DROP DATABASE IF EXISTS " + away + " WITH (FORCE)");
    EXPECT_EQ(back.ExitCode, 0) << back.Err;
    EXPECT_EQ(Lines(back.Out).size(), 2u) << back.Out;
    EXPECT_FALSE(Contains(Everything(back), "hunter2"));
    std::error_code ec;
    // Once sent, the spool must be gone as well, or the next run would have the same records to
    // send again. A folder that does not exist passes too: with ec set the loop has no rounds.
    for (const auto& f : std::filesystem::directory_iterator(FDir / "data" / "zel-setup", ec))
        ADD_FAILURE() << "left in the spool folder: " << f.path();
}

TEST_F(ZelctlStoreTest, ARecordValueThatIsNoStoreIsAUsageErrorAndMakesNoFile)
{
    // The simulator runs so that the port is a working one: the errors below then come from the
    // store value alone, and its request list can prove that the device was left in peace.
    StartSim();
    // Error is a part of the expected message. It begins with the place the bad value came from,
    // so the row that uses the environment expects ZELCTL_RECORD where the others expect --record.
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Env;
        const char* Error;
    } cases[] = {
        {{"test", "--record", "postgres://db/line7"}, {}, "--record: \"postgres:\" is no store"},
        {{"test", "--record", "odbc:"}, {}, "--record: odbc: needs a connection string"},
        {{"test", "--record", "DSN=x;PWD=hunter2-pw"}, {}, "--record: this looks like a connection string"},
        {{"records", "--record", "sqlite:records.db"}, {}, "--record: \"sqlite:\" is no store"},
        {{"test"}, {"ZELCTL_RECORD=odbc:"}, "ZELCTL_RECORD: odbc: needs a connection string"},
        {{"records", "import", FDir.string() + "/none.jsonl", "--json"}, {}, "records import takes no --json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Error);
        std::vector<std::string> args = c.Args;
        // Only the test operation talks to a device and needs a port; the records rows go through
        // unchanged.
        if (args[0] == "test")
            args.insert(args.begin(), {"--port", Port()});
        const TChildResult r = Zelctl(args, {-1, -1, c.Env});
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        EXPECT_TRUE(Contains(r.Err, c.Error)) << r.Err;
        EXPECT_FALSE(Contains(r.Err, "hunter2")) << r.Err;
    }
    EXPECT_TRUE(Sim().Requests().empty()) << "nothing was sent";
    // Taken for a file name, the bare connection string of the third row would leave a file with
    // PWD in its name in the current folder.
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(std::filesystem::current_path(), ec))
        EXPECT_EQ(f.path().filename().string().find("PWD"), std::string::npos) << f.path();
}

TEST_F(ZelctlStoreTest, ImportingARecordFileTwiceChangesNothing)
{
    std::string file;
    // i is the last digit of the day, 10 to 14, and its parity the adapter's serial: S0 for 0, 2
    // and 4, S1 for 1 and 3. The lines carry no id, so a second import cannot recognise them by
    // one in the file.
    for (int i = 0; i < 5; ++i)
        file += R"({"time":"2026-12-1)" + std::to_string(i) + R"(T08:00:00.000Z","program":"zelctl","operation":"test",)"
                R"("port":"/dev/ttyUSB0","adapter":{"vid":"0403","pid":"6001","serial":"S)" + std::to_string(i % 2) +
                R"("},"ok":true,"outcome":"done"})" + "\n";
    file += "not a record\n";
    const std::string path = WriteFile("old.jsonl", file);
    const TChildResult first = Zelctl({"records", "import", path, "--record", Record()});
    EXPECT_EQ(first.ExitCode, 0) << first.Err;
    EXPECT_TRUE(Contains(first.Err, "info: 5 record(s) of " + path + ", 5 of them new to DSN=zeltest;Database=" +
                                        FDatabase + ";PWD=***"))
        << first.Err;
    EXPECT_TRUE(Contains(first.Err, "warning: skipped lines of " + path + " that are not records: 1")) << first.Err;
    const TChildResult second = Zelctl({"records", "import", path, "--record", Record()});
    EXPECT_TRUE(Contains(second.Err, ", 0 of them new to ")) << second.Err;
    // The filter finds serial S1 though it is written in small letters. Had the second import
    // stored its records again, there would be four of them and five lines.
    const TChildResult s1 = Zelctl({"records", "--record", Record(), "--port", "usb:s1", "--csv"});
    EXPECT_EQ(Lines(s1.Out).size(), 3u) << s1.Out;  // the header and two records
    EXPECT_FALSE(Contains(Everything(s1), "hunter2"));
}

}  // namespace
