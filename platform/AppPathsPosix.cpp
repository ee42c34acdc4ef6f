// Where the program is and where its settings and records live, on Linux.
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/AppPaths.h"
#include "platform/Exceptions.h"
#include "platform/FileIO.h"

std::string ExecutablePath()
{
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            const int err = errno;
            EInOutError e("Cannot find the program's own file. " + std::system_category().message(err));
            e.ErrorCode = err;
            throw e;
        }
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);  // may have been cut short
    }
}

bool FolderWritable(const std::string& folder)
{
    const std::string f = folder.empty() ? "." : folder;
    struct stat st{};
    return stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(f.c_str(), W_OK | X_OK) == 0;
}

bool InstalledProgram(const std::string& exeFolder)
{
    // the executable's path is the resolved one (/proc/self/exe), so ".." is the prefix it lies in
    return FileExists((exeFolder.empty() ? std::string("./") : exeFolder) + "../" + InstalledMarker);
}

std::string UserSettingsFilePath(const std::string& fileName)
{
    std::string config;
    // XDG_CONFIG_HOME counts only as an absolute path; otherwise ~/.config
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
            home = h;
        } else {
            std::vector<char> buf(16384);
            passwd pw{};
            passwd* found = nullptr;
            if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
                home = found->pw_dir;
        }
        config = home + "/.config";
    }
    if (config.size() > 1 && config.back() == '/')
        config.pop_back();
    return config + "/zel-setup/" + fileName;
}
