// The record store in a database through ODBC: unixODBC on Linux, the system's odbc32 on Windows. Only the
// wide-character (W) calls, which every driver manager has (Wine's has no narrow ones); text goes as UTF-16.
// Every value is a bound parameter: no record text is ever part of an SQL statement.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>

#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/Utf8.h"
#include "records/Record.h"
#include "records/RecordFile.h"
#include "records/RecordStore.h"

// the system's ODBC headers last: on Windows they need windows.h, whose macros must not reach ours
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC's wide characters are UTF-16 units");

namespace {

// the schema this program writes; a database with a newer one is refused
constexpr int SchemaVersion = 1;
// records sent in one transaction by an import
constexpr int ImportBatch = 1000;

// what a call said when it failed: the first SQLSTATE and every message
struct EOdbc {
    std::string State;
    std::string Text;
};

std::u16string Wide(const std::string& text)
{
    return Utf8ToUtf16(text);
}

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string& state)
{
    std::string text;
    for (SQLSMALLINT i = 1; i <= 8; ++i) {
        SQLWCHAR code[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, code, &native, message, 1024, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        const std::string s = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(code), 5));
        if (state.empty())
            state = s;
        const size_t n = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), 1023);
        std::string m = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(message), n));
        while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' '))
            m.pop_back();
        text += (text.empty() ? "" : "; ") + m + " (" + s + ")";
    }
    return text.empty() ? "the ODBC call failed without saying why" : text;
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle)
{
    if (SQL_SUCCEEDED(rc))
        return;
    EOdbc e;
    e.Text = Diagnostics(type, handle, e.State);
    throw e;
}

