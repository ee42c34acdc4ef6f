// Standard output of zelctl records on Linux: bytes go out as they are.
#include "cli/Records.h"

#include <cstdio>

void WriteStandardOutput(const std::string& text, bool /*binary: the same on Linux*/)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
