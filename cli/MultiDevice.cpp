// The board that the devices of one zelctl run share: prefixed lines, one progress line a device.
#include "cli/MultiDevice.h"

#include <algorithm>

#include "cli/Console.h"

TMultiBoard::TMultiBoard(std::FILE* err, bool terminal, std::vector<std::string> names)
    : FErr(err), FTerminal(terminal), FNames(std::move(names)), FProgress(FNames.size())
{
    if (FTerminal)
        FColumns = StderrColumns;
}

int TMultiBoard::ProgressColumns(size_t device) const
{
    const int width = FColumns ? LineColumns(FColumns()) : 0;
    if (width <= 0)
        return 0;
    return std::max(width - TextColumns("[" + FNames[device] + "] "), 1);
}

void TMultiBoard::EraseBlock()
{
    // each line of the block ended with a line feed: up one, clear it, as often as there are lines
    for (; FDrawn > 0; --FDrawn)
        std::fputs("\x1b[1A\x1b[2K", FErr);
}

void TMultiBoard::DrawBlock()
{
    for (size_t i = 0; i < FNames.size(); ++i) {
        if (FProgress[i].empty())
            continue;
        // a line that wrapped would take two rows, and the block's erasing counts one a device
        std::string line = "[" + FNames[i] + "] " + FProgress[i];
        if (const int width = FColumns ? LineColumns(FColumns()) : 0; width > 0)
            line = CutToColumns(line, width);
        std::fputs((line + "\n").c_str(), FErr);
        ++FDrawn;
    }
    std::fflush(FErr);
}

void TMultiBoard::Line(size_t device, std::FILE* stream, const std::string& line)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FTerminal) {
        EraseBlock();
        std::fflush(FErr);
    }
    std::fputs(("[" + FNames[device] + "] " + line + "\n").c_str(), stream);
    std::fflush(stream);
    if (FTerminal)
        DrawBlock();
}

void TMultiBoard::Progress(size_t device, const std::string& text)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FTerminal)
        EraseBlock();
    FProgress[device] = text;
    if (FTerminal)
        DrawBlock();
}

void TMultiBoard::ClearProgress(size_t device)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FProgress[device].empty())
        return;
    if (FTerminal)
        EraseBlock();
    FProgress[device].clear();
    if (FTerminal)
        DrawBlock();
}

void TMultiBoard::Finish()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FTerminal)
        EraseBlock();
    for (auto& p : FProgress)
        p.clear();
    std::fflush(FErr);
}

std::string PortShortName(const std::string& port)
{
    const size_t slash = port.find_last_of("/\\");
    return slash == std::string::npos ? port : port.substr(slash + 1);
}
