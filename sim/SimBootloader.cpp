// The simulated device's bootloader: start, page and exit requests, and its flash memory.
#include "sim/SimBootloader.h"

#include <algorithm>
#include <string>

// Written here again on purpose: the device must not share a bug with the PC side.
uint8_t SimPageCrc8(const uint8_t* data, size_t len)
{
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        // Bits leave from the top. For the single byte 0xFE, crc starts as 0x01, reaches 0x80
        // after seven shifts, and the eighth gives 0xCF.
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0xCF : crc << 1);
    }
    return crc;
}

// FOptions is a reference, so the caller's options must outlive this object, and later changes to
// them show here.
TSimBootloader::TSimBootloader(const TSimOptions& options) : FOptions(options)
{
    ResizeFlash();
}

void TSimBootloader::ResizeFlash()
{
    FFlash.assign(PageSize() * FOptions.PageCount, 0xFF);
}

TSimParse TSimBootloader::Parse(const TSimBytes& req) const
{
    static const char* const words[] = {"BLST", "BLXT", "BLPG"};
    // A shorter request is compared only as far as it goes: "BL" fits all three words, and an
    // empty one fits too, so both end as Incomplete.
    const size_t n = std::min<size_t>(req.size(), 4);
    const char* match = nullptr;
    for (const char* w : words)
        if (std::equal(req.begin(), req.begin() + ptrdiff_t(n), w))
            match = w;
    if (!match)
        return TSimParse::DropFirst;
    if (req.size() < 4)
        return TSimParse::Incomplete;
    if (match[2] != 'P')
        return TSimParse::Complete;
    // Word, page number, page data and CRC: with PageSizeHalf at 64, that is 4 + 1 + 128 + 1 = 134
    // bytes.
    return req.size() < 4 + 1 + PageSize() + 1 ? TSimParse::Incomplete : TSimParse::Complete;
}

// Expects a request for which Parse returned Complete, as the lengths are not checked again here.
TSimOutcome TSimBootloader::Handle(const TSimBytes& req)
{
    TSimOutcome o;
    o.Framed = false;
    const std::string word(req.begin(), req.begin() + 4);
    if (word == "BLST") {
        o.Request = "BLST";
        o.Answer = {'b', 'l', 's', 't', FOptions.PageSizeHalf, FOptions.PageCount};
        // The id is cut or zero-padded to 14 bytes, which makes the answer 20 bytes long.
        for (size_t i = 0; i < 14; ++i)
            o.Answer.push_back(i < FOptions.HardwareId.size() ? uint8_t(FOptions.HardwareId[i]) : 0);
        return o;
    }
    if (word == "BLXT") {
        o.Request = "BLXT";
        o.Answer = {'b', 'l', 'x', 't'};
        o.Switch = TSimOutcome::TSwitch::ToFirmware;
        return o;
    }
    const size_t ps = PageSize();
    const int page = req[4];
    const uint8_t* bytes = req.data() + 5;
    // On this return and the next, Request is left unset, so the device logs the note and sends no
    // answer.
    if (SimPageCrc8(bytes, ps) != req[5 + ps]) {
        o.Note = "page " + std::to_string(page) + ": bad CRC, not stored";
        return o;
    }
    if (page >= FOptions.PageCount) {
        o.Note = "page " + std::to_string(page) + ": beyond the flash, not stored";
        return o;
    }
    std::copy(bytes, bytes + ps, FFlash.begin() + ptrdiff_t(size_t(page) * ps));
    o.Request = "BLPG";
    o.Answer = {'b', 'l', 'p', 'g', 0};
    o.Page = page;
    // The device adds this time to the delay before its answer.
    o.WorkMs = std::max(FOptions.PageWriteMs, 0);
    return o;
}
