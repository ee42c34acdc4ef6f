#pragma once
// Where the program is and where its settings file lives.
#include <string>

// The running executable's full path (/proc/self/exe on Linux, GetModuleFileNameW on Windows).
std::string ExecutablePath();
// path with its extension (from the last '.' of the file name) replaced by ext; ext is added when there is none
std::string ChangeFileExt(const std::string& path, const std::string& ext);
bool FileExists(const std::string& path);  // a regular file (or a link to one)

// The settings file: the executable's path with ".ini", used when that file exists or its folder is
// writable; otherwise (an installed program) <config>/zel-setup/<name>.ini, where <config> is
// $XDG_CONFIG_HOME or ~/.config (on Windows: %APPDATA%).
std::string SettingsFilePath();
// The folder may be missing: saving creates it (TIniFile::UpdateFile creates missing parent folders).
std::string SettingsFilePathFor(const std::string& exePath);  // the same rule for a given executable

// The parts of that rule that differ between systems.
bool FolderWritable(const std::string& folder);  // new files can be made there ("" is the current folder)
std::string UserSettingsFilePath(const std::string& fileName);  // <config>/zel-setup/<fileName>
