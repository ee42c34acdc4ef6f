// Reading the record file back (records/RecordQuery.h): which lines are records, the port, adapter and
// time filters, and the CSV and table that zelctl records prints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/Record.h"
#include "records/RecordQuery.h"
#include "records/RecordStore.h"

namespace {

// records as the programs write them (shortened), a window's among zelctl's
const std::string kTest =
    R"({"time":"2026-12-14T08:00:00.000Z","program":"zelctl","version":"0.1.0","operation":"test","port":"/dev/ttyUSB0",)"
    R"("adapter":{"vid":"0403","pid":"6001","serial":"A50285BI"},"ok":true,"exit_code":0,"outcome":"done",)"
    R"("firmware":{"version":"1.2.300","date":"2018-05-07"}})";
const std::string kTime =
    R"({"time":"2026-12-14T09:30:00.250Z","program":"zel-setup","version":"0.1.0","operation":"time","port":"/dev/ttyACM0",)"
    R"("adapter":null,"ok":true,"outcome":"done","firmware":null,"deviation":-0.012})";
const std::string kFlash =
    R"({"time":"2026-12-15T10:00:00.000Z","program":"zelctl","version":"0.1.0","operation":"flash","port":"/dev/ttyUSB0",)"
    R"("adapter":{"vid":"0403","pid":"6001","serial":"a50285bi"},"ok":true,"exit_code":0,"outcome":"done",)"
    R"("firmware":{"version":"1.3.0","date":"2026-12-01"},"file":"/srv/fw, \"new\".hex","file_sha256":"ab12",)"
    R"("pages":24,"retries":0,"version_after":"1.3.0"})";
const std::string kFailed =
    R"({"time":"2026-12-16T00:00:00.000Z","program":"zelctl","version":"0.1.0","operation":"sync","port":"COM3",)"
    R"("adapter":null,"ok":false,"exit_code":3,"outcome":"port-not-opened","firmware":null})";

std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n")
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        lines.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "the last line ends too";
    return lines;
}

std::vector<std::string> Operations(const TRecordSelection& s)
{
    std::vector<std::string> ops;
    for (const auto& r : s.Records)
        ops.push_back(r.Value.at("operation").get<std::string>());
    return ops;
}

TEST(RecordQuery, LinesThatAreNotRecordsAreCountedAndSkipped)
{
    const std::string text = kTest + "\n" +
                             "\n"                     // blank: no record, no fault
                             "   \r\n" +
                             kTime + "\r\n" +         // CR LF, as an editor on Windows leaves it
                             "not json\n"
                             "[1,2]\n"                // JSON, but no record
                             "{\"time\":\"2026-1\n" + // a line cut short
                             kFlash;                  // the last line without its newline
    const TRecordSelection s = SelectRecords(text, {});
    EXPECT_EQ(s.Invalid, 3);
    EXPECT_EQ(Operations(s), (std::vector<std::string>{"test", "time", "flash"}));
    EXPECT_EQ(s.Records[1].Line, kTime);  // kept as stored, without its CR
}

