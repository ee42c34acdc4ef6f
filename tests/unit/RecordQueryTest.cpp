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

namespace {

// records as the programs write them (shortened), a window's among zelctl's
const std::string kTest =
    R"({"time":"2026-12-14T08:00:00.000Z","program":"zelctl","version":"0.1.0","operation":"test","port":"/dev/ttyUSB0",)"
    R"("adapter":{"vid":"0403","pid":"6001","serial":"A50285BI"},"ok":true,"exit_code":0,"outcome":"done",)"
    R"("firmware":{"version":"1.2.300","date":"2018-05-07"}})";
// Adapter and firmware are null and exit_code is absent, so this record by itself does not tell
// which columns those fields take in the CSV; they have to come from the other records.
const std::string kTime =
    R"({"time":"2026-12-14T09:30:00.250Z","program":"zel-setup","version":"0.1.0","operation":"time","port":"/dev/ttyACM0",)"
    R"("adapter":null,"ok":true,"outcome":"done","firmware":null,"deviation":-0.012})";
// The serial is kTest's in lower case, so only a search that ignores case finds both. The file
// name holds a comma and quotes, which JSON and CSV escape in different ways.
const std::string kFlash =
    R"({"time":"2026-12-15T10:00:00.000Z","program":"zelctl","version":"0.1.0","operation":"flash","port":"/dev/ttyUSB0",)"
    R"("adapter":{"vid":"0403","pid":"6001","serial":"a50285bi"},"ok":true,"exit_code":0,"outcome":"done",)"
    R"("firmware":{"version":"1.3.0","date":"2026-12-01"},"file":"/srv/fw, \"new\".hex","file_sha256":"ab12",)"
    R"("pages":24,"retries":0,"version_after":"1.3.0"})";
const std::string kFailed =
    R"({"time":"2026-12-16T00:00:00.000Z","program":"zelctl","version":"0.1.0","operation":"sync","port":"COM3",)"
    R"("adapter":null,"ok":false,"exit_code":3,"outcome":"port-not-opened","firmware":null})";

// Cuts the text at each end mark and drops the mark. With "a\nb\n" start goes 0, 2, 4 and meets
// the size; with "a\nb" it stops at 2 of 3 and the check fails. The CSV caller passes CR LF, so a
// lone LF inside a field would not split a row.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n")
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        lines.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "the last line ends too";
    return lines;
}

// Reduces a selection to its operation names in the order they came out, so one list comparison
// checks both choice and order. at() throws for a record without that field.
std::vector<std::string> Operations(const TRecordSelection& s)
{
    std::vector<std::string> ops;
    for (const auto& r : s.Records)
        ops.push_back(r.Value.at("operation").get<std::string>());
    return ops;
}

TEST(RecordQuery, LinesThatAreNotRecordsAreCountedAndSkipped)
{
    // Three lines count as invalid: the plain words, the array and the cut object. The two blank
    // ones, one of them spaces with a CR, must not raise the count.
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
    // One record stores the link and the other the file it leads to, so a filter naming the file
    // must resolve the stored port as well to find both.
    const std::string linked = R"({"time":"2026-12-17T00:00:00.000Z","operation":"time","port":")" + dir + "/by-id\"}";
    const std::string direct = R"({"time":"2026-12-17T00:00:01.000Z","operation":"test","port":")" + dir + "/ttyUSB0\"}";
    // A good record with an unreadable time: it counts as no fault and passes when no time is
    // asked for, but drops out of each case with a since time.
    const std::string badTime = R"({"time":"yesterday","operation":"test","port":"/dev/ttyUSB0"})";
    const std::string text = kTest + "\n" + kTime + "\n" + kFlash + "\n" + kFailed + "\n" + linked + "\n" + direct +
                             "\n" + badTime + "\n";
    auto since = [](const char* t) {
        std::chrono::system_clock::time_point time;
        EXPECT_TRUE(ParseIsoUtcTime(t, time)) << t;
        return std::optional(time);
    };
    struct {
        const char* Name;
        // First the port, or an adapter serial after usb:, then the earliest time. An empty port
        // or an absent time sets no limit, and both together must hold: /dev/ttyUSB0 matches three
        // records, of which the since time leaves only the flash.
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
        // The time limit is inclusive: kTime at .250 is in for a since of .250 and out for .251.
        const TRecordSelection s = SelectRecords(text, c.Filter);
        EXPECT_EQ(s.Invalid, 0);
        EXPECT_EQ(Operations(s), c.Operations);
    }
    std::filesystem::remove_all(dir);
}

TEST(RecordQuery, JsonLinesAreTheStoredLines)
{
    // A CR LF goes in after the first line and nothing after the second; both come out with a
    // plain LF, because the end of line is not part of the stored record.
    const TRecordSelection s = SelectRecords(kTest + "\r\n" + kFailed, {});
    EXPECT_EQ(RecordsJsonLines(s.Records), kTest + "\n" + kFailed + "\n");
    EXPECT_EQ(RecordsJsonLines({}), "");
}

TEST(RecordQuery, CsvHasAColumnForEveryFieldAndQuotesWhatNeedsIt)
{
    // kTime leads, so the header cannot simply be the first record's fields. Its deviation ends up
    // behind the flash columns, because file follows firmware in kFlash and takes its place there.
    const TRecordSelection s = SelectRecords(kTime + "\n" + kTest + "\n" + kFlash + "\n" + kFailed + "\n", {});
    const std::vector<std::string> rows = Lines(RecordsCsv(s.Records), "\r\n");
    ASSERT_EQ(rows.size(), 5u);
    // the first record has no adapter and no firmware: their columns come where the others have them,
    // and exit_code, which the window does not write, after ok
    EXPECT_EQ(rows[0],
              "time,program,version,operation,port,adapter_vid,adapter_pid,adapter_serial,ok,exit_code,outcome,"
              "firmware_version,firmware_date,file,file_sha256,pages,retries,version_after,deviation");
    // The null adapter fills its three columns with empty fields. After the outcome come seven
    // more, two for firmware and five for the flash fields, before the deviation.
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
    // In a raw literal \n and \r stay as JSON escapes, so each record is one line of text; the
    // real breaks appear once the value is decoded, and then the CSV field needs quotes. The array
    // is written as JSON text, [1,"x"], with its own quotes doubled.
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
    // The port has letters of two bytes each and a single blank inside, so padding by bytes would
    // shift the later columns; the record also lacks an adapter.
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
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: of D0 A1
            // only D0 adds one.
            if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
                continue;
            // The first column begins with no blanks before it and is not noted, so five starts
            // mean six columns.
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
    // A dash stands for the missing adapter; an empty cell would run two gaps together and lose a
    // column start.
    EXPECT_NE(rows[2].find("  -   "), std::string::npos) << rows[2];
    EXPECT_NE(rows[2].find("  yes  done: deviation -0.012 s"), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find("  yes  done: 24 pages, firmware 1.3.0 running"), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find("  COM3  "), std::string::npos) << rows[4];
    EXPECT_NE(rows[4].find("  no   port-not-opened"), std::string::npos) << rows[4];
    EXPECT_NE(rows[5].find("done: deviation 2.004 s, correction -194 written"), std::string::npos) << rows[5];
}

}  // namespace
