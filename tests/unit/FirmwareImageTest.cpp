// Loading Intel HEX files into an image: records, addresses, errors and the pages read from it.
#include <gtest/gtest.h>

#include <sys/stat.h>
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
#include "support/TestFiles.h"
#include "texts/Texts.h"

namespace {

using Bytes = std::vector<uint8_t>;

// LoadsFixtures alone takes its files from this folder. The other file tests use paths in their
// own temporary folder, or /dev/zero.
const std::filesystem::path kHexData = std::filesystem::path(ZEL_SOURCE_DIR) / "tests" / "data" / "hex";

// One data record with a correct checksum.
std::string Record(int address, const Bytes& data, int type = 0)
{
    std::string line = ":";
    // Two hex digits and the terminating zero that snprintf writes.
    char pair[3];
    uint8_t sum = 0;
    // Appending and summing happen in one step, so the checksum covers exactly the bytes that were
    // written. The digits are upper case because the loader is expected to reject lower-case ones.
    auto put = [&](uint8_t b) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
        sum = static_cast<uint8_t>(sum + b);
    };
    // The count is one byte, so data must hold at most 255 bytes for the record to be well formed.
    put(static_cast<uint8_t>(data.size()));
    // Only the low 16 bits of the address fit into a record. Anything above 64 KiB needs an
    // Extended record in front of it.
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(static_cast<uint8_t>(type));
    for (uint8_t b : data)
        put(b);
    // The checksum is the two's complement of the sum, so all bytes of a record add up to 0 modulo
    // 256. Record(0x10, {1}) sums to 0x01 + 0x00 + 0x10 + 0x00 + 0x01 = 0x12, which gives 0xEE and
    // the line ":0100100001EE".
    put(static_cast<uint8_t>(-sum));
    // The line end is part of the result, so the cases can join records with a plain +. Chop takes
    // it off where a case adds characters to the same line.
    return line + "\n";
}

// Returns n ascending bytes starting at first. They wrap from 0xFF to 0, since each one is cut to
// 8 bits.
Bytes Seq(uint8_t first, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// Joins the parts in order. A part written as {1} is one byte with the value 1, whereas Bytes(15,
// 0xFF) is fifteen bytes of 0xFF.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The same text as Record(0, {}, 1): the sum is 1, so the checksum is 0xFF. It must stay above the
// case tables, because globals in one source file are initialized in order of definition and the
// tables copy this string while they are built.
const std::string kEnd = ":00000001FF\n";

// an extended segment (type 2) or linear (type 4) address record
std::string Extended(int type, int value)
{
    // The value goes in high byte first, with a record address of 0. Extended(4, 1) carries 00 01
    // and moves the following records up by 0x10000, while Extended(2, 0x1000) reaches the same
    // address as 0x1000 * 16.
    return Record(0, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}, type);
}

// a line without its line end
std::string Chop(const std::string& line)
{
    // Drops the last character whatever it is, so the argument should be a line that still has its
    // "\n".
    return line.substr(0, line.size() - 1);
}

// Data is the full expected content from Base up to the end, including the 0xFF bytes that fill
// gaps between records.
struct TLoadCase {
    const char* Name;
    std::string Text;
    int64_t Base;
    Bytes Data;
};

