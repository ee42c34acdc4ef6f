// Reads fontconfig's configuration ahead of Qt's font database, which would read it on the first text.
#include "FontWarmUp.h"

#include <dlfcn.h>

TFontWarmUp::TFontWarmUp()
{
    // looked up among the libraries already loaded (Qt's GUI library brings fontconfig): a Qt that
    // draws text without it leaves nothing to read ahead, and the program links nothing more
    using TFcInit = int (*)();
    const auto init = reinterpret_cast<TFcInit>(dlsym(RTLD_DEFAULT, "FcInit"));
    // fontconfig sets its configuration once, atomically: should Qt ask meanwhile, it reads its own
    // copy and one of the two is dropped, so the window never waits longer than without this
    if (init != nullptr)
        FThread = std::thread([init] { init(); });
}

TFontWarmUp::~TFontWarmUp()
{
    if (FThread.joinable())
        FThread.join();
}
