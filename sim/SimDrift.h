#pragma once
// What the test rig itself did to a rate measured against the simulator. The simulator shares the PC's
// processor and reaches the PC through a pseudo-terminal, whose bytes the kernel moves on a worker that
// waits for the processor like any other: on a busy PC the moment the device acts drifts behind the
// moment the PC wrote, and a delay that grows by s seconds a second reads as a device s * 1e6 ppm fast.
// A device's microcontroller on a USB adapter has neither; tests and benchmarks judge with this drift.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/SimDevice.h"

struct TWriteStamp {
    std::chrono::steady_clock::time_point At;  // when the write returned
    size_t Bytes = 0;
};

// A port trace (TComPort::SetTrace) that stamps the PC's writes into `out`, which must outlive the port.
inline std::function<void(bool, const uint8_t*, size_t)> StampWrites(std::vector<TWriteStamp>& out)
{
    return [&out](bool fromDevice, const uint8_t*, size_t count) {
        if (!fromDevice)
            out.push_back({std::chrono::steady_clock::now(), count});
    };
}

struct TRigDrift {
    double LinePpm = 0;     // the drift of the delay from the PC's write to the simulator's read, as a rate
    double LatePpm = 0;     // the drift of how late the simulator acted after it had read, as a rate
    double LineMeanMs = 0;  // the mean of that first delay, its tail included
    int Requests = 0;       // paired writes
    double Ppm() const { return LinePpm + LatePpm; }  // the rate the rig adds to the device's
};

namespace SimDriftDetail {
// The slope of y over t through the medians of 16 stretches of time: a few very late ones (which the
// rate meter leaves out as slow) do not move it; 0 with too few points.
inline double Slope(const std::vector<double>& t, const std::vector<double>& y)
{
    constexpr size_t Bins = 16;
    if (t.size() < 4 * Bins || !(t.back() > t.front()))
        return 0;
    std::vector<std::vector<double>> bins(Bins);
    for (size_t i = 0; i < t.size(); ++i)
        bins[std::min(Bins - 1, static_cast<size_t>((t[i] - t.front()) / (t.back() - t.front()) * Bins))].push_back(y[i]);
    double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
    for (size_t b = 0; b < Bins; ++b) {
        if (bins[b].empty())
            continue;
        auto mid = bins[b].begin() + static_cast<std::ptrdiff_t>(bins[b].size() / 2);
        std::nth_element(bins[b].begin(), mid, bins[b].end());
        const double tb = t.front() + (static_cast<double>(b) + 0.5) / Bins * (t.back() - t.front());
        n += 1, st += tb, sy += *mid, stt += tb * tb, sty += tb * *mid;
    }
    const double d = n * stt - st * st;
    return n > 2 && d > 0 ? (n * sty - st * sy) / d : 0;
}
}  // namespace SimDriftDetail

// Pairs each write with the simulator's read of its last byte (by the bytes counted each way) and the
// time requests' lateness, and fits a line through each over time (through medians, as the rate meter's
// window and its slow-answer rule leave the tail of late ones out).
inline TRigDrift RigDrift(const TSimDevice& sim, const std::vector<TWriteStamp>& writes)
{
    TRigDrift d;
    const std::vector<TWireChunk> wire = sim.WireLog();
    std::vector<double> t, y;
    size_t written = 0, read = 0, chunk = 0;
    double sum = 0;
    for (const TWriteStamp& w : writes) {
        written += w.Bytes;
        while (chunk < wire.size() && (!wire[chunk].FromHost || read + wire[chunk].Bytes.size() < written)) {
            if (wire[chunk].FromHost)
                read += wire[chunk].Bytes.size();
            ++chunk;
        }
        if (chunk == wire.size())
            break;
        const double delay = std::chrono::duration<double>(wire[chunk].At - w.At).count();
        t.push_back(std::chrono::duration<double>(w.At - writes.front().At).count());
        y.push_back(delay);
        sum += delay;
    }
    d.Requests = static_cast<int>(t.size());
    d.LineMeanMs = t.empty() ? 0 : sum / static_cast<double>(t.size()) * 1e3;
    d.LinePpm = SimDriftDetail::Slope(t, y) * 1e6;
    t.clear(), y.clear();
    for (const TSimLateness& a : sim.Lateness())
        if (a.Code == 'T')
            t.push_back(a.Seconds), y.push_back(a.Late - a.Waited);
    d.LatePpm = SimDriftDetail::Slope(t, y) * 1e6;
    return d;
}