// Gap sizes follow from the full addresses. In the case with address records of both types, byte 1
// lands at 0x100, the segment 0x1000 puts byte 2 at 0x10000, and the linear address 0 cancels the
// segment, so byte 3 lands at 0x101. The gap then runs from 0x102 to 0xFFFF, which is 0x10000 -
// 0x102 bytes. In the zero-byte case the record at 0x14 holds nothing, yet it moves the end there,
// so 0x11 to 0x13 read as 0xFF.
const TLoadCase kLoadCases[] = {
    {"two records with a gap", Record(0x100, Seq(0, 16)) + Record(0x120, Seq(0x20, 16)) + kEnd,
     0x100, Cat({Seq(0, 16), Bytes(16, 0xFF), Seq(0x20, 16)})},
    {"the base is the first record that carries data",
     Record(0x50, {}) + Record(0x200, {1, 2}) + kEnd, 0x200, {1, 2}},
    {"a zero-byte record beyond the end pads with 0xFF", Record(0x10, {7}) + Record(0x14, {}) + kEnd,
     0x10, {7, 0xFF, 0xFF, 0xFF}},
    {"lines without a colon first (blanks are not trimmed), blank lines and lines after the end record",
     "garbage\n\n  " + Record(0x10, {1}) + Record(0x11, {2}) + "x:0100000099\n" + kEnd + Record(0x12, {3}) + "zz\n" +
         ":01000000\n",
     0x11, {2}},
    {"characters after the checksum are not read", Chop(Record(0x20, {1, 2})) + "  ; zz\r\n" + Chop(Record(0x22, {3})) + "0\n",
     0x20, {1, 2, 3}},
    {"start address records have no effect",
     Record(0, {0, 0, 0, 0}, 5) + Record(0x40, {1, 2}) + Record(0, {0, 0, 0, 0}, 3) + Record(0x42, {3}) + kEnd, 0x40,
     {1, 2, 3}},
    {"record types without a meaning here are skipped", Record(0x10, {1}) + Record(0x11, {9, 9}, 6) + kEnd, 0x10, {1}},
    {"a zero upper address changes nothing", Extended(4, 0) + Record(0x40, {1, 2}) + Extended(2, 0) + Record(0x42, {3}),
     0x40, {1, 2, 3}},
    {"a linear address puts data above 64 KiB", Extended(4, 1) + Record(0x20, {1, 2}) + kEnd, 0x10020, {1, 2}},
    {"a segment address is added times 16", Extended(2, 0x1000) + Record(0x10, {1}) + Extended(2, 0x1001) +
         Record(0x10, {2}), 0x10010, Cat({{1}, Bytes(15, 0xFF), {2}})},
    {"a linear address record continues the image across 64 KiB",
     Record(0xFFF0, Seq(0, 16)) + Extended(4, 1) + Record(0, Seq(16, 16)) + kEnd, 0xFFF0, Seq(0, 32)},
    {"the last address record counts, of either type",
     Record(0x100, {1}) + Extended(2, 0x1000) + Record(0, {2}) + Extended(4, 0) + Record(0x101, {3}) + kEnd, 0x100,
     Cat({{1, 3}, Bytes(0x10000 - 0x102, 0xFF), {2}})},
    {"a byte-order mark does not hide the first record", "\xEF\xBB\xBF" + Record(0x30, {5}), 0x30, {5}},
    {"no end record", Record(0xFF00, Seq(1, 3)), 0xFF00, Seq(1, 3)},
    {"a record reaching past the top of the 16-bit space", Record(0xFFFF, {1, 2, 3}), 0xFFFF, {1, 2, 3}},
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
    {"a record below the base in 16 bits but above it in full", Record(0x8000, {1}) + Extended(4, 1) + Record(0, {2}),
     0x8000, Cat({{1}, Bytes(0x7FFF, 0xFF), {2}})},
};

TEST(FirmwareImage, LoadsRecords)
{
    for (const auto& c : kLoadCases) {
        // A fresh image for each case keeps one case's base and data out of the next.
        TFirmware image;
        image.LoadFromStream(std::make_unique<TStringStream>(c.Text));
        EXPECT_EQ(image.BaseAddress(), c.Base) << c.Name;
        EXPECT_EQ(image.Data(), c.Data) << c.Name;
        // The end address is exclusive, one past the last byte. It equals base plus stored size
        // here because all these cases stay below the storage limit that
        // DataAboveTheLargestDeviceIsCountedNotStored covers.
        EXPECT_EQ(image.EndAddress(), c.Base + static_cast<int64_t>(c.Data.size())) << c.Name;
    }
}

