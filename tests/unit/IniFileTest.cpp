// The ini file: what it reads, what it writes back, and files it must survive.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iconv.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;

// The fixtures stay as they are on disk: tests change copies of them, and some build their
// expected bytes from the originals here.
const fs::path FixtureDir = fs::path(ZEL_SOURCE_DIR) / "tests" / "data" / "ini";

// A missing or unreadable file gives the same empty string as an empty file, so a test that must
// tell them apart checks that the file exists.
std::string ReadBytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
// the statement and the next line can already read the data. The parent folder must exist; a
// failed write goes unreported here.
void WriteBytes(const fs::path& p, const std::string& data)
{
    std::ofstream(p, std::ios::binary) << data;
}

// text converted by the C library's own converter (no byte-order mark for "UTF-16LE"/"UTF-16BE")
std::string Convert(const std::string& in, const char* from, const char* to)
{
    // iconv_open takes the target encoding first and the source second, the reverse of this
    // function's own parameters.
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
        return {};
    }
    // Four times the input plus 16 is more than conversion between UTF-8 and UTF-16 needs: an
    // ASCII byte grows to two, and a two-byte UTF-16 unit to at most three. The call below
    // therefore does not stop for lack of room.
    std::string out(in.size() * 4 + 16, '\0');
    // iconv wants a pointer to non-const input, though it moves the pointer along and leaves the
    // bytes alone.
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), static_cast<size_t>(-1)) << from << " -> " << to;
    iconv_close(cd);
    // dstLeft now counts the unused bytes. "ab" to UTF-16LE starts with 2 * 4 + 16 = 24 bytes and
    // leaves 20, so the result is 4 bytes long.
    out.resize(out.size() - dstLeft);
    return out;
}

// Changes the first occurrence and no later one, which matters for files that hold a key twice. If
// the text is not found, the test fails at this point but goes on with the string unchanged.
std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

// a fresh folder per test, with the fixtures copied in
class IniFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's files.
        FDir = fs::temp_directory_path() /
               ("zel-ini-" + std::to_string(getpid()) + "-" + info->name());
        // Process ids come round again, so a folder of this name may remain from a run that ended
        // before TearDown.
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        for (const auto& e : fs::directory_iterator(FixtureDir))
            if (e.path().extension() == ".ini")
                fs::copy(e.path(), FDir / e.path().filename());
    }
    void TearDown() override
    {
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not fail a test that has passed.
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }

    // Builds the name without looking at the disk, so it also serves for files that do not exist
    // yet.
    std::string Path(const std::string& name) const { return (FDir / name).string(); }

    // temporary files of an update that did not finish
    std::vector<std::string> Leftovers(const fs::path& dir) const
    {
        // Looks at the names directly in dir, not in its subfolders, and reports folders as well
        // as files; the caller has to tell them apart.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".zel-tmp-") != std::string::npos)
                found.push_back(e.path().filename().string());
        return found;
    }

    fs::path FDir;
};

TEST_F(IniFileTest, ReadsAFileAsAWindowsToolWritesIt)
{
    const TIniFile ini(Path("windows.ini"));
    const struct {
        const char* Section;
        const char* Key;
        const char* Expected;
    } cases[] = {
        {"Main", "FirmwareFileName", "C:\\Firmware\\clock.hex"},
        {"Main", "Lang", "ru"},                       // "[MAIN]" and "lang=": names in any case
        {"MAIN", "LANG", "ru"},
        {"Main", "ComPort", "COM3"},                  // blanks around the value go
        {"Main", "Empty", ""},                        // there, but empty: not the default
        {"Main", "Comment", "Прошивка часов, версия 2"},
        {"Main", "Top", "(default)"},                 // only in a comment
        {"Main", "Missing", "(default)"},
        {"Missing", "Lang", "(default)"},
        {"Extra", "Lang", "de"},                      // each section has its own keys
        {"Extra", "Path", "\\\\server\\share\\file.hex"},
        {"Window", "Left", "abc"},
        {"Window", "Top", "-40"},                     // the first of two
        {"Window", "Width", "480"},                   // blanks around the name and "="
        {"Часы", "Имя", "Кухня"},
        {" Main ", " Lang ", "ru"},
        {"; settings of the clock setup tool", "", "(default)"},
    };
    // "(default)" stands in none of the expected file values, so it shows that a key was not
    // found. An entry that is there but empty has to give "" instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + "/" + c.Key);
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "(default)"), c.Expected);
    }
}

