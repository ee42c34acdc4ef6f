#pragma once
// Byte streams as the file loaders read them: a minimal TStream (read, position), a read-only
// file stream whose open failure carries the system's text, and in-memory streams.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns the number read, 0 at the end, -1 when the read failed.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int64_t Position() = 0;
};

// A file opened for reading only, no sharing requested. A failed open raises EInOutError with
// the system's text for the error (ErrorCode holds the system's code); a path that opens but is not
// a regular file (a folder, a device, a pipe) raises EInOutError with lsNotARegularFile, ErrorCode 0.
class TFileStream : public TStream {
public:
    explicit TFileStream(const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int64_t Position() override;
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    intptr_t FHandle = -1;  // the OS backend's handle: StreamsPosix.cpp or StreamsWin.cpp
};

// Bytes held in memory, read from a position that can be set.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : FData(std::move(data)) {}

    int32_t Read(void* buffer, int32_t count) override;
    int64_t Position() override { return FPosition; }
    void SetPosition(int64_t position);  // clamped to 0..Size
    int64_t Size() const { return static_cast<int64_t>(FData.size()); }
    const std::vector<uint8_t>& Data() const { return FData; }

protected:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// A memory stream over the bytes of a string.
class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(const std::string& text) : TMemoryStream(std::vector<uint8_t>(text.begin(), text.end())) {}
};
