// The firmware image: an Intel HEX file loaded into one run of bytes from a base address, read in pages.
#include "firmware/BootLoaderTools.h"

#include <algorithm>
#include <cstring>

#include "firmware/FileTools.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "texts/FileTexts.h"

namespace {

// Intel HEX record types
constexpr int rtData = 0;
constexpr int rtEnd = 1;
constexpr int rtSegmentAddress = 2;  // 16-bit value x 16 is added to the following addresses
constexpr int rtLinearAddress = 4;   // 16-bit value is the upper half of the following addresses

// one record as it stands on its line: count, address, type, data and checksum bytes
struct THexRecord {
    uint8_t Bytes[5 + 255];
    int Count() const { return Bytes[0]; }
    int64_t Address() const { return Bytes[1] * 256 + Bytes[2]; }
    int Type() const { return Bytes[3]; }
    const uint8_t* Data() const { return Bytes + 4; }
};

[[noreturn]] void Fail(const TLocStr& text, int lineNo)
{
    throw EFormatError(Format(text.En, {lineNo}), Format(text.Ru, {lineNo}));
}

int HexDigit(char c)
{
    // upper-case digits only: a lower-case a-f is a format error like any other character
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the record of a line that starts with ':' and checks its checksum. The first fault from
// the left wins: a character that is not a hex digit, or the line ending before the checksum does.
// Characters after the checksum are not read.
void DecodeRecord(const std::string& line, int lineNo, THexRecord& record)
{
    auto byteAt = [&](int k) {
        int value = 0;
        for (size_t at = 2 * static_cast<size_t>(k) + 1; at <= 2 * static_cast<size_t>(k) + 2; ++at) {
            if (at >= line.size())
                Fail(lsHexShortRecord, lineNo);
            const int digit = HexDigit(line[at]);
            if (digit < 0)
                Fail(lsHexDigitError, lineNo);
            value = value * 16 + digit;
        }
        return static_cast<uint8_t>(value);
    };
    record.Bytes[0] = byteAt(0);
    const int total = 5 + record.Count();
    uint8_t sum = record.Bytes[0];
    for (int k = 1; k < total; ++k) {
        record.Bytes[k] = byteAt(k);
        sum = static_cast<uint8_t>(sum + record.Bytes[k]);
    }
    // the checksum is the two's complement of the other bytes' sum: all of them add up to 0
    if (sum != 0)
        Fail(lsHexChecksumError, lineNo);
}

}  // namespace

void TFirmware::LoadFromFile(const std::string& fileName)
{
    LoadFromStream(std::make_unique<TFileStream>(fileName));
}

void TFirmware::LoadFromStream(std::unique_ptr<TStream> stream)
{
    TLineReader reader(std::move(stream), MaxLineLength);
    FData.clear();
    FBaseAddress = 0;
    FEndAddress = 0;
    bool haveData = false;
    int64_t extended = 0;  // added to record addresses, from the last extended address record
    THexRecord record;
    std::string line;
    for (int lineNo = 1; !reader.Eof(); ++lineNo) {
        reader.ReadLine(line);
        if (line.empty() || line[0] != ':')
            continue;
        DecodeRecord(line, lineNo, record);
        const int type = record.Type();
        if (type == rtEnd)
            break;
        if (type == rtSegmentAddress || type == rtLinearAddress) {
            if (record.Count() != 2)
                Fail(lsHexAddressRecord, lineNo);
            const int64_t value = record.Data()[0] * 256 + record.Data()[1];
            extended = type == rtSegmentAddress ? value * 16 : value << 16;
            continue;
        }
        if (type != rtData)
            continue;
        const int n = record.Count();
        const int64_t address = extended + record.Address();
        if (!haveData) {
            // the base is the first record that carries data
            if (n == 0)
                continue;
            haveData = true;
            FBaseAddress = FEndAddress = address;
        } else if (address < FBaseAddress) {
            throw EFormatError(lsHexOrderError);
        }
        // a record inside the loaded area is merged: it replaces only its own bytes, the end stays;
        // a zero-byte record beyond the end moves the end and pads with 0xFF
        FEndAddress = std::max(FEndAddress, address + n);
        const int64_t kept = std::min(FEndAddress, MaxImageEnd) - FBaseAddress;
        if (kept > static_cast<int64_t>(FData.size()))
            FData.resize(static_cast<size_t>(kept), 0xFF);
        const int64_t copy = std::min<int64_t>(n, MaxImageEnd - address);
        if (copy > 0)
            std::copy(record.Data(), record.Data() + copy, FData.begin() + (address - FBaseAddress));
    }
    if (!haveData)
        throw EFormatError(lsHexNoData);
}

void TFirmware::ReadRange(int32_t start, int32_t count, uint8_t* buffer) const
{
    if (count <= 0)
        return;
    // 64-bit sums: start + count must not wrap for ranges near the ends of the 32-bit space
    int64_t s = start;
    int64_t c = count;
    const int64_t base = FBaseAddress;
    const int64_t end = FBaseAddress + static_cast<int64_t>(FData.size());
    // nothing stored (every data byte lay above the largest device), or nothing of it in the range
    if (FData.empty() || s + c <= base || s >= end) {
        std::memset(buffer, 0xFF, static_cast<size_t>(c));
        return;
    }
    if (s < base) {
        const int64_t gap = base - s;
        std::memset(buffer, 0xFF, static_cast<size_t>(gap));
        buffer += gap;
        c -= gap;
        s = base;
    }
    int64_t copy = c;
    if (s + c > end) {
        copy = end - s;
        std::memset(buffer + copy, 0xFF, static_cast<size_t>(c - copy));
    }
    std::memcpy(buffer, FData.data() + (s - base), static_cast<size_t>(copy));
}
