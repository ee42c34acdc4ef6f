#pragma once
// The device's exchanges as typed values, for the operations and for the wire trace alike: every
// request encoded from what it carries, every answer checked and decoded into what it says, each
// named for a trace. Pure functions over bytes: no port, no clock, no user texts.
//   clock firmware: 'C' frames answered by 'R' frames (protocol/Frames.h): V, T, C, W, S
//   bootloader:     "BLST" -> "blst" + 16 information bytes, "BLPG" page -> "blpg" + 1 byte,
//                   "BLXT" -> "blxt"; woken by the framed "BLST" (cmdBootWake)
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/DateTime.h"
#include "protocol/Frames.h"

// ---- framed replies

// data bytes of each reply
constexpr int VersionReplyBytes = 10;
constexpr int TimeReplyBytes = 13;
constexpr int CalibrationReplyBytes = 2;
constexpr int EmptyReplyBytes = 0;  // the write and set-time acknowledgements

enum class TReplyCheck {
    Good,
    NoReply,      // nothing arrived
    Malformed,    // cut short, not 'R', a wrong length byte or reply code
    BadChecksum,  // the checksum over code, data and checksum byte does not come out as 0
};
// Judges the n bytes read for a reply of `count` data bytes with reply code `code`: the whole frame
// arrived and its length byte is exactly count + 1, in this order of tests; then the checksum.
TReplyCheck CheckReply(const uint8_t* frame, size_t n, uint8_t code, int count);

// the version reply: "ZEL", version major.minor.build (build little-endian), date (year - 2000, month, day)
struct TVersionInfo {
    unsigned Major = 0, Minor = 0, Build = 0;
    unsigned Year = 0, Month = 0, Day = 0;  // as sent, no range test
};
// data: the reply's 10 data bytes; false when the device tag is not "ZEL"
bool DecodeVersion(const uint8_t* data, TVersionInfo& version);

// a calendar moment as the device sends it, each field as it stands (no range test)
struct TDeviceDateTime {
    int Year = 2000, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
// the time reply: the clock with its elapsed part of the second in 1/256 s, and the last synchronisation
struct TTimeReply {
    TDeviceDateTime Clock;
    uint8_t Fraction = 0;
    bool HasLastSync = false;  // a month outside 1..12 or a day outside 1..31 means the device keeps none
    TDeviceDateTime LastSync;  // its seconds are sent but shown nowhere
};
TTimeReply DecodeTime(const uint8_t* data);  // data: the reply's 13 data bytes
// The clock as a date-time, the fraction rounded to the millisecond; EConvertError on a date or
// time out of range.
TDateTime ClockValue(const TTimeReply& reply);
// the clock's start of its current 1/256 s step, in whole steps since the date-time origin (exact, for edge timing)
int64_t ClockStep(const TTimeReply& reply);
// The last synchronisation as a date-time, 0 when the device keeps none; EConvertError as above.
TDateTime LastSyncValue(const TTimeReply& reply);

int16_t DecodeCalibration(const uint8_t* data);  // the correction value, low byte first

// ---- framed requests: whole frames, checksum included

using TCalibrationWrite = std::array<uint8_t, 6>;
TCalibrationWrite EncodeWriteCalibration(int16_t value);

using TSetTimeFrame = std::array<uint8_t, 11>;
// The set-time frame for target, split rounded to the millisecond (fraction byte ms x 256 div 1000).
// False when the year byte cannot carry it (before 2000 or after 2255); the frame is then untouched.
bool EncodeSetTime(TDateTime target, TSetTimeFrame& frame);
// The set-time frame for the start of a 1/256 s step (steps since the date-time origin): exact. False as above.
bool EncodeSetTimeStep(int64_t step, TSetTimeFrame& frame);

// ---- the bootloader

inline constexpr char BootStartReply[] = "blst";
inline constexpr char BootPageReply[] = "blpg";
inline constexpr char BootExitReply[] = "blxt";
constexpr int BootAnswerBytes = 4;
constexpr int BootInfoBytes = 16;  // after "blst": page size / 2, page count, 14 bytes of hardware identifier
constexpr int PageAckBytes = 1;    // after "blpg": a status byte, not examined

struct TBootInfo {
    int PageSize = 0;        // bytes: twice information byte 0
    int PageCount = 0;
    std::string HardwareId;  // 14 characters, every byte below 0x20 a space
};
TBootInfo DecodeBootInfo(const uint8_t* info);  // info: the 16 information bytes

// bytes of a page request: "BLPG", the page number, the page, its CRC-8
constexpr size_t PageRequestSize(size_t pageSize) { return pageSize + 6; }
// Builds the page request for page number `page` (8 bits) from pageSize bytes into out
// (PageRequestSize(pageSize) bytes).
void EncodePage(int page, const uint8_t* bytes, size_t pageSize, uint8_t* out);

// ---- names for a trace

// What a chunk of bytes on the line is: "version request", "bootloader page 3 (128 bytes)",
// "time reply 2024-03-01 12:30:15.500, no last sync" ...; "not understood" for bytes that are none
// of the protocol's. The bootloader's answers may come in two reads (its "blst" and then its
// information bytes): previousAnswer is the device's last chunk since the PC last wrote ("" if none).
std::string DescribeRequest(const uint8_t* data, size_t count);
std::string DescribeAnswer(const uint8_t* data, size_t count, const std::string& previousAnswer);
// the bootloader answer word a chunk begins with when it is exactly that word ("blst", "blpg"), else ""
std::string BootAnswerWord(const uint8_t* data, size_t count);