// the loader's English messages, spelled out
std::string DigitError(int line)
{
    // This message opens with other words than the three "Format error in line" ones below. The
    // tests compare whole strings, so the difference matters.
    return "Error in the file format in line " + std::to_string(line) + ": a character that is not a hex digit (0-9, A-F)";
}
std::string ChecksumError(int line)
{
    return "Format error in line " + std::to_string(line) + ": the checksum does not match";
}
std::string ShortError(int line)
{
    return "Format error in line " + std::to_string(line) + ": the record is shorter than its byte count";
}
std::string AddressRecordError(int line)
{
    return "Format error in line " + std::to_string(line) + ": an extended address record must carry 2 bytes";
}
// Neither this message nor the next carries a line number. Both must be defined before
// kErrorCases, which copies them during initialization.
const std::string kOrderError = "Format error: later records have a lower offset than earlier ones";
const std::string kNoData = "Format error: no data";

// Loading Text must raise EFormatError with exactly this Message, so a case also fixes which fault
// is reported and in which line.
struct TErrorCase {
    const char* Name;
    std::string Text;
    std::string Message;
};

const TErrorCase kErrorCases[] = {
    {"empty file", "", kNoData},
    {"only the end record", kEnd, kNoData},
    {"only zero-byte data records", Record(0x10, {}) + Record(0x20, {}), kNoData},
    {"data only after the end record", kEnd + Record(0, {1}), kNoData},
    {"nothing but text", "hello\r\nworld\r\n", kNoData},
    {"only address records", Extended(4, 1) + Extended(2, 2) + kEnd, kNoData},
    {"a later record below the base", Record(0x100, {1}) + Record(0xF0, {2}), kOrderError},
    {"a zero-byte record below the base", Record(0x100, {1}) + Record(0xF0, {}), kOrderError},
    {"a later record below the base in full, above it in 16 bits",
     Extended(4, 1) + Record(0, {1}) + Extended(4, 0) + Record(0xFFFF, {2}), kOrderError},
    // characters that are not upper-case hex digits, wherever the record is decoded
    {"lower-case digit in the byte count", ":0a000000" + std::string(22, '0') + "\n", DigitError(1)},
    {"lower-case digit in the address", ":0100a00001FF\n", DigitError(1)},
    {"lower-case digit in the record type", ":0100000a01FF\n", DigitError(1)},
    {"lower-case digit in the data", ":02000000AbCD00\n", DigitError(1)},
    {"lower-case digits in the end record's header", ":0000000fFF\n", DigitError(1)},
    {"lower-case digit in the checksum", ":0100000001fe\n", DigitError(1)},
    {"a checksum that is not hex", ":020000001234zz\n", DigitError(1)},
    {"a blank inside the header", ":01 000000100\n", DigitError(1)},
    {"a later record has a bad digit", Record(0, {1}) + ":01000100G100\n", DigitError(2)},
    {"invalid characters in the data of a skipped record type", Record(0, {9}) + ":04000005zz!!qq??00\n",
     DigitError(2)},
    // checksums
    {"a wrong checksum", ":0200000012340000\n", ChecksumError(1)},
    {"a checksum one too high", Record(0, {1}) + ":0200020012340001\n" + kEnd, ChecksumError(2)},
    {"a wrong checksum in the end record", Record(0, {1}) + ":00000001FE\n", ChecksumError(2)},
    {"a wrong checksum in a start address record", ":0400000500000000FF\n" + Record(0, {1}), ChecksumError(1)},
    {"a byte count that does not fit the line", ":0100000001020304F2\n", ChecksumError(1)},
    // lines count from 1 whatever ends them; blank lines, text and a byte-order mark count as lines
    {"line numbers after text, blank lines and CR LF", "\xEF\xBB\xBF; comment\r\n\r\n" + Record(0, {1}) + ":0100010002FF\r\n",
     ChecksumError(4)},
    {"line numbers with CR alone", "a\rb\r\r:0100000002FF\r", ChecksumError(4)},
    // records cut short
    {"a colon alone", ":\n", ShortError(1)},
    {"a header cut short", ":0400\n", ShortError(1)},
    {"data missing", ":04000000AABB\n", ShortError(1)},
    {"an odd digit where data ends", ":04000000AABBC\n", ShortError(1)},
    {"the checksum missing", ":04000000AABBCCDD\n", ShortError(1)},
    {"half a checksum", ":04000000AABBCCDDE\n", ShortError(1)},
    {"an end record cut short", Record(0, {1}) + ":000000\n", ShortError(2)},
    {"a record cut at the end of the file", Record(0, {1}) + Chop(Record(1, Seq(0, 16))).substr(0, 20), ShortError(2)},
    {"the first fault counts", Record(0, {1}) + ":0100\n" + ":0200000012340000\n", ShortError(2)},
    // extended address records of another length
    {"a linear address of one byte", Record(0, {0x10}, 4) + Record(0, {1}), AddressRecordError(1)},
    {"a linear address of four bytes", Record(0, {1}) + Record(0, {0, 0, 0, 1}, 4), AddressRecordError(2)},
    {"a segment address of three bytes", Record(0, {0, 0, 1}, 2), AddressRecordError(1)},
    {"an empty segment address", Record(0, {}, 2), AddressRecordError(1)},
};

