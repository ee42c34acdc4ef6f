// How well does the rate meter calibrate a device in minutes? Against the simulator paced like the real
// line (38400 baud 8N1), the device reading its clock 0.3-0.6 ms into a 1 ms reply latency and its answers
// held back by up to 0.5 ms, measure the rate of several devices at once running from -100 to +100 ppm
// fast and print, at each checkpoint, the error of the estimate against the simulator's truth in ppm and
// in correction units, with the uncertainty the meter stated and how many of those the error is; and
// where a calibration would have ended by itself (its uncertainty below half a correction unit).
// Goal: within 2 correction units (0.12 ppm, 10 ms/day) after 3 minutes, the error within 3 stated sigma.
//   calibrate                          rates -100 -61.7 -10 0 37 100, checkpoints 2 3 5 10 min, all at once
//   calibrate --quick                  checkpoints 1 2 3 min
//   calibrate --busy                   the same while a process per core hogs the processor; the simulator
//                                      is served at a real-time priority, out of their reach
//   calibrate --rates -100,100 --minutes 1,5 --jobs 1 --runs 3
//   calibrate --quick --latency 8 --act-at 1 --act-spread 0 --answer-jitter 2   another device
#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/Calibration.h"
#include "device/ClockDevice.h"
#include "device/RateMeter.h"
#include "platform/Clock.h"
#include "sim/SimDevice.h"
#include "sim/SimDrift.h"

namespace {

constexpr double GoalUnits = 2;      // correction units after GoalMinutes
constexpr double GoalMinutes = 3;
constexpr double EnoughUnits = 0.5;  // a calibration ends by itself once its uncertainty is below this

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
    TCheckpoint Ended;            // where it would have ended by itself
    double EndedAt = 0;           // s
    std::string Failure;
    double SamplesPerSecond = 0;
    bool RealTime = false;        // the simulator was served at a real-time priority
    TRigDrift Rig;                // what the simulator's line and its own lateness drifted by, as a rate
};

