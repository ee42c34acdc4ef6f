#pragma once
// zelctl -v and --log: every chunk of bytes on the line as "> 12.345 43 01 56 53  version request"
// ("<" for the device's side), with seconds since zelctl started and what the bytes are.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TConsoleUI;

// Names what a chunk on the line is. Requests stand alone; some answers come in two reads (the
// bootloader's "blst" and then its information bytes), so the decoder keeps what came before.
class TWireDecoder {
public:
    // "version request", "bootloader page 3 (128 bytes)", "time reply 2024-03-01 12:30:15.500" ...;
    // "not understood" for bytes that are none of the protocol's
    std::string Describe(bool fromDevice, const uint8_t* data, size_t count);

private:
    std::string FLastAnswer;  // the last bootloader answer read, until the PC writes again
};

// The lines of one chunk: the direction, the time, up to 16 bytes in hex and the name after them on
// the first line; further bytes on lines of their own, indented under the first line's bytes.
std::vector<std::string> FormatWireChunk(bool fromDevice, double seconds, const uint8_t* data, size_t count,
                                         const std::string& name);

// Where the trace goes: standard error through the console (between progress bar redraws) and/or a
// log file, which also gets the status texts and messages as "# ..." lines.
class TWireTrace {
public:
    using TClockPoint = std::chrono::steady_clock::time_point;
    // verbose: print on standard error through ui; log: the open log file (or null), closed by the caller
    TWireTrace(TConsoleUI& ui, bool verbose, std::FILE* log, TClockPoint start);

    void Chunk(bool fromDevice, const uint8_t* data, size_t count);
    // a line for the log file only: "# 1.234 <text>"
    void Note(const std::string& text);
    // a header line for the log file: "# <text>"
    void Header(const std::string& text);
    bool Active() const { return FVerbose || FLog; }
    // a run of several devices shares one log file: each device's lines begin with "[ttyUSB0] "
    void SetLogPrefix(std::string prefix) { FPrefix = std::move(prefix); }

private:
    double Seconds() const;

    TConsoleUI& FUI;
    bool FVerbose;
    std::FILE* FLog;
    TClockPoint FStart;
    TWireDecoder FDecoder;
    std::string FPrefix;
};
