#include "cli/WireTrace.h"

#include <algorithm>
#include <cstring>

#include "cli/ConsoleUI.h"
#include "device/Frames.h"
#include "firmware/Crc8.h"

namespace {

std::string Printf(const char* fmt, auto... args)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

bool StartsWith(const uint8_t* data, size_t count, const char* text)
{
    const size_t n = std::strlen(text);
    return count >= n && std::memcmp(data, text, n) == 0;
}

// a code letter as it stands, anything else in hex
std::string CodeName(uint8_t code)
{
    return code >= 0x21 && code < 0x7F ? Printf("'%c'", code) : Printf("0x%02X", code);
}

// the device's date and time bytes: year - 2000, month, day, hour, minute, second
std::string DateTimeText(const uint8_t* b)
{
    return Printf("%04u-%02u-%02u %02u:%02u:%02u", 2000u + b[0], b[1], b[2], b[3], b[4], b[5]);
}

// parts of a second in 1/256 s as the device reads them
unsigned Milliseconds(uint8_t fraction)
{
    return (fraction * 1000u + 128u) / 256u;
}

std::string DescribeCommand(const uint8_t* d, size_t count)
{
    const size_t length = count >= 2 ? size_t(d[1]) + 3 : 0;
    if (count < 4 || count != length)
        return Printf("command frame of %zu bytes, its length byte says %zu", count, length);
    const uint8_t code = d[2];
    const size_t dataBytes = d[1] - 1u;
    std::string name;
    if (code == 'V' && dataBytes == 0)
        name = "version request";
    else if (code == 'T' && dataBytes == 0)
        name = "time request";
    else if (code == 'C' && dataBytes == 0)
        name = "correction request";
    else if (code == 'W' && dataBytes == 2)
        name = Printf("correction write %d", int(int16_t(uint16_t(d[3] | d[4] << 8))));
    else if (code == 'S' && dataBytes == 7)
        name = "set time " + DateTimeText(d + 3) + Printf(".%03u", Milliseconds(d[9]));
    else if (code == 'B' && dataBytes == 3 && std::memcmp(d + 3, "LST", 3) == 0)
        name = "bootloader wake-up";
    else
        name = "command " + CodeName(code);
    // over code, data and checksum the checksum comes out as 0
    if (FrameChecksum(d + 2, d[1] + 1) != 0)
        name += ", bad checksum";
    return name;
}

std::string DescribeReply(const uint8_t* d, size_t count)
{
    const size_t length = count >= 2 ? size_t(d[1]) + 3 : 0;
    if (count < 4 || count < length)
        return Printf("reply frame cut short: %zu bytes, its length byte says %zu", count, length);
    const uint8_t code = d[2];
    const size_t dataBytes = d[1] - 1u;
    std::string name;
    if (code == 'v' && dataBytes == 10) {
        const std::string tag(reinterpret_cast<const char*>(d + 3), 3);
        const bool printable = std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
        name = Printf("version reply %s %u.%u.%u of %04u-%02u-%02u", printable ? tag.c_str() : "???", d[6], d[7],
                      unsigned(d[8] | d[9] << 8), 2000u + d[10], d[11], d[12]);
    } else if (code == 't' && dataBytes == 13) {
        name = "time reply " + DateTimeText(d + 3) + Printf(".%03u", Milliseconds(d[9]));
        // a month or day outside the calendar means the device keeps no record
        const bool record = d[11] >= 1 && d[11] <= 12 && d[12] >= 1 && d[12] <= 31;
        name += record ? ", last sync " + DateTimeText(d + 10) : ", no last sync";
    } else if (code == 'c' && dataBytes == 2) {
        name = Printf("correction reply %d", int(int16_t(uint16_t(d[3] | d[4] << 8))));
    } else if (code == 'w' && dataBytes == 0) {
        name = "correction write reply";
    } else if (code == 's' && dataBytes == 0) {
        name = "set time reply";
    } else {
        name = "reply " + CodeName(code);
    }
    if (FrameChecksum(d + 2, d[1] + 1) != 0)
        name += ", bad checksum";
    if (count > length)
        name += Printf(", then %zu more bytes", count - length);
    return name;
}

// the start answer's information bytes: page size / 2, page count, 14 bytes of hardware identifier
std::string DescribeBootInfo(const uint8_t* d)
{
    std::string id;
    for (int i = 2; i < 16; ++i)
        id += d[i] < 0x20 ? ' ' : d[i] < 0x7F ? char(d[i]) : '?';
    return Printf("bootloader information: %u pages x %u bytes, hardware id ", d[1], 2u * d[0]) + id;
}

}  // namespace

