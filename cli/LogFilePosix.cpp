// The --log file on Linux: created or emptied, its name taken as UTF-8.
#include "cli/LogFile.h"

#include <cerrno>
#include <cstring>

namespace {

// strerror_r comes in two flavours; overloads pick the right reading of its result
[[maybe_unused]] std::string ErrorTextOf(int result, const char* buf)
{
    return result == 0 ? std::string(buf) : std::string("error");
}
[[maybe_unused]] std::string ErrorTextOf(const char* result, const char*)
{
    return result;
}

}  // namespace

std::FILE* OpenLogFile(const std::string& fileName, std::string& error)
{
    std::FILE* f = std::fopen(fileName.c_str(), "w");
    if (!f) {
        const int code = errno;
        char buf[256] = {};
        error = ErrorTextOf(strerror_r(code, buf, sizeof buf), buf);
    }
    return f;
}
