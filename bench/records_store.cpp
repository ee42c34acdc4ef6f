// The record stores at a line's size: N records (default 100 000) imported into the database, and the
// queries of zelctl records against the JSON Lines file and the database: one adapter's records as JSON
// Lines, a day on as CSV, everything as the table. Prints the figures; needs a database reached through ODBC.
// usage: records_store "DSN=zeltest;Database=bench" [RECORDS]   (scripts/postgres-test.sh makes such a DSN)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/FileIO.h"
#include "records/Record.h"
#include "records/RecordQuery.h"
#include "records/RecordStore.h"

namespace {

// Wall time of one call on the steady clock, so a change of the system time cannot distort it.
// Callers pass lambdas that capture by reference and store their results outside, which keeps the
// printing out of the measured span.
double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// a line's records: 200 adapters, 16 ports, an operation a minute, the figures of a synchronisation
std::string Records(int count)
{
    std::string text;
    // Room for about 340 bytes a line up front, so that the string seldom, if ever, has to move
    // while it grows.
    text.reserve(static_cast<size_t>(count) * 340);
    const auto start = std::chrono::sys_days(std::chrono::year(2021) / 1 / 1);
    for (int i = 0; i < count; ++i) {
        TRecordStart s;
        s.Id = NewRecordId();
        // Records lie two minutes apart, so 720 of them span a day; the time bound in main counts
        // on this step.
        s.Time = std::chrono::system_clock::time_point(start) + std::chrono::minutes(i * 2);
        s.Program = "zelctl";
        s.Port = "/dev/ttyUSB" + std::to_string(i % 16);
        // Serials run from A50285000 to A50285199 and repeat every 200 records. A50285007 gets i =
        // 7, 207, 407 and so on: 500 of 100000 records, alternating between ttyUSB7 and ttyUSB15.
        s.Adapter = TAdapterId{"0403", "6001", "A" + std::to_string(50285000 + i % 200)};
        TRecordResult r;
        r.Operation = "sync";
        // Records 0, 17, 34 and so on fail, yet carry the same set of figures as the others.
        r.Ok = i % 17 != 0;
        r.Outcome = r.Ok ? "done" : "no-connection";
        r.Figures["deviation"] = JsonNumber(0.001 * (i % 997), 3);
        r.Figures["drift"] = JsonNumber(0.0001 * (i % 89), 4);
        r.Figures["correction_before"] = -12;
        r.Figures["correction_written"] = -206;
        r.Figures["pc_clock_synchronised"] = true;
        r.Figures["sync_uncertainty"] = JsonNumber(0.000613, 6);
        text += RecordLine(s, r, 0) + "\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CONNECTION [RECORDS]\n", argv[0]);
        return 2;
    }
    const std::string connection = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zel-records-bench-" + std::to_string(count));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "records.jsonl").string();

    std::string text;
    const double made = Seconds([&] { text = Records(count); });
    // The unnamed stream closes at the end of this statement, so the whole text is written out
    // before the file store reads it.
    std::ofstream(file, std::ios::binary) << text;
    std::printf("%d records, %.1f MB, made in %.2f s\n", count, text.size() / 1e6, made);

    auto database = OpenOdbcStore(connection, dir.string());
    TImportResult imported;
    const double import = Seconds([&] { imported = database->Import(text); });
    std::printf("import into the database: %.2f s (%d records, %d new)\n", import, imported.Records, imported.Added);
    // The text is unchanged, record ids included, so this times an import of records the database
    // has already been given.
    const double again = Seconds([&] { imported = database->Import(text); });
    std::printf("the same import again: %.2f s (%d new)\n", again, imported.Added);

    auto fileStore = OpenRecordStore({false, file, ""});
    TUtcTime lastDay;
    // The start of the last 720 records: with 100000 it is 99280 * 2 = 198560 minutes after the
    // first, the time of record 99280. With fewer than 720 records it falls before the first one.
    ParseIsoUtcTime(IsoUtcTime(TUtcTime(std::chrono::sys_days(std::chrono::year(2021) / 1 / 1) +
                                        std::chrono::minutes((count - 720) * 2))),
                    lastDay);
    struct {
        const char* Name;
        TRecordFilter Filter;
        std::function<std::string(const std::vector<TStoredRecord>&)> Output;
    } const queries[] = {
        {"records --port usb:A50285007 --json", {"usb:A50285007", {}}, RecordsJsonLines},
        {"records --since LAST-DAY --csv", {"", lastDay}, RecordsCsv},
        {"records (the table, all)", {}, RecordsTable},
    };
    for (const auto& q : queries) {
        for (TRecordStore* store : {fileStore.get(), database.get()}) {
            size_t records = 0, bytes = 0;
            // The time covers both selecting and formatting; taking the size needs the finished
            // output, which is then dropped unprinted.
            const double s = Seconds([&] {
                const TRecordSelection sel = store->Select(q.Filter);
                records = sel.Records.size();
                bytes = q.Output(sel.Records).size();
            });
            std::printf("%-40s %-9s %8.3f s  (%zu records, %zu bytes out)\n", q.Name,
                        store == fileStore.get() ? "file" : "database", s, records, bytes);
        }
    }
    // Removes the local folder; the imported records are not deleted from the database here.
    std::filesystem::remove_all(dir);
    return 0;
}