// an ODBC handle, freed with its object
class THandle {
public:
    THandle(SQLSMALLINT type, SQLHANDLE parent) : FType(type)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &FHandle))) {
            FHandle = SQL_NULL_HANDLE;
            throw EOdbc{"HY001", type == SQL_HANDLE_ENV ? "no ODBC driver manager" : "no ODBC handle"};
        }
    }
    ~THandle()
    {
        if (FHandle != SQL_NULL_HANDLE)
            SQLFreeHandle(FType, FHandle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    SQLHANDLE Get() const { return FHandle; }

private:
    SQLSMALLINT FType;
    SQLHANDLE FHandle = SQL_NULL_HANDLE;
};

class TConnection {
public:
    explicit TConnection(const std::string& connection)
        : FEnv(SQL_HANDLE_ENV, SQL_NULL_HANDLE), FDbc(InitEnv(FEnv), FEnv.Get())
    {
        // a database that does not answer holds a device operation up for a few seconds at most
        SQLSetConnectAttrW(FDbc.Get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(5)), 0);
        std::u16string text = Wide(connection);
        Check(SQLDriverConnectW(FDbc.Get(), nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, FDbc.Get());
        FConnected = true;
    }
    ~TConnection()
    {
        if (FConnected)
            SQLDisconnect(FDbc.Get());
    }
    SQLHDBC Dbc() const { return FDbc.Get(); }

    void Autocommit(bool on)
    {
        Check(SQLSetConnectAttrW(FDbc.Get(), SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                 0),
              SQL_HANDLE_DBC, FDbc.Get());
    }
    void End(bool commit) { Check(SQLEndTran(SQL_HANDLE_DBC, FDbc.Get(), commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, FDbc.Get()); }

private:
    static SQLSMALLINT InitEnv(THandle& env)
    {
        SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0);
        return SQL_HANDLE_DBC;
    }

    THandle FEnv;
    THandle FDbc;
    bool FConnected = false;
};

// One prepared statement; its parameters are bound afresh for each execution.
class TStatement {
public:
    TStatement(TConnection& c, const std::string& sql) : FStmt(SQL_HANDLE_STMT, c.Dbc())
    {
        std::u16string text = Wide(sql);
        Check(SQLPrepareW(FStmt.Get(), reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, FStmt.Get());
    }

    void Reset()
    {
        SQLFreeStmt(FStmt.Get(), SQL_CLOSE);
        SQLFreeStmt(FStmt.Get(), SQL_RESET_PARAMS);
        FTexts.clear();
        FInts.clear();
        FIndicators.clear();
        FNext = 1;
    }

    // a text parameter (null when absent); long: the whole record, of any length
    void Text(const std::optional<std::string>& value, bool isLong = false)
    {
        FTexts.push_back(value ? Wide(*value) : std::u16string());
        std::u16string& w = FTexts.back();
        FIndicators.push_back(value ? SQLLEN(SQL_NTS) : SQLLEN(SQL_NULL_DATA));
        const SQLULEN size = std::max<SQLULEN>(1, w.size());
        Check(SQLBindParameter(FStmt.Get(), FNext++, SQL_PARAM_INPUT, SQL_C_WCHAR, isLong ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                               size, 0, w.data(), static_cast<SQLLEN>((w.size() + 1) * sizeof(char16_t)),
                               &FIndicators.back()),
              SQL_HANDLE_STMT, FStmt.Get());
    }

    void Int(std::optional<int> value)
    {
        FInts.push_back(value.value_or(0));
        FIndicators.push_back(value ? SQLLEN(0) : SQLLEN(SQL_NULL_DATA));
        Check(SQLBindParameter(FStmt.Get(), FNext++, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &FInts.back(), 0,
                               &FIndicators.back()),
              SQL_HANDLE_STMT, FStmt.Get());
    }

    void Execute()
    {
        const SQLRETURN rc = SQLExecute(FStmt.Get());
        if (rc != SQL_NO_DATA)  // an insert or update that touched no row
            Check(rc, SQL_HANDLE_STMT, FStmt.Get());
    }

    SQLLEN Rows()
    {
        SQLLEN n = 0;
        Check(SQLRowCount(FStmt.Get(), &n), SQL_HANDLE_STMT, FStmt.Get());
        return n;
    }

    bool Fetch()
    {
        const SQLRETURN rc = SQLFetch(FStmt.Get());
        if (rc == SQL_NO_DATA)
            return false;
        Check(rc, SQL_HANDLE_STMT, FStmt.Get());
        return true;
    }

    // a text column of the current row, in pieces as long as it is; nothing for null
    std::optional<std::string> Column(SQLUSMALLINT column)
    {
        std::u16string out;
        SQLWCHAR buf[4096];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(FStmt.Get(), column, SQL_C_WCHAR, buf, sizeof buf, &indicator);
            if (rc == SQL_NO_DATA)
                break;
            Check(rc, SQL_HANDLE_STMT, FStmt.Get());
            if (indicator == SQL_NULL_DATA)
                return std::nullopt;
            const size_t room = sizeof buf / sizeof buf[0] - 1;  // less the terminating zero
            const size_t units = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > room
                                     ? room
                                     : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
            out.append(reinterpret_cast<const char16_t*>(buf), units);
            if (rc == SQL_SUCCESS)
                break;  // SQL_SUCCESS_WITH_INFO: cut to the buffer, more follows
        }
        return Utf16ToUtf8(out);
    }

private:
    THandle FStmt;
    SQLUSMALLINT FNext = 1;
    // the bound values must stay where they are until the statement has run
    std::deque<std::u16string> FTexts;
    std::deque<SQLINTEGER> FInts;
    std::deque<SQLLEN> FIndicators;
};

void ExecDirect(TConnection& c, const std::string& sql)
{
    THandle stmt(SQL_HANDLE_STMT, c.Dbc());
    std::u16string text = Wide(sql);
    const SQLRETURN rc = SQLExecDirectW(stmt.Get(), reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    if (rc != SQL_NO_DATA)
        Check(rc, SQL_HANDLE_STMT, stmt.Get());
}

// at most bytes bytes of text, not cutting a UTF-8 character
std::string Cut(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::optional<std::string> StringMember(const TJson& object, const char* key, size_t bytes)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return Cut(it->get<std::string>(), bytes);
}

// the indexed columns of one record
struct TRow {
    std::string Id;
    std::optional<std::string> Time, Operation, Port, PortKey, Serial, Outcome;
    std::optional<int> Ok;
};

TRow RowOf(const TJson& record, const std::string& line)
{
    TRow row;
    row.Id = RecordIdOf(record, line);
    // time as UTC to the millisecond, which sorts as it reads; none for a time that cannot be read
    if (const auto time = StringMember(record, "time", 64)) {
        TUtcTime t;
        if (ParseIsoUtcTime(*time, t))
            row.Time = IsoUtcTime(t);
    }
    row.Operation = StringMember(record, "operation", 64);
    row.Port = StringMember(record, "port", 255);
    if (row.Port)
        row.PortKey = Cut(PortKey(*row.Port), 255);
    if (const auto adapter = record.find("adapter"); adapter != record.end() && adapter->is_object())
        if (auto serial = StringMember(*adapter, "serial", 255))
            row.Serial = UpperAscii(*serial);
    if (const auto ok = record.find("ok"); ok != record.end() && ok->is_boolean())
        row.Ok = ok->get<bool>() ? 1 : 0;
    row.Outcome = StringMember(record, "outcome", 64);
    return row;
}

// a record text's lines that are not blank, as the file store reads them
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    ForEachRecordLine(text, [&](std::string line) { lines.push_back(std::move(line)); });
    return lines;
}

std::string RandomSuffix()
{
    std::random_device random;
    const uint64_t v = (uint64_t{random()} << 32) ^ random() ^
                       static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i)
        s += hex[(v >> (4 * i)) & 15];
    return s;
}

