#pragma once
// Where the program is and where its settings file lives.
#include <string>

// The running executable's full path (/proc/self/exe on Linux, GetModuleFileNameW on Windows).
std::string ExecutablePath();
// path with its extension (from the last '.' of the file name) replaced by ext; ext is added when there is none
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// The settings file: for an installed program (InstalledProgram) <config>/zel-setup/<name>.ini, where
// <config> is $XDG_CONFIG_HOME or ~/.config (on Windows: %APPDATA%); otherwise the executable's path
// with ".ini" when that file exists or its folder is writable, else that per-user file too.
std::string SettingsFilePath();
// The folder may be missing: saving creates it (TIniFile::UpdateFile creates missing parent folders).
std::string SettingsFilePathFor(const std::string& exePath);  // the same rule for a given executable

// The parts of that rule that differ between systems.
bool FolderWritable(const std::string& folder);  // new files can be made there ("" is the current folder)
// True for a program installed into a prefix (exeFolder is <prefix>/bin/, with a trailing separator or
// "" for the current folder): the install rules put the file InstalledMarker into <prefix>/share, so
// that root, who can write <prefix>/bin, still gets a settings file of his own. A build folder or an
// unpacked copy has no marker. Always false on Windows, where the folder's rights decide.
bool InstalledProgram(const std::string& exeFolder);
inline constexpr const char* InstalledMarker = "share/zel-setup/installed";
std::string UserSettingsFilePath(const std::string& fileName);  // <config>/zel-setup/<fileName>
