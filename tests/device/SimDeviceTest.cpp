// The simulated clock device, driven through its pseudo-terminal by a raw client: the bytes it
// answers, how it resynchronises, its faults, clock model, bootloader, pacing and the program.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "sim/SimDevice.h"

namespace {

using TBytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A client that opens the slave like any program would, raw, and reads with poll and a time-out.
class TRawClient {
public:
    explicit TRawClient(const std::string& path)
    {
        FFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FFd < 0)
            throw std::runtime_error("open " + path + ": " + std::strerror(errno));
        termios tio{};
        tcgetattr(FFd, &tio);
        cfmakeraw(&tio);
        tcsetattr(FFd, TCSANOW, &tio);
    }
    ~TRawClient() { Close(); }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    void Close()
    {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }

    void Write(const TBytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(FFd, bytes.data() + done, bytes.size() - done);
            if (n < 0)
                throw std::runtime_error(std::string("write: ") + std::strerror(errno));
            done += size_t(n);
        }
    }
    void Write(const std::string& text) { Write(TBytes(text.begin(), text.end())); }

    // Returns once count bytes have arrived, or what arrived within timeoutMs.
    TBytes Read(size_t count, int timeoutMs = 1000)
    {
        TBytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{FFd, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                break;
            uint8_t buf[512];
            const ssize_t n = read(FFd, buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    // Everything that arrives within ms: to show that the device stays silent.
    TBytes ReadAll(int ms) { return Read(SIZE_MAX / 2, ms); }

private:
    int FFd = -1;
};

// A frame as the PC builds it, with the frame checksum computed here (rotate-left from 0xFF).
TBytes Command(uint8_t code, TBytes data = {})
{
    TBytes f{'C', uint8_t(data.size() + 1), code};
    f.insert(f.end(), data.begin(), data.end());
    uint8_t r = 0xFF;
    for (size_t i = 2; i < f.size(); ++i) {
        r ^= f[i];
        r = uint8_t((r << 1) | (r >> 7));
    }
    f.push_back(r);
    return f;
}

const TBytes VersionRequest = {0x43, 0x01, 0x56, 0x53};
// version 1.2.300 of 2018-05-07, tag "ZEL"; the checksum worked out by hand from the rotate-left rule
const TBytes VersionReply = {0x52, 0x0B, 0x76, 0x5A, 0x45, 0x4C, 0x01, 0x02, 0x2C, 0x01, 0x12, 0x05, 0x07, 0xFC};

class SimDeviceTest : public ::testing::Test {
protected:
    TShiftedClock FPcClock{EncodeDateTime(2018, 3, 7, 14, 30, 15, 0)};
    TSimOptions FOptions;
    std::unique_ptr<TSimDevice> FSim;
    std::unique_ptr<TRawClient> FClient;

    void Start()
    {
        FSim = std::make_unique<TSimDevice>(FOptions, FPcClock);
        FSim->Start();
        FClient = std::make_unique<TRawClient>(FSim->PortName());
    }
    TBytes Exchange(const TBytes& request, size_t replyLength)
    {
        FClient->Write(request);
        return FClient->Read(replyLength);
    }
};

TEST_F(SimDeviceTest, AnswersTheVersionRequest)
{
    Start();
    EXPECT_EQ(Exchange(VersionRequest, 14), VersionReply);
    EXPECT_EQ(FClient->ReadAll(30), TBytes{}) << "nothing after the reply";
    EXPECT_EQ(FSim->Requests(), std::vector<TBytes>{VersionRequest});
}

TEST_F(SimDeviceTest, VersionReplyCarriesTheConfiguredIdentity)
{
    FOptions.Tag = "ABC";
    FOptions.VersionMajor = 3;
    FOptions.VersionMinor = 4;
    FOptions.VersionBuild = 0x1234;
    FOptions.FwYear = 25;
    FOptions.FwMonth = 12;
    FOptions.FwDay = 31;
    Start();
    const TBytes reply = Exchange(VersionRequest, 14);
    const TBytes expected = {0x52, 0x0B, 0x76, 'A', 'B', 'C', 3, 4, 0x34, 0x12, 25, 12, 31};
    ASSERT_EQ(reply.size(), 14u);
    EXPECT_EQ(TBytes(reply.begin(), reply.end() - 1), expected);
    EXPECT_EQ(reply, [&] { TBytes f = Command('v', TBytes(expected.begin() + 3, expected.end())); f[0] = 'R'; return f; }());
}

}  // namespace
