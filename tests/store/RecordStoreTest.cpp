// One suite of record-store cases, run against every store: the JSON Lines file in a folder of the test's
// own, and a database of its own in the tests' PostgreSQL server through ODBC (scripts/postgres-test.sh,
// started by CTest before these tests). Then what only the database has: its spool while it is away, its
// schema's version, and a password that never shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "records/Record.h"
#include "records/RecordStore.h"

namespace fs = std::filesystem;

namespace {

// the tests' server: the folder scripts/postgres-test.sh keeps it in (CTest starts it there), and unixODBC
// pointed at its DSN zeltest
std::string ServerFolder()
{
    const char* dir = std::getenv("ZEL_TEST_POSTGRES");
    const std::string folder = dir != nullptr ? dir : ZEL_TEST_POSTGRES_DIR;
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    return std::filesystem::exists(folder + "/odbc.ini") ? folder : "";
}

// SQL run in a database of the server as its administrator, through psql; false when it failed
bool Sql(const std::string& sql, const std::string& database = "postgres")
{
    const std::string command = std::string(ZEL_SOURCE_DIR) + "/scripts/postgres-test.sh sql '" + ServerFolder() +
                                "' " + database + " \"" + sql + "\" >/dev/null";
    return std::system(command.c_str()) == 0;
}

std::string Unique(const std::string& prefix)
{
    std::random_device r;
    return prefix + std::to_string(getpid()) + "_" + std::to_string(r() % 1000000);
}

std::string Slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A record as a device operation leaves it, with the fields the filters look at.
TJson Record(const std::string& id, const std::string& time, const std::string& port, const std::string& serial,
             const std::string& operation = "test", bool ok = true)
{
    TJson r = TJson::object();
    r["id"] = id;
    r["time"] = time;
    r["program"] = "zelctl";
    r["version"] = "0.1.0";
    r["operation"] = operation;
    r["port"] = port.empty() ? TJson() : TJson(port);
    r["adapter"] = serial.empty() ? TJson() : TJson{{"vid", "0403"}, {"pid", "6001"}, {"serial", serial}};
    r["ok"] = ok;
    r["outcome"] = ok ? "done" : "no-connection";
    r["firmware"] = nullptr;
    return r;
}

std::vector<std::string> Ids(const TRecordSelection& s)
{
    std::vector<std::string> ids;
    for (const auto& r : s.Records)
        ids.push_back(r.Value.value("id", std::string("(none)")));
    return ids;
}

TUtcTime Utc(const std::string& text)
{
    TUtcTime t;
    EXPECT_TRUE(ParseIsoUtcTime(text, t)) << text;
    return t;
}

// How a store of each kind is made for one test and put away after it.
struct TStoreKind {
    const char* Name;
    bool Database;
};
void PrintTo(const TStoreKind& kind, std::ostream* out)
{
    *out << kind.Name;
}

class RecordStoreTest : public ::testing::TestWithParam<TStoreKind> {
protected:
    void SetUp() override
    {
        FDir = fs::temp_directory_path() / Unique("zel-store-");
        fs::create_directories(FDir);
        if (GetParam().Database) {
            ASSERT_FALSE(ServerFolder().empty()) << "the tests' PostgreSQL server is not running (ZEL_TEST_POSTGRES)";
            FDatabase = Unique("zt_");
            ASSERT_TRUE(Sql("CREATE DATABASE " + FDatabase));
        }
    }
    void TearDown() override
    {
        FStore.reset();
        if (!FDatabase.empty())
            Sql("DROP DATABASE IF EXISTS " + FDatabase + " WITH (FORCE)");
        fs::remove_all(FDir);
    }

    std::string Connection() const { return "DSN=zeltest;Database=" + FDatabase; }

    TRecordStore& Store()
    {
        if (!FStore)
            FStore = GetParam().Database ? OpenOdbcStore(Connection(), (FDir / "spool").string())
                                         : OpenRecordStore({false, (FDir / "records.jsonl").string(), ""});
        return *FStore;
    }

    void Append(const TJson& record)
    {
        const TAppendResult r = Store().Append(record);
        ASSERT_EQ(r.Kind, TAppendResult::TKind::Stored) << r.Error;
    }

