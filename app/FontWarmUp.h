#pragma once
// The system's font configuration, read on a thread of its own while the program connects to the
// window system: the window's first text needs it, and on Linux reading it takes about as long as
// making all the window's controls. The thread ends before the object does.
#include <thread>

class TFontWarmUp {
public:
    TFontWarmUp();
    ~TFontWarmUp();
    TFontWarmUp(const TFontWarmUp&) = delete;
    TFontWarmUp& operator=(const TFontWarmUp&) = delete;

private:
    std::thread FThread;
};
