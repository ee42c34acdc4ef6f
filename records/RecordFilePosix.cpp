// The record file on Linux: under the XDG data folder, appended with O_APPEND.
#include "records/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace {

std::string HomeFolder()
{
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0')
        return h;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
        return found->pw_dir;
    return {};
}

}  // namespace

std::string DefaultRecordFile()
{
    std::string data;
    // XDG_DATA_HOME counts only as an absolute path, as the XDG rules say; otherwise ~/.local/share
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        data = xdg;
    else
        data = HomeFolder() + "/.local/share";
    if (data.size() > 1 && data.back() == '/')
        data.pop_back();
    return data + "/zel-setup/records.jsonl";
}

namespace {

// the parent folder of a file, made when missing
bool MakeParent(const std::string& fileName, std::string& error)
{
    const std::filesystem::path parent = std::filesystem::path(fileName).parent_path();
    if (parent.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec)
        error = ec.message();
    return !ec;
}

// Appends the line and its LF to the file (and its folder, made when missing) in one write: a short write
// (a full disk) leaves a line that the reader skips as not JSON, and no second write that another
// process's line could come between. file: where the line went, when it could be told.
bool AppendLineOnce(const std::string& fileName, const std::string& line, mode_t mode, std::string& error,
                    std::optional<struct stat>& file)
{
    file.reset();
    if (!MakeParent(fileName, error))
        return false;
    const int fd = open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        error = std::system_category().message(errno);
        return false;
    }
    const std::string text = line + "\n";
    ssize_t n;
    do
        n = write(fd, text.data(), text.size());
    while (n < 0 && errno == EINTR);
    const int err = errno;
    const bool whole = n == static_cast<ssize_t>(text.size());
    struct stat written {};
    if (fstat(fd, &written) == 0)
        file = written;
    if (close(fd) != 0 && whole) {
        error = std::system_category().message(errno);
        return false;
    }
    if (!whole) {
        error = n < 0 ? std::system_category().message(err)
                      : "only " + std::to_string(n) + " of " + std::to_string(text.size()) + " bytes written";
        return false;
    }
    return true;
}

}  // namespace

bool AppendRecordLine(const std::string& fileName, const std::string& line, std::string& error)
{
    std::optional<struct stat> file;
    return AppendLineOnce(fileName, line, 0644, error, file);
}

std::string AbsoluteFileName(const std::string& fileName)
{
    if (fileName.empty() || fileName.front() == '/')
        return fileName;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(fileName, ec);
    return ec ? fileName : absolute.lexically_normal().string();
}

std::string PortIdentity(const std::string& port)
{
    // a bare name lives in /dev, as the port opens it
    const std::string path = port.empty() || port.front() == '/' ? port : "/dev/" + port;
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string resolved = real;
        std::free(real);
        return resolved;
    }
    return path;
}

bool AppendSpoolLine(const std::string& fileName, const std::string& line, std::string& error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<struct stat> written;
        if (!AppendLineOnce(fileName, line, 0600, error, written))
            return false;
        // A sender that renamed the file away while this line went in may have read it before: then the
        // line goes again into the file that has the name now (the record's id makes it land once).
        struct stat named {};
        if (!written || (stat(fileName.c_str(), &named) == 0 && named.st_dev == written->st_dev &&
                         named.st_ino == written->st_ino))
            return true;
    }
    return true;
}

std::vector<std::string> SpoolPieces(const std::string& fileName)
{
    std::vector<std::string> pieces;
    const std::filesystem::path path(fileName);
    const std::string base = path.filename().string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path().empty() ? "." : path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name == base || name.rfind(base + ".sending-", 0) == 0)
            pieces.push_back(entry.path().string());
    }
    std::sort(pieces.begin(), pieces.end());
    return pieces;
}

bool ClaimFile(const std::string& from, const std::string& to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

void RemoveRecordFile(const std::string& fileName)
{
    unlink(fileName.c_str());
}
