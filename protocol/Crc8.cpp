// The CRC-8 of a firmware page as the bootloader checks it.
#include "protocol/Crc8.h"

uint8_t Crc8(const uint8_t* data, size_t len)
{
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0xCF) : static_cast<uint8_t>(crc << 1);
    }
    return crc;
}