TEST(RecordQuery, ChoosesByPortAdapterAndTime)
{
    const std::string dir = std::filesystem::temp_directory_path() / ("zel-query-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/ttyUSB0") << "";
    std::filesystem::create_symlink(dir + "/ttyUSB0", dir + "/by-id");
    const std::string linked = R"({"time":"2026-12-17T00:00:00.000Z","operation":"time","port":")" + dir + "/by-id\"}";
    const std::string direct = R"({"time":"2026-12-17T00:00:01.000Z","operation":"test","port":")" + dir + "/ttyUSB0\"}";
    const std::string badTime = R"({"time":"yesterday","operation":"test","port":"/dev/ttyUSB0"})";
    const std::string text = kTest + "\n" + kTime + "\n" + kFlash + "\n" + kFailed + "\n" + linked + "\n" + direct +
                             "\n" + badTime + "\n";
    auto since = [](const char* t) {
        TUtcTime time;
        EXPECT_TRUE(ParseIsoUtcTime(t, time)) << t;
        return std::optional(time);
    };
    struct {
        const char* Name;
        TRecordFilter Filter;
        std::vector<std::string> Operations;
    } const cases[] = {
        {"all", {}, {"test", "time", "flash", "sync", "time", "test", "test"}},
        {"a port", {"/dev/ttyUSB0", {}}, {"test", "flash", "test"}},
        {"a bare port name", {"ttyACM0", {}}, {"time"}},
        {"a port by another of its names", {dir + "/ttyUSB0", {}}, {"time", "test"}},
        {"a Windows port", {"COM3", {}}, {"sync"}},
        {"a port never used", {"/dev/ttyUSB7", {}}, {}},
        {"an adapter's serial in either case", {"usb:a50285BI", {}}, {"test", "flash"}},
        {"a serial no adapter has", {"usb:FT0001", {}}, {}},
        {"since a day", {"", since("2026-12-15")}, {"flash", "sync", "time", "test"}},
        {"since a moment, exactly", {"", since("2026-12-14T09:30:00.250Z")}, {"time", "flash", "sync", "time", "test"}},
        {"since a moment just after", {"", since("2026-12-14T09:30:00.251")}, {"flash", "sync", "time", "test"}},
        {"a port since a day", {"/dev/ttyUSB0", since("2026-12-15")}, {"flash"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRecordSelection s = SelectRecords(text, c.Filter);
        EXPECT_EQ(s.Invalid, 0);
        EXPECT_EQ(Operations(s), c.Operations);
    }
    std::filesystem::remove_all(dir);
}

TEST(RecordQuery, JsonLinesAreTheStoredLines)
{
    const TRecordSelection s = SelectRecords(kTest + "\r\n" + kFailed, {});
    EXPECT_EQ(RecordsJsonLines(s.Records), kTest + "\n" + kFailed + "\n");
    EXPECT_EQ(RecordsJsonLines({}), "");
}

TEST(RecordQuery, CsvHasAColumnForEveryFieldAndQuotesWhatNeedsIt)
{
    const TRecordSelection s = SelectRecords(kTime + "\n" + kTest + "\n" + kFlash + "\n" + kFailed + "\n", {});
    const std::vector<std::string> rows = Lines(RecordsCsv(s.Records), "\r\n");
    ASSERT_EQ(rows.size(), 5u);
    // the first record has no adapter and no firmware: their columns come where the others have them,
    // and exit_code, which the window does not write, after ok
    EXPECT_EQ(rows[0],
              "time,program,version,operation,port,adapter_vid,adapter_pid,adapter_serial,ok,exit_code,outcome,"
              "firmware_version,firmware_date,file,file_sha256,pages,retries,version_after,deviation");
    EXPECT_EQ(rows[1], "2026-12-14T09:30:00.250Z,zel-setup,0.1.0,time,/dev/ttyACM0,,,,true,,done,,,,,,,,-0.012");
    EXPECT_EQ(rows[2], "2026-12-14T08:00:00.000Z,zelctl,0.1.0,test,/dev/ttyUSB0,0403,6001,A50285BI,true,0,done,"
                       "1.2.300,2018-05-07,,,,,,");
    EXPECT_EQ(rows[3], "2026-12-15T10:00:00.000Z,zelctl,0.1.0,flash,/dev/ttyUSB0,0403,6001,a50285bi,true,0,done,"
                       "1.3.0,2026-12-01,\"/srv/fw, \"\"new\"\".hex\",ab12,24,0,1.3.0,");
    EXPECT_EQ(rows[4], "2026-12-16T00:00:00.000Z,zelctl,0.1.0,sync,COM3,,,,false,3,port-not-opened,,,,,,,,");
    EXPECT_EQ(RecordsCsv({}), "");
}

TEST(RecordQuery, CsvFieldsWithLineBreaksAndAFieldOnlyNullEverywhere)
{
    const std::string text = R"({"a":"two\nlines","b":null,"c":"cr\rhere","d":[1,"x"],"e":{}})" "\n"
                             R"({"a":"plain","b":null,"f":true})" "\n";
    const TRecordSelection s = SelectRecords(text, {});
    // b is never an object: a column of empty fields; e is an object without members: no column;
    // f, which the first record lacks, goes after b, the field it follows in its own record
    EXPECT_EQ(RecordsCsv(s.Records), "a,b,f,c,d\r\n"
                                     "\"two\nlines\",,,\"cr\rhere\",\"[1,\"\"x\"\"]\"\r\n"
                                     "plain,,true,,\r\n");
}

TEST(RecordQuery, TableColumnsLineUp)
{
    const std::string cyrillic =
        R"({"time":"2026-12-17T00:00:00.000Z","operation":"sync","port":"/run/zel-ports/Стенд 1","ok":true,)"
        R"("outcome":"done","deviation":2.004,"correction_written":-194})";
    const TRecordSelection s = SelectRecords(kTest + "\n" + kTime + "\n" + kFlash + "\n" + kFailed + "\n" + cyrillic, {});
    const std::vector<std::string> rows = Lines(RecordsTable(s.Records));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].rfind("TIME ", 0), 0u) << rows[0];
    // each column begins at the same character in every row (characters, not bytes: a Cyrillic port);
    // a column begins after two blanks or more, as no cell holds two blanks in a row
    auto columnStarts = [](const std::string& row) {
        std::vector<size_t> starts;
        size_t characters = 0, blanks = 0;
        for (const char c : row) {
            if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
                continue;
            if (c != ' ' && blanks >= 2)
                starts.push_back(characters);
            blanks = c == ' ' ? blanks + 1 : 0;
            ++characters;
        }
        return starts;
    };
    ASSERT_EQ(columnStarts(rows[0]).size(), 5u) << rows[0];
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(columnStarts(rows[i]), columnStarts(rows[0])) << rows[i];
    EXPECT_NE(rows[1].find("  A50285BI  yes  done: firmware 1.2.300 of 2018-05-07"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("  -   "), std::string::npos) << rows[2];
    EXPECT_NE(rows[2].find("  yes  done: deviation -0.012 s"), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find("  yes  done: 24 pages, firmware 1.3.0 running"), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find("  COM3  "), std::string::npos) << rows[4];
    EXPECT_NE(rows[4].find("  no   port-not-opened"), std::string::npos) << rows[4];
    EXPECT_NE(rows[5].find("done: deviation 2.004 s, correction -194 written"), std::string::npos) << rows[5];
}

