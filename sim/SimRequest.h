#pragma once
// What the simulator's parts hand each other: bytes, steady instants, how far a request has been
// assembled, and what the device does about a whole request.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"

using TSimBytes = std::vector<uint8_t>;
using TSimSteady = std::chrono::steady_clock;
using TSimInstant = TSimSteady::time_point;
using TSimDuration = TSimSteady::duration;

// How the bytes gathered so far stand against the request syntax of the current mode.
enum class TSimParse {
    Incomplete,  // a request may still grow out of them
    Complete,    // exactly one whole request
    DropFirst,   // the first byte cannot begin a request: drop it and look again
    DropAll,     // a whole frame that fails its checksum
};

// The device's reaction to one whole request.
struct TSimOutcome {
    enum class TSwitch { None, ToBootloader, ToFirmware };
    std::string Request;  // the name faults are injected under ("V", "BLPG" ...); empty: nothing to answer
    TSimBytes Answer;
    bool Framed = true;   // a framed firmware answer, or an unframed bootloader one
    int Page = -1;        // a page request: its page number, for faults aimed at one page
    int WorkMs = 0;       // the device's own work before it answers (a page write)
    std::string Note;     // why there is no answer, for the trace
    TSwitch Switch = TSwitch::None;
    std::optional<TDateTime> SetTo;  // a set-time request: the date-time the clock was set to
};
