// Finding another holder of a terminal on Linux: /proc/PID/fd links and /run/lock/LCK..<name> files.
#include "comport/PortHolder.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <linux/major.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int32_t PidMaxLimit = 4 * 1024 * 1024;  // no process id is larger (the kernel's PID_MAX_LIMIT)

// Up to limit bytes of a small file (relative to dirFd); "" when it cannot be read. owner: the file's
// owner, of the very file read (uid -1 when it cannot be read).
std::string ReadSmallFile(int dirFd, const std::string& path, size_t limit, uid_t* owner = nullptr)
{
    if (owner)
        *owner = static_cast<uid_t>(-1);
    const int fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd == -1)
        return "";
    struct stat st {};
    if (owner && ::fstat(fd, &st) == 0)
        *owner = st.st_uid;
    std::string text(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, text.data() + got, limit - got);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    text.resize(got);
    return text;
}

// The index of a pseudo-terminal slave (/dev/pts/N); -1 for any other device.
int PtyIndexOf(const struct stat& st)
{
    const unsigned major = ::major(st.st_rdev);
    if (!S_ISCHR(st.st_mode) || major < UNIX98_PTY_SLAVE_MAJOR
        || major >= UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT)
        return -1;
    return static_cast<int>((major - UNIX98_PTY_SLAVE_MAJOR) * 256 + ::minor(st.st_rdev));
}

// Which pseudo-terminal a master descriptor drives ("tty-index:" of its fdinfo); -1 when not told.
int MasterPtyIndex(int procFd, const std::string& pid, const char* fd)
{
    const std::string info = ReadSmallFile(procFd, pid + "/fdinfo/" + fd, 512);
    const size_t at = info.find("tty-index:");
    if (at == std::string::npos)
        return -1;
    char* end = nullptr;
    const long index = std::strtol(info.c_str() + at + 10, &end, 10);
    return end == info.c_str() + at + 10 || index < 0 || index > INT_MAX ? -1 : static_cast<int>(index);
}

// its program name (the kernel's 15-character comm); "" when we may not see it
std::string ProgramName(int procFd, const std::string& pid)
{
    std::string name = ReadSmallFile(procFd, pid + "/comm", 64);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    return name;
}

std::string ProgramName(const std::string& procRoot, int pid)
{
    const int procFd = ::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd == -1)
        return "";
    std::string name = ProgramName(procFd, std::to_string(pid));
    ::close(procFd);
    return name;
}

// A process that has the port open through one of its descriptors, other than us and the device end.
TPortHolder FindOpenHolder(const std::string& procRoot, const struct stat& port)
{
    DIR* proc = ::opendir(procRoot.c_str());
    if (proc == nullptr)
        return {};
    const int procFd = ::dirfd(proc);
    const int portPty = PtyIndexOf(port);
    const dev_t master = ::makedev(TTYAUX_MAJOR, 2);  // /dev/ptmx, whichever devpts it was opened through
    const pid_t self = ::getpid();
    TPortHolder found;
    while (found.Pid == 0) {
        const dirent* p = ::readdir(proc);
        if (p == nullptr)
            break;
        char* end = nullptr;
        const long pid = std::strtol(p->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid > INT_MAX || pid == self)
            continue;
        const std::string name = p->d_name;
        const int fdDir = ::openat(procFd, (name + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir == -1)
            continue;  // ended meanwhile, or another user's
        DIR* fds = ::fdopendir(fdDir);
        if (fds == nullptr) {
            ::close(fdDir);
            continue;
        }
        bool holdsPort = false;
        bool holdsMaster = false;
        while (const dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.')
                continue;
            // one call per descriptor, on cached attributes: a file on a stalled network share must not hold us up
            struct statx st {};
            if (::statx(fdDir, f->d_name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0 || !S_ISCHR(st.stx_mode))
                continue;
            const dev_t rdev = ::makedev(st.stx_rdev_major, st.stx_rdev_minor);
            // a pseudo-terminal's number is only unique within its devpts instance
            if (rdev == port.st_rdev && (portPty < 0 || ::makedev(st.stx_dev_major, st.stx_dev_minor) == port.st_dev))
                holdsPort = true;
            else if (portPty >= 0 && rdev == master && MasterPtyIndex(procFd, name, f->d_name) == portPty)
                holdsMaster = true;
        }
        ::closedir(fds);
        if (holdsPort && !holdsMaster)
            found = {static_cast<int>(pid), ProgramName(procFd, name), ""};
    }
    ::closedir(proc);
    return found;
}

bool Alive(int pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;  // EPERM: alive, but another user's
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The user a process runs as (the owner of its /proc entry); false when it cannot be seen.
bool ProcessOwner(const std::string& procRoot, int pid, uid_t& owner)
{
    struct stat st {};
    if (::stat((procRoot + "/" + std::to_string(pid)).c_str(), &st) != 0)
        return false;
    owner = st.st_uid;
    return true;
}

// A live process named by a lock file of the port (under either of its names: as given and as resolved).
// The lock folder is writable by every user, so a lock file counts only when root or the user of the
// process it names wrote it: anyone could name a live process of another user (PID 1) and lock everyone
// out of the port. The lock files passed over for that go into ignored.
TPortHolder FindLockHolder(const TPortHolderRoots& roots, const std::string& devicePath,
                           std::vector<TIgnoredLock>* ignored)
{
    std::vector<std::string> names = {BaseName(devicePath)};
    if (char* resolved = ::realpath(devicePath.c_str(), nullptr)) {
        const std::string real = BaseName(resolved);
        std::free(resolved);
        if (real != names.front())
            names.push_back(real);
    }
    const pid_t self = ::getpid();
    for (const std::string& dir : roots.LockDirs)
        for (const std::string& name : names) {
            if (name.empty())
                continue;
            const std::string path = dir + "/LCK.." + name;
            uid_t fileOwner = 0;
            const int pid = LockFilePid(ReadSmallFile(AT_FDCWD, path, 64, &fileOwner));
            // a dead process's lock is stale; we create none, so our own pid there is a stale one reused
            if (pid <= 0 || pid == self || !Alive(pid))
                continue;
            uid_t processOwner = 0;
            if (fileOwner != 0 && !(ProcessOwner(roots.Proc, pid, processOwner) && processOwner == fileOwner)) {
                if (ignored)
                    ignored->push_back({path, pid});
                continue;
            }
            return {pid, ProgramName(roots.Proc, pid), path};
        }
    return {};
}

}  // namespace

int LockFilePid(const std::string& content)
{
    size_t i = content.find_first_not_of(' ');
    const size_t digits = i;
    long long pid = 0;
    for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i) {
        pid = pid * 10 + (content[i] - '0');
        if (pid > INT_MAX)
            break;
    }
    if (digits != std::string::npos && i > digits && pid <= INT_MAX
        && content.find_first_not_of(" \t\r\n", i) == std::string::npos)
        return static_cast<int>(pid);
    // the older binary form: the pid as the machine's own int
    if (content.size() == sizeof(int32_t)) {
        int32_t binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        return binary > 0 && binary <= PidMaxLimit ? binary : 0;
    }
    return 0;
}

TPortHolder FindPortHolder(const std::string& devicePath, const TPortHolderRoots& roots,
                           std::vector<TIgnoredLock>* ignored)
{
    struct stat port {};
    if (devicePath.empty() || ::stat(devicePath.c_str(), &port) != 0 || !S_ISCHR(port.st_mode))
        return {};
    TPortHolder holder = FindOpenHolder(roots.Proc, port);
    if (holder.Pid == 0)
        holder = FindLockHolder(roots, devicePath, ignored);
    return holder;
}
