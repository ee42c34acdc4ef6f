#pragma once
// Faults the simulator was told to inject: queued per request, each spoiling the answers to the next
// few matching requests.
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "sim/SimRequest.h"
#include "sim/SimTypes.h"

class TSimFaults {
public:
    // ESimError for a request the device does not know.
    void Inject(const std::string& request, const TFault& fault);
    void Clear();

    // Changes outcome.Answer as the next pending fault for its request says; returns the extra delay of
    // the answer in ms, and a note for the trace in note when a fault applied.
    int Apply(TSimOutcome& outcome, std::string& note);

private:
    std::optional<TFault> Take(const std::string& request, int page);

    std::map<std::string, std::deque<TFault>> FFaults;
};
