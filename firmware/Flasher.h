#pragma once
// The flashing run: loads the Intel HEX file, wakes the bootloader with the framed "BLST" command,
// checks the page geometry and the hardware identifier, writes the image page by page with a
// CRC-8 each, and ends with the exit request. Progress goes to the status line, failures to boxes.
#include <string>

#include "device/ClockDevice.h"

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

// What a run did, for reports (zelctl --json).
struct TFlashReport {
    TFlashOutcome Outcome = TFlashOutcome::FileNotFound;
    int PageSize = 0;    // from the start reply, 0 before it
    int PageCount = 0;   // pages the device offers
    int Pages = 0;       // pages the image needs
    int PagesSent = 0;   // pages acknowledged
    bool VersionChecked = false;  // the new firmware answered the version request after the run
    TVersionInfo VersionAfter;    // its answer
    bool InBootloader = false;    // the run ended with the device left in its bootloader
};

// portName: the port to open (through dev.OpenPort); fileName: the HEX file (text of txtFileName)
void DoFlash(TClockDevice& dev, const std::string& portName, const std::string& fileName,
             TFlashReport* report = nullptr, const TFlashOptions& options = {});
