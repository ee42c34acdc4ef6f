#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "firmware/BootLoaderTools.h"
#include "platform/Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::filesystem::path kHexData = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "hex";

// One data record with a correct checksum.
std::string Record(int address, const Bytes& data, int type = 0)
{
    std::string line = ":";
    char pair[3];
    uint8_t sum = 0;
    auto put = [&](uint8_t b) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
        sum = static_cast<uint8_t>(sum + b);
    };
    put(static_cast<uint8_t>(data.size()));
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(static_cast<uint8_t>(type));
    for (uint8_t b : data)
        put(b);
    put(static_cast<uint8_t>(-sum));
    return line + "\n";
}

Bytes Seq(uint8_t first, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::string kEnd = ":00000001FF\n";

struct TLoadCase {
    const char* Name;
    std::string Text;
    int32_t Base;
    Bytes Data;
};

const TLoadCase kLoadCases[] = {
    {"two records with a gap", Record(0x100, Seq(0, 16)) + Record(0x120, Seq(0x20, 16)) + kEnd,
     0x100, Cat({Seq(0, 16), Bytes(16, 0xFF), Seq(0x20, 16)})},
    {"the base is the first record that carries data",
     Record(0x50, {}) + Record(0x200, {1, 2}) + kEnd, 0x200, {1, 2}},
    {"a zero-byte record beyond the end pads with 0xFF", Record(0x10, {7}) + Record(0x14, {}) + kEnd,
     0x10, {7, 0xFF, 0xFF, 0xFF}},
    {"a wrong checksum is accepted", ":0200000012340000\n", 0, {0x12, 0x34}},
    {"a checksum pair that is not hex is never read", ":020000001234zz\n", 0, {0x12, 0x34}},
    {"a line that stops early reads 0 for its missing bytes", ":04000000AABB\n", 0, {0xAA, 0xBB, 0, 0}},
    {"an odd character at the end of a short line is ignored", ":04000000AABBC\n", 0, {0xAA, 0xBB, 0, 0}},
    {"lines without a colon first (blanks are not trimmed), blank lines and lines after the end record",
     "garbage\n\n  " + Record(0x10, {1}) + Record(0x11, {2}) + "x:0100000099\n" + kEnd + Record(0x12, {3}) + "zz\n",
     0x11, {2}},
    {"segment, linear and start address records have no effect",
     Record(0, {0x10, 0x00}, 4) + Record(0x40, {1, 2}) + Record(0, {0x00, 0x01}, 2) + Record(0x42, {3}) +
         Record(0, {0, 0, 0, 0}, 5) + Record(0, {0, 0, 0, 0}, 3) + kEnd,
     0x40, {1, 2, 3}},
    {"invalid characters in the data part of other record types", ":04000004zz!!qq??00\n" + Record(0, {9}), 0, {9}},
    {"a byte-order mark does not hide the first record", "\xEF\xBB\xBF" + Record(0x30, {5}), 0x30, {5}},
    {"no end record", Record(0xFF00, Seq(1, 3)), 0xFF00, Seq(1, 3)},
    {"a record reaching the top of the 16-bit space", Record(0xFFFF, {1, 2, 3}), 0xFFFF, {1, 2, 3}},
    // records out of ascending order inside the loaded area are merged: nothing outside them is lost
    {"a short record inside the loaded area replaces only its own bytes",
     Record(0x100, Seq(0, 32)) + Record(0x108, {0xA1, 0xA2, 0xA3, 0xA4}) + kEnd, 0x100,
     Cat({Seq(0, 8), {0xA1, 0xA2, 0xA3, 0xA4}, Seq(12, 20)})},
    {"a record filling the head of a gap keeps the bytes behind the gap",
     Record(0x100, {1}) + Record(0x110, {2}) + Record(0x104, {3, 3}) + kEnd, 0x100,
     Cat({{1}, Bytes(3, 0xFF), {3, 3}, Bytes(10, 0xFF), {2}})},
    {"an overlapping record that reaches past the end extends the image",
     Record(0x100, Seq(0, 16)) + Record(0x108, Seq(0x80, 16)) + kEnd, 0x100, Cat({Seq(0, 8), Seq(0x80, 16)})},
    {"a record at the base rewrites the first bytes", Record(0x100, Seq(0, 8)) + Record(0x100, {9}) + kEnd, 0x100,
     Cat({{9}, Seq(1, 7)})},
};

TEST(FirmwareImage, LoadsRecords)
{
    for (const auto& c : kLoadCases) {
        TFirmware image;
        image.LoadFromStream(std::make_unique<TStringStream>(c.Text));
        EXPECT_EQ(image.BaseAddress(), c.Base) << c.Name;
        EXPECT_EQ(image.Data(), c.Data) << c.Name;
        EXPECT_EQ(image.EndAddress(), c.Base + static_cast<int32_t>(c.Data.size())) << c.Name;
    }
}

struct TErrorCase {
    const char* Name;
    std::string Text;
    const char* Message;
};

const TErrorCase kErrorCases[] = {
    {"empty file", "", sNoDataError},
    {"only the end record", kEnd, sNoDataError},
    {"only zero-byte data records", Record(0x10, {}) + Record(0x20, {}), sNoDataError},
    {"data only after the end record", kEnd + Record(0, {1}), sNoDataError},
    {"nothing but text", "hello\r\nworld\r\n", sNoDataError},
    {"a later record below the base", Record(0x100, {1}) + Record(0xF0, {2}), sOrderError},
    {"lower-case digit in the byte count", ":0a000000" + std::string(20, '0') + "\n", sHexDigitError},
    {"lower-case digit in the address", ":0100a00001FF\n", sHexDigitError},
    {"lower-case digit in the record type", ":0100000a01FF\n", sHexDigitError},
    {"lower-case digit in the data", ":02000000AbCD00\n", sHexDigitError},
    {"lower-case digits in the end record's header", ":0000000fFF\n", sHexDigitError},
    {"a blank inside the header", ":01 000000100\n", sHexDigitError},
    {"a later record has a bad digit", Record(0, {1}) + ":01000100G100\n", sHexDigitError},
};

TEST(FirmwareImage, RejectsMalformedFiles)
{
    for (const auto& c : kErrorCases) {
        TFirmware image;
        try {
            image.LoadFromStream(std::make_unique<TStringStream>(c.Text));
            ADD_FAILURE() << c.Name << ": loaded";
        } catch (const EFormatError& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Name;
        }
    }
}

TEST(FirmwareImage, LoadingAgainReplacesTheImage)
{
    TFirmware image;
    image.LoadFromStream(std::make_unique<TStringStream>(Record(0x100, Seq(0, 64))));
    image.LoadFromStream(std::make_unique<TStringStream>(Record(0x20, {5, 6})));
    EXPECT_EQ(image.BaseAddress(), 0x20);
    EXPECT_EQ(image.Data(), Bytes({5, 6}));
}

TEST(FirmwareImage, ReadRangePadsOutsideTheImageWithFF)
{
    TFirmware image;
    image.LoadFromStream(std::make_unique<TStringStream>(Record(0x100, Seq(1, 8))));
    struct TCase {
        const char* Name;
        int32_t Start;
        int32_t Count;
        Bytes Expected;
    } cases[] = {
        {"four bytes before the base, four image bytes", 0xFC, 8, Cat({Bytes(4, 0xFF), Seq(1, 4)})},
        {"the whole image", 0x100, 8, Seq(1, 8)},
        {"across the end", 0x106, 4, {7, 8, 0xFF, 0xFF}},
        {"around the whole image", 0xFE, 12, Cat({Bytes(2, 0xFF), Seq(1, 8), Bytes(2, 0xFF)})},
        {"wholly below", 0, 0x100, Bytes(0x100, 0xFF)},
        {"wholly above", 0x108, 3, Bytes(3, 0xFF)},
        {"near the top of the address space", 0x7FFFFFF0, 0x20, Bytes(0x20, 0xFF)},
        {"from a negative start", -4, 4, Bytes(4, 0xFF)},
    };
    for (const auto& c : cases) {
        Bytes out(c.Expected.size() + 2, 0x5A);  // guard bytes: nothing is written past count
        image.ReadRange(c.Start, c.Count, out.data());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.Count), c.Expected) << c.Name;
        EXPECT_EQ(out[c.Expected.size()], 0x5A) << c.Name;
        EXPECT_EQ(out[c.Expected.size() + 1], 0x5A) << c.Name;
    }
    for (int32_t count : {0, -1}) {
        uint8_t guard = 0x5A;
        image.ReadRange(0x100, count, &guard);
        EXPECT_EQ(guard, 0x5A) << "count " << count;
    }
}

