// The page CRC against known values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Crc8.h"

namespace {

struct TCrcCase {
    const char* Name;
    std::vector<uint8_t> Data;
    uint8_t Expected;
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// check values the bootloader's documentation gives for its page CRC
const TCrcCase kCases[] = {
    {"abc", Bytes("abc"), 0xDD},
    {"128 erased bytes (a blank page of 128)", std::vector<uint8_t>(128, 0xFF), 0xF0},
    {"256 erased bytes", std::vector<uint8_t>(256, 0xFF), 0x00},
    {"no bytes: the initial value", {}, 0xFF},
};

TEST(Crc8, CheckValues)
{
    for (const auto& c : kCases)
        EXPECT_EQ(Crc8(c.Data.data(), c.Data.size()), c.Expected) << c.Name;
}

// The page CRC must see every byte: a single flipped bit anywhere in a page changes it.
TEST(Crc8, EverySingleBitFlipInAPageIsSeen)
{
    std::vector<uint8_t> page(128);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 37 + 11);
    const uint8_t good = Crc8(page.data(), page.size());
    for (size_t i = 0; i < page.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            page[i] ^= static_cast<uint8_t>(1 << bit);
            EXPECT_NE(Crc8(page.data(), page.size()), good) << "byte " << i << " bit " << bit;
            page[i] ^= static_cast<uint8_t>(1 << bit);
        }
}

}  // namespace
