#pragma once
// Small helpers that several test programs share: Intel HEX text of an image, and the descriptors
// this process holds open on a path.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Intel HEX text of image placed at base: 16-byte data records and the end record, each line
// ended by lineEnd.
inline std::string IntelHex(const std::vector<uint8_t>& image, int base, const std::string& lineEnd = "\n")
{
    std::string hex;
    char buf[16];
    for (size_t at = 0; at < image.size(); at += 16) {
        const size_t n = std::min<size_t>(16, image.size() - at);
        const auto address = static_cast<unsigned>(base + static_cast<int>(at));
        unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF);
        std::snprintf(buf, sizeof buf, ":%02X%04X00", static_cast<unsigned>(n), address & 0xFFFF);
        hex += buf;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", image[at + i]);
            hex += buf;
            sum += image[at + i];
        }
        std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        hex += buf + lineEnd;
    }
    return hex + ":00000001FF" + lineEnd;
}

// descriptors of this process open on a path (also once the path is gone: a pty whose master closed)
inline int OpenDescriptorsOn(const std::string& path)
{
    int n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
        n += target == path || target == path + " (deleted)";
    }
    return n;
}
