#include "firmware/Flasher.h"

void DoFlash(TClockDevice& dev, const std::string& portName, const std::string& fileName)
{
    (void)dev;
    (void)portName;
    (void)fileName;
}
