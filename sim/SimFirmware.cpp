// The simulated device's clock firmware: its frames, its clock and its correction value.
#include "sim/SimFirmware.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The firmware keeps at most this many bytes after the length byte; a larger length cannot start a frame.
constexpr size_t MaxFrameLength = 16;

// The device's calendar, kept apart from the PC's date code for the same reason as the checksum.
constexpr std::chrono::sys_days DayZero{std::chrono::year{1899} / 12 / 30};
constexpr int64_t MicrosPerDay = 86'400'000'000;

// Writes result only when every part is valid, as days since DayZero with the time of day as the
// fraction.
bool DateTimeFromParts(int year, int month, int day, int hour, int minute, int second, double fraction,
                       TDateTime& result)
{
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    // Month and day are tested as plain ints because the chrono types are too narrow to keep every
    // int; ok() then adds month lengths and leap years, so 30 February is refused.
    if (month < 1 || month > 12 || day < 1 || day > 31 || !ymd.ok() || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const double days = static_cast<double>((sys_days{ymd} - DayZero).count());
    result = days + (hour * 3600.0 + minute * 60.0 + second + fraction) / 86400.0;
    return true;
}

struct TParts {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int64_t Micros = 0;  // within the second
};

// Splits at microsecond resolution so that a time set to a whole second reads back as that second.
TParts SplitDateTime(TDateTime value)
{
    using namespace std::chrono;
    const int64_t total = std::llround(value * static_cast<double>(MicrosPerDay));
    int64_t days = total / MicrosPerDay;
    int64_t rest = total % MicrosPerDay;
    // Division truncates toward zero, so a time before DayZero leaves a negative rest. For -0.25
    // days, days is 0 and rest is minus six hours; borrowing a day gives day -1 at 18:00.
    if (rest < 0) {
        rest += MicrosPerDay;
        --days;
    }
    const year_month_day ymd{DayZero + std::chrono::days{days}};
    TParts p;
    p.Year = static_cast<int>(ymd.year());
    p.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    p.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int64_t secs = rest / 1'000'000;
    p.Micros = rest % 1'000'000;
    p.Hour = static_cast<int>(secs / 3600);
    p.Minute = static_cast<int>(secs / 60 % 60);
    p.Second = static_cast<int>(secs % 60);
    return p;
}

// The length byte counts the code and the data, not itself or the checksum. Code 's' without data
// gives 52 01 73 19: 0xFF ^ 0x73 is 0x8C, which rotates to 0x19.
TSimBytes ReplyFrame(uint8_t code, const TSimBytes& data)
{
    TSimBytes f{'R', static_cast<uint8_t>(data.size() + 1), code};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(SimFrameChecksum(f.data() + 2, f.size() - 2));
    return f;
}

// The request name must be one that TSimFaults::Inject accepts, or no injected fault can match
// this answer.
TSimOutcome Reply(const char* request, uint8_t code, const TSimBytes& data)
{
    TSimOutcome o;
    o.Request = request;
    o.Answer = ReplyFrame(code, data);
    return o;
}

TSimOutcome Silence(std::string note)
{
    TSimOutcome o;
    o.Note = std::move(note);
    return o;
}

}  // namespace

// Written here again on purpose: the device must not share a bug with the PC side.
uint8_t SimFrameChecksum(const uint8_t* data, size_t len)
{
    uint8_t r = 0xFF;
    for (size_t i = 0; i < len; ++i) {
        r ^= data[i];
        // The shift works on an int, so the cast is needed to drop the ninth bit; that bit comes
        // back in at the bottom through r >> 7.
        r = static_cast<uint8_t>((r << 1) | (r >> 7));
    }
    return r;
}

// Keeps a reference to options, which must outlive this object; later changes to the rate settings
// act on the clock at once.
TSimFirmware::TSimFirmware(TSimOptions& options, TDateTime pcNow) : FOptions(options)
{
    JumpClock(pcNow);
}

double TSimFirmware::RatePpm() const
{
    // One correction step is about 0.0596 ppm, so a correction of 1000 makes the clock run about
    // 59.6 ppm faster.
    return FOptions.RateErrorPpm + FOptions.Correction * (15625.0 / 262144.0);
}

TDateTime TSimFirmware::DeviceAt(TDateTime pc) const
{
    return FBaseDevice + (pc - FBasePc) * (1.0 + RatePpm() * 1e-6);
}

void TSimFirmware::Rebase(TDateTime pc)
{
    // Must come before FBasePc moves, since DeviceAt reads both bases.
    FBaseDevice = DeviceAt(pc);
    FBasePc = pc;
}

// Forgets all drift gathered so far, unlike Rebase, which carries it over.
void TSimFirmware::JumpClock(TDateTime pc)
{
    FBasePc = pc;
    FBaseDevice = pc + FOptions.OffsetSeconds / SecsPerDay;
}

