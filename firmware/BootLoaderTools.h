#pragma once
// TFirmware: a firmware image as one run of bytes from a base address, loaded from an Intel HEX
// file (data records with 16-bit addresses and the end record; other record types are skipped),
// with 0xFF in the gaps, cut into device pages by ReadRange.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Streams.h"

// the loader's messages; shown unchanged whatever the interface language
inline constexpr const char* sHexDigitError = "Ошибка в формате файла";
inline constexpr const char* sOrderError = "Ошибка формата: смещение более поздних страниц меньше, чем у предыдущих";
inline constexpr const char* sNoDataError = "Ошибка формата: отсутствуют данные";

class TFirmware {
public:
    // Opens the file read-only (EInOutError with the system's text when it cannot) and loads it.
    void LoadFromFile(const std::string& fileName);
    // Takes the stream over and replaces the image; EFormatError on malformed HEX text.
    void LoadFromStream(std::unique_ptr<TStream> stream);

    int32_t BaseAddress() const { return FBaseAddress; }
    int32_t EndAddress() const { return FBaseAddress + static_cast<int32_t>(FData.size()); }
    const std::vector<uint8_t>& Data() const { return FData; }
    // Writes count bytes for the addresses start.. into buffer; 0xFF outside the image.
    void ReadRange(int32_t start, int32_t count, uint8_t* buffer) const;

    // No record reads past character 2 x (4 + 255) + 3 of its line, so the loader keeps this many
    // characters of a line and skips the rest: the result is the same, and a file of one huge
    // line streams through without being held in memory.
    static constexpr size_t MaxLineLength = 1024;

private:
    std::vector<uint8_t> FData;
    int32_t FBaseAddress = 0;
};
