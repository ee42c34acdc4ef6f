// What zelctl -v and --log call each chunk on the line: the requests and answers of both protocols,
// and what is wrong with a damaged one. Byte vectors are the examples of docs/protocol.md where one exists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/WireTrace.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating zero, so Text("BLPG") is exactly four bytes and can
// stand as a whole chunk or the start of one.
Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// a page request: "BLPG", the page number, the page and its CRC-8
Bytes PageRequest(uint8_t page, uint8_t fill, uint8_t crc)
{
    // The CRC-8 is the caller's and is not computed here, so that a test can hand in a wrong one:
    // for a page of 0xFF bytes F0 is right and F1 is reported as bad. The request is 4 + 1 + 128 +
    // 1 = 134 bytes long.
    Bytes b = Join(Text("BLPG"), {page});
    b.insert(b.end(), 128, fill);
    b.push_back(crc);
    return b;
}

// the bootloader's information bytes: 64 (128-byte pages), 120 pages, the identifier
const Bytes kInfo = Join({64, 120}, Text("VelmoraTimeBox"));

struct TChunk {
    bool FromDevice;
    Bytes Data;
    std::string Name;
};

TEST(WireDecoder, NamesEachChunkOfAnExchange)
{
    // A frame is a mark (0x43 from the PC, 0x52 from the device), a length byte, a code, its data
    // and a checksum. The length byte counts the code and the data, so the frame is three bytes
    // longer: 0x0B means 14 bytes. Numbers come low byte first: 2C 01 is 0x012C, 300, and 6A FF is
    // 0xFF6A, -150 as a signed value. Years count from 2000, and the byte after the seconds is in
    // 1/256 s, so 128 reads as .500.
    struct TCase {
        const char* Name;
        std::vector<TChunk> Chunks;  // one decoder for the whole exchange, in order
    } cases[] = {
        {"version",
         {{false, {0x43, 0x01, 0x56, 0x53}, "version request"},
          {true, {0x52, 0x0B, 0x76, 0x5A, 0x45, 0x4C, 0x01, 0x02, 0x2C, 0x01, 0x12, 0x05, 0x07, 0xFC},
           "version reply ZEL 1.2.300 of 2018-05-07"}}},
        {"time, with and without a last synchronisation",
         {{false, {0x43, 0x01, 0x54, 0x57}, "time request"},
          {true, {0x52, 0x0E, 0x74, 24, 3, 1, 12, 30, 15, 128, 24, 2, 28, 8, 0, 0, 0x00},
           "time reply 2024-03-01 12:30:15.500, last sync 2024-02-28 08:00:00, bad checksum"},
          {true, {0x52, 0x0E, 0x74, 24, 3, 1, 12, 30, 15, 0, 0, 0, 0, 0, 0, 0, 0x00},
           "time reply 2024-03-01 12:30:15.000, no last sync, bad checksum"}}},
        {"correction",
         {{false, {0x43, 0x01, 0x43, 0x79}, "correction request"},
          {false, {0x43, 0x03, 0x57, 0x6A, 0xFF, 0x13}, "correction write -150"},
          {true, {0x52, 0x01, 0x77, 0x11}, "correction write reply"}}},
        {"set time",
         {{false, {0x43, 0x08, 0x53, 0x12, 0x03, 0x07, 0x0E, 0x1E, 0x0F, 0x80, 0xA8},
           "set time 2018-03-07 14:30:15.500"},
          {true, {0x52, 0x01, 0x73, 0x19}, "set time reply"}}},
        {"bootloader, answers read in parts",
         {{false, {0x43, 0x04, 0x42, 0x4C, 0x53, 0x54, 0x5C}, "bootloader wake-up"},
          {false, Text("BLST"), "bootloader start request"},
          {true, Text("blst"), "bootloader start reply"},
          {true, kInfo, "bootloader information: 120 pages x 128 bytes, hardware id VelmoraTimeBox"},
          // 128 bytes of 0xFF have the CRC-8 F0
          {false, PageRequest(3, 0xFF, 0xF0), "bootloader page 3 (128 bytes)"},
          {true, Text("blpg"), "page acknowledgement"},
          {true, {0}, "page status 0"},
          {false, Text("BLXT"), "bootloader exit request"},
          {true, Text("blxt"), "bootloader exit reply"}}},
        {"bootloader, answers read whole",
         {{true, Join(Text("blst"), kInfo),
           "bootloader start reply, bootloader information: 120 pages x 128 bytes, hardware id VelmoraTimeBox"},
          {true, Join(Text("blpg"), {0}), "page acknowledgement, status 0"}}},
        {"what follows an answer is only its part while the PC has not written again",
         {{true, Text("blst"), "bootloader start reply"},
          {false, Text("BLST"), "bootloader start request"},
          {true, kInfo, "not understood"},
          {true, Text("blpg"), "page acknowledgement"},
          {true, {0}, "page status 0"},
          {true, {0}, "not understood"}}},
        {"damaged",
         {{false, {0x43, 0x01, 0x56, 0x54}, "version request, bad checksum"},
          {false, {0x43, 0x05, 0x56, 0x53}, "command frame of 4 bytes, its length byte says 8"},
          {false, {0x43, 0x01, 0x58, 0x00}, "command 'X', bad checksum"},
          {false, PageRequest(0, 0xFF, 0xF1), "bootloader page 0 (128 bytes), bad CRC-8"},
          {true, {0x52, 0x0B, 0x76, 0x5A, 0x45, 0x4C}, "reply frame cut short: 6 bytes, its length byte says 14"},
          {true, {0x52, 0x01, 0x73, 0x19, 0xAA, 0xBB}, "set time reply, then 2 more bytes"},
          {true, {0x52, 0x01, 0x01, 0x00}, "reply 0x01, bad checksum"},
          {true, {0xAA, 0xBB}, "not understood"},
          {false, Text("HELLO"), "not understood"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new decoder for each case, because the name of a chunk depends on those before it: the
        // byte 0 right after "blpg" is "page status 0", but a second 0 after that is "not
        // understood". Sharing a decoder would let one case affect the next.
        TWireDecoder decoder;
        for (const auto& chunk : c.Chunks)
            EXPECT_EQ(decoder.Describe(chunk.FromDevice, chunk.Data.data(), chunk.Data.size()), chunk.Name);
    }
}

TEST(WireDecoder, AnIdentifierIsShownInPlainCharacters)
{
    // the PC turns control bytes into blanks before comparing; bytes above ASCII must not reach a UTF-8 screen raw
    const Bytes info = Join({8, 2}, {'A', 'B', 0x00, 0x1F, 0xC3, 0xA9, 'Z', 0, 0, 0, 0, 0, 0, 0});
    TWireDecoder decoder;
    const Bytes blst = Text("blst");
    // Called for its effect on the decoder, so the name it returns is not looked at: the
    // information bytes are recognised as the continuation of this start reply, and without it
    // they would be "not understood".
    decoder.Describe(true, blst.data(), blst.size());
    EXPECT_EQ(decoder.Describe(true, info.data(), info.size()),
              "bootloader information: 2 pages x 16 bytes, hardware id AB  ??Z       ");
}

TEST(WireFormat, LongChunksWrapAfterSixteenBytes)
{
    // The counts sit at the edges: 16 bytes just fill a line, 17 need a second one and 33 a third.
    // The name stays on the first line, and the eight blanks of a further line put its bytes under
    // the first byte above.
    struct TCase {
        size_t Count;
        std::vector<std::string> Lines;
    } cases[] = {
        {4, {"> 1.500 00 01 02 03  name"}},
        {16, {"> 1.500 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  name"}},
        {17, {"> 1.500 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  name", "        10"}},
        {33,
         {"> 1.500 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  name",
          "        10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F", "        20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Count);
        Bytes data(c.Count);
        // Each byte holds its own index, so the expected text shows where a line breaks: the
        // second one starts with 10, which is index 16.
        for (size_t i = 0; i < c.Count; ++i)
            data[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(FormatWireChunk(false, 1.5, data.data(), data.size(), "name"), c.Lines);
    }
    // The other direction shows as "<", the time is rounded to three decimals, and an empty name
    // must leave no blanks at the end of the line.
    const Bytes one = {0xAB};
    EXPECT_EQ(FormatWireChunk(true, 12.3456, one.data(), one.size(), ""), std::vector<std::string>{"< 12.346 AB"});
}

}  // namespace
