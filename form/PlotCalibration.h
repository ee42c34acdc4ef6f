#pragma once
// The picture of a rate calibration as it runs: the rate estimate over the minutes with its uncertainty
// band narrowing, the correction value the run would write with the estimate so far, the elapsed and
// the remaining time. It is fed the calibration's progress however that arrives (the window's thread,
// zelctl's console) and builds the plot description in a language on demand.
#include <cstdint>
#include <string>
#include <vector>

#include "device/UserInterface.h"
#include "form/Plot.h"

class TCalibrationPlot {
public:
    // A progress report of the run: a new estimate, or a restart that begins the picture anew. A
    // report with no total (the run is over) keeps the picture as it stands.
    void Add(const TCalibrationProgress& progress);
    // the measurement's end: its final figures, after which the picture tells the time measured
    void Finish(double seconds, double ratePpm, double uncertaintyPpm);
    void Clear();

    bool Running() const { return FTotal > 0 && !FFinished; }
    bool HasEstimate() const { return !FSamples.empty(); }
    size_t SampleCount() const { return FSamples.size(); }
    // the correction value the estimate so far would write (the device's own without an estimate)
    int16_t NewCorrection() const;

    TPlot Plot(const std::string& lang) const;

private:
    struct TSample {
        double Elapsed, Rate, Uncertainty;
    };
    std::vector<TSample> FSamples;  // one a few hundredth of the run at most: a long run stays cheap to draw
    double FElapsed = 0;
    double FTotal = 0;
    bool FFinished = false;
    int16_t FCorrection = 0;
};
