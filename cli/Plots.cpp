// zelctl --plot: choosing the files, and writing the pictures of a calibration and of device histories.
#include "cli/Plots.h"

#include <filesystem>
#include <system_error>

#include "cli/Zelctl.h"
#include "form/PlotHistory.h"
#include "form/PlotSvg.h"
#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/Format.h"
#include "texts/Texts.h"

namespace {

// The error_code form of is_directory makes a missing or unreadable path count as no folder
// instead of throwing.
bool IsFolder(const std::string& path)
{
    std::error_code error;
    const std::u8string name(path.begin(), path.end());  // our names are UTF-8 on every system
    return std::filesystem::is_directory(std::filesystem::path(name), error);
}

bool EndsWithSlash(const std::string& path)
{
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

}  // namespace

// Tests the same three forms as PlotFileFor. The two must stay in step, or several devices could
// be let through and then all be written to one file.
bool PlotTakesSeveral(const std::string& plot)
{
    return plot.find('*') != std::string::npos || EndsWithSlash(plot) || IsFolder(plot);
}

// The * is looked for first, so a pattern wins over a folder, and only the first * is replaced.
// For the name "A", "out/h-*.svg" gives "out/h-A.svg", while "out/" and an existing folder "out"
// both give "out/A.svg". A pattern gets no ".svg" added.
std::string PlotFileFor(const std::string& plot, const std::string& deviceName)
{
    const std::string name = HistoryFileName(deviceName);
    if (const size_t star = plot.find('*'); star != std::string::npos)
        return plot.substr(0, star) + name + plot.substr(star + 1);
    if (EndsWithSlash(plot))
        return plot + name + ".svg";
    if (IsFolder(plot))
        return plot + "/" + name + ".svg";
    return plot;
}

bool WritePlotFile(TConsoleUI& ui, const std::string& file, const TPlot& plot, double width, double height)
{
    try {
        ReplaceFileAtomically(file, PlotSvg(plot, width, height));
    } catch (const Exception& e) {
        ui.PrintMessage("error", Format(ui.Localize(lsCliPlotNotWritten), {file, e.Message(ui.Lang())}));
        return false;
    }
    ui.PrintMessage("info", Format(ui.Localize(lsCliPlotWritten), {file}));
    return true;
}

int WriteHistoryPlots(const TOptions& o, TConsoleUI& ui, const std::vector<TStoredRecord>& records)
{
    const std::vector<THistoryDevice> devices = HistoryDevices(records);
    if (devices.empty()) {
        ui.PrintMessage("info", ui.Localize(lsCliPlotNoDevice));
        return ExitOk;
    }
    // Checked before the first picture is written, so this usage error leaves no files behind.
    if (devices.size() > 1 && !PlotTakesSeveral(o.Plot)) {
        ui.PrintMessage("error", Format(ui.Localize(lsCliPlotSeveral), {static_cast<int>(devices.size())}));
        return ExitUsage;
    }
    // One failed picture does not stop the others, but the failure stays in the exit code even
    // when later ones succeed.
    int code = ExitOk;
    for (const THistoryDevice& device : devices)
        if (!WritePlotFile(ui, PlotFileFor(o.Plot, device.Name), HistoryPlot(device, ui.Lang()), HistoryPlotWidth,
                           HistoryPlotHeight))
            code = ExitInput;
    return code;
}