TEST_F(IniFileTest, ReadsFilesOfOtherEditorsAndWrittenByHand)
{
    const struct {
        const char* File;
        const char* Section;
        const char* Key;
        const char* Expected;
    } cases[] = {
        {"mac-cr.ini", "Main", "FirmwareFileName", "/Volumes/Lab/clock.hex"},
        {"mac-cr.ini", "Main", "Lang", "ru"},
        {"mac-cr.ini", "Window", "Left", "15"},
        {"mac-cr.ini", "Window", "Top", "20"},  // the last line, without a line end
        {"notepad-utf16le.ini", "Main", "FirmwareFileName", "C:\\Прошивки\\часы 🕒.hex"},  // with a surrogate pair
        {"notepad-utf16le.ini", "MAIN", "comport", "COM5"},
        {"notepad-utf16le.ini", "Window", "Left", "100"},
        {"utf16be.ini", "Main", "ComPort", "/dev/ttyUSB0"},
        {"utf16be.ini", "Main", "Name", "Часы 𝄞"},
        {"hand-written.ini", "Main", "FirmwareFileName", "/home/lab/firmware files/clock.hex"},
        {"hand-written.ini", "Main", "Lang", "ru"},  // blanks outside the quotes go
        {"hand-written.ini", "Main", "ComPort", "\""},  // a lone quote stays
        {"hand-written.ini", "Main", "Empty", ""},
        {"hand-written.ini", "Main", "Note", "\"half"},
        {"hand-written.ini", "Main", "Tail", "half\""},
        {"hand-written.ini", "Main", "Inner", "say \"hi\" twice"},
        {"hand-written.ini", "Main", "Spaces", "  two blanks  "},
        {"hand-written.ini", "Main", "Single", "'x'"},  // double quotes only
        {"hand-written.ini", "Main", "Twice", "\"x\""},  // one pair only
        {"hand-written.ini", "Window", "Left", "10"},     // "[Window]<tab># comment"
        {"hand-written.ini", "Extra", "Lang", "de"},      // "[ Extra ];[Main] in a comment"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + ": " + c.Section + "/" + c.Key);
        // The file is opened afresh for each row, so detecting the encoding and the line ends is
        // exercised again with every lookup.
        EXPECT_EQ(TIniFile(Path(c.File)).ReadString(c.Section, c.Key, "(default)"), c.Expected);
    }
}

// The default of -1 marks a refused text, which works because no accepted row has -1 as its value.
// The smallest int is spelled as -2147483647 - 1 because the literal 2147483648 does not fit an
// int.
TEST_F(IniFileTest, ReadIntegerTakesDecimalIntegersOnly)
{
    const struct {
        const char* Text;
        int Expected;
    } cases[] = {
        {"42", 42},
        {" -40 ", -40},
        {"+7", 7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -1},            // beyond int
        {"-2147483649", -1},
        {"99999999999999999999999", -1},
        {"abc", -1},
        {"12px", -1},
        {"1.5", -1},
        {"0x10", -1},
        {"$10", -1},
        {"- 5", -1},
        {"--5", -1},
        {"+", -1},
        {"", -1},
    };
    // Row i becomes key Vi: the first line is "V0=42", and the last, "V17=", has an empty value,
    // which must give the default just like text that is no number.
    std::string data = "[Window]\r\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        data += "V" + std::to_string(i) + "=" + cases[i].Text + "\r\n";
    WriteBytes(FDir / "numbers.ini", data);
    const TIniFile ini(Path("numbers.ini"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("\"") + cases[i].Text + "\"");
        EXPECT_EQ(ini.ReadInteger("Window", "V" + std::to_string(i), -1), cases[i].Expected);
    }
    EXPECT_EQ(ini.ReadInteger("Window", "Missing", 720), 720);
}