TEST(RecordQuery, CsvCellsStartNoFormulaAndNumbersStayNumbers)
{
    const std::string text =
        R"j({"port":"=1+2","operation":"+SUM(A1)","outcome":"-2","program":"@cmd","file":"\tx","version":"\ry",)j"
        R"j("deviation":-0.012,"correction_written":-194,"ok":false,"firmware":{"version":"=HYPERLINK(1)","date":"a=b"}})j";
    const TRecordSelection s = SelectRecords(text + "\n", {});
    ASSERT_EQ(s.Records.size(), 1u);
    EXPECT_EQ(RecordsCsv(s.Records),
              "port,operation,outcome,program,file,version,deviation,correction_written,ok,firmware_version,firmware_date\r\n"
              "'=1+2,'+SUM(A1),'-2,'@cmd,'\tx,\"'\ry\",-0.012,-194,false,'=HYPERLINK(1),a=b\r\n");
}

TEST(RecordQuery, CsvColumnsCannotCollideAndStayBoundedWhateverTheRecordsHold)
{
    // a top-level adapter_serial beside the adapter's serial: the known field keeps the column
    const std::string collide =
        R"({"adapter_serial":"FORGED","adapter":{"vid":"0403","pid":"6001","serial":"REAL"},"other_fields":1})";
    TRecordSelection s = SelectRecords(collide + "\n", {});
    EXPECT_EQ(RecordsCsv(s.Records), "adapter_vid,adapter_pid,adapter_serial,other_fields\r\n"
                                     "0403,6001,REAL,\"{\"\"adapter_serial\"\":\"\"FORGED\"\",\"\"other_fields\"\":1}\"\r\n");

    // records of many distinct keys: a column for each known field and a few others, the rest in one column
    std::string text;
    const int records = 2000;
    for (int i = 0; i < records; ++i)
        text += R"({"time":"2026-12-14T00:00:00.000Z","ok":true,"k)" + std::to_string(i) + R"(":)" + std::to_string(i) + "}\n";
    s = SelectRecords(text, {});
    ASSERT_EQ(s.Records.size(), static_cast<size_t>(records));
    const std::string csv = RecordsCsv(s.Records);
    const std::vector<std::string> rows = Lines(csv, "\r\n");
    ASSERT_EQ(rows.size(), static_cast<size_t>(records) + 1);
    const auto commas = std::count(rows[0].begin(), rows[0].end(), ',');
    EXPECT_EQ(commas, 2 + 16) << rows[0];  // time, ok, 16 others, other_fields
    EXPECT_EQ(rows[0].substr(rows[0].size() - 13), ",other_fields");
    EXPECT_EQ(rows.back(), "2026-12-14T00:00:00.000Z,true," + std::string(16, ',') + "\"{\"\"k1999\"\":1999}\"");
    // proportional: a row is its record's size and the bounded commas, not records x keys
    EXPECT_LT(csv.size(), text.size() * 2);
}

