// Where the program is and where its settings file lives: the parts every system shares.
#include "platform/AppPaths.h"
#include "platform/FileIO.h"

namespace {

// where the file name begins: after the last folder separator (either kind: the same names are
// used for Windows paths, and a backslash in a Linux file name is not worth the surprise)
size_t FileNameStart(const std::string& path)
{
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? 0 : sep + 1;
}

}  // namespace

std::string ChangeFileExt(const std::string& path, const std::string& ext)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < FileNameStart(path))
        return path + ext;
    return path.substr(0, dot) + ext;
}

std::string SettingsFilePathFor(const std::string& exePath)
{
    const std::string besideExe = ChangeFileExt(exePath, ".ini");
    const size_t nameStart = FileNameStart(exePath);
    // the folder keeps its separator, so "/" stays the root folder rather than becoming ""
    const std::string folder = nameStart == 0 ? "" : exePath.substr(0, nameStart);
    if (!InstalledProgram(folder) && (FileExists(besideExe) || FolderWritable(folder)))
        return besideExe;
    return UserSettingsFilePath(ChangeFileExt(exePath.substr(nameStart), ".ini"));
}

std::string SettingsFilePath()
{
    return SettingsFilePathFor(ExecutablePath());
}