class TOdbcStore : public TRecordStore {
public:
    TOdbcStore(std::string connection, const std::string& spoolFolder)
        : FConnection(std::move(connection)), FMasked(MaskedConnection(FConnection)),
          FSpool(SpoolFileOf(FConnection, spoolFolder))
    {
    }

    TAppendResult Append(const TJson& record) override
    {
        TAppendResult r;
        r.Where = FMasked;
        const std::string line = JsonLine(record);
        try {
            TConnection& c = Connect();
            SendSpool(c);  // what waits goes first, in the order it was made
            Insert(c, record, line);
            return r;
        } catch (const EOdbc& e) {
            FConn.reset();
            r.Error = MaskedText(e.Text, FConnection);
        } catch (const std::exception& e) {
            FConn.reset();
            r.Error = MaskedText(e.what(), FConnection);
        }
        std::string error;
        if (!AppendSpoolLine(FSpool, line, error)) {
            r.Kind = TAppendResult::TKind::Failed;
            r.Error += "; the spool " + FSpool + ": " + error;
            return r;
        }
        r.Kind = TAppendResult::TKind::Spooled;
        r.Spool = FSpool;
        r.Waiting = Waiting();
        return r;
    }

    TRecordSelection Select(const TRecordFilter& filter) override
    {
        try {
            TConnection& c = Connect();
            SendSpool(c);
            return Query(c, filter);
        } catch (const EOdbc& e) {
            FConn.reset();
            throw ERecordStore(FMasked + ": " + MaskedText(e.Text, FConnection));
        }
    }

    TImportResult Import(const std::string& text) override
    {
        TImportResult result;
        std::vector<std::pair<std::string, TJson>> records;
        for (std::string& line : Lines(text)) {
            TJson v;
            if (!ReadJson(line, v) || !v.is_object()) {
                ++result.Invalid;
                continue;
            }
            records.emplace_back(std::move(line), std::move(v));
        }
        result.Records = static_cast<int>(records.size());
        try {
            TConnection& c = Connect();
            SendSpool(c);
            TStatement insert(c, InsertSql);
            for (size_t from = 0; from < records.size(); from += ImportBatch) {
                const size_t to = std::min(records.size(), from + ImportBatch);
                // one transaction a batch; a batch that fails (a record sent at the same moment by
                // another PC) goes again one record at a time
                int added = 0;
                try {
                    c.Autocommit(false);
                    for (size_t i = from; i < to; ++i)
                        added += Insert(insert, records[i].second, records[i].first);
                    c.End(true);
                    c.Autocommit(true);
                } catch (const EOdbc&) {
                    SQLEndTran(SQL_HANDLE_DBC, c.Dbc(), SQL_ROLLBACK);
                    c.Autocommit(true);
                    added = 0;
                    for (size_t i = from; i < to; ++i)
                        added += Insert(insert, records[i].second, records[i].first);
                }
                result.Added += added;
            }
        } catch (const EOdbc& e) {
            FConn.reset();
            throw ERecordStore(FMasked + ": " + MaskedText(e.Text, FConnection));
        }
        return result;
    }

