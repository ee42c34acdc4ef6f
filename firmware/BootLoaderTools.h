#pragma once
// TFirmware: a firmware image as one run of bytes from a base address, loaded from an Intel HEX
// file (data records, extended segment and linear address records, the end record; start address
// and other record types are skipped), with 0xFF in the gaps, cut into device pages by ReadRange.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Streams.h"

class TFirmware {
public:
    // Opens the file read-only (EInOutError with the system's text when it cannot, or when it is
    // not a regular file) and loads it.
    void LoadFromFile(const std::string& fileName);
    // Takes the stream over and replaces the image; EFormatError (English and Russian) on
    // malformed HEX text, naming the line where a record is at fault.
    void LoadFromStream(std::unique_ptr<TStream> stream);

    // Full addresses: the lowest and one past the highest address the file put data at.
    int64_t BaseAddress() const { return FBaseAddress; }
    int64_t EndAddress() const { return FEndAddress; }
    // The bytes from BaseAddress up to EndAddress, but never past MaxImageEnd.
    const std::vector<uint8_t>& Data() const { return FData; }
    // Writes count bytes for the addresses start.. into buffer; 0xFF outside the image.
    void ReadRange(int32_t start, int32_t count, uint8_t* buffer) const;

    // No device this tool serves holds more (page count and half the page size are one byte each),
    // so bytes at or above this address are not kept: a file with data at 0x08000000 or a huge gap
    // costs no memory, and the flashing run refuses it by EndAddress.
    static constexpr int64_t MaxImageEnd = 255 * 510;

    // No record reads past character 1 + 2 x (5 + 255) of its line, so the loader keeps this many
    // characters of a line and skips the rest: the result is the same, and a file of one huge
    // line streams through without being held in memory.
    static constexpr size_t MaxLineLength = 1024;

private:
    std::vector<uint8_t> FData;
    int64_t FBaseAddress = 0;
    int64_t FEndAddress = 0;
};
