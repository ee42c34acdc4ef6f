#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;

const fs::path FixtureDir = fs::path(__FILE__).parent_path().parent_path() / "data" / "ini";

std::string ReadBytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteBytes(const fs::path& p, const std::string& data)
{
    std::ofstream(p, std::ios::binary) << data;
}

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
        FDir = fs::temp_directory_path() /
               ("zel-ini-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        fs::copy(FixtureDir / "windows.ini", FDir / "windows.ini");
        fs::copy(FixtureDir / "unix.ini", FDir / "unix.ini");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }

    std::string Path(const std::string& name) const { return (FDir / name).string(); }

    // temporary files of an update that did not finish
    std::vector<std::string> Leftovers(const fs::path& dir) const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".tmp-") != std::string::npos)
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
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + "/" + c.Key);
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "(default)"), c.Expected);
    }
}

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
    const TIniFile ini(Path("none.ini"));
    EXPECT_EQ(ini.ReadString("Main", "Lang", "en"), "en");
    EXPECT_EQ(ini.ReadInteger("Window", "Left", 720), 720);
    // a folder on the way that is a file: still no settings, not an error
    WriteBytes(FDir / "plain", "x");
    EXPECT_EQ(TIniFile(Path("plain/settings.ini")).ReadString("Main", "Lang", "en"), "en");
}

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
        ini.UpdateFile();
    }
    std::string expected = before;
    expected = Replace(expected, "FirmwareFileName=C:\\Firmware\\clock.hex\r\n",
                       "FirmwareFileName=D:\\Новая папка\\clock v2.hex\r\n");
    expected = Replace(expected, "lang=ru\r\n", "lang=en\r\n");       // the name keeps its spelling
    expected = Replace(expected, "ComPort = COM3 \r\n", "ComPort = COM4 \r\n");
    expected = Replace(expected, "Empty=\r\n", "Empty=now set\r\n");
    expected = Replace(expected, "Left=abc\r\n", "Left=720\r\n");
    expected = Replace(expected, "Top=-40\r\n", "Top=-5\r\n");  // the first "Top", the one read
    EXPECT_EQ(ReadBytes(FDir / "windows.ini"), expected);

    const TIniFile again(Path("windows.ini"));
    EXPECT_EQ(again.ReadString("Main", "FirmwareFileName", ""), "D:\\Новая папка\\clock v2.hex");
    EXPECT_EQ(again.ReadInteger("Window", "Left", 0), 720);
    EXPECT_EQ(again.ReadInteger("Window", "Top", 0), -5);
}

TEST_F(IniFileTest, NewKeysAndSectionsTakeTheFilesStyle)
{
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TIniFile ini(Path(c.File));
        ini.WriteString("main", "New", "1");
        ini.WriteString("Added", "Key", "Значение");
        ini.UpdateFile();
        EXPECT_EQ(ReadBytes(FDir / c.File), c.Expected);
    }
}

TEST_F(IniFileTest, NewFileIsWrittenAsTheWindowsToolWritesIt)
{
    // the folder is missing too: an installed program's settings folder on its first run
    const std::string name = Path("config/zel-setup/new.ini");
    TIniFile ini(name);
    ini.WriteString("Main", "Lang", "ru");
    ini.WriteInteger("Window", "Left", 720);
    ini.WriteString("Main", "ComPort", "/dev/ttyUSB0");
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(name), "[Main]\r\nLang=ru\r\nComPort=/dev/ttyUSB0\r\n\r\n[Window]\r\nLeft=720\r\n");
}

TEST_F(IniFileTest, NothingWrittenLeavesTheFileAlone)
{
    struct stat st {};
    ASSERT_EQ(stat(Path("windows.ini").c_str(), &st), 0);
    {
        TIniFile ini(Path("windows.ini"));
        ini.ReadString("Main", "Lang", "");
        ini.UpdateFile();
    }
    TIniFile(Path("absent.ini")).UpdateFile();
    struct stat after {};
    ASSERT_EQ(stat(Path("windows.ini").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);  // not even replaced by a copy
    EXPECT_FALSE(fs::exists(FDir / "absent.ini"));
}

TEST_F(IniFileTest, EntriesThatWouldBreakTheLayoutAreRefused)
{
    const std::string before = ReadBytes(FDir / "windows.ini");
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
    seen << reader.rdbuf();
    EXPECT_EQ(seen.str(), before);
    EXPECT_EQ(TIniFile(Path("windows.ini")).ReadString("Main", "Lang", ""), "en");
    EXPECT_TRUE(Leftovers(FDir).empty());
}

TEST_F(IniFileTest, KeepsPermissionsAndLinks)
{
    ASSERT_EQ(chmod(Path("windows.ini").c_str(), 0600), 0);
    fs::create_symlink(FDir / "windows.ini", FDir / "link.ini");
    TIniFile ini(Path("link.ini"));
    ini.WriteString("Main", "Lang", "en");
    ini.UpdateFile();
    EXPECT_TRUE(fs::is_symlink(FDir / "link.ini"));
    EXPECT_EQ(TIniFile(Path("windows.ini")).ReadString("Main", "Lang", ""), "en");
    struct stat st {};
    ASSERT_EQ(stat(Path("windows.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Lowers the file size limit so that writes fail as on a full disk (root ignores permissions,
// not this); the signal that would end the process instead turns into EFBIG.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = FOld;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~TFileSizeLimit()
    {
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
    const std::string tempName = "windows.ini.tmp-" + std::to_string(getpid());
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
        const fs::path dir = FDir / ("case" + std::to_string(i));
        fs::create_directories(dir);
        fs::copy(FDir / "windows.ini", dir / "windows.ini");
        TIniFile ini((dir / c.File).string());
        ini.WriteString("Main", "Lang", std::string(200, 'x'));  // longer than the size limit
        c.Obstruct(dir);
        try {
            if (c.LimitSize) {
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
        EXPECT_EQ(ReadBytes(dir / "windows.ini"), before);
        for (const std::string& left : Leftovers(dir))
            EXPECT_TRUE(fs::is_directory(dir / left)) << left << " left behind";  // only the obstacle
    }
}

TEST_F(IniFileTest, UnreadableFileRaises)
{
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