TEST(FirmwareImage, RejectsMalformedFiles)
{
    for (const auto& c : kErrorCases) {
        TFirmware image;
        try {
            image.LoadFromStream(std::make_unique<TStringStream>(c.Text));
            // Reached only when loading raised nothing. ADD_FAILURE records the failure and lets
            // the loop go on with the remaining cases.
            ADD_FAILURE() << c.Name << ": loaded";
        } catch (const EFormatError& e) {
            // The message without a language must be the English one, so it is compared with the
            // same text as the explicit "en" below.
            EXPECT_EQ(e.Message(), c.Message) << c.Name;
            EXPECT_EQ(e.Message("en"), c.Message) << c.Name;
        }
    }
}

TEST(FirmwareImage, MessagesInRussian)
{
    // One case for each of the six messages the loader tests expect: four with a line number and
    // two without.
    struct TCase {
        std::string Text;
        std::string Russian;
    } cases[] = {
        {Record(0, {1}) + ":01000100G100\n",
         "Ошибка в формате файла в строке 2: символ, не являющийся шестнадцатеричной цифрой (0-9, A-F)"},
        {"\n\n:0200000012340000\n", "Ошибка формата в строке 3: контрольная сумма не совпадает"},
        {":04000000AABB\n", "Ошибка формата в строке 1: запись короче, чем указывает её счётчик байт"},
        {Record(0, {1}, 4), "Ошибка формата в строке 1: запись расширенного адреса должна содержать 2 байта"},
        {Record(0x100, {1}) + Record(0xF0, {2}), "Ошибка формата: смещение более поздних страниц меньше, чем у предыдущих"},
        {"", "Ошибка формата: отсутствуют данные"},
    };
    for (const auto& c : cases) {
        TFirmware image;
        try {
            image.LoadFromStream(std::make_unique<TStringStream>(c.Text));
            ADD_FAILURE() << c.Russian << ": loaded";
        } catch (const EFormatError& e) {
            // The language is chosen when the message is read, not when the error is raised, so a
            // single exception can serve both languages.
            EXPECT_EQ(e.Message("ru"), c.Russian);
        }
    }
}

