#pragma once
// The flashing run: loads the Intel HEX file, wakes the bootloader with the framed "BLST" command,
// checks the page geometry and the hardware identifier, writes the image page by page with a
// CRC-8 each, and ends with the exit request. Progress goes to the status line, failures to boxes.
#include <string>

#include "device/ClockDevice.h"

// portName: the port to open (through dev.OpenPort); fileName: the HEX file (text of txtFileName)
void DoFlash(TClockDevice& dev, const std::string& portName, const std::string& fileName);
