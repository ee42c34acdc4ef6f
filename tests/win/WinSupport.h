#pragma once
// What the Windows checks share: the simulators the script started, and small Win32 helpers
// that the checks use as their own oracle, independent of the code under test.
#include <cstdint>
#include <string>
#include <vector>

class TCheck;
class TComPort;

// Which COM port carries which simulator setup (given on the command line by scripts/wine-tests.sh).
struct TWinTestConfig {
    std::string Port;          // a simulator with its defaults (firmware 1.2.300 of 2018-05-07)
    std::string PacedPort;     // a simulator that paces its line at PacedBaud
    std::string ClockPort;     // a simulator whose clock is ClockOffset seconds ahead, never synchronised
    double ClockOffset = 0;
    std::string ClockLog;      // that simulator's --log output (what reached the device)
    std::string FlashPort;     // a simulator whose flash the script dumps with --flash-out afterwards
    std::string HexFile;       // the image to write to it
    bool ExpectNonAsciiErrors = false;  // the user's language has non-ASCII system texts (a Russian run)
};

// the paced simulator's line speed: 10 bits a byte, 33 ms each
constexpr uint32_t PacedBaud = 300;

const TWinTestConfig& Config();
void SetConfig(const TWinTestConfig& config);
// skips the check when the script gave no simulator for it
void NeedPort(TCheck& check, const std::string& port, const char* option);

// Wine announces itself through an ntdll export that Windows does not have.
bool RunningUnderWine();

// The system's text for an error code in the user's language, as UTF-8, computed here independently.
std::wstring SystemTextW(uint32_t code);
std::string Utf8(const std::wstring& text);
// false when text is not valid UTF-8
bool FromUtf8(const std::string& text, std::wstring& wide);
// the error CreateFileA gives for a device path opened the way a serial port is opened
uint32_t OpenErrorOf(const std::string& path);

// milliseconds since start on the high-resolution counter
double ElapsedMs(int64_t start);
int64_t Counter();

// A port opened the way the window opens it: 38400 baud, 8N1, the given read time-out.
void OpenLikeTheWindow(TComPort& port, const std::string& name, int32_t timeout);
// Reads until nothing more arrives within the port's time-out (the port's time-out must not be 0).
size_t DrainPort(TComPort& port);
// A version reply: 'R', 11, 'v', ten data bytes, and the frame checksum over code and data.
bool IsVersionReply(const std::vector<uint8_t>& frame);

// a text file (its name UTF-8, also outside the ANSI code page), whole; empty when it cannot be read
std::string ReadTextFile(const std::string& path);
