// A production line's flash: three devices at once through zelctl against the time of one, in the
// same run, against simulators paced at 38400 baud (1 ms reply latency, 5 ms page writes). Prints the
// times, their ratio (goal: at most 1.3) and whether every device holds the image byte for byte.
// Never fails.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/SimDevice.h"
#include "tests/support/TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

// zelctl flash on the given ports; the seconds it took, or a negative number when it failed
double Flash(const std::vector<std::string>& ports, const std::string& hex)
{
    std::string command = ZELCTL_PROGRAM;
    for (const std::string& port : ports)
        command += " -p '" + port + "'";
    command += " flash '" + hex + "' -q --no-record >/dev/null 2>&1";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? seconds : -seconds;
}

}  // namespace

int main()
{
    constexpr int pageSize = 128, pageCount = 120, devices = 3;
    TSimOptions options;
    options.PageSizeHalf = pageSize / 2;
    options.PageCount = pageCount;
    options.PageWriteMs = 5;
    options.BaudRate = 38400;
    options.ReplyLatencyMs = 1.0;

    const auto dir = std::filesystem::temp_directory_path() / ("zel-multi-flash-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 rng(5);
    std::vector<uint8_t> image(pageSize * pageCount);
    for (auto& b : image)
        b = static_cast<uint8_t>(rng());
    const std::string hex = (dir / "fw.hex").string();
    std::ofstream(hex) << IntelHex(image, 0);

    std::vector<std::unique_ptr<TSimDevice>> sims;
    std::vector<std::string> ports;
    for (int i = 0; i < devices; ++i) {
        sims.push_back(std::make_unique<TSimDevice>(options));
        sims.back()->Start();
        ports.push_back(sims.back()->PortName());
    }

    std::printf("multi_flash: %d pages of %d bytes at 38400 baud (1 ms latency, 5 ms page writes)\n", pageCount, pageSize);
    const double one = Flash({ports[0]}, hex);
    const double all = Flash(ports, hex);
    bool identical = true;
    for (const auto& sim : sims)
        identical = identical && sim->Flash() == image;
    std::printf("  one device:      %.2f s%s\n", std::abs(one), one < 0 ? " (failed)" : "");
    std::printf("  %d devices at once: %.2f s%s\n", devices, std::abs(all), all < 0 ? " (failed)" : "");
    std::printf("  ratio %.3f (goal: at most 1.3); every device holds the image byte for byte: %s\n",
                std::abs(all) / std::abs(one), identical ? "yes" : "NO");
    std::filesystem::remove_all(dir);
    return 0;
}
