#pragma once
// The zelctl program: parses the command line, runs one operation on the shared core and returns the exit code.

#include "records/ExitCodes.h"

int RunZelctl(int argc, char* argv[]);
