// The frame checksum and the stored command frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Frames.h"

namespace {

uint8_t Sum(const std::string& s)
{
    return FrameChecksum(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()));
}

TEST(FrameChecksum, KnownValues)
{
    const struct {
        std::string data;
        uint8_t sum;
    } cases[] = {
        {"V", 0x53}, {"T", 0x57}, {"C", 0x79}, {"BLST", 0x5C}, {"abc", 0xBB}, {"", 0xFF},
        {"w", 0x11},  // the reply 'R' 01 'w' 11 carries it
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sum(c.data), c.sum) << c.data;
    EXPECT_EQ(FrameChecksum(nullptr, -5), 0xFF);
}

TEST(FrameChecksum, AppendedChecksumGivesZero)
{
    std::vector<uint8_t> bytes;
    for (int len = 0; len < 64; ++len) {
        bytes.push_back(static_cast<uint8_t>(len * 37 + 11));
        std::vector<uint8_t> withSum = bytes;
        withSum.push_back(FrameChecksum(bytes.data(), static_cast<int32_t>(bytes.size())));
        EXPECT_EQ(FrameChecksum(withSum.data(), static_cast<int32_t>(withSum.size())), 0) << len;
    }
}

TEST(FrameChecksum, StoredFramesCarryTheirChecksum)
{
    // each whole stored frame: 'C', L, L bytes, checksum over those L bytes
    for (TFrame f : {TFrame(cmdVersion), TFrame(cmdReadTime), TFrame(cmdReadCalibration), TFrame(cmdBootWake)}) {
        ASSERT_EQ(f.size(), f[1] + 3u);
        EXPECT_EQ(f[0], 'C');
        EXPECT_EQ(FrameChecksum(f.data() + 2, f[1]), f[f.size() - 1]);
    }
}

}  // namespace
