#pragma once
// The operations of zelctl on the shared core: each runs one device operation as the window's
// button does, prints what the console user interface gets and its own result lines, and returns
// the operation's typed report (records/Report.h), from which --json, the record and the exit code come.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/ConsoleUI.h"
#include "cli/Options.h"
#include "ports/PortInfo.h"
#include "platform/JsonText.h"
#include "records/Report.h"

class TWireTrace;

int RunPorts(const TOptions& options, TConsoleUI& ui, TJson& json);
// check: the HEX file against the page geometry, without a device
int RunCheck(const TOptions& options, TConsoleUI& ui, TJson& json);
// The ports of the run: every -p given, an adapter named usb:SERIAL found by its serial number
// (ExitPort when none has it, ExitUsage when several do); with --all every port the automatic choice
// would consider; else the one candidate the system lists (said on standard error), and an error with
// ExitPort (none) or ExitUsage (several). ExitOk when ports holds them; options.Port is set when it is one.
// listAdapters: who is behind each port (ListPortInfo when empty; tests give a tree of their own).
int ResolvePorts(TOptions& options, TConsoleUI& ui, std::vector<std::string>& ports,
                 const std::function<std::vector<TPortInfo>()>& listAdapters = {});
// how a port names an adapter by its serial number: "usb:A50285BI"
inline constexpr char UsbPrefix[] = "usb:";
// test, time, sync, flash, calibrate: the operation's typed report (its exit code, the fields of
// --json and of the record); trace (may be null) sees the bytes on the line. Each run appends its own
// record (cli/Records.h) however it ends, also when it throws; safe to run on several threads at once.
std::unique_ptr<TOperationReport> RunDeviceOperation(const TOptions& options, TConsoleUI& ui, TWireTrace* trace);