    std::string Name() const override { return FMasked; }

private:
    static constexpr const char* InsertSql =
        "INSERT INTO zel_records (id, recorded_at, operation, port, port_key, adapter_serial, ok, outcome, record) "
        "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM zel_records WHERE id = ?)";

    TConnection& Connect()
    {
        if (!FConn) {
            auto c = std::make_unique<TConnection>(FConnection);
            EnsureSchema(*c);
            FConn = std::move(c);
        }
        return *FConn;
    }

    // the version of the schema in the database; nothing when it has none yet
    static std::optional<int> SchemaOf(TConnection& c)
    {
        try {
            TStatement s(c, "SELECT MAX(version) FROM zel_schema");
            s.Execute();
            if (!s.Fetch())
                return 0;
            const auto v = s.Column(1);
            return v ? std::atoi(v->c_str()) : 0;
        } catch (const EOdbc& e) {
            // 42S02 (ODBC) and 42P01 (PostgreSQL): no such table
            if (e.State.rfind("42", 0) == 0)
                return std::nullopt;
            throw;
        }
    }

    static void EnsureSchema(TConnection& c)
    {
        std::optional<int> version = SchemaOf(c);
        if (!version) {
            // one transaction: a PC that makes it at the same moment makes the other's fail, which then reads it
            try {
                c.Autocommit(false);
                ExecDirect(c, "CREATE TABLE zel_schema (version INTEGER NOT NULL)");
                ExecDirect(c,
                           "CREATE TABLE zel_records ("
                           "id VARCHAR(36) NOT NULL PRIMARY KEY, "
                           "recorded_at VARCHAR(32), "  // UTC to the millisecond, "2026-12-14T14:26:46.123Z"
                           "operation VARCHAR(64), "
                           "port VARCHAR(255), "
                           "port_key VARCHAR(255), "  // the port as PortKey gives it, what --port looks for
                           "adapter_serial VARCHAR(255), "  // in upper case, what usb:SERIAL looks for
                           "ok INTEGER, "
                           "outcome VARCHAR(64), "
                           "record TEXT NOT NULL)");  // the whole record as its JSON line
                for (const char* column : {"recorded_at", "operation", "port_key", "adapter_serial", "ok", "outcome"})
                    ExecDirect(c, std::string("CREATE INDEX zel_records_") + column + " ON zel_records (" + column + ")");
                ExecDirect(c, "INSERT INTO zel_schema (version) VALUES (" + std::to_string(SchemaVersion) + ")");
                c.End(true);
                c.Autocommit(true);
            } catch (const EOdbc&) {
                SQLEndTran(SQL_HANDLE_DBC, c.Dbc(), SQL_ROLLBACK);
                c.Autocommit(true);
            }
            version = SchemaOf(c);
            if (!version)
                throw EOdbc{"42S02", "the tables of the records could not be made"};
        }
        if (*version > SchemaVersion)
            throw EOdbc{"", "the database holds records in schema version " + std::to_string(*version) +
                                ", newer than this program's " + std::to_string(SchemaVersion) +
                                ": record there with a newer zel-setup"};
    }

