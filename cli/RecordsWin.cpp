// Standard output of zelctl records on Windows: CSV's CR LF must not become CR CR LF in text mode.
#include "cli/Records.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

void WriteStandardOutput(const std::string& text, bool binary)
{
    std::fflush(stdout);
    const int fd = _fileno(stdout);
    const int mode = binary ? _setmode(fd, _O_BINARY) : -1;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (mode != -1)
        _setmode(fd, mode);
}
