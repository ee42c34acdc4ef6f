// The wire trace of zelctl -v and --log: every chunk of bytes on the line, timed and named by the codec.
#include "cli/WireTrace.h"

#include <algorithm>
#include <cstring>

#include "cli/ConsoleUI.h"
#include "platform/Format.h"
#include "protocol/Codec.h"

// Names each chunk first, then lays it out as hex lines that go to the console, the log or both.
// The decoder carries state from one chunk to the next, so chunks have to come in the order they
// crossed the line, or the second half of a split answer is matched with the wrong first half.
std::string TWireDecoder::Describe(bool fromDevice, const uint8_t* d, size_t count)
{
    if (!fromDevice) {
        FLastAnswer.clear();
        return DescribeRequest(d, count);
    }
    // Copied before the member is overwritten: the codec needs the word from the previous read,
    // while this chunk's own word waits for the next one.
    const std::string last = FLastAnswer;
    // a bootloader answer word alone: its further bytes may follow in a read of their own
    FLastAnswer = BootAnswerWord(d, count);
    return DescribeAnswer(d, count, last);
}

std::vector<std::string> FormatWireChunk(bool fromDevice, double seconds, const uint8_t* data, size_t count,
                                         const std::string& name)
{
    constexpr size_t PerLine = 16;
    const std::string prefix = Printf("%c %.3f ", fromDevice ? '<' : '>', seconds);
    std::vector<std::string> lines;
    // The at == 0 test lets an empty chunk through once, so it still gets a line with direction
    // and time. 20 bytes give two lines, 16 bytes from offset 0 and 4 from offset 16.
    for (size_t at = 0; at < count || at == 0; at += PerLine) {
        std::string line = at == 0 ? prefix : std::string(prefix.size(), ' ');
        for (size_t i = at; i < count && i < at + PerLine; ++i)
            line += Printf(i == at ? "%02X" : " %02X", data[i]);
        if (at == 0 && !name.empty())
            line += "  " + name;
        lines.push_back(line);
        if (count == 0)
            break;
    }
    return lines;
}

TWireTrace::TWireTrace(TConsoleUI& ui, bool verbose, std::FILE* log, TClockPoint start)
    : FUI(ui), FVerbose(verbose), FLog(log), FStart(start)
{
}

double TWireTrace::Seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
}

void TWireTrace::Chunk(bool fromDevice, const uint8_t* data, size_t count)
{
    if (!Active())
        return;
    const auto lines = FormatWireChunk(fromDevice, Seconds(), data, count, FDecoder.Describe(fromDevice, data, count));
    for (const auto& line : lines) {
        if (FVerbose)
            FUI.PrintTrace(line);
        // One call a line: threads can share this log, and stdio locks the stream for each call,
        // so another device's output lands between lines, not inside one.
        if (FLog)
            std::fputs((FPrefix + line + "\n").c_str(), FLog);
    }
    if (FLog)
        std::fflush(FLog);
}

void TWireTrace::Note(const std::string& text)
{
    if (FLog) {
        std::fprintf(FLog, "%s# %.3f %s\n", FPrefix.c_str(), Seconds(), text.c_str());
        std::fflush(FLog);
    }
}

void TWireTrace::Header(const std::string& text)
{
    if (FLog) {
        std::fprintf(FLog, "# %s\n", text.c_str());
        std::fflush(FLog);
    }
}