// Processes that keep every core busy, at the ordinary priority (or the lowest, when `idle`).
struct THogs {
    std::vector<pid_t> Pids;
    THogs(int count, bool idle)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                if (idle) {
                    sched_param param{};
                    sched_setscheduler(0, SCHED_IDLE, &param);
                    setpriority(PRIO_PROCESS, 0, 19);
                }
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0)
                Pids.push_back(pid);
        }
    }
    ~THogs()
    {
        for (pid_t pid : Pids)
            kill(pid, SIGKILL);
        for (pid_t pid : Pids)
            waitpid(pid, nullptr, 0);
    }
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
    run.RealTime = sim.RealTime();
    std::vector<TWriteStamp> writes;
    port->SetTrace(StampWrites(writes));
    run.At.assign(minutes.size(), {});
    const double total = minutes.back() * 60;
    size_t next = 0;
    // the calibration's own rule, watched here so that the later checkpoints are still reached
    TRateEnough enough(EnoughUnits * CorrectionUnitPpm);
    const TRateEstimate last = MeasureRate(dev, *port, total, [&](const TRateProgress& p) {
        while (next < minutes.size() && p.Elapsed >= minutes[next] * 60) {
            run.At[next].Reached = true;
            run.At[next].Estimate = p.Estimate;
            ++next;
        }
        if (p.Restarted)
            enough.Restart();
        if (!run.Ended.Reached && enough.Note(p.Elapsed, p.Estimate)) {
            run.Ended = {true, p.Estimate};
            run.EndedAt = p.Elapsed;
        }
        return false;
    });
    if (!last.Valid) {
        char what[160];
        std::snprintf(what, sizeof what, " (%d answers over %.1f s, %d restart(s), W %.3f ms)", last.Samples, last.Seconds,
                      last.Restarts, last.WindowMs);
        run.Failure = "no estimate: " + ui.FStatus + what;
        return;
    }
    // the simulator shares the PC's processor, and its pseudo-terminal the kernel's workers: the line
    // through their delays over time reads as a rate
    run.Rig = RigDrift(sim, writes);
    // the last checkpoint is the whole measurement
    run.At.back().Reached = true;
    run.At.back().Estimate = last;
    run.SamplesPerSecond = last.Seconds > 0 ? last.Samples / last.Seconds : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<double> rates = {-100, -61.7, -10, 0, 37, 100};
    std::vector<double> minutes = {2, 3, 5, 10};
    int jobs = 0, runs = 1;  // 0: all at once
    bool busy = false;
    TSimOptions line = UsbAdapterLine();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--quick")
            minutes = {1, 2, 3};
        else if (a == "--busy")
            busy = true;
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
            std::printf("usage: calibrate [--quick] [--busy] [--rates PPM,...] [--minutes M,...] [--jobs N] [--runs N]\n"
                        "                 [--latency MS] [--act-at F] [--act-spread MS] [--answer-jitter MS]\n");
            return 0;
        }
    }
    std::sort(minutes.begin(), minutes.end());
    if (rates.empty() || minutes.empty() || minutes.front() <= 0)
        return 0;

    std::vector<TRun> all;
    for (int r = 0; r < runs; ++r)
        for (double rate : rates) {
            all.push_back({});
            all.back().RatePpm = rate;
            all.back().Run = r;
        }
    if (jobs == 0)
        jobs = static_cast<int>(all.size());
    // the device is a microcontroller of its own: its simulator is kept out of the reach of whatever
    // else keeps the PC busy where the system allows, and the meter is not
    line.RealTime = true;
    std::printf("calibrate: 38400 baud, reply latency %g ms, acting at %g of it +- %g ms, answer jitter %g ms;\n"
                "  %zu measurement(s) of %.1f min, %d at a time\n",
                line.ReplyLatencyMs, line.ActAt, line.ActSpreadMs / 2, line.AnswerJitterMs, all.size(), minutes.back(), jobs);
    std::fflush(stdout);
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // the simulator out of the hogs' reach: served at a real-time priority when the system grants it,
    // else the hogs at the lowest priority (then the meter is out of their reach too)
    bool realTime = false;
    if (busy) {
        sched_param param{};
        param.sched_priority = 1;
        realTime = sched_setscheduler(0, SCHED_RR, &param) == 0;
        if (realTime) {
            param.sched_priority = 0;
            sched_setscheduler(0, SCHED_OTHER, &param);
        }
        std::printf("  busy: %d hog(s) at the %s priority; the simulator %s\n", cores,
                    realTime ? "ordinary" : "lowest", realTime ? "at a real-time priority" : "at the ordinary one");
    }
    std::optional<THogs> hogs;
    if (busy)
        hogs.emplace(cores, !realTime);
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
    hogs.reset();

    std::printf("  error = estimate - truth; units: correction units of %.4f ppm; sigma: the stated uncertainty\n",
                CorrectionUnitPpm);
    std::printf("  rig: the drift of the delay from the PC's write to the simulator's read (its pseudo-terminal) and of\n"
                "  the simulator's own lateness, as a rate in ppm, over the whole run; a device on a USB adapter has neither\n");
    std::printf("  %8s %4s %6s | %10s %8s %9s %7s | %6s %9s %8s | %s\n", "rate ppm", "run", "min", "error ppm", "units",
                "sigma ppm", "err/sig", "W ms", "answers/s", "restarts", "rig: line ms, line ppm, late ppm");
    std::vector<std::vector<double>> errors(minutes.size()), ratios(minutes.size()), signedErrors(minutes.size()),
        beyondRig(minutes.size());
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
            signedErrors[m].push_back(error);
            beyondRig[m].push_back(std::fabs(error - run.Rig.Ppm()));
            std::printf("  %+8.1f %4d %6.1f | %+10.4f %+8.2f %9.4f %7.2f | %6.3f %9.1f %8d | %.3f %+.4f %+.4f\n", run.RatePpm,
                        run.Run, minutes[m], error, error / CorrectionUnitPpm, e.UncertaintyPpm, error / e.UncertaintyPpm,
                        e.WindowMs, run.SamplesPerSecond, e.Restarts, run.Rig.LineMeanMs, run.Rig.LinePpm, run.Rig.LatePpm);
        }
    }
    // where each would have ended by itself
    std::vector<double> endedErrors, endedRatios, endedAt;
    for (const TRun& run : all) {
        if (!run.Failure.empty() || !run.Ended.Reached)
            continue;
        const TRateEstimate& e = run.Ended.Estimate;
        const double error = e.RatePpm - run.RatePpm;
        endedErrors.push_back(std::fabs(error));
        endedRatios.push_back(std::fabs(error) / e.UncertaintyPpm);
        endedAt.push_back(run.EndedAt / 60);
        std::printf("  %+8.1f %4d %6.2f | %+10.4f %+8.2f %9.4f %7.2f | ended by itself\n", run.RatePpm, run.Run,
                    run.EndedAt / 60, error, error / CorrectionUnitPpm, e.UncertaintyPpm, error / e.UncertaintyPpm);
    }
    std::printf("  summary: |error| median and worst, share within 2 and 3 stated sigma; goal: within %.0f units"
                " (%.3f ppm) after %.0f min\n",
                GoalUnits, GoalUnits * CorrectionUnitPpm, GoalMinutes);
    const auto summary = [](const char* label, std::vector<double> e, const std::vector<double>& r, const char* goal) {
        if (e.empty())
            return;
        std::sort(e.begin(), e.end());
        const auto within = [&r](double k) { return std::count_if(r.begin(), r.end(), [k](double x) { return x <= k; }); };
        std::printf("  %-14s median %.4f ppm (%.2f units), worst %.4f ppm (%.2f units), within 2 sigma %ld/%zu, 3 sigma %ld/%zu%s\n",
                    label, e[e.size() / 2], e[e.size() / 2] / CorrectionUnitPpm, e.back(), e.back() / CorrectionUnitPpm,
                    static_cast<long>(within(2)), r.size(), static_cast<long>(within(3)), r.size(), goal);
    };
    for (size_t m = 0; m < minutes.size(); ++m) {
        char label[32];
        std::snprintf(label, sizeof label, "%.1f min:", minutes[m]);
        const bool goal = minutes[m] == GoalMinutes;
        const bool met = goal && !errors[m].empty() && *std::max_element(errors[m].begin(), errors[m].end()) <= GoalUnits * CorrectionUnitPpm &&
                         *std::max_element(ratios[m].begin(), ratios[m].end()) <= 3;
        summary(label, errors[m], ratios[m], goal ? (met ? "  goal met" : "  goal NOT met") : "");
        // all devices share the PC, its load and its pseudo-terminals: an error they share is the rig's
        if (signedErrors[m].size() > 1) {
            double mean = 0, spread = 0;
            for (double x : signedErrors[m])
                mean += x / static_cast<double>(signedErrors[m].size());
            for (double x : signedErrors[m])
                spread += (x - mean) * (x - mean) / static_cast<double>(signedErrors[m].size() - 1);
            std::printf("  %-14s error shared by all devices %+.4f ppm (%+.2f units), their spread about it %.4f ppm;"
                        " worst error less the rig's drift %.4f ppm (%.2f units)\n",
                        "", mean, mean / CorrectionUnitPpm, std::sqrt(spread),
                        *std::max_element(beyondRig[m].begin(), beyondRig[m].end()),
                        *std::max_element(beyondRig[m].begin(), beyondRig[m].end()) / CorrectionUnitPpm);
        }
    }
    if (!endedAt.empty()) {
        std::sort(endedAt.begin(), endedAt.end());
        char label[48];
        std::snprintf(label, sizeof label, "ended itself:");
        summary(label, endedErrors, endedRatios, "");
        std::printf("  %-14s after %.2f min at the median, %.2f at the latest (%zu of %zu runs)\n", "", endedAt[endedAt.size() / 2],
                    endedAt.back(), endedAt.size(), all.size());
    }
    const bool realTimeSim = std::all_of(all.begin(), all.end(), [](const TRun& r) { return r.RealTime; });
    std::printf("  the simulator %s served at a real-time priority\n", realTimeSim ? "was" : "was NOT always");
    std::printf("  took %.1f min\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / 60);
    return 0;
}