// The loader keeps the start of a huge line only; what a record can ever read is in that start.
TEST(FirmwareImage, AHugeLineStreamsThrough)
{
    const std::string tail(3 << 20, 'Z');
    struct TCase {
        const char* Name;
        std::string Text;
        Bytes Data;
        const char* Error;
    } cases[] = {
        {"a record followed by megabytes of junk", ":0400000001020304" + tail + "\n" + Record(4, {5}), {1, 2, 3, 4, 5}, nullptr},
        {"a full 255-byte record padded with junk", Record(0, Seq(0, 255)).substr(0, 1 + 2 * 259) + tail, Seq(0, 255), nullptr},
        {"megabytes without a colon", tail + tail, {}, sNoDataError},
    };
    for (const auto& c : cases) {
        TFirmware image;
        try {
            image.LoadFromStream(std::make_unique<TStringStream>(c.Text));
            EXPECT_TRUE(c.Error == nullptr) << c.Name;
            EXPECT_EQ(image.Data(), c.Data) << c.Name;
        } catch (const EFormatError& e) {
            EXPECT_STREQ(e.what(), c.Error) << c.Name;
        }
    }
}

class FirmwareFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDir = std::filesystem::temp_directory_path() / ("zel-firmware-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Path(const std::string& name) const { return (FDir / name).string(); }

    static Bytes ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path FDir;
};

