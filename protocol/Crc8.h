#pragma once
// CRC-8 of a firmware page as the bootloader checks it: polynomial 0xCF, initial value 0xFF,
// MSB first, no reflection, no final XOR. Covers the page bytes only.
#include <cstddef>
#include <cstdint>

uint8_t Crc8(const uint8_t* data, size_t len);
