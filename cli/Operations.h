#pragma once
// The operations of zelctl on the shared core: each runs one device operation as the window's
// button does, prints what the console user interface gets, adds its decoded results to a JSON
// object and returns the exit code (cli/Zelctl.h), judged from what the operation reported.
#include <string>
#include <vector>

#include "cli/ConsoleUI.h"
#include "cli/Json.h"
#include "cli/Options.h"

int RunPorts(const TOptions& options, TConsoleUI& ui, TJsonObject& json);
// test, time, sync, flash
int RunDeviceOperation(const TOptions& options, TConsoleUI& ui, TJsonObject& json);

// "2024-03-01T12:30:15.500" (withMs) or "2024-03-01T12:30:15"
std::string IsoDateTime(double value, bool withMs);
