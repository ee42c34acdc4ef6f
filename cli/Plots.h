#pragma once
// zelctl's pictures (--plot): the calibration as it ran (calibrate) and each device's history drawn
// from its records (records), written as SVG files through the plot descriptions of form/.
#include <string>
#include <vector>

#include "cli/ConsoleUI.h"
#include "cli/Options.h"
#include "records/RecordQuery.h"

struct TPlot;

// The pixels of zelctl's pictures: a calibration, a history of three panels.
inline constexpr double CalibrationPlotWidth = 720, CalibrationPlotHeight = 420;
inline constexpr double HistoryPlotWidth = 900, HistoryPlotHeight = 680;

// whether --plot's value can name a file for each of several devices: a folder (that exists, or
// written with a slash at its end), or a pattern with a * that the device's name replaces
bool PlotTakesSeveral(const std::string& plot);
// The file of one device's picture: in a folder "<name>.svg", in a pattern the * replaced by name
// (the device's name made fit for a file name); else --plot's value itself.
std::string PlotFileFor(const std::string& plot, const std::string& deviceName);

// Writes the plot as SVG into file (replacing it as a whole); says so, or prints the error and returns false.
bool WritePlotFile(TConsoleUI& ui, const std::string& file, const TPlot& plot, double width, double height);

// records --plot: one picture a device among the records chosen; zelctl's exit code
int WriteHistoryPlots(const TOptions& options, TConsoleUI& ui, const std::vector<TStoredRecord>& records);
