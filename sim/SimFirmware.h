#pragma once
// The clock firmware of the simulated device: its frames ('V', 'T', 'C', 'W', 'S' and the wake-up of
// the bootloader) and its clock, which runs against the PC clock with a rate error and a correction.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/DateTime.h"
#include "sim/SimRequest.h"
#include "sim/SimTypes.h"

// The firmware's own frame checksum: start at 0xFF, XOR each byte in, rotate left by one.
uint8_t SimFrameChecksum(const uint8_t* data, size_t len);

class TSimFirmware {
public:
    // options: the device's settings, of which the firmware keeps the correction value and the
    // last-synchronisation record up to date
    TSimFirmware(TSimOptions& options, TDateTime pcNow);

    // ---- the clock: device time = base device time + (PC time - base PC time) x (1 + rate) ----
    TDateTime DeviceAt(TDateTime pc) const;
    void Rebase(TDateTime pc);     // the rate may change from pc on; the time read so far stays
    void JumpClock(TDateTime pc);  // the clock reads PC time + the offset option from pc on
    // Replaces the 13 data bytes of the time replies (until cleared).
    void SetRawTimeReply(std::optional<std::array<uint8_t, 13>> raw) { FRawTime = raw; }

    // How the bytes gathered so far stand as a command frame.
    TSimParse Parse(const TSimBytes& request) const;
    // Acts on a whole frame, at the moment the PC clock reads pcNow.
    TSimOutcome Handle(const TSimBytes& frame, TDateTime pcNow);

private:
    double RatePpm() const;
    TSimBytes TimeData(TDateTime pcNow) const;

    TSimOptions& FOptions;
    TDateTime FBasePc = 0;
    TDateTime FBaseDevice = 0;
    std::optional<std::array<uint8_t, 13>> FRawTime;
};
