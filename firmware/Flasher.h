#pragma once
// The flashing run: loads the Intel HEX file, wakes the bootloader with the framed "BLST" command,
// checks the page geometry and the hardware identifier, writes the image page by page with a
// CRC-8 each, and ends with the exit request. Progress goes to the status line, failures to boxes.
#include <cstdint>
#include <string>

#include "device/ClockDevice.h"
#include "firmware/BootLoaderTools.h"

// How a run ended; every outcome has already been shown to the user.
enum class TFlashOutcome {
    FileNotFound,   // no file of that name
    BadFile,        // the file could not be opened or loaded
    PortNotOpened,  // OpenPort failed
    NoBootloader,   // no (whole) start reply within the retry budget
    TooLarge,       // the image ends above the device's capacity
    BadHardwareId,  // another device
    PageFailed,     // a page was not acknowledged within the retry budget
    NoFinalReply,   // the exit request was not acknowledged
    Cancelled,      // the user confirmed an interruption
    PortFailed,     // the port failed under the run (the device went away)
    NoFirmwareAfter,  // all written and acknowledged, but the new firmware does not answer
    Done,
};

struct TFlashOptions {
    // after the exit request, wait for the new firmware to start and ask its version (up to 5 s)
    bool VerifyVersion = true;
};

// What a run did, for reports (zelctl --json, the record of the operation).
struct TFlashReport {
    TFlashOutcome Outcome = TFlashOutcome::FileNotFound;
    int PageSize = 0;    // from the start reply, 0 before it
    int PageCount = 0;   // pages the device offers
    std::string HardwareId;  // from the start reply
    int Pages = 0;       // pages the image needs
    int PagesSent = 0;   // pages acknowledged
    int Retries = 0;     // failed replies of the run (the budget is three)
    bool VersionChecked = false;  // the new firmware answered the version request after the run
    TVersionInfo VersionAfter;    // its answer
    bool InBootloader = false;    // the run ended with the device left in its bootloader
};

// What writing an image to a device of a page geometry takes: the pages from page 0 up to the one
// holding the image's last byte, and whether they fit the device.
struct TFlashPlan {
    int64_t EndAddress = 0;  // one past the image's highest byte
    int64_t Capacity = 0;    // page size x page count
    int Pages = 0;           // pages to send (0 when the image does not fit)
    bool Fits = false;
};
TFlashPlan PlanFlash(int64_t endAddress, int pageSize, int pageCount);

// Loads the HEX file as the flashing run does: a missing file and a file that cannot be loaded are
// shown in their error boxes, and the outcome says which (FileNotFound, BadFile); Done when loaded.
TFlashOutcome LoadFlashImage(TUserInterface& ui, const std::string& fileName, TFirmware& image);

// portName: the port to open (through dev.OpenPort); fileName: the HEX file (text of txtFileName)
TFlashReport DoFlash(TClockDevice& dev, const std::string& portName, const std::string& fileName,
                     const TFlashOptions& options = {});
