// The frame checksum of the clock firmware's framed protocol.
#include "protocol/Frames.h"

uint8_t FrameChecksum(const uint8_t* data, int32_t len)
{
    uint8_t r = 0xFF;
    for (int32_t i = 0; i < len; ++i) {
        r ^= data[i];
        r = static_cast<uint8_t>((r << 1) | (r >> 7));  // rotate left within 8 bits
    }
    return r;
}
