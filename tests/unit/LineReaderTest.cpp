// Reading text lines through the fixed buffer: line ends, long lines and the buffer's edges.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "firmware/FileTools.h"
#include "platform/Streams.h"
#include "texts/Texts.h"

namespace {

using Lines = std::vector<std::string>;

// Reads a reader the way the HEX loader does: EOF before every ReadLine.
Lines ReadAll(TLineReader& reader)
{
    Lines lines;
    std::string line;
    // ReadLine past the end gives an empty line rather than an error, so Eof alone stops this
    // loop. It also keeps "a\nb\n" at two lines: once "b" is read, Eof is already true.
    while (!reader.Eof()) {
        reader.ReadLine(line);
        lines.push_back(line);
    }
    return lines;
}

// A maxLineLength of 0 means no cap: the 20000-byte line in kSplitCases comes back whole.
Lines ReadAll(const std::string& bytes, size_t maxLineLength = 0)
{
    TLineReader reader(std::make_unique<TStringStream>(bytes), maxLineLength);
    return ReadAll(reader);
}

// A stream that hands out at most a few bytes per read, so line ends fall across fills anywhere.
class TTrickleStream : public TMemoryStream {
public:
    // The chunk sizes are used in rotation, so the list must not be empty and each size must be at
    // least 1.
    TTrickleStream(const std::string& text, std::vector<int32_t> chunks)
        : TMemoryStream(std::vector<uint8_t>(text.begin(), text.end())), FChunks(std::move(chunks))
    {
    }
    int32_t Read(void* buffer, int32_t count) override
    {
        // With chunks {3, 1} successive reads give at most 3, 1, 3, 1 bytes. The minimum with
        // count below keeps a large chunk from running past the caller's buffer.
        const int32_t chunk = FChunks[FNext++ % FChunks.size()];
        return TMemoryStream::Read(buffer, std::min(count, chunk));
    }

private:
    std::vector<int32_t> FChunks;
    size_t FNext = 0;
};

struct TSplitCase {
    const char* Name;
    // A std::string, so that a case can hold NUL bytes; such a literal needs its length given, or
    // it would end at the first NUL.
    std::string Bytes;
    Lines Expected;
};

// Has to stay above kSplitCases: both are built at run time in the order they are defined, and the
// table concatenates this one.
const std::string kBom = "\xEF\xBB\xBF";

// The cases with 8191 letters put the CR at byte 8192, where a reader with a buffer of that size
// must fill again to learn whether an LF follows. With another buffer size they would still
// describe correct splitting but no longer test that edge.
const TSplitCase kSplitCases[] = {
    {"empty stream", "", {}},
    {"CR LF, LF and CR each end one line", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
    {"a final line end adds no empty line", "a\nb\n", {"a", "b"}},
    {"a last line without line end is whole", "abc", {"abc"}},
    {"empty lines in between", "\n\r\n\nx", {"", "", "", "x"}},
    {"bytes are not decoded", std::string("\x00\x7F\xFF\x01", 4) + "\n", {std::string("\x00\x7F\xFF\x01", 4)}},
    {"BOM at the start is skipped", kBom + ":10\r\nx", {":10", "x"}},
    {"BOM alone gives one empty line", kBom, {""}},
    {"BOM later in the stream stays", "x\n" + kBom + "y", {"x", kBom + "y"}},
    {"BOM on the second line after an empty first", "\n" + kBom, {"", kBom}},
    {"two bytes of a BOM are never cut", "\xEF\xBB", {"\xEF\xBB"}},
    {"CR as byte 8192 and LF as byte 8193 are one line end",
     std::string(8191, 'a') + "\r\nb", {std::string(8191, 'a'), "b"}},
    {"CR as byte 8192 before another byte is a line end alone",
     std::string(8191, 'a') + "\rb", {std::string(8191, 'a'), "b"}},
    {"CR as the very last byte of a full buffer", std::string(8191, 'a') + "\r", {std::string(8191, 'a')}},
    {"a line longer than the buffer", std::string(20000, 'z') + "\nq", {std::string(20000, 'z'), "q"}},
};

TEST(LineReader, SplitsLines)
{
    for (const auto& c : kSplitCases)
        EXPECT_EQ(ReadAll(c.Bytes), c.Expected) << c.Name;
}

TEST(LineReader, EmptyStreamIsAtEndAndReadsEmpty)
{
    TLineReader reader(std::make_unique<TStringStream>(""));
    EXPECT_TRUE(reader.Eof());
    // Starts non-empty to show that ReadLine clears the string even when there is nothing to read.
    std::string line = "old";
    reader.ReadLine(line);
    EXPECT_EQ(line, "");
}

TEST(LineReader, ReadingPastTheEndGivesEmptyLines)
{
    TLineReader reader(std::make_unique<TStringStream>("one\n"));
    std::string line;
    reader.ReadLine(line);
    EXPECT_EQ(line, "one");
    EXPECT_TRUE(reader.Eof());
    for (int i = 0; i < 3; ++i) {
        // Set again in each pass, because the empty result of the pass before would hide a
        // ReadLine that leaves its argument untouched.
        line = "stale";
        reader.ReadLine(line);
        EXPECT_EQ(line, "");
    }
}

// A stream already moved on when the reader first reads it: its bytes are not a byte-order mark.
TEST(LineReader, BomIsKeptWhenTheStreamDidNotStartAtZero)
{
    auto stream = std::make_unique<TStringStream>("xx" + kBom + "ab");
    // Must come before the move below, which leaves this pointer empty.
    stream->SetPosition(2);
    TLineReader reader(std::move(stream));
    EXPECT_EQ(ReadAll(reader), Lines({kBom + "ab"}));
}

// Whatever the stream's read sizes, the lines are those of the whole text.
TEST(LineReader, LinesDoNotDependOnHowTheStreamChunksItsBytes)
{
    // A fixed seed, and plain remainders instead of library distributions, give the same texts and
    // chunks on every run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    // Half of the four characters are line ends, so CR LF pairs and empty lines are frequent. The
    // array also holds a closing NUL, which the remainder by 4 leaves out.
    const char alphabet[] = "ab\r\n";
    for (int round = 0; round < 200; ++round) {
        std::string text(rng() % 300, ' ');
        for (auto& ch : text)
            ch = alphabet[rng() % 4];
        // The reference is the same reader over an unchunked stream, so this test proves only
        // independence from read sizes; the splitting rules themselves are checked by SplitsLines.
        const Lines expected = ReadAll(text);
        std::vector<int32_t> chunks;
        for (int i = 0; i < 5; ++i)
            chunks.push_back(1 + static_cast<int32_t>(rng() % 7));
        TLineReader reader(std::make_unique<TTrickleStream>(text, chunks));
        ASSERT_EQ(ReadAll(reader), expected) << "round " << round;
    }
}

class TTrackedStream : public TStringStream {
public:
    TTrackedStream(const std::string& text, bool* destroyed) : TStringStream(text), FDestroyed(destroyed) {}
    ~TTrackedStream() override { *FDestroyed = true; }

private:
    // Not owned: the flag belongs to the test and must outlive the stream, whose destructor writes
    // to it.
    bool* FDestroyed;
};

TEST(LineReader, DestroysTheStreamItWasGiven)
{
    // Declared outside the inner block, whose end destroys the reader while "b" is still unread.
    bool destroyed = false;
    {
        TLineReader reader(std::make_unique<TTrackedStream>("a\nb", &destroyed));
        std::string line;
        reader.ReadLine(line);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

// Every read fails with -1; the flag chooses whether asking for the position fails too, by an
// exception.
class TFailingStream : public TStream {
public:
    explicit TFailingStream(bool throwOnPosition) : FThrow(throwOnPosition) {}
    int32_t Read(void*, int32_t) override { return -1; }
    int64_t Position() override
    {
        if (FThrow)
            throw EInOutError("position lost");
        return 0;
    }

private:
    bool FThrow;
};

TEST(LineReader, AFailedReadIsTheEndOfData)
{
    TLineReader reader(std::make_unique<TFailingStream>(false));
    EXPECT_TRUE(reader.Eof());
    std::string line = "x";
    reader.ReadLine(line);
    EXPECT_EQ(line, "");
}

TEST(LineReader, StreamExceptionsPassThrough)
{
    TLineReader reader(std::make_unique<TFailingStream>(true));
    // The constructor above stands outside the check, so it must not touch the stream's position;
    // the exception has to surface at the first Eof.
    EXPECT_THROW(reader.Eof(), EInOutError);
}

// The loader's cap: a line keeps its first bytes only, the rest is skipped up to its line end.
TEST(LineReader, CappedLinesKeepTheirStartAndFindTheirEnd)
{
    // The line end lies 5 bytes past three whole buffers, so skipping the tail has to carry on
    // over several fills.
    const std::string longLine(3 * TLineReader::BufferSize + 5, 'x');
    struct TCase {
        const char* Name;
        std::string Bytes;
        Lines Expected;
    } cases[] = {
        {"long line, then a short one", longLine + "\nnext", {std::string(1024, 'x'), "next"}},
        {"CR LF after a long line split across fills", std::string(8191, 'y') + "\r\nz", {std::string(1024, 'y'), "z"}},
        {"lines up to the cap are whole", std::string(1024, 'w') + "\r" + std::string(1023, 'v'),
         {std::string(1024, 'w'), std::string(1023, 'v')}},
    };
    // With the cap at 1024, lines of 1024 and 1023 bytes sit exactly at it and just below it, and
    // neither may lose a byte.
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.Bytes, 1024), c.Expected) << c.Name;
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folder.
        FDir = std::filesystem::temp_directory_path() / ("zel-linereader-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const auto path = FDir / name;
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the path is returned. Binary mode keeps CR and LF exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::filesystem::path FDir;
};

TEST_F(FileStreamTest, ReadsLinesOfAFileOnDisk)
{
    std::string text = kBom;
    Lines expected;
    // The text comes to 25893 bytes with its byte-order mark, a little over three times 8192.
    for (int i = 0; i < 3000; ++i) {  // several buffer fills, CR LF as a Windows tool writes
        expected.push_back(":10" + std::to_string(i));
        text += expected.back() + "\r\n";
    }
    TLineReader reader(std::make_unique<TFileStream>(Write("a.hex", text)));
    EXPECT_EQ(ReadAll(reader), expected);
}

TEST_F(FileStreamTest, OpenFailuresCarryTheSystemsText)
{
    // a folder opens on Linux but is refused as no regular file, with this program's own text
    const std::string missing = (FDir / "missing.hex").string();
    struct TCase {
        const char* Name;
        std::string Path;
        // The errno value expected in the exception; 0 where the refusal is the program's own and
        // no system call failed.
        int Code;
        std::string Message;
    } cases[] = {
        {"missing file", missing, ENOENT, std::strerror(ENOENT)},
        {"a folder", FDir.string(), 0, lsNotARegularFile.En},
    };
    for (const auto& c : cases) {
        // Caught by hand rather than with EXPECT_THROW, since the code and the message of the
        // exception are compared too.
        try {
            TFileStream stream(c.Path);
            ADD_FAILURE() << c.Name << ": opened";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code) << c.Name;
            EXPECT_EQ(e.Message(), c.Message) << c.Name;
        }
    }
}

}  // namespace
