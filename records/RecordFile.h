#pragma once
// The record file: where it lives, appending a line to it, and the names records compare.
//   Linux:   $XDG_DATA_HOME/zel-setup/records.jsonl (~/.local/share/... when XDG_DATA_HOME is unset)
//   Windows: %LOCALAPPDATA%\zel-setup\records.jsonl
// Each line goes out in one append-mode write (O_APPEND, FILE_APPEND_DATA), so that processes and
// threads recording at once never mix their lines; the file is never rewritten. Names are UTF-8.
#include <string>
#include <vector>

std::string DefaultRecordFile();

// Appends line and a newline in one write, making the file's folder when it is missing. False with
// the system's text in error when it cannot (the caller warns; the operation has happened anyway).
bool AppendRecordLine(const std::string& fileName, const std::string& line, std::string& error);

// The file's name with the current folder before it when it is relative ("" stays "").
std::string AbsoluteFileName(const std::string& fileName);

// What two names of one port have in common: Linux the device path (ttyUSB0 is /dev/ttyUSB0) with
// its links resolved when it exists; Windows the name without "\\.\" in upper case.
std::string PortIdentity(const std::string& port);

// The spool of a database (records/RecordStore.h): a line appended as AppendRecordLine does, and in the
// file of that name when the call returns even if a sender took the file away by renaming it meanwhile.
bool AppendSpoolLine(const std::string& fileName, const std::string& line, std::string& error);
// the spool file and the pieces senders took from it ("<file>.sending-..."): those that exist
std::vector<std::string> SpoolPieces(const std::string& fileName);
// takes a file by renaming it; false when it cannot (gone, or being appended to on Windows)
bool ClaimFile(const std::string& from, const std::string& to);
void RemoveRecordFile(const std::string& fileName);
