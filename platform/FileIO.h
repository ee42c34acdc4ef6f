#pragma once
// Whole-file reading and all-or-nothing replacement of small files (the settings file), with the
// system's own text in EInOutError when something fails. Names are UTF-8 on every system.
#include <string>

// false when the file, or a folder on its path, does not exist; other failures raise EInOutError
bool ReadWholeFile(const std::string& fileName, std::string& data);

// Writes data to "<name>.tmp-<pid>" beside the file, flushes it to the disk and renames it over the
// file, creating missing parent folders first. On failure the temporary file is removed, the old file
// stays as it was, and EInOutError carries the system's text.
void ReplaceFileAtomically(const std::string& fileName, const std::string& data);
