// Whole-file reading and all-or-nothing replacement of small files: the parts every system shares.
#include "platform/FileIO.h"

namespace {

// a suffix no editor or other tool uses, so a leftover found beside the file is surely one of ours
constexpr const char* TempMark = ".zel-tmp-";

}  // namespace

std::string TempFileName(const std::string& fileName, unsigned long pid)
{
    return fileName + TempMark + std::to_string(pid);
}

std::optional<unsigned long> TempFileOwner(const std::string& fileLeaf, const std::string& name)
{
    const std::string prefix = fileLeaf + TempMark;
    if (fileLeaf.empty() || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string digits = name.substr(prefix.size());
    // exactly the decimal form std::to_string gives: no sign, no leading zero, no more than 32 bits
    if (digits.size() > 10 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long pid = std::stoull(digits);
    if (pid > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<unsigned long>(pid);
}