    fs::path FDir;
    std::string FDatabase;
    std::unique_ptr<TRecordStore> FStore;
};

TEST_P(RecordStoreTest, GivesBackEachRecordWholeInTimeOrderAndChoosesByPortAdapterAndTime)
{
    // a record's text comes back as it was appended, whatever it holds
    TJson odd = Record("00000000-0000-4000-8000-000000000004", "2026-12-14T10:00:00.004Z", "/dev/ttyUSB1", "");
    odd["note"] = std::string("\x1b[2J\r\n\xD0\x96 \"quoted\" \\ ") + std::string(5000, 'x');
    const std::vector<TJson> records = {
        Record("00000000-0000-4000-8000-000000000001", "2026-12-14T10:00:00.001Z", "/dev/ttyUSB0", "A50285BI"),
        Record("00000000-0000-4000-8000-000000000002", "2026-12-14T10:00:00.002Z", "/dev/ttyUSB1", "a50285bi", "sync", false),
        Record("00000000-0000-4000-8000-000000000003", "2026-12-15T00:00:00.000Z", "COM3", "B77"),
        odd,
        Record("00000000-0000-4000-8000-000000000005", "2500-01-01T00:00:00.000Z", "ttyUSB0", "C1"),
        Record("00000000-0000-4000-8000-000000000006", "1000-01-01T00:00:00.000Z", std::string(300, 'p'), ""),
    };
    for (const TJson& r : records)
        Append(r);

    const TRecordSelection all = Store().Select({});
    EXPECT_EQ(all.Invalid, 0);
    ASSERT_EQ(all.Records.size(), records.size());
    for (const auto& r : all.Records) {
        const auto same = std::find(records.begin(), records.end(), r.Value);
        EXPECT_NE(same, records.end()) << r.Line.substr(0, 120);
        EXPECT_EQ(r.Line, JsonLine(r.Value));
    }

    struct {
        const char* Name;
        TRecordFilter Filter;
        std::vector<std::string> Ids;  // the last digit of each, in order
    } const cases[] = {
        {"an adapter, letters in either case", {"usb:a50285BI", {}}, {"1", "2"}},
        {"an adapter nobody has", {"usb:NONE", {}}, {}},
        {"a port", {"/dev/ttyUSB1", {}}, {"2", "4"}},
        {"a port by its bare name", {"ttyUSB0", {}}, {"1", "5"}},
        {"a Windows port in another case", {"com3", {}}, {"3"}},
        {"from a day on", {"", Utc("2026-12-15")}, {"3", "5"}},
        {"from a moment on, to the millisecond", {"", Utc("2026-12-14T10:00:00.002Z")}, {"2", "3", "4", "5"}},
        {"port and time", {"/dev/ttyUSB1", Utc("2026-12-14T10:00:00.003")}, {"4"}},
        {"far ahead", {"", Utc("9999-12-31")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> got;
        for (const std::string& id : Ids(Store().Select(c.Filter)))
            got.push_back(id.substr(id.size() - 1));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.Ids);
    }
}

TEST_P(RecordStoreTest, ARecordSentTwiceAndAFileImportedTwiceLandOnce)
{
    const TJson r = Record("6f9619ff-8b86-4011-b42d-00c04fc964ff", "2026-12-14T10:00:00.000Z", "/dev/ttyUSB0", "X1");
    Append(r);
    Append(r);
    EXPECT_EQ(Store().Select({}).Records.size(), 1u);

    // an old file: lines without an id, one that is no record, a blank line, CR LF ends
    const std::string text =
        JsonLine(Record("6f9619ff-8b86-4011-b42d-00c04fc964ff", "2026-12-14T10:00:00.000Z", "/dev/ttyUSB0", "X1")) +
        "\r\n" + R"({"time":"2026-01-01T00:00:00.000Z","operation":"time","port":"/dev/ttyUSB2","ok":true})" + "\n" +
        R"({"time":"2026-01-02T00:00:00.000Z","operation":"time","port":"/dev/ttyUSB2","ok":false})" + "\n" +
        "not a record\n\n" + R"({"ok":true,"ok":false})" + "\n";
    const TImportResult first = Store().Import(text);
    EXPECT_EQ(first.Records, 3);
    EXPECT_EQ(first.Added, 2);  // the one with the id was there already
    EXPECT_EQ(first.Invalid, 2);
    const TImportResult again = Store().Import(text);
    EXPECT_EQ(again.Records, 3);
    EXPECT_EQ(again.Added, 0);
    EXPECT_EQ(Store().Select({}).Records.size(), 3u);
    EXPECT_EQ(Store().Select({"/dev/ttyUSB2", {}}).Records.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordStoreTest,
                         ::testing::Values(TStoreKind{"File", false}, TStoreKind{"PostgreSQL", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The database alone: a fixture of a database of the test's own.
class OdbcStoreTest : public RecordStoreTest {};

TEST_P(OdbcStoreTest, WhileTheDatabaseIsAwayRecordsWaitInTheSpoolAndGoWhenItAnswers)
{
    // a database that does not exist yet answers no connection, as a server that is down does
    const std::string name = Unique("zt_away_");
    const std::string connection = "DSN=zeltest;Database=" + name + ";PWD=s3cr3t-pw";
    auto store = OpenOdbcStore(connection, (FDir / "spool").string());
    EXPECT_EQ(store->Name(), "DSN=zeltest;Database=" + name + ";PWD=***");
    for (int i = 1; i <= 3; ++i) {
        const TAppendResult r =
            store->Append(Record("00000000-0000-4000-8000-00000000000" + std::to_string(i),
                                 "2026-12-14T10:00:0" + std::to_string(i) + ".000Z", "/dev/ttyUSB0", "S"));
        ASSERT_EQ(r.Kind, TAppendResult::TKind::Spooled) << r.Error;
        EXPECT_EQ(r.Waiting, i);
        EXPECT_FALSE(r.Error.empty());
        EXPECT_EQ(r.Error.find("s3cr3t-pw"), std::string::npos) << r.Error;
        EXPECT_EQ(r.Spool.rfind((FDir / "spool").string(), 0), 0u) << r.Spool;
    }
    EXPECT_THROW(store->Select({}), ERecordStore);
    const std::string spool = SpoolFileOf(connection, (FDir / "spool").string());
    const std::string waiting = Slurp(spool);
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), '\n'), 3);
    EXPECT_EQ(waiting.find("s3cr3t"), std::string::npos);

    ASSERT_TRUE(Sql("CREATE DATABASE " + name));
    // the next record sends what waits before it; one of them again (a send cut short) lands once
    ASSERT_EQ(store->Append(Record("00000000-0000-4000-8000-000000000002", "2026-12-14T10:00:02.000Z", "/dev/ttyUSB0", "S")).Kind,
              TAppendResult::TKind::Stored);
    EXPECT_FALSE(fs::exists(spool));
    const TRecordSelection s = store->Select({"usb:s", {}});
    EXPECT_EQ(s.Records.size(), 3u);
    store.reset();
    Sql("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

TEST_P(OdbcStoreTest, ADatabaseOfANewerSchemaIsRefusedAndItsRecordWaits)
{
    Append(Record("00000000-0000-4000-8000-000000000001", "2026-12-14T10:00:00.000Z", "/dev/ttyUSB0", ""));
    FStore.reset();
    ASSERT_TRUE(Sql("UPDATE zel_schema SET version = 2", FDatabase));
    const TAppendResult r =
        Store().Append(Record("00000000-0000-4000-8000-000000000002", "2026-12-14T10:00:01.000Z", "/dev/ttyUSB0", ""));
    EXPECT_EQ(r.Kind, TAppendResult::TKind::Spooled);
    EXPECT_NE(r.Error.find("schema version 2, newer than this program's 1"), std::string::npos) << r.Error;
    try {
        Store().Select({});
        ADD_FAILURE() << "a newer schema was read";
    } catch (const ERecordStore& e) {
        EXPECT_NE(std::string(e.what()).find("newer than this program's"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Database, OdbcStoreTest, ::testing::Values(TStoreKind{"PostgreSQL", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