std::string TWireDecoder::Describe(bool fromDevice, const uint8_t* d, size_t count)
{
    if (!fromDevice) {
        FLastAnswer.clear();
        if (count >= 1 && d[0] == 'C')
            return DescribeCommand(d, count);
        if (count == 4 && StartsWith(d, count, "BLST"))
            return "bootloader start request";
        if (count == 4 && StartsWith(d, count, "BLXT"))
            return "bootloader exit request";
        if (count >= 6 && StartsWith(d, count, "BLPG")) {
            const size_t pageBytes = count - 6;
            std::string name = Printf("bootloader page %u (%zu bytes)", d[4], pageBytes);
            if (Crc8(d + 5, pageBytes) != d[count - 1])
                name += ", bad CRC-8";
            return name;
        }
        return "not understood";
    }
    const std::string last = FLastAnswer;
    FLastAnswer.clear();
    if (count >= 1 && d[0] == 'R')
        return DescribeReply(d, count);
    if (StartsWith(d, count, "blst")) {
        if (count == 4) {
            FLastAnswer = "blst";
            return "bootloader start reply";
        }
        if (count == 20)
            return "bootloader start reply, " + DescribeBootInfo(d + 4);
    }
    if (count == 16 && last == "blst")
        return DescribeBootInfo(d);
    if (StartsWith(d, count, "blpg")) {
        if (count == 4) {
            FLastAnswer = "blpg";
            return "page acknowledgement";
        }
        if (count == 5)
            return Printf("page acknowledgement, status %u", d[4]);
    }
    if (count == 1 && last == "blpg")
        return Printf("page status %u", d[0]);
    if (count == 4 && StartsWith(d, count, "blxt"))
        return "bootloader exit reply";
    return "not understood";
}

std::vector<std::string> FormatWireChunk(bool fromDevice, double seconds, const uint8_t* data, size_t count,
                                         const std::string& name)
{
    constexpr size_t PerLine = 16;
    const std::string prefix = Printf("%c %.3f ", fromDevice ? '<' : '>', seconds);
    std::vector<std::string> lines;
    for (size_t at = 0; at < count || at == 0; at += PerLine) {
        std::string line = at == 0 ? prefix : std::string(prefix.size(), ' ');
        for (size_t i = at; i < count && i < at + PerLine; ++i)
            line += Printf(i == at ? "%02X" : " %02X", data[i]);
        if (at == 0 && !name.empty())
            line += "  " + name;
        lines.push_back(line);
        if (count == 0)
            break;
    }
    return lines;
}

TWireTrace::TWireTrace(TConsoleUI& ui, bool verbose, std::FILE* log, TClockPoint start)
    : FUI(ui), FVerbose(verbose), FLog(log), FStart(start)
{
}

double TWireTrace::Seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
}

void TWireTrace::Chunk(bool fromDevice, const uint8_t* data, size_t count)
{
    if (!Active())
        return;
    const auto lines = FormatWireChunk(fromDevice, Seconds(), data, count, FDecoder.Describe(fromDevice, data, count));
    for (const auto& line : lines) {
        if (FVerbose)
            FUI.PrintTrace(line);
        if (FLog) {
            std::fputs(line.c_str(), FLog);
            std::fputc('\n', FLog);
        }
    }
    if (FLog)
        std::fflush(FLog);
}

void TWireTrace::Note(const std::string& text)
{
    if (FLog) {
        std::fprintf(FLog, "# %.3f %s\n", Seconds(), text.c_str());
        std::fflush(FLog);
    }
}

void TWireTrace::Header(const std::string& text)
{
    if (FLog) {
        std::fprintf(FLog, "# %s\n", text.c_str());
        std::fflush(FLog);
    }
}