// Addresses far above any device's memory are tracked in full, so the flashing run refuses the
// image by its size, but bytes above the largest device (255 pages of 510 bytes) are never stored.
TEST(FirmwareImage, DataAboveTheLargestDeviceIsCountedNotStored)
{
    // Base and End are full addresses, while Kept stops at address 130050 (255 * 510), the first
    // one past the largest device. The record at 0x1FC00 starts at 130048, so its first two bytes
    // are kept and the other two only move End. The limit is an address and not a size: with a
    // base of 0x10 the image keeps 130050 - 0x10 bytes.
    struct TCase {
        const char* Name;
        std::string Text;
        int64_t Base;
        int64_t End;
        Bytes Kept;  // the stored bytes from Base
    } cases[] = {
        {"data at 0x08000000", Extended(4, 0x0800) + Record(0, Seq(1, 16)) + kEnd, 0x08000000, 0x08000010, {}},
        {"a huge gap after the first record", Record(0, {1, 2}) + Extended(4, 0x0800) + Record(0, {3}), 0, 0x08000001,
         Cat({{1, 2}, Bytes(130050 - 2, 0xFF)})},
        {"a record at the top of the 32-bit space", Extended(4, 0xFFFF) + Record(0xFFFF, Seq(0, 255)), 0xFFFFFFFF,
         0xFFFFFFFFLL + 255, {}},
        {"the top segment", Extended(2, 0xFFFF) + Record(0xFFFF, {1}), 0xFFFF0 + 0xFFFF, 0xFFFF0 + 0xFFFF + 1, {}},
        {"a record across the largest device's end", Extended(4, 1) + Record(0xFC00, {1, 2, 3, 4}), 0x1FC00, 0x1FC04,
         {1, 2}},
        {"a zero-byte record far above", Record(0x10, {1}) + Extended(4, 0x8000) + Record(0, {}), 0x10, 0x80000000,
         Cat({{1}, Bytes(130050 - 0x11, 0xFF)})},
        // every data byte above the largest device: nothing is stored at all
        {"one byte at 0x20000", ":020000040002F8\n:0100000011EE\n", 0x20000, 0x20001, {}},
    };
    for (const auto& c : cases) {
        TFirmware image;
        image.LoadFromStream(std::make_unique<TStringStream>(c.Text));
        EXPECT_EQ(image.BaseAddress(), c.Base) << c.Name;
        EXPECT_EQ(image.EndAddress(), c.End) << c.Name;
        EXPECT_EQ(image.Data(), c.Kept) << c.Name;
        // Leaves room for a vector that doubles as it grows, but fails if memory was reserved for
        // the whole gap up to a far address.
        EXPECT_LE(image.Data().capacity(), 2u * 130050) << c.Name;
        Bytes out(8, 0);
        image.ReadRange(0, 8, out.data());
        Bytes low(8, 0xFF);
        // Builds the expected first eight bytes: 0xFF except where kept data really lies at
        // addresses 0 to 7. Data at 0x08000000 has zeros in its low 16 bits, so a loader that cut
        // addresses to 16 bits would show it here.
        for (int64_t a = std::max<int64_t>(c.Base, 0); a < 8 && a - c.Base < static_cast<int64_t>(c.Kept.size()); ++a)
            low[static_cast<size_t>(a)] = c.Kept[static_cast<size_t>(a - c.Base)];
        EXPECT_EQ(out, low) << c.Name << ": nothing is folded onto low addresses";
        // a range around the base reads what was kept there, 0xFF elsewhere
        if (c.Base - 3 >= 0 && c.Base - 3 + 300 <= INT32_MAX) {
            Bytes around(300, 0);
            image.ReadRange(static_cast<int32_t>(c.Base - 3), 300, around.data());
            Bytes expected(300, 0xFF);
            // Index i stands for address Base - 3 + i, so the first kept byte belongs at index 3.
            for (size_t i = 3; i < 300 && i - 3 < c.Kept.size(); ++i)
                expected[i] = c.Kept[i - 3];
            EXPECT_EQ(around, expected) << c.Name;
        }
    }
}

// The second file is both shorter and lower than the first. If the old base of 0x100 survived, the
// record at 0x20 would raise the order error, and leftover bytes would show in the size and the
// end address.
TEST(FirmwareImage, LoadingAgainReplacesTheImage)
{
    TFirmware image;
    image.LoadFromStream(std::make_unique<TStringStream>(Record(0x100, Seq(0, 64))));
    image.LoadFromStream(std::make_unique<TStringStream>(Record(0x20, {5, 6})));
    EXPECT_EQ(image.BaseAddress(), 0x20);
    EXPECT_EQ(image.EndAddress(), 0x22);
    EXPECT_EQ(image.Data(), Bytes({5, 6}));
}

