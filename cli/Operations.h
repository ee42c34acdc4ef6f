#pragma once
// The operations of zelctl on the shared core: each runs one device operation as the window's
// button does, prints what the console user interface gets, adds its decoded results to a JSON
// object and returns the exit code (cli/Zelctl.h), judged from what the operation reported.
#include <string>
#include <vector>

#include "cli/ConsoleUI.h"
#include "cli/Options.h"
#include "platform/Json.h"

class TWireTrace;

int RunPorts(const TOptions& options, TConsoleUI& ui, TJsonObject& json);
// check: the HEX file against the page geometry, without a device
int RunCheck(const TOptions& options, TConsoleUI& ui, TJsonObject& json);
// Fills in the port when none was named: the one candidate the system lists (said on standard
// error), else an error and ExitPort (none) or ExitUsage (several). ExitOk when a port is set.
int ResolvePort(TOptions& options, TConsoleUI& ui);
// test, time, sync, flash; trace (may be null) sees the bytes on the line. Each run appends its own
// record (cli/Records.h) however it ends, also when it throws; safe to run on several threads at once.
int RunDeviceOperation(const TOptions& options, TConsoleUI& ui, TJsonObject& json, TWireTrace* trace);

// "2024-03-01T12:30:15.500" (withMs) or "2024-03-01T12:30:15"
std::string IsoDateTime(double value, bool withMs);
