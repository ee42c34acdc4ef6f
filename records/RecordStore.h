#pragma once
// Where finished records go and where zelctl records reads them: the JSON Lines file (the default), or a
// database reached through ODBC that the PCs of a line share. One text chooses: a file's path, or
// "odbc:" and an ODBC connection string ("odbc:DSN=line7"). A finished record is handed over once; a
// database that does not answer leaves it in a local spool, sent before the next record and whenever
// the store is read, the record's id making one that is sent twice land once.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/JsonText.h"
#include "records/RecordQuery.h"

// what --record, ZELCTL_RECORD or the window's Records setting names
struct TRecordTarget {
    bool Database = false;
    std::string File;        // the file's path ("" the default file); when not Database
    std::string Connection;  // the ODBC connection string after "odbc:"; when Database
};

// "" or a path: the file; "odbc:CONNECTION": the database. Nothing, with error saying why, for "odbc:"
// without a connection, another scheme ("postgres://...", "sqlite:..."), or a name with a control character.
std::optional<TRecordTarget> ParseRecordTarget(const std::string& text, std::string& error);

// The connection string with the value of each PWD or PASSWORD attribute as "***": what every message shows.
std::string MaskedConnection(const std::string& connection);
// text with every password of the connection string in it as "***" (a driver's message may quote it)
std::string MaskedText(const std::string& text, const std::string& connection);

// a store that cannot be read: its text says which and why, with no password in it
struct ERecordStore : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// how an append went
struct TAppendResult {
    enum class TKind { Stored, Spooled, Failed } Kind = TKind::Stored;
    int Waiting = 0;    // Spooled: the records the spool holds now, this one among them
    std::string Where;  // the file, or the masked connection
    std::string Spool;  // Spooled: the spool file
    std::string Error;  // why not stored (the system's or the database's text, no password in it)
};

struct TImportResult {
    int Records = 0;  // lines that are records
    int Added = 0;    // of them, new to the store
    int Invalid = 0;  // lines that are not a record
};

class TRecordStore {
public:
    virtual ~TRecordStore() = default;
    // Appends one finished record (an object with its "id"). Never throws.
    virtual TAppendResult Append(const TJson& record) = 0;
    // The stored records that the filter lets through, oldest first, each id once. Throws ERecordStore.
    virtual TRecordSelection Select(const TRecordFilter& filter) = 0;
    // Moves the records of a JSON Lines text into the store, each once however often it is imported (a
    // line without an id gets one made from its bytes). Throws ERecordStore.
    virtual TImportResult Import(const std::string& text) = 0;
    // the file, or the masked connection: for messages
    virtual std::string Name() const = 0;
};

// The store of a target; opening does not touch the file or the database yet.
std::unique_ptr<TRecordStore> OpenRecordStore(const TRecordTarget& target);
// The database's store (records/RecordStoreOdbc.cpp); its spool lies in spoolFolder.
std::unique_ptr<TRecordStore> OpenOdbcStore(const std::string& connection, const std::string& spoolFolder);

// The id a record line without one gets: a UUID made from the line's bytes, the same every time.
std::string RecordIdOfLine(const std::string& line);
// The record's id, or the one its line gives (RecordIdOfLine).
std::string RecordIdOf(const TJson& record, const std::string& line);

// How a database compares ports, the same on every PC whatever links it has: a bare name is in /dev
// ("ttyUSB0" is "/dev/ttyUSB0"), a Windows port without "\\.\" and in upper case ("com3" is "COM3").
std::string PortKey(const std::string& port);
std::string UpperAscii(std::string text);

// the spool of a database: a JSON Lines file in the folder of the default record file, named after the
// masked connection string
std::string SpoolFileOf(const std::string& connection, const std::string& folder);
