#pragma once
// Several devices at once: one thread a device, each with its own console user interface, whose
// lines go through one board. On a terminal the board keeps one progress line per device, redrawn in
// place under the finished lines; off a terminal every line is prefixed with its port
// ("[ttyUSB3] page 12/59 (20%)").
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/ConsoleUI.h"

class TMultiBoard {
public:
    // names: the devices' prefixes ("ttyUSB3"), in the order given; terminal: err is one
    TMultiBoard(std::FILE* err, bool terminal, std::vector<std::string> names);
    // the terminal's width in columns (StderrColumns on a terminal; tests give their own)
    void SetColumns(std::function<int()> columns) { FColumns = std::move(columns); }
    // the columns a device's progress text may take after its prefix; 0: no limit known
    int ProgressColumns(size_t device) const;
    TMultiBoard(const TMultiBoard&) = delete;
    TMultiBoard& operator=(const TMultiBoard&) = delete;

    void Line(size_t device, std::FILE* stream, const std::string& line);
    void Progress(size_t device, const std::string& text);
    void ClearProgress(size_t device);
    // takes the progress lines away for good (the run is over)
    void Finish();

private:
    void EraseBlock();  // the lock is held
    void DrawBlock();   // the lock is held

    std::mutex FLock;
    std::FILE* FErr;
    bool FTerminal;
    std::vector<std::string> FNames;
    std::vector<std::string> FProgress;  // each device's progress line; empty: none
    std::function<int()> FColumns;
    size_t FDrawn = 0;                   // lines of the block on the screen now
};

// One device's way into the board.
class TBoardWriter : public TConsoleWriter {
public:
    TBoardWriter(TMultiBoard& board, size_t device) : FBoard(board), FDevice(device) {}
    void Line(std::FILE* stream, const std::string& line) override { FBoard.Line(FDevice, stream, line); }
    void Progress(const std::string& text) override { FBoard.Progress(FDevice, text); }
    void ClearProgress() override { FBoard.ClearProgress(FDevice); }
    int ProgressColumns() const override { return FBoard.ProgressColumns(FDevice); }

private:
    TMultiBoard& FBoard;
    size_t FDevice;
};

// The short name a port goes by on the board: its file name ("/dev/ttyUSB3" -> "ttyUSB3", "COM7").
std::string PortShortName(const std::string& port);
