// Flashing speed against the wire-time limit, the HEX load rate, and a huge one-line file.
// Prints figures; never fails.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "device/ClockDevice.h"
#include "firmware/BootLoaderTools.h"
#include "firmware/Flasher.h"
#include "platform/Exceptions.h"
#include "sim/SimDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A window that shows nothing and answers every box with OK.
class TQuietUI : public TUserInterface {
public:
    std::string Last;
    int Boxes = 0;
    void SetStatusText(const std::string& text) override { Last = text; }
    int MessageBox(const std::string& text, const std::string&, unsigned) override
    {
        Last = text;
        ++Boxes;
        return IDOK;
    }
    std::string Lang() const override { return "en"; }
};

long MaxRssKiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

std::string MakeHex(const std::filesystem::path& dir, size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<char> bin(size);
    for (auto& b : bin)
        b = static_cast<char>(rng());
    const auto binPath = dir / "bench.bin";
    const auto hexPath = dir / ("bench-" + std::to_string(size) + ".hex");
    std::ofstream(binPath, std::ios::binary).write(bin.data(), static_cast<std::streamsize>(bin.size()));
    const std::string cmd = "objcopy -I binary -O ihex " + binPath.string() + " " + hexPath.string();
    if (std::system(cmd.c_str()) != 0)
        std::printf("objcopy failed: %s\n", cmd.c_str());
    return hexPath.string();
}

// A whole run at 38400 baud against the paced simulator (1 ms reply latency, 5 ms page writes), up
// to the exit's acknowledgement; the check of the new firmware afterwards is timed on its own.
void FlashSpeed(const std::filesystem::path& dir, int pageSize, int pageCount, bool breakdown)
{
    constexpr uint32_t baud = 38400;
    constexpr int pageWriteMs = 5;
    TSimOptions options;
    options.PageSizeHalf = static_cast<uint8_t>(pageSize / 2);
    options.PageCount = static_cast<uint8_t>(pageCount);
    options.PageWriteMs = pageWriteMs;
    options.BaudRate = baud;
    options.ReplyLatencyMs = 1.0;
    TSimDevice sim(options);
    sim.Start();
    const std::string file = MakeHex(dir, static_cast<size_t>(pageSize) * pageCount, 1);

    TQuietUI ui;
    TClockDevice dev(ui);
    const auto start = Clock::now();
    DoFlash(dev, sim.PortName(), file, TFlashOptions{false});
    const double wall = SecondsSince(start);

    // the limit: every byte that crossed the line at 10 bit times, plus the device's page writes
    // and the 50 ms the run waits after waking the bootloader
    size_t toDevice = 0, fromDevice = 0;
    const auto log = sim.WireLog();
    for (const auto& chunk : log)
        (chunk.FromHost ? toDevice : fromDevice) += chunk.Bytes.size();
    int pages = 0;
    for (const auto& r : sim.Requests())
        pages += r.size() >= 4 && std::string(r.begin(), r.begin() + 4) == "BLPG";
    const double wire = (toDevice + fromDevice) * 10.0 / baud;
    // the device's own time to act on each request it answered is part of the floor too
    const double latency = static_cast<double>(sim.Requests().size()) * options.ReplyLatencyMs / 1000.0;
    const double limit = wire + pages * pageWriteMs / 1000.0 + 0.050 + latency;

    std::printf("flash %d pages x %d bytes at %u baud, %d ms page write, 1 ms reply latency: result \"%s\"\n", pages,
                pageSize, baud, pageWriteMs, ui.Last.c_str());
    std::printf("  wall time          %8.3f s\n", wall);
    std::printf("  wire-time limit    %8.3f s  (%zu bytes to the device, %zu back: %.3f s; writes %.3f s; wake wait 0.050 s;"
                " the device's latency %.3f s)\n",
                limit, toDevice, fromDevice, wire, pages * pageWriteMs / 1000.0, latency);
    std::printf("  ratio wall/limit   %8.3f  (goal for 128-byte pages: 1.015; without the device's latency in the limit %.3f)\n",
                wall / limit, wall / (limit - latency));
    std::printf("  excess per page    %8.3f ms\n", (wall - limit) * 1000.0 / std::max(pages, 1));
    if (!breakdown) {
        sim.Stop();
        return;
    }

    // Where the time goes, from the simulator's wire log (a host chunk is stamped when the device side
    // reads it from the pty, a device chunk when it is written): per page request, the time its bytes
    // take on the line, then until the first answer byte (page write + pacing), the answer's own span,
    // and the tool's turnaround from the last answer byte to its next request.
    const double bt = 10.0 / baud;
    std::vector<double> lineMs, deviceMs, answerMs, turnMs;
    double startPhase = -1;
    for (size_t i = 0; i < log.size(); ++i) {
        if (!log[i].FromHost || log[i].Bytes.size() < 4 || std::string(log[i].Bytes.begin(), log[i].Bytes.begin() + 4) != "BLPG")
            continue;
        if (startPhase < 0)
            startPhase = log[i].Seconds - log[0].Seconds;
        size_t reqBytes = 0, j = i;
        for (; j < log.size() && log[j].FromHost; ++j)
            reqBytes += log[j].Bytes.size();
        if (j >= log.size())
            break;
        const size_t firstAnswer = j;
        for (; j + 1 < log.size() && !log[j + 1].FromHost; ++j) {
        }
        lineMs.push_back(reqBytes * bt * 1000);
        deviceMs.push_back((log[firstAnswer].Seconds - log[i].Seconds - reqBytes * bt) * 1000);
        answerMs.push_back((log[j].Seconds - log[firstAnswer].Seconds) * 1000);
        if (j + 1 < log.size())
            turnMs.push_back((log[j + 1].Seconds - log[j].Seconds) * 1000);
    }
    auto stats = [](const char* what, std::vector<double> v, double expected) {
        if (v.empty())
            return;
        double sum = 0;
        for (double x : v)
            sum += x;
        std::sort(v.begin(), v.end());
        std::printf("    %-44s median %7.3f  mean %7.3f  max %7.3f ms  (line/device minimum %.3f ms)\n", what,
                    v[v.size() / 2], sum / v.size(), v.back(), expected);
    };
    std::printf("  start phase (wake, 50 ms wait, input purged, start request and answer): %.3f s, line minimum %.3f s\n",
                startPhase, 0.050 + (7 + 4 + 20) * bt);
    std::printf("  per page (%zu):\n", lineMs.size());
    stats("request on the line", lineMs, (pageSize + 6) * bt * 1000);
    stats("last request byte -> first answer byte", deviceMs, pageWriteMs + options.ReplyLatencyMs + bt * 1000);
    stats("answer span (5 bytes)", answerMs, 4 * bt * 1000);
    stats("tool turnaround: answer -> next request", turnMs, 0);

    // the new firmware's check: the exit, the device's restart, and version requests until it answers
    sim.Stop();
    TSimDevice again(options);
    again.Start();
    const auto verifyStart = Clock::now();
    TFlashReport report;
    report = DoFlash(dev, again.PortName(), file);
    const double withCheck = SecondsSince(verifyStart);
    std::printf("  the same run with the new firmware's check: %.3f s (%+.3f s; the simulated firmware starts %d ms after the exit): \"%s\"\n",
                withCheck, withCheck - wall, options.FirmwareStartMs, ui.Last.c_str());
    again.Stop();
}