TEST(FirmwareImage, ReadRangePadsOutsideTheImageWithFF)
{
    TFirmware image;
    image.LoadFromStream(std::make_unique<TStringStream>(Record(0x100, Seq(1, 8))));
    // The image covers 0x100 to 0x107 with the bytes 1 to 8, so a read of four from 0x106 gives 7,
    // 8 and two 0xFF. Start 0x7FFFFFF0 with count 0x20 ends beyond INT32_MAX, so the end of the
    // range can't be computed in 32 signed bits. Count must equal the size of Expected, since the
    // comparison and the guard positions rely on it.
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
        // The buffer starts as 0x5A and not 0xFF, so a padding byte that was never written is
        // noticed as well.
        Bytes out(c.Expected.size() + 2, 0x5A);  // guard bytes: nothing is written past count
        image.ReadRange(c.Start, c.Count, out.data());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.Count), c.Expected) << c.Name;
        EXPECT_EQ(out[c.Expected.size()], 0x5A) << c.Name;
        EXPECT_EQ(out[c.Expected.size() + 1], 0x5A) << c.Name;
    }
    // A count of zero or less must write nothing, even though 0x100 is a valid address holding
    // data.
    for (int32_t count : {0, -1}) {
        uint8_t guard = 0x5A;
        image.ReadRange(0x100, count, &guard);
        EXPECT_EQ(guard, 0x5A) << "count " << count;
    }
}

// The loader keeps the start of a huge line only; what a record can ever read is in that start.
TEST(FirmwareImage, AHugeLineStreamsThrough)
{
    // 'Z' is no hex digit, so reading even one pair of the tail as part of a record would raise a
    // digit error. The tail is 3 MiB long, while the longest record takes 521 characters: the
    // colon and two digits for each of 4 header bytes, 255 data bytes and the checksum.
    const std::string tail(3 << 20, 'Z');
    // An empty Error means the text must load and give Data. Otherwise Data is not looked at.
    struct TCase {
        const char* Name;
        std::string Text;
        Bytes Data;
        std::string Error;
    } cases[] = {
        {"a record followed by megabytes of junk", ":0400000001020304F2" + tail + "\n" + Record(4, {5}), {1, 2, 3, 4, 5}, ""},
        {"a full 255-byte record padded with junk", Chop(Record(0, Seq(0, 255))) + tail, Seq(0, 255), ""},
        {"megabytes without a colon", tail + tail, {}, kNoData},
        {"junk where a long record's data should be", ":FF000000" + tail, {}, DigitError(1)},
    };
    for (const auto& c : cases) {
        TFirmware image;
        try {
            image.LoadFromStream(std::make_unique<TStringStream>(c.Text));
            // Also catches a case that loaded although it should have failed, because its Error is
            // not empty. In the other direction, the handler compares an unexpected message with
            // "" and fails.
            EXPECT_EQ(c.Error, "") << c.Name;
            EXPECT_EQ(image.Data(), c.Data) << c.Name;
        } catch (const EFormatError& e) {
            EXPECT_EQ(e.Message(), c.Error) << c.Name;
        }
    }
}

// Gives each test an empty working folder and removes it with everything in it afterwards,
// including the pipe and the files written by objcopy.
class FirmwareFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        FDir = std::filesystem::temp_directory_path() / ("zel-firmware-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Path(const std::string& name) const { return (FDir / name).string(); }

    // Reads the raw bytes without skipping white space. A file that can't be opened gives an empty
    // result, which then fails the caller's comparison.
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
    // The second load path: LoadFromFile must give the same kind of result for a file on disk as
    // LoadFromStream does for a string.
    image.LoadFromFile((kHexData / "windows_crlf_bom.hex").string());
    EXPECT_EQ(image.BaseAddress(), 0x10);
    EXPECT_EQ(image.Data(), Bytes({1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0}));

    struct TCase {
        const char* File;
        std::string Message;
    } bad[] = {{"lower_case.hex", DigitError(2)}, {"out_of_order.hex", kOrderError}};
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
        // The type differs from EFormatError, so a caller can tell a file that can't be read from
        // one with bad content. The expected text comes from strerror because its wording belongs
        // to the system.
        EXPECT_EQ(e.Message(), std::strerror(ENOENT));
    }
}

