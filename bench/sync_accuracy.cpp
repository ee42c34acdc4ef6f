// How well does a synchronisation discipline the device clock, wherever within its latency the device acts?
// Against the simulator paced like the real line (38400 baud 8N1) with a known rate error and a known
// last synchronisation, run the whole synchronisation (answering Yes to the correction update), 20 runs
// for each of six devices: acting at once, halfway and at the end of a 1 ms and of an 8 ms reply latency.
// For each it prints the residual device - PC at the very moment the device set its clock (median and
// worst of its size, signed median), the non-wire delay the PC measured (the round trip less the wire
// times of request and answer, median), and the goal for the median residual: half that delay plus
// 0.25 ms, which a lead aimed at the middle of the delay meets whatever its split. Then the drift the
// tool computed against the simulator's truth and the new correction value against the ideal one.
// Goals: residual median at most half the non-wire delay + 0.25 ms; drift error at most 5 ms/day.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "device/Calibration.h"
#include "device/ClockDevice.h"
#include "platform/Clock.h"
#include "sim/SimDevice.h"

namespace {

class TAnswerYes : public TUserInterface {
public:
    void SetStatusText(const std::string&) override {}
    int MessageBox(const std::string&, const std::string&, unsigned flags) override
    {
        return (flags & 0x0F) == MB_YESNOCANCEL ? IDYES : IDOK;
    }
    std::string Lang() const override { return "en"; }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double WorstAbs(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
}

struct TDevice {
    const char* Name;
    double ActAt;
    double LatencyMs;
};

}  // namespace

int main()
{
    const int runs = 20;
    const double ratePpm = 40.0;
    const double intervalDays = 2.0;
    const double truthDrift = ratePpm * 1e-6 * 86400.0;   // s/day the device gains
    const double offset = truthDrift * intervalDays;        // what it gained since the last sync
    const double idealCorrection = -ratePpm / CorrectionUnitPpm;
    const TDevice devices[] = {
        {"at once", 0, 1}, {"halfway", 0.5, 1}, {"at the end", 1, 1},
        {"at once", 0, 8}, {"halfway", 0.5, 8}, {"at the end", 1, 8},
    };

    const auto began = std::chrono::steady_clock::now();
    std::printf("sync_accuracy: %d runs per row, 38400 baud, rate error %+.1f ppm, last synchronisation %.1f days back\n",
                runs, ratePpm, intervalDays);
    std::printf("  residual = device - PC when the device set its clock; non-wire = round trip less both wire times\n");
    std::printf("  %-10s %7s | %11s %11s %11s | %9s %9s %4s | %13s\n", "acts", "latency", "|res| med", "|res| worst",
                "res signed", "non-wire", "goal", "met", "drift err");
    std::printf("  %-10s %7s | %11s %11s %11s | %9s %9s %4s | %13s\n", "", "ms", "ms", "ms", "median ms", "median ms",
                "ms", "", "median ms/d");
    int newCorrectionMin = 1 << 20, newCorrectionMax = -(1 << 20);
    std::vector<double> allDriftErr;
    for (const TDevice& d : devices) {
        std::vector<double> residualMs, signedMs, driftErr, nonWireMs;
        for (int i = 0; i < runs; ++i) {
            TShiftedClock clock(SystemNow());
            TSimOptions options;
            options.OffsetSeconds = offset;
            options.RateErrorPpm = ratePpm;
            options.LastSync = clock.Now() - intervalDays;
            options.BaudRate = 38400;
            options.ReplyLatencyMs = d.LatencyMs;
            options.ActAt = d.ActAt;
            TSimDevice sim(options, clock);
            sim.Start();
            TAnswerYes ui;
            TClockDevice dev(ui, clock);
            auto port = dev.OpenPort(sim.PortName());
            if (!port) {
                std::fprintf(stderr, "cannot open the simulator's port\n");
                return 0;
            }
            const TSyncReport report = dev.SyncClock(*port);
            const auto set = sim.LastSetTime();
            if (!report.TimeSet || !set) {
                std::fprintf(stderr, "%s, %.0f ms, run %d: the clock was not set\n", d.Name, d.LatencyMs, i);
                continue;
            }
            // device minus PC at the very moment the device took the frame's time
            const double residual = (set->Value - set->PcTime) * 86400.0 * 1000.0;
            residualMs.push_back(std::fabs(residual));
            signedMs.push_back(residual);
            nonWireMs.push_back(dev.FReplyLatency * 1000.0);
            driftErr.push_back(report.Drift - truthDrift);
            allDriftErr.push_back(report.Drift - truthDrift);
            newCorrectionMin = std::min(newCorrectionMin, report.NewCorrection);
            newCorrectionMax = std::max(newCorrectionMax, report.NewCorrection);
        }
        if (residualMs.empty())
            continue;
        const double nonWire = Median(nonWireMs);
        const double goal = nonWire / 2 + 0.25;
        const double median = Median(residualMs);
        std::printf("  %-10s %7.0f | %11.3f %11.3f %+11.3f | %9.3f %9.3f %4s | %+13.2f\n", d.Name, d.LatencyMs, median,
                    *std::max_element(residualMs.begin(), residualMs.end()), Median(signedMs), nonWire, goal,
                    median <= goal ? "yes" : "NO", Median(driftErr) * 1000.0);
    }
    if (allDriftErr.empty())
        return 0;
    std::printf("  drift computed vs truth:   truth %+.4f s/day, error median %+.2f ms/day, worst %+.2f ms/day (goal: 5)\n",
                truthDrift, Median(allDriftErr) * 1000.0, WorstAbs(allDriftErr) * 1000.0);
    std::printf("  new correction value:      %d..%d, ideal %.2f (one unit = %.4f ppm)\n", newCorrectionMin,
                newCorrectionMax, idealCorrection, CorrectionUnitPpm);
    std::printf("  took %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    return 0;
}
