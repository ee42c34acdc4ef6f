// The read-only file stream on Linux.
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "texts/FileTexts.h"

namespace {

// the system's text for an errno value, in the user's locale
std::string ErrorText(int code)
{
    char buf[256] = {};
    // the GNU strerror_r may return a static string instead of filling buf
    const char* text = strerror_r(code, buf, sizeof buf);
    return text != nullptr ? std::string(text) : std::string(buf);
}

[[noreturn]] void RaiseOpenError(int code)
{
    EInOutError e(ErrorText(code));
    e.ErrorCode = code;
    throw e;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName) : FFileName(fileName)
{
    // O_NONBLOCK only for the open itself: opening a FIFO would otherwise wait for a writer
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        RaiseOpenError(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        RaiseOpenError(code);
    }
    // a folder, a device (/dev/zero never ends) or a pipe opens but is no file to read
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EInOutError(lsNotARegularFile);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(fd);
        RaiseOpenError(code);
    }
    FHandle = fd;
}

TFileStream::~TFileStream()
{
    if (FHandle != -1)
        ::close(static_cast<int>(FHandle));
}

int32_t TFileStream::Read(void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    ssize_t n;
    do
        n = ::read(static_cast<int>(FHandle), buffer, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int64_t TFileStream::Position()
{
    const off_t pos = ::lseek(static_cast<int>(FHandle), 0, SEEK_CUR);
    if (pos < 0) {
        EInOutError e(ErrorText(errno));
        e.ErrorCode = errno;
        throw e;
    }
    return static_cast<int64_t>(pos);
}
