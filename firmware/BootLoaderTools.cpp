#include "firmware/BootLoaderTools.h"

#include <algorithm>
#include <cstring>

#include "firmware/FileTools.h"
#include "platform/Exceptions.h"

namespace {

int HexDigit(char c)
{
    // upper-case digits only: a lower-case a-f is a format error like any other character
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw EFormatError(sHexDigitError);
}

// pair k of a record line (the colon is character 1); a pair not complete on the line reads as 0
int HexByte(const std::string& line, int k)
{
    const int64_t pairs = (static_cast<int64_t>(line.size()) - 1) / 2;
    if (k < 0 || k >= pairs)
        return 0;
    return HexDigit(line[2 * k + 1]) * 16 + HexDigit(line[2 * k + 2]);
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
    int32_t end = 0;  // end of the loaded data, as an offset from FBaseAddress
    std::string line;
    while (!reader.Eof()) {
        reader.ReadLine(line);
        if (line.empty() || line[0] != ':')
            continue;
        const int n = HexByte(line, 0);
        const int32_t address = HexByte(line, 1) * 256 + HexByte(line, 2);
        const int type = HexByte(line, 3);
        if (type == 1)
            break;
        if (type != 0)
            continue;
        if (end == 0)
            FBaseAddress = address;
        else if (address < FBaseAddress)
            throw EFormatError(sOrderError);
        const int32_t offset = address - FBaseAddress;
        if (static_cast<size_t>(offset + n) > FData.size())
            FData.resize(static_cast<size_t>((offset + n) / 2 * 3 + 10));
        if (offset > end)
            std::fill(FData.begin() + end, FData.begin() + offset, 0xFF);
        for (int i = 0; i < n; ++i)
            FData[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(HexByte(line, 4 + i));
        // a record inside the loaded area is merged: it replaces only its own bytes, the end stays
        end = std::max(end, offset + n);
    }
    if (FData.size() > static_cast<size_t>(end))
        FData.resize(static_cast<size_t>(end));
    if (end == 0)
        throw EFormatError(sNoDataError);
}

void TFirmware::ReadRange(int32_t start, int32_t count, uint8_t* buffer) const
{
    if (count <= 0)
        return;
    // 64-bit sums: start + count must not wrap for ranges near the ends of the 32-bit space
    int64_t s = start;
    int64_t c = count;
    const int64_t base = FBaseAddress;
    const int64_t end = EndAddress();
    if (s + c <= base || s >= end) {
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
