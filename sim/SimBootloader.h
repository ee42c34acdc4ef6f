#pragma once
// The bootloader of the simulated device: the start, page and exit requests, and the flash memory
// its pages are written to.
#include <cstddef>
#include <cstdint>

#include "sim/SimRequest.h"
#include "sim/SimTypes.h"

// The bootloader's page check: CRC-8, polynomial 0xCF, initial value 0xFF, no reflection, no final XOR.
uint8_t SimPageCrc8(const uint8_t* data, size_t len);

class TSimBootloader {
public:
    explicit TSimBootloader(const TSimOptions& options);

    size_t PageSize() const { return size_t(FOptions.PageSizeHalf) * 2; }
    // Erases the flash to the size the options give it: page size x page count bytes of 0xFF.
    void ResizeFlash();
    const TSimBytes& Flash() const { return FFlash; }

    // How the bytes gathered so far stand as a bootloader request.
    TSimParse Parse(const TSimBytes& request) const;
    TSimOutcome Handle(const TSimBytes& request);

private:
    const TSimOptions& FOptions;
    TSimBytes FFlash;
};
