// How well does a synchronisation discipline the device clock?
// Against the simulator paced like the real line (38400 baud 8N1, the device acting 1 ms after a
// request's last byte) with a known rate error and a known last synchronisation, run the whole
// synchronisation (answering Yes to the correction update) and print: the drift the tool computed
// against the simulator's truth, the new correction value against the ideal one, and the residual
// device - PC at the moment the device set its clock, in milliseconds, over 20 runs.
// Goals: residual median at most 1.0 ms, worst at most 2.0 ms; drift error at most 5 ms/day.
#include <algorithm>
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
    void ProcessMessages() override {}
    std::string Lang() const override { return "en"; }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main()
{
    const int runs = 20;
    const double ratePpm = 40.0;
    const double intervalDays = 2.0;
    const double truthDrift = ratePpm * 1e-6 * 86400.0;   // s/day the device gains
    const double offset = truthDrift * intervalDays;        // what it gained since the last sync
    const double idealCorrection = -ratePpm / CorrectionUnitPpm;

    std::vector<double> residualMs, signedMs, driftErr, roundTripMs, latencyMs;
    int newCorrectionMin = 1 << 20, newCorrectionMax = -(1 << 20);
    for (int i = 0; i < runs; ++i) {
        TShiftedClock clock(SystemNow());
        TSimOptions options;
        options.OffsetSeconds = offset;
        options.RateErrorPpm = ratePpm;
        options.LastSync = clock.Now() - intervalDays;
        options.BaudRate = 38400;
        options.ReplyLatencyMs = 1.0;
        TSimDevice sim(options, clock);
        sim.Start();
        TAnswerYes ui;
        TClockDevice dev(ui, clock);
        auto port = dev.OpenPort(sim.PortName());
        if (!port) {
            std::fprintf(stderr, "cannot open the simulator's port\n");
            return 0;
        }
        dev.SyncClock(*port);
        const auto set = sim.LastSetTime();
        if (!dev.FSyncReport.TimeSet || !set) {
            std::fprintf(stderr, "run %d: the clock was not set\n", i);
            continue;
        }
        // device minus PC at the very moment the device took the frame's time
        const double residual = (set->Value - set->PcTime) * 86400.0 * 1000.0;
        residualMs.push_back(std::fabs(residual));
        signedMs.push_back(residual);
        latencyMs.push_back(dev.FReplyLatency * 1000.0);
        driftErr.push_back(dev.FSyncReport.Drift - truthDrift);
        roundTripMs.push_back(dev.FRoundTrip * 1000.0);
        newCorrectionMin = std::min(newCorrectionMin, dev.FSyncReport.NewCorrection);
        newCorrectionMax = std::max(newCorrectionMax, dev.FSyncReport.NewCorrection);
    }
    if (residualMs.empty())
        return 0;

    const auto worstAbs = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    };
    std::printf("sync_accuracy: %zu runs, 38400 baud, 1 ms reply latency, rate error %+.1f ppm, last synchronisation %.1f days back\n",
                residualMs.size(), ratePpm, intervalDays);
    std::printf("  drift computed vs truth:   truth %+.4f s/day, error median %+.2f ms/day, worst %+.2f ms/day (goal: 5)\n",
                truthDrift, Median(driftErr) * 1000.0, worstAbs(driftErr) * 1000.0);
    std::printf("  new correction value:      %d..%d, ideal %.2f (one unit = %.4f ppm)\n", newCorrectionMin,
                newCorrectionMax, idealCorrection, CorrectionUnitPpm);
    std::printf("  residual |device - PC|:    median %.3f ms, worst %.3f ms (goals: 1.0 and 2.0); signed median %+.3f ms\n",
                Median(residualMs), *std::max_element(residualMs.begin(), residualMs.end()), Median(signedMs));
    std::printf("  measured round trip:       median %.3f ms; reply latency seen %.3f ms (the device's is 1.000)\n",
                Median(roundTripMs), Median(latencyMs));
    return 0;
}
