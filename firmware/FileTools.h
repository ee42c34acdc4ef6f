#pragma once
// TLineReader: reads a byte stream as text lines through an 8192-byte buffer. CR, LF and CR LF
// each end a line (also a CR LF split across two fills); a UTF-8 byte-order mark at the very
// start of the stream is skipped. No character decoding: a line is the bytes between line ends.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Streams.h"

class TLineReader {
public:
    // Takes the stream over: destroying the reader destroys it.
    // maxLineLength > 0 keeps only that many leading bytes of a line and skips the rest of it
    // (its line end is still found), so a huge line never becomes a huge string; 0: no limit.
    explicit TLineReader(std::unique_ptr<TStream> stream, size_t maxLineLength = 0);
    virtual ~TLineReader();
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    // True when no unread byte is left; refills the buffer first when it is used up.
    // (Named Eof: EOF is a macro of the C library.)
    bool Eof();
    // The next line without its line end; empty at the end of the data and for an empty line.
    void ReadLine(std::string& line);

    static constexpr int32_t BufferSize = 8192;

private:
    bool FillBuffer();

    std::unique_ptr<TStream> FStream;
    int64_t FBufferStart = 0;  // stream position of FBuffer[0]: the position just before the last fill
    uint8_t FBuffer[BufferSize];
    int32_t FCount = 0;        // valid bytes in FBuffer
    int32_t FPos = 0;          // next unread byte
    size_t FMaxLineLength = 0;
};

// The file begins like an Intel HEX file: its first line with anything on it (after a byte-order
// mark) is a record, a line that begins with ':'. Reads only that line; false for a file that
// cannot be read.
bool BeginsLikeIntelHex(const std::string& fileName);
