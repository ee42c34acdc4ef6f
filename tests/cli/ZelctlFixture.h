#pragma once
// What the tests of zelctl share: the program run as a child process against simulated devices on
// pseudo-terminals, in a folder of the test's own (its virtual ports and records), and small text helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "platform/JsonText.h"
#include "comport/ComPort.h"
#include "device/DeviceBench.h"
#include "platform/DateTime.h"
#include "support/HoldingProcess.h"
#include "support/TestEnv.h"
#include "support/TestFiles.h"

using Bytes = std::vector<uint8_t>;

inline const std::string kZelctl = ZELCTL_EXE;
inline const std::string kWake = "\x43\x04" "BLST" "\x5C";
inline const std::string kPrompt = "Answer y (yes)";  // the start of both questions' prompts

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

inline std::string LastLine(const std::string& text)
{
    const auto lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
}

inline int Occurrences(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

inline bool Contains(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

inline Bytes RandomImage(size_t size, unsigned seed = 11)
{
    std::mt19937 rng(seed);
    Bytes image(size);
    for (auto& b : image)
        b = static_cast<uint8_t>(rng());
    return image;
}

// A pseudo-terminal pair for the child's standard input or error; the test keeps the master.
struct TPty {
    TPty()
    {
        Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        Slave = open(ptsname(Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Slave < 0)
            throw std::runtime_error("cannot open the pseudo-terminal's slave");
    }
    ~TPty()
    {
        close(Slave);
        close(Master);
    }
    void Type(const std::string& line) const
    {
        const std::string text = line + "\n";
        EXPECT_EQ(write(Master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // everything the child wrote to the slave so far
    std::string ReadAll() const
    {
        fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(Master, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
        return text;
    }
    int Master = -1;
    int Slave = -1;
};

class ZelctlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FDir = std::filesystem::temp_directory_path() /
               ("zelctl-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FDir);
        // a virtual-port folder of the test's own, so that the ports zelctl finds are the ones the
        // test registers (simulators register in this process's folder, and the child inherits it)
        const std::string runtime = (FDir / "run").string();
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        FEnv.push_back(std::make_unique<TEnvVar>("XDG_RUNTIME_DIR", runtime));
        // the records of the device operations go to the test's folder, not the user's
        FEnv.push_back(std::make_unique<TEnvVar>("XDG_DATA_HOME", (FDir / "data").string()));
        FEnv.push_back(std::make_unique<TEnvVar>("ZELCTL_PORT", std::nullopt));
    }
    void TearDown() override
    {
        Child.reset();
        Bench.reset();
        FEnv.clear();
        std::filesystem::remove_all(FDir);
    }

    TSimDevice& StartSim(const TSimOptions& options = {})
    {
        Bench.reset();
        Bench = std::make_unique<TDeviceBench>(SystemClock(), options);
        return Bench->Sim;
    }
    TSimDevice& Sim() { return Bench->Sim; }
    std::string Port() const { return Bench->Sim.PortName(); }

    static TChildResult Zelctl(std::vector<std::string> args, TChildStdio stdio = {})
    {
        args.insert(args.begin(), kZelctl);
        return RunChild(args, stdio);
    }
    // zelctl --port <the simulator> args...
    TChildResult OnDevice(std::vector<std::string> args, TChildStdio stdio = {})
    {
        args.insert(args.begin(), {"--port", Port()});
        return Zelctl(args, stdio);
    }
    TChildProcess* StartOnDevice(std::vector<std::string> args, TChildStdio stdio = {})
    {
        args.insert(args.begin(), {kZelctl, "--port", Port()});
        Child = std::make_unique<TChildProcess>(args, stdio);
        return Child.get();
    }

    std::string WriteFile(const std::string& name, const std::string& content)
    {
        const auto path = FDir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // the device's clock minus the PC's, in seconds
    double DeviceOffset() { return (Sim().DeviceNow() - SystemNow()) * SecsPerDay; }

    static TJson Json(const TChildResult& r)
    {
        EXPECT_EQ(Lines(r.Out).size(), 1u) << "--json prints one object and nothing else:\n" << r.Out;
        return TJson::parse(LastLine(r.Out));
    }

    std::filesystem::path FDir;
    std::vector<std::unique_ptr<TEnvVar>> FEnv;  // the test's own, put back at its end
    std::unique_ptr<TDeviceBench> Bench;
    std::unique_ptr<TChildProcess> Child;
};