TEST_F(FirmwareFileTest, LoadsFixtures)
{
    TFirmware image;
    image.LoadFromFile((kHexData / "windows_crlf_bom.hex").string());
    EXPECT_EQ(image.BaseAddress(), 0x10);
    EXPECT_EQ(image.Data(), Bytes({1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0}));

    struct TCase {
        const char* File;
        const char* Message;
    } bad[] = {{"lower_case.hex", sHexDigitError}, {"out_of_order.hex", sOrderError}};
    for (const auto& c : bad) {
        TFirmware other;
        try {
            other.LoadFromFile((kHexData / c.File).string());
            ADD_FAILURE() << c.File << ": loaded";
        } catch (const EFormatError& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.File;
        }
    }
}

TEST_F(FirmwareFileTest, AFileThatCannotBeOpenedRaisesTheSystemsText)
{
    TFirmware image;
    try {
        image.LoadFromFile(Path("missing.hex"));
        ADD_FAILURE() << "loaded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), std::strerror(ENOENT));
    }
}

// Images written by objcopy from random binaries read back byte for byte, and agree with
// objcopy's own conversion of the same HEX file back to binary.
TEST_F(FirmwareFileTest, MatchesObjcopy)
{
    std::mt19937 rng(42);
    struct TCase {
        size_t Size;
        int Base;
    } cases[] = {{1, 0}, {17, 0}, {4096, 0}, {15360, 0}, {5000, 0x1000}, {60000, 0x1000}, {300, 0xFE00}};
    for (const auto& c : cases) {
        const std::string tag = std::to_string(c.Size) + "@" + std::to_string(c.Base);
        Bytes bin(c.Size);
        for (auto& b : bin)
            b = static_cast<uint8_t>(rng());
        std::ofstream(Path("in.bin"), std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), bin.size());
        std::string cmd = "objcopy -I binary -O ihex";
        if (c.Base != 0)
            cmd += " --change-addresses " + std::to_string(c.Base);
        ASSERT_EQ(std::system((cmd + " " + Path("in.bin") + " " + Path("out.hex")).c_str()), 0) << tag;
        ASSERT_EQ(std::system(("objcopy -I ihex -O binary " + Path("out.hex") + " " + Path("back.bin")).c_str()), 0) << tag;

        TFirmware image;
        image.LoadFromFile(Path("out.hex"));
        EXPECT_EQ(image.BaseAddress(), c.Base) << tag;
        EXPECT_EQ(image.EndAddress(), c.Base + static_cast<int32_t>(c.Size)) << tag;
        Bytes range(c.Size);
        image.ReadRange(c.Base, static_cast<int32_t>(c.Size), range.data());
        EXPECT_EQ(range, bin) << tag;
        EXPECT_EQ(range, ReadFile(Path("back.bin"))) << tag;
    }
}

}  // namespace