// A folder, a device that never ends and a pipe nobody writes to are refused at once, and the
// descriptor opened to look at them is closed again.
TEST_F(FirmwareFileTest, RefusesPathsThatAreNotRegularFiles)
{
    // An assertion that stops the test, since without the pipe its path would only produce the
    // error for a missing file. A plain blocking open of a pipe for reading waits for a writer, so
    // a loader that didn't avoid this would hang here. Reading /dev/zero would never reach an end
    // either.
    ASSERT_EQ(::mkfifo(Path("pipe.hex").c_str(), 0600), 0) << std::strerror(errno);
    for (const std::string& path : {FDir.string(), std::string("/dev/zero"), Path("pipe.hex")}) {
        TFirmware image;
        try {
            image.LoadFromFile(path);
            ADD_FAILURE() << path << ": loaded";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "Not a regular file: a folder, a device or a pipe cannot be read as a file") << path;
            EXPECT_EQ(e.Message("ru"), "Это не обычный файл: папку, устройство или канал нельзя прочитать как файл") << path;
        }
        // The image is still alive at this point, so a descriptor it had kept open would be
        // counted too.
        EXPECT_EQ(OpenDescriptorsOn(path), 0) << path;
    }
}

// Images written by objcopy from random binaries read back byte for byte, and agree with
// objcopy's own conversion of the same HEX file back to binary.
TEST_F(FirmwareFileTest, MatchesObjcopy)
{
    // The fixed seed makes every run use the same binaries, so a failure can be repeated.
    std::mt19937 rng(42);
    // Each case ends at or below address 130050, so every byte is stored and the whole binary can
    // be compared. {3000, 0x1F000} comes closest among those with a base, ending at 129976.
    struct TCase {
        size_t Size;
        int Base;
    } cases[] = {{1, 0}, {17, 0}, {4096, 0}, {15360, 0}, {5000, 0x1000}, {60000, 0x1000}, {300, 0xFE00},
                 // objcopy writes address records for these: the largest device full, a base above 64 KiB
                 {130050, 0}, {3000, 0x1F000}};
    for (const auto& c : cases) {
        const std::string tag = std::to_string(c.Size) + "@" + std::to_string(c.Base);
        Bytes bin(c.Size);
        for (auto& b : bin)
            b = static_cast<uint8_t>(rng());
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before objcopy reads it.
        std::ofstream(Path("in.bin"), std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), bin.size());
        std::string cmd = "objcopy -I binary -O ihex";
        if (c.Base != 0)
            cmd += " --change-addresses " + std::to_string(c.Base);
        ASSERT_EQ(std::system((cmd + " " + Path("in.bin") + " " + Path("out.hex")).c_str()), 0) << tag;
        // Binary output starts at the lowest loaded address, so back.bin has no padding in front
        // for a base above 0 and can be compared directly with the range read from Base.
        ASSERT_EQ(std::system(("objcopy -I ihex -O binary " + Path("out.hex") + " " + Path("back.bin")).c_str()), 0) << tag;

        TFirmware image;
        image.LoadFromFile(Path("out.hex"));
        EXPECT_EQ(image.BaseAddress(), c.Base) << tag;
        EXPECT_EQ(image.EndAddress(), c.Base + static_cast<int64_t>(c.Size)) << tag;
        Bytes range(c.Size);
        image.ReadRange(c.Base, static_cast<int32_t>(c.Size), range.data());
        // Compares with the source bytes first and then with objcopy's reading of the same file.
        // If both fail, the difference may lie in the HEX file itself and not in the loader.
        EXPECT_EQ(range, bin) << tag;
        EXPECT_EQ(range, ReadFile(Path("back.bin"))) << tag;
    }
}

}  // namespace
