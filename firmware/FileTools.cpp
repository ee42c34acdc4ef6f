// Reading a byte stream as text lines through a fixed buffer, whatever the line ends.
#include "firmware/FileTools.h"

#include <algorithm>

#include "platform/FileIO.h"

namespace {
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
}  // namespace

TLineReader::TLineReader(std::unique_ptr<TStream> stream, size_t maxLineLength)
    : FStream(std::move(stream)), FMaxLineLength(maxLineLength)
{
}

TLineReader::~TLineReader()
{
    FStream.reset();
}

bool TLineReader::FillBuffer()
{
    FBufferStart = FStream->Position();
    const int32_t n = FStream->Read(FBuffer, BufferSize);
    FCount = std::max<int32_t>(n, 0);  // a failed read counts as the end of data
    FPos = 0;
    return FCount > 0;
}

bool TLineReader::Eof()
{
    if (FPos < FCount)
        return false;
    return !FillBuffer();
}

void TLineReader::ReadLine(std::string& line)
{
    line.clear();
    if (FPos >= FCount && !FillBuffer())
        return;
    // the byte-order mark counts only at the start of a stream first read from position 0
    if (FPos == 0 && FBufferStart == 0 && FCount >= 3 && FBuffer[0] == 0xEF && FBuffer[1] == 0xBB && FBuffer[2] == 0xBF)
        FPos = 3;
    for (;;) {
        int32_t i = FPos;
        while (i < FCount && FBuffer[i] != CR && FBuffer[i] != LF)
            ++i;
        if (i > FPos) {
            // one append per buffer run; past the cap the run is only skipped
            size_t run = static_cast<size_t>(i - FPos);
            if (FMaxLineLength > 0)
                run = std::min(run, FMaxLineLength - std::min(FMaxLineLength, line.size()));
            if (run > 0)
                line.append(reinterpret_cast<const char*>(FBuffer + FPos), run);
            FPos = i;
        }
        if (FPos < FCount) {
            if (FBuffer[FPos] == CR) {
                ++FPos;
                // a CR whose LF is the first byte of the next fill is still one line end
                if ((FPos < FCount || FillBuffer()) && FBuffer[FPos] == LF)
                    ++FPos;
            } else {
                ++FPos;
            }
            return;
        }
        if (!FillBuffer())
            return;  // the last line had no line end
    }
}

bool BeginsLikeIntelHex(const std::string& fileName)
{
    if (!FileExists(fileName))
        return false;
    try {
        // a first line of megabytes is cut, never held whole
        TLineReader reader(std::make_unique<TFileStream>(fileName), 16);
        std::string line;
        while (!reader.Eof()) {
            reader.ReadLine(line);
            const size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos)
                return line[first] == ':';
        }
    } catch (...) {
        // unreadable: no firmware file either
    }
    return false;
}
