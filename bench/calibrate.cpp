// How well does the rate meter calibrate a device in minutes? Against the simulator paced like the real
// line (38400 baud 8N1), the device reading its clock 0.3-0.6 ms into a 1 ms reply latency and its answers
// held back by up to 0.5 ms, measure the rate of devices running from -100 to +100 ppm fast and print,
// at each checkpoint, the error of the estimate against the simulator's truth in ppm and in correction
// units, with the uncertainty the meter stated and how many of those the error is.
// Goal: within 2 correction units (0.12 ppm, 10 ms/day) after 10 minutes.
//   calibrate                          rates -100 -50 -10 0 10 50 100, checkpoints 2 5 10 20 min, 4 at a time
//   calibrate --quick                  checkpoints 1 and 2 min
//   calibrate --rates -100,100 --minutes 1,5 --jobs 1 --runs 3
//   calibrate --quick --latency 8 --act-at 1 --act-spread 0 --answer-jitter 2   another device
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/Calibration.h"
#include "device/ClockDevice.h"
#include "device/RateMeter.h"
#include "platform/Clock.h"
#include "sim/SimDevice.h"

namespace {

constexpr double GoalUnits = 2;      // correction units after GoalMinutes
constexpr double GoalMinutes = 10;

class TQuietUI : public TUserInterface {
public:
    void SetStatusText(const std::string& text) override { FStatus = text; }
    int MessageBox(const std::string&, const std::string&, unsigned) override { return IDOK; }
    std::string Lang() const override { return "en"; }
    std::string FStatus;
};

std::vector<double> ParseList(const std::string& text)
{
    std::vector<double> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            values.push_back(std::strtod(item.c_str(), nullptr));
    return values;
}

struct TCheckpoint {
    bool Reached = false;
    TRateEstimate Estimate;
};

struct TRun {
    double RatePpm = 0;
    int Run = 0;
    std::vector<TCheckpoint> At;  // one per checkpoint
    std::string Failure;
    double SamplesPerSecond = 0;
};

void Measure(TRun& run, const std::vector<double>& minutes, TSimOptions options)
{
    TShiftedClock clock(SystemNow());
    options.RateErrorPpm = run.RatePpm;
    TSimDevice sim(options, clock);
    sim.Start();
    TQuietUI ui;
    TClockDevice dev(ui, clock);
    auto port = dev.OpenPort(sim.PortName());
    if (!port) {
        run.Failure = "cannot open the simulator's port";
        return;
    }
    run.At.assign(minutes.size(), {});
    const double total = minutes.back() * 60;
    size_t next = 0;
    const TRateEstimate last = MeasureRate(dev, *port, total, [&](const TRateProgress& p) {
        while (next < minutes.size() && p.Elapsed >= minutes[next] * 60) {
            run.At[next].Reached = true;
            run.At[next].Estimate = p.Estimate;
            ++next;
        }
        return false;
    });
    if (!last.Valid) {
        run.Failure = "no estimate: " + ui.FStatus;
        return;
    }
    // the last checkpoint is the whole measurement
    run.At.back().Reached = true;
    run.At.back().Estimate = last;
    run.SamplesPerSecond = last.Seconds > 0 ? last.Samples / last.Seconds : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<double> rates = {-100, -50, -10, 0, 10, 50, 100};
    std::vector<double> minutes = {2, 5, 10, 20};
    int jobs = 4, runs = 1;
    TSimOptions line = UsbAdapterLine();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--quick")
            minutes = {1, 2};
        else if (a == "--rates" && hasValue)
            rates = ParseList(argv[++i]);
        else if (a == "--minutes" && hasValue)
            minutes = ParseList(argv[++i]);
        else if (a == "--jobs" && hasValue)
            jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--runs" && hasValue)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--latency" && hasValue)
            line.ReplyLatencyMs = std::strtod(argv[++i], nullptr);
        else if (a == "--act-at" && hasValue)
            line.ActAt = std::strtod(argv[++i], nullptr);
        else if (a == "--act-spread" && hasValue)
            line.ActSpreadMs = std::strtod(argv[++i], nullptr);
        else if (a == "--answer-jitter" && hasValue)
            line.AnswerJitterMs = std::strtod(argv[++i], nullptr);
        else {
            std::printf("usage: calibrate [--quick] [--rates PPM,...] [--minutes M,...] [--jobs N] [--runs N]\n"
                        "                 [--latency MS] [--act-at F] [--act-spread MS] [--answer-jitter MS]\n");
            return 0;
        }
    }
    std::sort(minutes.begin(), minutes.end());
    if (rates.empty() || minutes.empty() || minutes.front() <= 0)
        return 0;

    std::vector<TRun> all;
    for (int r = 0; r < runs; ++r)
        for (double rate : rates)
            all.push_back({rate, r, {}, {}, 0});
    std::printf("calibrate: 38400 baud, reply latency %g ms, acting at %g of it +- %g ms, answer jitter %g ms;\n"
                "  %zu measurement(s) of %.1f min, %d at a time\n",
                line.ReplyLatencyMs, line.ActAt, line.ActSpreadMs / 2, line.AnswerJitterMs, all.size(), minutes.back(), jobs);
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    std::atomic<size_t> taken{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < std::min<int>(jobs, static_cast<int>(all.size())); ++j)
        workers.emplace_back([&] {
            for (size_t i; (i = taken++) < all.size();) {
                TSimOptions options = line;
                options.Seed = 1000 + i;  // each device its own spread and jitter
                Measure(all[i], minutes, options);
            }
        });
    for (auto& w : workers)
        w.join();

    std::printf("  error = estimate - truth; units: correction units of %.4f ppm; sigma: the stated uncertainty\n",
                CorrectionUnitPpm);
    std::printf("  %8s %4s %6s | %10s %8s %9s %7s | %6s %9s %8s\n", "rate ppm", "run", "min", "error ppm", "units",
                "sigma ppm", "err/sig", "W ms", "answers/s", "restarts");
    std::vector<std::vector<double>> errors(minutes.size()), ratios(minutes.size());
    for (const TRun& run : all) {
        if (!run.Failure.empty()) {
            std::printf("  %+8.1f %4d  %s\n", run.RatePpm, run.Run, run.Failure.c_str());
            continue;
        }
        for (size_t m = 0; m < minutes.size(); ++m) {
            const TRateEstimate& e = run.At[m].Estimate;
            if (!run.At[m].Reached || !e.Valid) {
                std::printf("  %+8.1f %4d %6.1f | %s\n", run.RatePpm, run.Run, minutes[m],
                            run.At[m].Reached ? "no estimate" : "not reached");
                continue;
            }
            const double error = e.RatePpm - run.RatePpm;
            errors[m].push_back(std::fabs(error));
            ratios[m].push_back(std::fabs(error) / e.UncertaintyPpm);
            std::printf("  %+8.1f %4d %6.1f | %+10.4f %+8.2f %9.4f %7.2f | %6.3f %9.1f %8d\n", run.RatePpm, run.Run,
                        minutes[m], error, error / CorrectionUnitPpm, e.UncertaintyPpm, error / e.UncertaintyPpm,
                        e.WindowMs, run.SamplesPerSecond, e.Restarts);
        }
    }
    std::printf("  summary per checkpoint: |error| median and worst, share within 2 sigma; goal: within %.0f units"
                " (%.3f ppm) after %.0f min\n",
                GoalUnits, GoalUnits * CorrectionUnitPpm, GoalMinutes);
    for (size_t m = 0; m < minutes.size(); ++m) {
        if (errors[m].empty())
            continue;
        std::vector<double> e = errors[m];
        std::sort(e.begin(), e.end());
        const double worst = e.back();
        const auto within = std::count_if(ratios[m].begin(), ratios[m].end(), [](double r) { return r <= 2; });
        std::printf("  %6.1f min: median %.4f ppm (%.2f units), worst %.4f ppm (%.2f units), within 2 sigma %ld/%zu%s\n",
                    minutes[m], e[e.size() / 2], e[e.size() / 2] / CorrectionUnitPpm, worst,
                    worst / CorrectionUnitPpm, static_cast<long>(within), ratios[m].size(),
                    minutes[m] == GoalMinutes ? (worst <= GoalUnits * CorrectionUnitPpm ? "  goal met" : "  goal NOT met")
                                              : "");
    }
    std::printf("  took %.1f min\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / 60);
    return 0;
}
