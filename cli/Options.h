#pragma once
// zelctl's command line: the operation, its port and file, and the flags that answer questions.
#include <string>
#include <vector>

struct TOptions {
    std::string Command;  // ports, test, time, sync, flash
    std::string Port;     // --port
    bool HasPort = false;
    std::string File;     // flash FILE
    std::string Lang = "en";
    bool Json = false;
    bool Yes = false;               // sync: OK to the first synchronisation
    bool UpdateCorrection = false;  // sync: Yes to the repeated one
    bool KeepCorrection = false;    // sync: No to the repeated one
    bool Help = false;
    bool Version = false;
};

// Fills options from the arguments (without the program name); returns what is wrong with them, or "".
std::string ParseOptions(const std::vector<std::string>& args, TOptions& options);

std::string UsageText();  // the synopsis, for usage errors
std::string HelpText();   // everything, for --help
