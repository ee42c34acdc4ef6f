#pragma once
// Whole-file reading and all-or-nothing replacement of small files (the settings file), with the
// system's own text in EInOutError when something fails. Names are UTF-8 on every system.
#include <optional>
#include <string>

bool FileExists(const std::string& path);  // a regular file (or a link to one)

// false when the file, or a folder on its path, does not exist; other failures raise EInOutError
bool ReadWholeFile(const std::string& fileName, std::string& data);

// Writes data to the temporary file TempFileName(file, own process id) beside the file, flushes it to
// the disk and renames it over the file, creating missing parent folders first. On failure the
// temporary file is removed, the old file stays as it was, and EInOutError carries the system's text.
// Before that it removes the temporary files of this file that replacements in processes which have
// ended left behind (killed in the middle of a save); nothing else, and no file that a running
// process may still be writing.
void ReplaceFileAtomically(const std::string& fileName, const std::string& data);

// "<fileName>.zel-tmp-<pid>": the temporary file of a replacement of fileName by process pid
std::string TempFileName(const std::string& fileName, unsigned long pid);
// The process id when name (a file name without folder) is the temporary file name of a replacement
// of the file named fileLeaf (without folder either); otherwise nullopt.
std::optional<unsigned long> TempFileOwner(const std::string& fileLeaf, const std::string& name);