TEST_F(IniFileTest, MissingFileReadsAsEmpty)
{
    // The constructor must not throw for a missing file: a first run has no settings yet, and the
    // callers' defaults apply.
    const TIniFile ini(Path("none.ini"));
    EXPECT_EQ(ini.ReadString("Main", "Lang", "en"), "en");
    EXPECT_EQ(ini.ReadInteger("Window", "Left", 720), 720);
    // a folder on the way that is a file: still no settings, not an error
    WriteBytes(FDir / "plain", "x");
    EXPECT_EQ(TIniFile(Path("plain/settings.ini")).ReadString("Main", "Lang", "en"), "en");
}

// The expected file is the old bytes with six values swapped. Comparing whole files then also
// catches a change to a comment, a blank line, the order or the line ends.
TEST_F(IniFileTest, RoundTripChangesOnlyTheValuesWritten)
{
    const std::string before = ReadBytes(FDir / "windows.ini");
    {
        TIniFile ini(Path("windows.ini"));
        // what the window writes at close, in its own spelling of the names
        ini.WriteString("Main", "FirmwareFileName", "D:\\Новая папка\\clock v2.hex");
        ini.WriteString("Main", "Lang", "en");
        ini.WriteString("Main", "ComPort", "COM4");
        ini.WriteInteger("Window", "Left", 720);
        ini.WriteInteger("Window", "Top", -5);
        ini.WriteString("Main", "Empty", "now set");
        // The writes above stay in memory until this call, which puts them on disk.
        ini.UpdateFile();
    }
    std::string expected = before;
    expected = Replace(expected, "FirmwareFileName=C:\\Firmware\\clock.hex\r\n",
                       "FirmwareFileName=D:\\Новая папка\\clock v2.hex\r\n");
    expected = Replace(expected, "lang=ru\r\n", "lang=en\r\n");       // the name keeps its spelling
    // The blanks around "=" and the one before the line end belong to the line's layout, so only
    // COM3 itself gives way.
    expected = Replace(expected, "ComPort = COM3 \r\n", "ComPort = COM4 \r\n");
    expected = Replace(expected, "Empty=\r\n", "Empty=now set\r\n");
    expected = Replace(expected, "Left=abc\r\n", "Left=720\r\n");
    expected = Replace(expected, "Top=-40\r\n", "Top=-5\r\n");  // the first "Top", the one read
    EXPECT_EQ(ReadBytes(FDir / "windows.ini"), expected);

    // A second object reads from the disk, so this checks what was saved and not what the writer
    // still holds in memory.
    const TIniFile again(Path("windows.ini"));
    EXPECT_EQ(again.ReadString("Main", "FirmwareFileName", ""), "D:\\Новая папка\\clock v2.hex");
    EXPECT_EQ(again.ReadInteger("Window", "Left", 0), 720);
    EXPECT_EQ(again.ReadInteger("Window", "Top", 0), -5);
}