// Needs at least one byte. A whole frame takes len + 3 bytes: lead byte, length, len bytes of code
// and data, checksum. Bytes after it are ignored here.
TSimParse TSimFirmware::Parse(const TSimBytes& req) const
{
    if (req[0] != 'C')
        return TSimParse::DropFirst;
    if (req.size() < 2)
        return TSimParse::Incomplete;
    const size_t len = req[1];
    if (len < 1 || len > MaxFrameLength)
        return TSimParse::DropFirst;
    if (req.size() < len + 3)
        return TSimParse::Incomplete;
    // The sum runs over the checksum byte too: XORing a value with itself gives zero, and zero
    // rotated stays zero, so an intact frame ends at 0.
    return SimFrameChecksum(req.data() + 2, len + 1) == 0 ? TSimParse::Complete : TSimParse::DropAll;
}

// Expects a frame that Parse found Complete. Each command is matched by code and exact length, so
// a known code with the wrong length also ends as an unknown command without an answer.
TSimOutcome TSimFirmware::Handle(const TSimBytes& frame, TDateTime pcNow)
{
    const uint8_t code = frame[2];
    const size_t len = frame[1];
    const uint8_t* data = frame.data() + 3;
    if (code == 'V' && len == 1) {
        // A short tag is padded with spaces and a long one cut, so the fields after it keep their
        // places.
        TSimBytes d(3, ' ');
        for (size_t i = 0; i < 3 && i < FOptions.Tag.size(); ++i)
            d[i] = static_cast<uint8_t>(FOptions.Tag[i]);
        d.insert(d.end(), {FOptions.VersionMajor, FOptions.VersionMinor, uint8_t(FOptions.VersionBuild & 0xFF),
                           uint8_t(FOptions.VersionBuild >> 8), FOptions.FwYear, FOptions.FwMonth, FOptions.FwDay});
        return Reply("V", 'v', d);
    }
    if (code == 'T' && len == 1)
        return Reply("T", 't', TimeData(pcNow));
    if (code == 'C' && len == 1) {
        // Made unsigned before it is split, low byte first: -2 goes out as FE FF.
        const auto v = static_cast<uint16_t>(FOptions.Correction);
        return Reply("C", 'c', {uint8_t(v & 0xFF), uint8_t(v >> 8)});
    }
    if (code == 'W' && len == 3) {
        Rebase(pcNow);  // a new rate applies from now on; the time read so far stays
        FOptions.Correction = static_cast<int16_t>(data[0] | (data[1] << 8));
        return Reply("W", 'w', {});
    }
    if (code == 'S' && len == 8) {
        TDateTime set = 0, sync = 0;
        const int year = 2000 + data[0];
        // Both times are checked before anything is stored, so a refused request leaves the clock
        // and the sync record alone. The set time takes the fraction in 1/256 s (128 is half a
        // second); the sync record drops it.
        if (!DateTimeFromParts(year, data[1], data[2], data[3], data[4], data[5], data[6] / 256.0, set) ||
            !DateTimeFromParts(year, data[1], data[2], data[3], data[4], data[5], 0, sync))
            return Silence("invalid time in set request: no answer");
        // Both bases are replaced together, so the clock reads the set time at pcNow and drifts
        // from there.
        FBasePc = pcNow;
        FBaseDevice = set;
        FOptions.LastSync = sync;
        TSimOutcome o = Reply("S", 's', {});
        o.SetTo = set;
        return o;
    }
    if (code == 'B' && len == 4 && data[0] == 'L' && data[1] == 'S' && data[2] == 'T') {
        TSimOutcome o = Silence("bootloader started");
        o.Switch = TSimOutcome::TSwitch::ToBootloader;
        return o;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", code);
    return Silence(std::string("unknown command ") + hex + ": no answer");
}

TSimBytes TSimFirmware::TimeData(TDateTime pcNow) const
{
    if (FRawTime)
        return TSimBytes(FRawTime->begin(), FRawTime->end());
    const TParts now = SplitDateTime(DeviceAt(pcNow));
    // The fraction is rounded down to 1/256 s: 500000 us gives 128, and 999999 us gives 255, which
    // still fits the byte.
    TSimBytes d{uint8_t(now.Year - 2000), uint8_t(now.Month), uint8_t(now.Day), uint8_t(now.Hour),
                uint8_t(now.Minute), uint8_t(now.Second), uint8_t(now.Micros * 256 / 1'000'000)};
    // Multiplying back to seconds can land just below a whole number; the 1e-6 added keeps floor
    // from losing a second.
    if (FOptions.LastSync) {
        // the record holds whole seconds
        const TParts s = SplitDateTime(std::floor(*FOptions.LastSync * SecsPerDay + 1e-6) / SecsPerDay);
        d.insert(d.end(), {uint8_t(s.Year - 2000), uint8_t(s.Month), uint8_t(s.Day), uint8_t(s.Hour),
                           uint8_t(s.Minute), uint8_t(s.Second)});
    } else {
        // Without a sync record six zeros hold its place, so the data stays 13 bytes long.
        d.insert(d.end(), 6, 0);
    }
    return d;
}
