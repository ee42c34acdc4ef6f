// Files on Linux: reading, the all-or-nothing replacement and existence checks.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/FileIO.h"

namespace {

[[noreturn]] void RaiseIo(const std::string& what, const std::string& fileName, int err)
{
    EInOutError e(what + " \"" + fileName + "\". " + std::system_category().message(err));
    e.ErrorCode = err;
    throw e;
}

// closes the descriptor and removes the temporary file unless the replacement went through
class TTempFile {
public:
    explicit TTempFile(std::string name) : FName(std::move(name)) {}
    ~TTempFile()
    {
        if (FFd >= 0)
            close(FFd);
        if (!FKeep)
            unlink(FName.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    const std::string FName;
    int FFd = -1;
    bool FKeep = false;
};

void WriteAll(int fd, const std::string& data, const std::string& fileName)
{
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseIo("Cannot write file", fileName, errno);
        }
        done += static_cast<size_t>(n);
    }
}

// Removes the temporary files of target that saves of ended processes left behind. A file counts
// only when its name is exactly one of ours, it is a plain file (no link, folder or device), no live
// process has its id, and no one holds the lock a save keeps on its temporary file while it writes
// (the lock covers a saver whose id this process cannot see). Failures are no concern of the save.
void RemoveLeftovers(const std::string& target)
{
    const std::filesystem::path path(target);
    const std::string leaf = path.filename().string();
    const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const int dfd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const auto owner = TempFileOwner(leaf, entry->d_name);
        if (!owner || *owner > static_cast<unsigned long>(INT_MAX) ||
            static_cast<pid_t>(*owner) == getpid())
            continue;
        if (kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st{};
        if (fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int fd = openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened{};
        if (fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dfd, entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

}  // namespace

bool FileExists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWholeFile(const std::string& fileName, std::string& data)
{
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        RaiseIo("Cannot open file", fileName, errno);
    }
    data.clear();
    char buf[16384];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            RaiseIo("Cannot read file", fileName, err);
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

void ReplaceFileAtomically(const std::string& fileName, const std::string& data)
{
    // a settings file that is a link (kept in a dotfiles folder, say) stays a link: replace its target
    std::string target = fileName;
    struct stat st{};
    if (lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(fileName.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            RaiseIo("Cannot create folder", parent.string(), ec.value());
    }

    RemoveLeftovers(target);
    TTempFile temp(TempFileName(target, static_cast<unsigned long>(getpid())));
    // a leftover of an earlier run with the same process id would otherwise block O_EXCL
    if (unlink(temp.FName.c_str()) != 0 && errno != ENOENT)
        RaiseIo("Cannot create file", temp.FName, errno);
    temp.FFd = open(temp.FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.FFd < 0) {
        const int err = errno;
        temp.FKeep = true;  // not ours: nothing to remove
        RaiseIo("Cannot create file", temp.FName, err);
    }
    // held until the file is closed: another save must not take it for a leftover meanwhile
    flock(temp.FFd, LOCK_EX | LOCK_NB);
    // the new file keeps the old one's permissions (a private settings file stays private)
    struct stat old{};
    if (stat(target.c_str(), &old) == 0)
        fchmod(temp.FFd, old.st_mode & 07777);
    WriteAll(temp.FFd, data, temp.FName);
    if (fsync(temp.FFd) != 0)
        RaiseIo("Cannot write file", temp.FName, errno);
    const int fd = temp.FFd;
    temp.FFd = -1;
    if (close(fd) != 0)
        RaiseIo("Cannot write file", temp.FName, errno);
    if (rename(temp.FName.c_str(), target.c_str()) != 0)
        RaiseIo("Cannot replace file", target, errno);
    temp.FKeep = true;
    // make the rename itself durable; a folder that cannot be synced changes nothing of the result
    const int dir = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}
