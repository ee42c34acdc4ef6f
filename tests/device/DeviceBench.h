#pragma once
// A clock device on the bench: the simulator on a pseudo-terminal, the tool's device object with a
// scripted user interface, and a PC clock that both share (running from a chosen moment, or frozen).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/ClockDevice.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "sim/SimDevice.h"
#include "ScriptedUI.h"

// A PC clock that stands still until moved; ticks still come from the real counter.
class TFrozenClock : public TClock {
public:
    explicit TFrozenClock(TDateTime now) : FNow(now) {}
    TDateTime Now() override { return FNow; }
    uint32_t GetTickCount() override { return SystemTickCount(); }
    TPcClockState State() override { return ClockState; }
    void Set(TDateTime now) { FNow = now; }
    TPcClockState ClockState;  // what the system would say of the PC clock; unknown unless set

private:
    TDateTime FNow;
};

struct TDeviceBench {
    explicit TDeviceBench(TClock& clock, const TSimOptions& options = {})
        : Clock(clock), Sim(options, clock), Dev(UI, clock)
    {
        Sim.Start();
    }

    // opens the port as the window does; fails the test when it cannot
    TComPort& Open()
    {
        Port = Dev.OpenPort(Sim.PortName());
        if (!Port)
            ADD_FAILURE() << "cannot open " << Sim.PortName() << ": "
                          << (UI.Boxes.empty() ? std::string() : UI.Boxes.back().Text);
        return *Port;
    }

    // bytes still waiting on the line (one read of up to 256 bytes, 100 ms time-out)
    uint32_t Leftover()
    {
        uint8_t buf[256];
        return Port->Read(buf, sizeof buf);
    }

    // the request letters the device recognised, e.g. "VTCS" (bootloader requests as "BLST" ...)
    std::string RequestCodes() const
    {
        std::string codes;
        for (const auto& r : Sim.Requests()) {
            if (r.size() >= 3 && r[0] == 'C')
                codes += static_cast<char>(r[2]);
            else
                codes += std::string(r.begin(), r.begin() + std::min<size_t>(4, r.size()));
        }
        return codes;
    }

    // the last recognised request whose code is `code`
    std::vector<uint8_t> LastRequest(char code) const
    {
        std::vector<uint8_t> found;
        for (const auto& r : Sim.Requests())
            if (r.size() >= 3 && r[0] == 'C' && r[2] == static_cast<uint8_t>(code))
                found = r;
        return found;
    }

    TClock& Clock;
    TSimDevice Sim;
    TScriptedUI UI;
    TClockDevice Dev;
    std::unique_ptr<TComPort> Port;
};
