// Virtual ports: a link to the simulator's pseudo-terminal where the port list finds it.
#include "sim/SimVirtualPort.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ports/PortMap.h"
#include "sim/SimTypes.h"

namespace {


// Reads a symlink's target; empty when path is not a link.
std::string LinkTarget(const std::string& path)
{
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

void EnsureFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        FailSim("cannot create " + folder, errno);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        FailSim("cannot examine " + folder, errno);
    // a folder in /tmp could have been planted by someone else: only our own directory will do
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        throw ESimError(folder + " is not a directory owned by this user");
}

}  // namespace

std::string CreatePortLink(const std::string& name, const std::string& target)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw ESimError("invalid virtual port name \"" + name + "\"");
    const std::string folder = VirtualPortFolder();
    EnsureFolder(folder);
    const std::string link = folder + "/" + name;
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        throw ESimError(link + " exists and is not a link");
    // link under a temporary name, then rename over: the port never disappears from a watcher's view
    const std::string tmp = folder + "/." + name + "." + std::to_string(getpid()) + ".tmp";
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) != 0)
        FailSim("cannot create link " + tmp, errno);
    if (rename(tmp.c_str(), link.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        FailSim("cannot create link " + link, err);
    }
    return link;
}

void RemovePortLink(const std::string& link, const std::string& target)
{
    if (!link.empty() && LinkTarget(link) == target)
        unlink(link.c_str());
}