TEST_F(IniFileTest, NewKeysAndSectionsTakeTheFilesStyle)
{
    // The expected texts come from FixtureDir, because the copies in FDir are about to change. In
    // mac-cr.ini the last line first gets its missing CR, a second CR makes the blank line, and
    // then "[Added]" follows: hence "\r\r[Added]".
    const struct {
        const char* File;
        std::string Expected;
    } cases[] = {
        // CRLF, and the new key goes right after the section's last key, before the comment, the
        // blank line and the next section's comment
        {"windows.ini",
         Replace(Replace(ReadBytes(FixtureDir / "windows.ini"), "версия 2\r\n", "версия 2\r\nNew=1\r\n"),
                 "Имя=Кухня\r\n", "Имя=Кухня\r\n\r\n[Added]\r\nKey=Значение\r\n")},
        // LF, and a last line without a line end gets one
        {"unix.ini", "[Main]\nLang=en\nNew=1\n\n[Window]\nLeft=10\n\n[Added]\nKey=Значение\n"},
        // CR alone, also for the line end the last line gets
        {"mac-cr.ini",
         Replace(ReadBytes(FixtureDir / "mac-cr.ini"), "Lang=ru\r", "Lang=ru\rNew=1\r") +
             "\r\r[Added]\rKey=Значение\r"},
        // a section header with a comment after it is still the section
        {"hand-written.ini",
         Replace(ReadBytes(FixtureDir / "hand-written.ini"), "Twice=\"\"x\"\"\n", "Twice=\"\"x\"\"\nNew=1\n") +
             "\n[Added]\nKey=Значение\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TIniFile ini(Path(c.File));
        // The name is in lower case on purpose: it must find the existing [Main] and not start a
        // second section.
        ini.WriteString("main", "New", "1");
        ini.WriteString("Added", "Key", "Значение");
        ini.UpdateFile();
        EXPECT_EQ(ReadBytes(FDir / c.File), c.Expected);
    }
}

TEST_F(IniFileTest, UnicodeFileStaysUnicode)
{
    const struct {
        const char* File;
        const char* Encoding;
        std::string Bom;
        std::string Eol;
        const char* LangLine;
        const char* LastMainKey;
    } cases[] = {
        {"notepad-utf16le.ini", "UTF-16LE", "\xFF\xFE", "\r\n", "Lang=ru", "ComPort=COM5"},
        {"utf16be.ini", "UTF-16BE", "\xFE\xFF", "\n", "lang=en", "name=Часы 𝄞"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string before = ReadBytes(FDir / c.File);
        // The first two bytes are the byte-order mark. They are cut off before the conversion and
        // put back in front of the expected bytes below.
        ASSERT_EQ(before.substr(0, 2), c.Bom);
        const std::string text = Convert(before.substr(2), c.Encoding, "UTF-8");
        {
            // a value written as it stands gives the very same bytes
            TIniFile ini(Path(c.File));
            // This still counts as a write, so the save has to decode and encode the text without
            // losing anything, surrogate pairs included.
            ini.WriteString("Main", "Lang", ini.ReadString("Main", "Lang", ""));
            ini.UpdateFile();
        }
        EXPECT_EQ(ReadBytes(FDir / c.File), before);
        {
            TIniFile ini(Path(c.File));
            ini.WriteString("Main", "Lang", "ру");
            ini.WriteString("Main", "New", "Новое");
            ini.WriteString("Added", "Key", "𝄞");
            ini.UpdateFile();
        }
        const std::string eol = c.Eol;
        // The first five characters are the name and "=", in the file's own spelling: "lang=en"
        // becomes "lang=ру", not "Lang=ру".
        std::string expected = Replace(text, c.LangLine + eol, std::string(c.LangLine).substr(0, 5) + "ру" + eol);
        expected = Replace(expected, c.LastMainKey + eol, c.LastMainKey + eol + "New=Новое" + eol);
        // The text already ends with a line end, so one more makes the blank line before the new
        // section.
        expected += eol + "[Added]" + eol + "Key=𝄞" + eol;
        EXPECT_EQ(ReadBytes(FDir / c.File), c.Bom + Convert(expected, "UTF-8", c.Encoding));
        EXPECT_EQ(TIniFile(Path(c.File)).ReadString("added", "key", ""), "𝄞");
    }
}

TEST_F(IniFileTest, BrokenUnicodeIsKeptAsItWas)
{
    // UTF-16LE with an unpaired surrogate on each side and an odd last byte, as a cut-off copy has them
    const auto le = [](const std::string& ascii) {
        // Gives the UTF-16LE form of ASCII text: the character's byte, then a zero byte. Other
        // characters would come out wrong.
        std::string out;
        for (const char ch : ascii)
            out += std::string(1, ch) + '\0';
        return out;
    };
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string broken = std::string("\x00\xDC\x3D\xD8", 4);  // low surrogate, then high surrogate
    // The single "A" at the end is half a UTF-16 unit. It cannot be converted to text, yet it has
    // to be in the saved file again.
    const std::string before = "\xFF\xFE" + le("[Main]\r\n; cut: ") + broken + le("\r\nLang=ru\r\n") + "A";
    WriteBytes(FDir / "broken.ini", before);
    TIniFile ini(Path("broken.ini"));
    EXPECT_EQ(ini.ReadString("Main", "Lang", ""), "ru");
    ini.WriteString("Main", "Lang", "en");
    ini.UpdateFile();
    // Both search text and replacement are in UTF-16LE, so the comparison covers the unpaired
    // surrogates and the odd byte exactly as they were written.
    EXPECT_EQ(ReadBytes(FDir / "broken.ini"), Replace(before, le("Lang=ru"), le("Lang=en")));
}

TEST_F(IniFileTest, ValuesInQuotes)
{
    {
        // a quoted value keeps its quotes when it changes; others get them only when they need them
        TIniFile ini(Path("hand-written.ini"));
        ini.WriteString("Main", "Lang", "en");
        ini.WriteString("Main", "FirmwareFileName", "/tmp/clock.hex");
        ini.WriteString("Main", "Inner", "plain");
        // Blanks around a bare value are dropped on reading, so " x " needs quotes to survive. The
        // single quotes of the old value are plain characters and go with it.
        ini.WriteString("Main", "Single", " x ");
        ini.UpdateFile();
    }
    std::string expected = ReadBytes(FixtureDir / "hand-written.ini");
    expected = Replace(expected, "Lang = \"ru\"\n", "Lang = \"en\"\n");
    expected = Replace(expected, "=\"/home/lab/firmware files/clock.hex\"\n", "=\"/tmp/clock.hex\"\n");
    expected = Replace(expected, "Inner=say \"hi\" twice\n", "Inner=plain\n");
    expected = Replace(expected, "Single='x'\n", "Single=\" x \"\n");
    EXPECT_EQ(ReadBytes(FDir / "hand-written.ini"), expected);

    // every value reads back as it was written
    const struct {
        const char* Value;
        const char* Line;
    } cases[] = {
        {"plain", "plain"},
        {" lead", "\" lead\""},
        {"trail\t", "\"trail\t\""},
        {" ", "\" \""},
        {"\"q\"", "\"\"q\"\""},
        {"\"\"", "\"\"\"\""},
        {"\"", "\""},
        {"a\"b\"", "a\"b\""},
        {"", ""},
    };
    {
        TIniFile ini(Path("quotes.ini"));
        for (size_t i = 0; i < std::size(cases); ++i)
            ini.WriteString("Quotes", "V" + std::to_string(i), cases[i].Value);
        ini.UpdateFile();
    }
    const std::string written = ReadBytes(FDir / "quotes.ini");
    const TIniFile ini(Path("quotes.ini"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("[") + cases[i].Value + "]");
        const std::string key = "V" + std::to_string(i);
        // The line feed in front and the CR LF behind pin the match to a whole line, so extra
        // quotes or a trailing blank would not slip through.
        EXPECT_NE(written.find("\n" + key + "=" + cases[i].Line + "\r\n"), std::string::npos) << written;
        EXPECT_EQ(ini.ReadString("Quotes", key, "(default)"), cases[i].Value);
    }
}

TEST_F(IniFileTest, NewFileIsWrittenAsTheWindowsToolWritesIt)
{
    // the folder is missing too: an installed program's settings folder on its first run
    const std::string name = Path("config/zel-setup/new.ini");
    // The constructor accepts a path whose folders do not exist; they are made when UpdateFile
    // saves.
    TIniFile ini(name);
    ini.WriteString("Main", "Lang", "ru");
    ini.WriteInteger("Window", "Left", 720);
    ini.WriteString("Main", "ComPort", "/dev/ttyUSB0");
    ini.UpdateFile();
    // ComPort was written after the Window entry but joins the [Main] section already there.
    // Sections stand in the order of their first write, with a blank line between them.
    EXPECT_EQ(ReadBytes(name), "[Main]\r\nLang=ru\r\nComPort=/dev/ttyUSB0\r\n\r\n[Window]\r\nLeft=720\r\n");
}

TEST_F(IniFileTest, NothingWrittenLeavesTheFileAlone)
{
    struct stat st {};
    // A save puts a new file in place of the old one, which would change the inode number. Equal
    // numbers before and after therefore show that no save took place, which equal contents alone
    // would not.
    ASSERT_EQ(stat(Path("windows.ini").c_str(), &st), 0);
    {
        TIniFile ini(Path("windows.ini"));
        ini.ReadString("Main", "Lang", "");
        ini.UpdateFile();
    }
    // Without a write there is nothing to save, so an absent file must not be created either.
    TIniFile(Path("absent.ini")).UpdateFile();
    struct stat after {};
    ASSERT_EQ(stat(Path("windows.ini").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);  // not even replaced by a copy
    EXPECT_FALSE(fs::exists(FDir / "absent.ini"));
}

TEST_F(IniFileTest, EntriesThatWouldBreakTheLayoutAreRefused)
{
    const std::string before = ReadBytes(FDir / "windows.ini");
    // Written out, these entries would read back as something else: a line break starts a new
    // line, "=" ends the key, ";" begins a comment and "]" closes the section name. Empty names
    // are refused too.
    const struct {
        const char* Section;
        const char* Key;
        const char* Value;
    } cases[] = {
        {"Main", "Lang", "ru\r\n[Window]\r\nLeft=0"},
        {"Main", "Lang", "a\nb"},
        {"Main", "Bad=Key", "1"},
        {"Main", "", "1"},
        {"Main", ";Top", "1"},
        {"Ma]in", "Lang", "1"},
        {"", "Lang", "1"},
        {"Main\n", "Lang", "1"},
    };
    TIniFile ini(Path("windows.ini"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + "/" + c.Key);
        // The refusal comes from WriteString itself, before anything reaches the file. One object
        // serves all the rows, so a refused entry must also leave nothing behind in memory for the
        // save below.
        EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), EInOutError);
    }
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(FDir / "windows.ini"), before);
    EXPECT_EQ(ini.ReadString("Main", "Lang", ""), "ru");
}

