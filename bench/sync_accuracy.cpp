// How well does a synchronisation discipline the device clock?
// Against the simulator with a known rate error and a known last synchronisation, run the whole
// synchronisation (answering Yes to the correction update) and print: the drift the tool computed
// against the simulator's truth, the new correction value against the ideal one, and the residual
// |device - PC| right after, in milliseconds, over 20 runs. The floor is the 1/256 s step of the
// set-time frame, which truncates.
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

    std::vector<double> residualMs, driftErr, roundTripMs;
    int newCorrectionMin = 1 << 20, newCorrectionMax = -(1 << 20);
    for (int i = 0; i < runs; ++i) {
        TShiftedClock clock(SystemNow());
        TSimOptions options;
        options.OffsetSeconds = offset;
        options.RateErrorPpm = ratePpm;
        options.LastSync = clock.Now() - intervalDays;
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
        const double residual = (sim.DeviceNow() - clock.Now()) * 86400.0 * 1000.0;
        if (!dev.FSyncReport.TimeSet) {
            std::fprintf(stderr, "run %d: the clock was not set\n", i);
            continue;
        }
        residualMs.push_back(std::fabs(residual));
        driftErr.push_back(dev.FSyncReport.Drift - truthDrift);
        roundTripMs.push_back(dev.FRoundTrip * 1000.0);
        newCorrectionMin = std::min(newCorrectionMin, dev.FSyncReport.NewCorrection);
        newCorrectionMax = std::max(newCorrectionMax, dev.FSyncReport.NewCorrection);
    }
    if (residualMs.empty())
        return 0;

    std::printf("sync_accuracy: %d runs, rate error %+.1f ppm, last synchronisation %.1f days back\n",
                runs, ratePpm, intervalDays);
    std::printf("  drift computed vs truth:   truth %+.4f s/day, error median %+.5f s/day, worst %+.5f s/day\n",
                truthDrift, Median(driftErr),
                *std::max_element(driftErr.begin(), driftErr.end(),
                                  [](double a, double b) { return std::fabs(a) < std::fabs(b); }));
    std::printf("  new correction value:      %d..%d, ideal %.2f (one unit = %.4f ppm)\n", newCorrectionMin,
                newCorrectionMax, idealCorrection, CorrectionUnitPpm);
    std::printf("  residual |device - PC|:    median %.2f ms, worst %.2f ms (floor: 1/256 s = 3.91 ms, truncated)\n",
                Median(residualMs), *std::max_element(residualMs.begin(), residualMs.end()));
    std::printf("  measured round trip:       median %.3f ms (half of it is added to the target time)\n",
                Median(roundTripMs));
    return 0;
}
