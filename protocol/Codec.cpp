// The device's requests and answers encoded from and decoded into typed values, and named for a trace.
#include "protocol/Codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Format.h"
#include "protocol/Crc8.h"

namespace {

// Translates between the clock's bytes and typed values in both directions, and words either
// side's bytes for a trace. A framed reply is meant to pass CheckReply first, because the decoders
// read fixed offsets from the first data byte (frame + 3) and test no length. The namers take
// chunks of any size, so they test lengths themselves before calling the same decoders. ClockStep
// and EncodeSetTimeStep keep fractions of a second as whole 1/256 s steps, while the date-time
// routes go through milliseconds. Nothing is kept between calls.
constexpr int64_t StepsPerSecond = 256;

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

TDeviceDateTime DecodeDateTime(const uint8_t* b)
{
    return {2000 + b[0], b[1], b[2], b[3], b[4], b[5]};
}

std::string DateTimeText(const TDeviceDateTime& t)
{
    return Printf("%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
}

// the device's elapsed part of a second (1/256 s) in milliseconds, rounded: 0 -> 0, 128 -> 500, 255 -> 996
int FractionMilliseconds(uint8_t fraction)
{
    // Adding 128, half the divisor, rounds to the nearest millisecond. The largest result is 996,
    // so rounding can never carry into the next second.
    return (fraction * 1000 + 128) / 256;
}

// the set-time frame's 7 data bytes for the calendar fields; false when the year byte cannot carry the year
bool FillSetTime(int year, int month, int day, int hour, int minute, int second, uint8_t fraction,
                 TSetTimeFrame& frame)
{
    // This test comes before the first write, so a refused year leaves the caller's frame as it
    // was. The year byte holds the years since 2000: 2024 goes out as 24.
    if (year < 2000 || year > 2255)
        return false;
    std::copy(std::begin(cmdSetTime), std::end(cmdSetTime), frame.begin());
    const uint8_t data[7] = {static_cast<uint8_t>(year - 2000), static_cast<uint8_t>(month), static_cast<uint8_t>(day),
                             static_cast<uint8_t>(hour),        static_cast<uint8_t>(minute), static_cast<uint8_t>(second),
                             fraction};
    std::copy(std::begin(data), std::end(data), frame.begin() + 3);
    frame[10] = FrameChecksum(frame.data() + 2, 8);
    return true;
}

std::string DescribeCommand(const uint8_t* d, size_t count)
{
    // The length byte counts the code and the data; 'C', the length byte itself and the checksum
    // make the other 3. A version request has length byte 1 and is 4 bytes long.
    const size_t length = count >= 2 ? size_t(d[1]) + 3 : 0;
    if (count < 4 || count != length)
        return Printf("command frame of %zu bytes, its length byte says %zu", count, length);
    const uint8_t code = d[2];
    // The length byte is at least 1 here, so this cannot wrap. The names below ask for an exact
    // data size along with the code, which keeps the decoders inside the chunk.
    const size_t dataBytes = d[1] - 1u;
    std::string name;
    if (code == 'V' && dataBytes == 0)
        name = "version request";
    else if (code == 'T' && dataBytes == 0)
        name = "time request";
    else if (code == 'C' && dataBytes == 0)
        name = "correction request";
    else if (code == 'W' && dataBytes == 2)
        name = Printf("correction write %d", int(DecodeCalibration(d + 3)));
    else if (code == 'S' && dataBytes == 7)
        name = "set time " + DateTimeText(DecodeDateTime(d + 3)) + Printf(".%03d", FractionMilliseconds(d[9]));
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
    // Signed, because a length byte of 0 gets this far when more bytes follow: it gives -1, which
    // fits no known reply, and the code alone is named.
    const int dataBytes = d[1] - 1;
    std::string name;
    if (code == 'v' && dataBytes == VersionReplyBytes) {
        const std::string tag(reinterpret_cast<const char*>(d + 3), 3);
        const bool printable = std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
        TVersionInfo v;
        DecodeVersion(d + 3, v);
        name = Printf("version reply %s %u.%u.%u of %04u-%02u-%02u", printable ? tag.c_str() : "???", v.Major, v.Minor,
                      v.Build, v.Year, v.Month, v.Day);
    } else if (code == 't' && dataBytes == TimeReplyBytes) {
        const TTimeReply t = DecodeTime(d + 3);
        name = "time reply " + DateTimeText(t.Clock) + Printf(".%03d", FractionMilliseconds(t.Fraction));
        name += t.HasLastSync ? ", last sync " + DateTimeText(t.LastSync) : ", no last sync";
    } else if (code == 'c' && dataBytes == CalibrationReplyBytes) {
        name = Printf("correction reply %d", int(DecodeCalibration(d + 3)));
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

std::string DescribeBootInfo(const uint8_t* d)
{
    // in a trace, bytes outside printable ASCII show as '?'
    std::string id;
    for (int i = 2; i < BootInfoBytes; ++i)
        id += d[i] < 0x20 ? ' ' : d[i] < 0x7F ? char(d[i]) : '?';
    const TBootInfo info = DecodeBootInfo(d);
    return Printf("bootloader information: %d pages x %d bytes, hardware id ", info.PageCount, info.PageSize) + id;
}

}  // namespace

TReplyCheck CheckReply(const uint8_t* frame, size_t n, uint8_t code, int count)
{
    if (n == 0)
        return TReplyCheck::NoReply;
    // The size is tested first, so the bytes after it are read only when they are there. For a
    // version reply, 10 data bytes need at least 14 received and a length byte of 11. Bytes beyond
    // the frame are let through.
    const bool wellFormed = n >= static_cast<size_t>(count) + 4 && frame[0] == 'R' && frame[1] == count + 1 &&
                            frame[2] == code;
    if (!wellFormed)
        return TReplyCheck::Malformed;
    // Taking the stored checksum into the sum XORs the running value with itself, and 0 stays 0
    // when rotated. The version request shows it: 0xFF ^ 0x56 is 0xA9, rotated 0x53, and 0x53 ^
    // 0x53 is 0.
    if (FrameChecksum(frame + 2, frame[1] + 1) != 0)
        return TReplyCheck::BadChecksum;
    return TReplyCheck::Good;
}

bool DecodeVersion(const uint8_t* d, TVersionInfo& v)
{
    v.Major = d[3];
    v.Minor = d[4];
    v.Build = d[5] | (d[6] << 8);
    v.Year = d[7] + 2000u;
    v.Month = d[8];
    v.Day = d[9];
    return d[0] == 'Z' && d[1] == 'E' && d[2] == 'L';
}

TTimeReply DecodeTime(const uint8_t* d)
{
    TTimeReply t;
    t.Clock = DecodeDateTime(d);
    t.Fraction = d[6];
    t.LastSync = DecodeDateTime(d + 7);
    // Bytes 8 and 9 are the month and day of the second date. Only their ranges are tested, so a
    // 31 February passes here and is left to EncodeDate in LastSyncValue.
    t.HasLastSync = d[8] >= 1 && d[8] <= 12 && d[9] >= 1 && d[9] <= 31;
    return t;
}

TDateTime ClockValue(const TTimeReply& r)
{
    const TDeviceDateTime& c = r.Clock;
    return EncodeDate(c.Year, c.Month, c.Day) + EncodeTime(c.Hour, c.Minute, c.Second, FractionMilliseconds(r.Fraction));
}

int64_t ClockStep(const TTimeReply& r)
{
    const TDeviceDateTime& c = r.Clock;
    // whole days and seconds are exact in a date-time double; the step count is exact in 64 bits
    const auto days = static_cast<int64_t>(EncodeDate(c.Year, c.Month, c.Day));
    // The time of day is a fraction of a day and may come back a hair off a whole second, so it is
    // rounded, not truncated.
    const auto second = static_cast<int64_t>(std::llround(EncodeTime(c.Hour, c.Minute, c.Second, 0) * SecsPerDay));
    // The product needs 64 bits: day 45000 alone makes 995,328,000,000 steps.
    return ((days * 86400) + second) * StepsPerSecond + r.Fraction;
}

TDateTime LastSyncValue(const TTimeReply& r)
{
    if (!r.HasLastSync)
        return 0;
    const TDeviceDateTime& s = r.LastSync;
    return EncodeDate(s.Year, s.Month, s.Day) + EncodeTime(s.Hour, s.Minute, s.Second, 0);
}

int16_t DecodeCalibration(const uint8_t* d)
{
    // The sign comes from reading the 16 bits as two's complement: bytes FE FF make 0xFFFE, which
    // is -2.
    return static_cast<int16_t>(static_cast<uint16_t>(d[0] | (d[1] << 8)));
}

TCalibrationWrite EncodeWriteCalibration(int16_t value)
{
    TCalibrationWrite frame{};
    std::copy(std::begin(cmdWriteCalibration), std::end(cmdWriteCalibration), frame.begin());
    frame[3] = static_cast<uint8_t>(value & 0xFF);
    frame[4] = static_cast<uint8_t>((value >> 8) & 0xFF);
    frame[5] = FrameChecksum(frame.data() + 2, 3);
    return frame;
}

bool EncodeSetTime(TDateTime target, TSetTimeFrame& frame)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(target, year, month, day, hour, minute, second, msec);
    // ms x 256 div 1000, truncating: 0, 3 -> 0; 4 -> 1; 500 -> 128; 999 -> 255
    return FillSetTime(year, month, day, hour, minute, second, static_cast<uint8_t>(msec * 256 / 1000), frame);
}

bool EncodeSetTimeStep(int64_t step, TSetTimeFrame& frame)
{
    // Division rounded down, so that the remainder stays within 0..255 for negative steps too:
    // step -1 gives second -1 and fraction 255, where plain division would give second 0 and a
    // remainder of -1.
    const int64_t wholeSecond = step >= 0 ? step / StepsPerSecond : (step - StepsPerSecond + 1) / StepsPerSecond;
    int year, month, day, hour, minute, second, msec;
    // Only the whole second passes through the floating-point date-time; the fraction is taken
    // from the step itself below, so msec goes unused.
    DecodeDateTime(static_cast<double>(wholeSecond) / SecsPerDay, year, month, day, hour, minute, second, msec);
    return FillSetTime(year, month, day, hour, minute, second, static_cast<uint8_t>(step - wholeSecond * StepsPerSecond),
                       frame);
}

TBootInfo DecodeBootInfo(const uint8_t* info)
{
    TBootInfo b;
    b.PageSize = 2 * info[0];
    b.PageCount = info[1];
    for (int i = 2; i < BootInfoBytes; ++i)
        b.HardwareId += static_cast<char>(info[i] < 0x20 ? 0x20 : info[i]);
    return b;
}

void EncodePage(int page, const uint8_t* bytes, size_t pageSize, uint8_t* out)
{
    std::copy(std::begin(blPage), std::end(blPage), out);
    // The page number keeps its low 8 bits. A 128-byte page fills out[5] to out[132], and its
    // CRC-8 goes to out[133], the last of 134 bytes.
    out[4] = static_cast<uint8_t>(page);
    std::copy(bytes, bytes + pageSize, out + 5);
    out[5 + pageSize] = Crc8(out + 5, pageSize);
}

std::string BootAnswerWord(const uint8_t* data, size_t count)
{
    for (const char* word : {BootStartReply, BootPageReply, BootExitReply})
        if (count == BootAnswerBytes && StartsWith(data, count, word))
            return word;
    return "";
}

std::string DescribeRequest(const uint8_t* d, size_t count)
{
    if (count >= 1 && d[0] == 'C')
        return DescribeCommand(d, count);
    if (count == 4 && StartsWith(d, count, "BLST"))
        return "bootloader start request";
    if (count == 4 && StartsWith(d, count, "BLXT"))
        return "bootloader exit request";
    if (count >= 6 && StartsWith(d, count, "BLPG")) {
        // At least 6 bytes are there, so the subtraction cannot wrap; a page of 0 bytes is
        // possible, and its CRC-8 is then the initial 0xFF.
        const size_t pageBytes = count - 6;
        std::string name = Printf("bootloader page %u (%zu bytes)", d[4], pageBytes);
        if (Crc8(d + 5, pageBytes) != d[count - 1])
            name += ", bad CRC-8";
        return name;
    }
    return "not understood";
}

std::string DescribeAnswer(const uint8_t* d, size_t count, const std::string& previous)
{
    if (count >= 1 && d[0] == 'R')
        return DescribeReply(d, count);
    if (StartsWith(d, count, BootStartReply)) {
        if (count == 4)
            return "bootloader start reply";
        if (count == 4 + BootInfoBytes)
            return "bootloader start reply, " + DescribeBootInfo(d + 4);
    }
    // The information bytes carry no mark of their own, so 16 bytes are taken for them only right
    // after a lone "blst"; the same holds below for the single status byte after "blpg".
    if (count == BootInfoBytes && previous == BootStartReply)
        return DescribeBootInfo(d);
    if (StartsWith(d, count, BootPageReply)) {
        if (count == 4)
            return "page acknowledgement";
        if (count == 5)
            return Printf("page acknowledgement, status %u", d[4]);
    }
    if (count == 1 && previous == BootPageReply)
        return Printf("page status %u", d[0]);
    if (count == 4 && StartsWith(d, count, BootExitReply))
        return "bootloader exit reply";
    return "not understood";
}