TEST(RecordQuery, TheTableEscapesControlCharactersSoNoRecordMovesTheCursorOrForgesARow)
{
    const std::string text =
        R"({"time":"2026-12-14T00:00:00.000Z","operation":"test\u001b]0;owned\u0007","port":"/dev/tty\r\n2026-12-15  forged  row",)"
        R"("adapter":{"serial":"A\u009b31m"},"ok":true,"outcome":"done\u001b[2J"})";
    const TRecordSelection s = SelectRecords(text + "\n", {});
    ASSERT_EQ(s.Records.size(), 1u);
    const std::string table = RecordsTable(s.Records);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;  // the header and one row
    for (const char c : table)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << table;
    EXPECT_EQ(table.find("\xC2\x9B"), std::string::npos);
    EXPECT_NE(table.find(R"(test\x1B]0;owned\x07)"), std::string::npos) << table;
    EXPECT_NE(table.find(R"(/dev/tty\r\n2026-12-15  forged  row)"), std::string::npos) << table;
    EXPECT_NE(table.find(R"(A\u009B31m)"), std::string::npos) << table;
    EXPECT_NE(table.find(R"(done\x1B[2J)"), std::string::npos) << table;
}

TEST(RecordQuery, ALineWithAKeyTwiceIsNoRecordAndTheTimeOfAnyYearIsRead)
{
    const std::string text = R"({"time":"2026-12-14T00:00:00.000Z","ok":true,"ok":false})" "\n"
                             R"({"time":"1000-01-01T00:00:00.000Z","operation":"old"})" "\n"
                             R"({"time":"2500-01-01T00:00:00.000Z","operation":"new"})" "\n";
    TUtcTime since;
    ASSERT_TRUE(ParseIsoUtcTime("2026-01-01", since));
    const TRecordSelection s = SelectRecords(text, {"", since});
    EXPECT_EQ(s.Invalid, 1);
    EXPECT_EQ(Operations(s), std::vector<std::string>{"new"});
}

TEST(RecordTarget, PathsAndConnectionsAreToldApartAndPasswordsMasked)
{
    struct {
        const char* Text;
        bool Ok;
        bool Database;
        const char* Value;  // the file, the connection, or a part of the error
    } const cases[] = {
        {"", true, false, ""},
        {"records.jsonl", true, false, "records.jsonl"},
        {"/srv/line 7/records.jsonl", true, false, "/srv/line 7/records.jsonl"},
        {"C:\\records\\a.jsonl", true, false, "C:\\records\\a.jsonl"},
        {"odbc:DSN=line7", true, true, "DSN=line7"},
        {"ODBC:Driver={PostgreSQL Unicode};Server=db", true, true, "Driver={PostgreSQL Unicode};Server=db"},
        {"odbc:", false, false, "needs a connection string"},
        {"odbc:   ", false, false, "needs a connection string"},
        {"postgres://db/line7", false, false, "is no store"},
        {"sqlite:records.db", false, false, "is no store"},
        {"DSN=x;PWD=secret", false, false, "odbc:CONNECTION"},
        {"rec\x1b[2Jords", false, false, "control characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        std::string error;
        const auto t = ParseRecordTarget(c.Text, error);
        ASSERT_EQ(t.has_value(), c.Ok) << error;
        if (!c.Ok) {
            EXPECT_NE(error.find(c.Value), std::string::npos) << error;
            EXPECT_EQ(error.find("secret"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(t->Database, c.Database);
        EXPECT_EQ(c.Database ? t->Connection : t->File, c.Value);
    }

    const struct {
        const char* Connection;
        const char* Masked;
    } masks[] = {
        {"DSN=line7", "DSN=line7"},
        {"DSN=line7;UID=zel;PWD=secret", "DSN=line7;UID=zel;PWD=***"},
        {"Driver={PostgreSQL Unicode};Server=db;pwd = secret;Database=zel", "Driver={PostgreSQL Unicode};Server=db;pwd = ***;Database=zel"},
        {"DSN=a;Password={se;c}}ret};UID=u", "DSN=a;Password=***;UID=u"},
        {"PWD=secret", "PWD=***"},
        {"DSN=a;PWD=", "DSN=a;PWD=***"},
    };
    for (const auto& m : masks) {
        SCOPED_TRACE(m.Connection);
        EXPECT_EQ(MaskedConnection(m.Connection), m.Masked);
        const std::string said = std::string("cannot connect with ") + m.Connection;
        EXPECT_EQ(MaskedText(said, m.Connection).find("secret"), std::string::npos) << MaskedText(said, m.Connection);
    }
    EXPECT_EQ(MaskedText("wrong password se;c}ret, secret kept", "DSN=a;Password={se;c}}ret}"), "wrong password ***, secret kept");
    EXPECT_EQ(MaskedText("password secret refused", "DSN=a;PWD=secret"), "password *** refused");
}

TEST(RecordTarget, PortKeysAreTheSameOnEveryPc)
{
    const struct {
        const char* Port;
        const char* Key;
    } cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"com3", "COM3"},
        {"\\\\.\\COM12", "COM12"},   {"COMPORT", "/dev/COMPORT"},   {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortKey(c.Port), c.Key) << c.Port;
}

}  // namespace