TEST_F(IniFileTest, ReplacementIsAtomic)
{
    const std::string before = ReadBytes(FDir / "windows.ini");
    // a reader that opened the file before the update keeps reading the old file whole
    std::ifstream reader(FDir / "windows.ini", std::ios::binary);
    TIniFile ini(Path("windows.ini"));
    ini.WriteString("Main", "Lang", "en");
    ini.UpdateFile();
    std::ostringstream seen;
    // The first read happens after the update. Had the file been overwritten in place, the new
    // text would show up here; a replaced file leaves the open stream on the old one.
    seen << reader.rdbuf();
    EXPECT_EQ(seen.str(), before);
    EXPECT_EQ(TIniFile(Path("windows.ini")).ReadString("Main", "Lang", ""), "en");
    EXPECT_TRUE(Leftovers(FDir).empty());
}

TEST_F(IniFileTest, KeepsPermissionsAndLinks)
{
    // Owner-only access differs from what a newly created file usually gets, so the save has to
    // carry the mode over to the replacement.
    ASSERT_EQ(chmod(Path("windows.ini").c_str(), 0600), 0);
    fs::create_symlink(FDir / "windows.ini", FDir / "link.ini");
    TIniFile ini(Path("link.ini"));
    ini.WriteString("Main", "Lang", "en");
    ini.UpdateFile();
    // Putting the new file in place under the link's own name would turn the link into a plain
    // file and leave windows.ini with the old text.
    EXPECT_TRUE(fs::is_symlink(FDir / "link.ini"));
    EXPECT_EQ(TIniFile(Path("windows.ini")).ReadString("Main", "Lang", ""), "en");
    struct stat st {};
    ASSERT_EQ(stat(Path("windows.ini").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits, including set-id
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Lowers the file size limit so that writes fail as on a full disk (root ignores permissions,
// not this); the signal that would end the process instead turns into EFBIG.
class TFileSizeLimit {
public:
    // The limit applies to the whole process, so keep the object's scope down to the one call that
    // is meant to fail.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the old limits and lowers just the soft one. With the hard limit untouched,
        // the destructor may raise the soft limit again without privileges.
        rlimit lim = FOld;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~TFileSizeLimit()
    {
        // The limit goes back before the signal handler; the other way round, a write in between
        // could still hit the low limit and end the process.
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

TEST_F(IniFileTest, FailedWritesRaiseAndKeepTheOldFile)
{
    // the settings were read at start; by the time they are saved, something stands in the way
    const std::string before = ReadBytes(FDir / "windows.ini");
    // The name a save in this process gives its temporary file: the target's name, ".zel-tmp-" and
    // the process id. The last row puts a folder there.
    const std::string tempName = "windows.ini.zel-tmp-" + std::to_string(getpid());
    // SystemText is the system's wording expected in the message; a null pointer leaves the
    // wording unchecked. LimitSize is a flag and not part of Obstruct, because the limit must
    // cover the save alone.
    const struct {
        const char* What;
        const char* File;
        std::function<void(const fs::path&)> Obstruct;
        const char* SystemText;
        bool LimitSize;
    } cases[] = {
        {"a folder on the path is a file", "plain/settings.ini",
         [](const fs::path& dir) { WriteBytes(dir / "plain", "x"); }, nullptr, false},
        {"the disk fills up", "windows.ini", [](const fs::path&) {}, "File too large", true},
        {"a folder stands where the file goes", "folder.ini",
         [](const fs::path& dir) { fs::create_directories(dir / "folder.ini" / "inside"); }, "Is a directory",
         false},
        {"the temporary name is taken by a folder", "windows.ini",
         [&](const fs::path& dir) { fs::create_directories(dir / tempName / "inside"); }, "Is a directory",
         false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.What);
        // A folder per row keeps one row's obstacle from getting in the way of the next.
        const fs::path dir = FDir / ("case" + std::to_string(i));
        fs::create_directories(dir);
        fs::copy(FDir / "windows.ini", dir / "windows.ini");
        // The file is read before Obstruct runs, so the failure has to come from the save and not
        // from the constructor.
        TIniFile ini((dir / c.File).string());
        ini.WriteString("Main", "Lang", std::string(200, 'x'));  // longer than the size limit
        c.Obstruct(dir);
        try {
            if (c.LimitSize) {
                // The limit ends with this block. When UpdateFile throws, unwinding restores the
                // old limit before the handler below runs, so the checks work under normal
                // conditions.
                TFileSizeLimit limit(64);
                ini.UpdateFile();
            } else {
                ini.UpdateFile();
            }
            ADD_FAILURE() << "no EInOutError";
        } catch (const EInOutError& e) {
            if (c.SystemText != nullptr) {
                EXPECT_NE(e.Message().find(c.SystemText), std::string::npos) << e.Message();
            }
            EXPECT_NE(e.ErrorCode, 0);
        }
        // Whatever the obstacle, windows.ini must still hold its old bytes, also in the rows that
        // save to another name.
        EXPECT_EQ(ReadBytes(dir / "windows.ini"), before);
        for (const std::string& left : Leftovers(dir))
            EXPECT_TRUE(fs::is_directory(dir / left)) << left << " left behind";  // only the obstacle
    }
}

// the id of a process that has ended
pid_t EndedProcess()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(IniFileTest, SaveRemovesWhatAKilledSaveLeftBehind)
{
    const std::string before = ReadBytes(FDir / "windows.ini");
    // a save killed in the middle of its write: over the size limit, the signal's default action ends it
    const pid_t saver = fork();
    if (saver == 0) {
        // The default action of SIGXFSZ also writes a core file, which a limit of zero prevents.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        rlimit size{};
        getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &size);
        std::signal(SIGXFSZ, SIG_DFL);
        TIniFile ini(Path("windows.ini"));
        ini.WriteString("Main", "Lang", std::string(200, 'x'));
        ini.UpdateFile();
        // Reached if the save was not killed. The child then ends normally, and the check of its
        // status fails the test.
        _exit(0);
    }
    int status = 0;
    waitpid(saver, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    // The save ran in the child, so its temporary file bears the child's id and not that of the
    // test process.
    const std::string leftover = "windows.ini.zel-tmp-" + std::to_string(saver);
    ASSERT_TRUE(fs::is_regular_file(FDir / leftover));
    EXPECT_EQ(ReadBytes(FDir / "windows.ini"), before);

    // a save still running elsewhere: a live process with the id in the name
    const pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    // Ends the sleeping child in its destructor, so that it does not outlive the test even when a
    // failed ASSERT returns early. The wait reaps it.
    struct TEnd {
        pid_t Pid;
        ~TEnd()
        {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    } endRunning{running};
    const std::string ended = std::to_string(EndedProcess());
    // ... or one whose id this process cannot see, but which holds the lock on its file
    const std::string locked = "windows.ini.zel-tmp-" + std::to_string(EndedProcess());
    WriteBytes(FDir / locked, "x");
    // The lock belongs to this open descriptor, so it has to stay open until the save below is
    // done. The id in the name is that of an ended process, which leaves the lock as the reason to
    // keep the file.
    const int lockFd = open((FDir / locked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    WriteBytes(FDir / "elsewhere", "x");
    const std::string link = "windows.ini.zel-tmp-" + std::to_string(EndedProcess());
    fs::create_symlink(FDir / "elsewhere", FDir / link);
    const std::string folder = "windows.ini.zel-tmp-" + std::to_string(EndedProcess());
    fs::create_directories(FDir / folder);
    // These names must survive the save of windows.ini. Some are held by a live process or a lock,
    // or are no regular files; the others miss the exact pattern, by a suffix, a leading zero, no
    // id, an id out of range, other letter case or another file's name.
    const std::vector<std::string> kept = {
        "windows.ini.zel-tmp-" + std::to_string(running),
        locked,
        link,
        "elsewhere",
        folder,
        "windows.ini.zel-tmp-" + ended + ".bak",
        "windows.ini.zel-tmp-0" + ended,
        "windows.ini.zel-tmp-",
        "windows.ini.zel-tmp--1",
        "windows.ini.zel-tmp-99999999999",
        "windows.ini.tmp-" + ended,
        "WINDOWS.INI.zel-tmp-" + ended,
        "xwindows.ini.zel-tmp-" + ended,
        "unix.ini.zel-tmp-" + ended,  // another file's: its own save removes it
    };
    // symlink_status looks at the link itself, not its target. Entries made above are left as they
    // are, and the other names get a one-byte file.
    for (const std::string& name : kept)
        if (!fs::exists(fs::symlink_status(FDir / name)))
            WriteBytes(FDir / name, "x");

    TIniFile ini(Path("windows.ini"));
    ini.WriteString("Main", "Lang", "en");
    ini.UpdateFile();
    close(lockFd);
    EXPECT_FALSE(fs::exists(FDir / leftover));
    // Checked without following links: the save must remove neither the link nor "elsewhere", the
    // file it points to.
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(fs::symlink_status(FDir / name))) << name << " was removed";
    EXPECT_EQ(TIniFile(Path("windows.ini")).ReadString("Main", "Lang", ""), "en");

    TIniFile unix(Path("unix.ini"));
    // A save without a written value leaves the disk alone, so the cleanup needs a real change.
    // The same leftover that survived the save of windows.ini now has to go.
    unix.WriteString("Main", "Lang", "ru");
    unix.UpdateFile();
    EXPECT_FALSE(fs::exists(FDir / ("unix.ini.zel-tmp-" + ended)));
}

TEST_F(IniFileTest, UnreadableFileRaises)
{
    // A folder in the file's place is an error, unlike a missing file, which reads as empty. The
    // constructor must raise it at once, with the system's reason and the file's name in the
    // message.
    fs::create_directories(FDir / "folder.ini");
    try {
        TIniFile ini(Path("folder.ini"));
        ADD_FAILURE() << "no EInOutError";
    } catch (const EInOutError& e) {
        EXPECT_NE(e.Message().find("Is a directory"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("folder.ini"), std::string::npos) << e.Message();
    }
}

}  // namespace