void LoadRate(const std::filesystem::path& dir)
{
    const std::string file = MakeHex(dir, 64 * 1024, 2);
    const double mb = std::filesystem::file_size(file) / 1e6;
    constexpr int runs = 20;

    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        TFirmware image;
        image.LoadFromFile(file);
        best = std::min(best, SecondsSince(start));
    }
    double bestObjcopy = 1e9;
    const std::string cmd = "objcopy -I ihex -O binary " + file + " " + (dir / "back.bin").string();
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (std::system(cmd.c_str()) != 0)
            std::printf("objcopy failed\n");
        bestObjcopy = std::min(bestObjcopy, SecondsSince(start));
    }
    std::printf("HEX load, 64 KiB image (%.3f MB of text), best of %d:\n", mb, runs);
    std::printf("  TFirmware::LoadFromFile      %8.3f ms  %8.1f MB/s\n", best * 1000, mb / best);
    std::printf("  objcopy -I ihex -O binary    %8.3f ms  %8.1f MB/s  (a process each run, started the same way)\n",
                bestObjcopy * 1000, mb / bestObjcopy);
}

void HugeLine(const std::filesystem::path& dir)
{
    // a whole record, then 200 MB more on its line: only the first characters of the line count
    const auto path = dir / "huge.hex";
    {
        std::ofstream out(path, std::ios::binary);
        out << ":0400000001020304F2";
        const std::string block(1 << 20, '0');
        for (int i = 0; i < 200; ++i)
            out << block;
    }
    const double mb = std::filesystem::file_size(path) / 1e6;
    const long rssBefore = MaxRssKiB();
    const auto start = Clock::now();
    std::string result;
    try {
        TFirmware image;
        image.LoadFromFile(path.string());
        result = std::to_string(image.EndAddress() - image.BaseAddress()) + " bytes loaded";
    } catch (const Exception& e) {
        result = e.Message();
    }
    const double t = SecondsSince(start);
    std::printf("one line of 200 MiB (%.0f MB): %.3f s (%.0f MB/s), %s; peak memory grew by %ld KiB\n", mb, t, mb / t,
                result.c_str(), MaxRssKiB() - rssBefore);
    std::filesystem::remove(path);
}

}  // namespace

int main()
{
    const auto dir = std::filesystem::temp_directory_path() / ("zel-flash-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    try {
        LoadRate(dir);
        HugeLine(dir);
        FlashSpeed(dir, 128, 120, true);
        FlashSpeed(dir, 510, 30, false);
    } catch (const std::exception& e) {
        std::printf("benchmark stopped: %s\n", e.what());
    }
    std::filesystem::remove_all(dir);
    return 0;
}