    // 1 when the record was new to the database, 0 when it was there already
    static int Insert(TStatement& s, const TJson& record, const std::string& line)
    {
        const TRow row = RowOf(record, line);
        s.Reset();
        s.Text(row.Id);
        s.Text(row.Time);
        s.Text(row.Operation);
        s.Text(row.Port);
        s.Text(row.PortKey);
        s.Text(row.Serial);
        s.Int(row.Ok);
        s.Text(row.Outcome);
        s.Text(line, true);
        s.Text(row.Id);
        try {
            s.Execute();
        } catch (const EOdbc& e) {
            // the same id sent by another PC between the test and the insert: it is there
            if (e.State.rfind("23", 0) == 0)
                return 0;
            throw;
        }
        return s.Rows() > 0 ? 1 : 0;
    }

    void Insert(TConnection& c, const TJson& record, const std::string& line)
    {
        TStatement s(c, InsertSql);
        Insert(s, record, line);
    }

    TRecordSelection Query(TConnection& c, const TRecordFilter& filter)
    {
        std::string sql = "SELECT record FROM zel_records";
        std::vector<std::string> values;
        std::string where;
        auto add = [&](const std::string& condition, const std::string& value) {
            where += (where.empty() ? " WHERE " : " AND ") + condition;
            values.push_back(value);
        };
        if (filter.Port.rfind("usb:", 0) == 0)
            add("adapter_serial = ?", UpperAscii(filter.Port.substr(4)));
        else if (!filter.Port.empty())
            add("port_key = ?", PortKey(filter.Port));
        if (filter.Since)
            add("recorded_at >= ?", IsoUtcTime(*filter.Since));
        sql += where + " ORDER BY recorded_at, id";
        TStatement s(c, sql);
        s.Reset();
        for (const std::string& v : values)
            s.Text(v);
        s.Execute();
        TRecordSelection selection;
        while (s.Fetch()) {
            std::optional<std::string> line = s.Column(1);
            TJson value;
            if (!line || !ReadJson(*line, value) || !value.is_object()) {
                ++selection.Invalid;
                continue;
            }
            selection.Records.push_back({std::move(*line), std::move(value)});
        }
        return selection;
    }

    // Sends every record that waits in the spool. Each piece is first taken by renaming it, so that two
    // processes never send the same piece while a third appends to a new one; what the database does not
    // take goes back to the spool.
    void SendSpool(TConnection& c)
    {
        for (const std::string& piece : SpoolPieces(FSpool)) {
            const std::string claimed = FSpool + ".sending-" + RandomSuffix();
            if (!ClaimFile(piece, claimed))
                continue;  // another process has it, or it is still being written
            std::string text;
            try {
                ReadWholeFile(claimed, text);
            } catch (const Exception&) {
                continue;
            }
            const std::vector<std::string> lines = Lines(text);
            size_t sent = 0;
            try {
                TStatement insert(c, InsertSql);
                for (; sent < lines.size(); ++sent) {
                    TJson v;
                    if (ReadJson(lines[sent], v) && v.is_object())
                        Insert(insert, v, lines[sent]);
                }
            } catch (const EOdbc&) {
                bool back = true;
                std::string error;
                for (size_t i = sent; i < lines.size() && back; ++i)
                    back = AppendSpoolLine(FSpool, lines[i], error);
                if (back)
                    RemoveRecordFile(claimed);
                throw;
            }
            RemoveRecordFile(claimed);
        }
    }

    int Waiting() const
    {
        int n = 0;
        for (const std::string& piece : SpoolPieces(FSpool)) {
            std::string text;
            try {
                ReadWholeFile(piece, text);
            } catch (const Exception&) {
                continue;
            }
            n += static_cast<int>(Lines(text).size());
        }
        return n;
    }

    std::string FConnection;
    std::string FMasked;
    std::string FSpool;
    std::unique_ptr<TConnection> FConn;
};

}  // namespace

std::unique_ptr<TRecordStore> OpenOdbcStore(const std::string& connection, const std::string& spoolFolder)
{
    return std::make_unique<TOdbcStore>(connection, spoolFolder);
}
