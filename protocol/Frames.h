#pragma once
// The clock firmware's framed protocol.
//   command: 'C', L, code, data (L-1 bytes), checksum over code and data
//   reply:   'R', L, lower-case code, data (L-1 bytes), checksum over code and data
// The checksum starts at 0xFF; each byte is XORed in and the result rotated left by one bit.
#include <cstdint>
#include <span>

uint8_t FrameChecksum(const uint8_t* data, int32_t len);

using TFrame = std::span<const uint8_t>;

// stored command frames (whole frames carry their checksum; prefixes are completed by the caller)
inline constexpr uint8_t cmdVersion[] = {0x43, 0x01, 0x56, 0x53};          // 'V': firmware version, reply 'v' + 10 bytes
inline constexpr uint8_t cmdReadTime[] = {0x43, 0x01, 0x54, 0x57};         // 'T': clock and last sync, reply 't' + 13 bytes
inline constexpr uint8_t cmdReadCalibration[] = {0x43, 0x01, 0x43, 0x79};  // 'C': correction value, reply 'c' + 2 bytes
inline constexpr uint8_t cmdWriteCalibration[] = {0x43, 0x03, 0x57};       // 'W' prefix: + value lo, hi, checksum
inline constexpr uint8_t cmdSetTime[] = {0x43, 0x08, 0x53};                // 'S' prefix: + 7 time bytes, checksum
inline constexpr uint8_t cmdBootWake[] = {0x43, 0x04, 0x42, 0x4C, 0x53, 0x54, 0x5C};  // "BLST" framed: wakes the bootloader, no reply frame

// unframed bootloader requests
inline constexpr uint8_t blStart[] = {'B', 'L', 'S', 'T'};
inline constexpr uint8_t blPage[] = {'B', 'L', 'P', 'G'};
inline constexpr uint8_t blExit[] = {'B', 'L', 'X', 'T'};
