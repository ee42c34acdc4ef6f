// Where the program is and where its settings file lives, on a real folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/AppPaths.h"
#include "platform/FileIO.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own under the system's temporary folder.
class AppPathsTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs running at the same time apart, the test's name keeps
        // the tests of one program apart. What an earlier process with the same id left there is
        // removed first.
        FDir = fs::temp_directory_path() / ("zel-paths-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The files in a folder without write permission cannot be deleted, so its owner gets all
        // rights back before remove_all. In tests that make no such folder the call fails and ec
        // swallows the error.
        fs::permissions(FDir / "locked", fs::perms::owner_all, ec);
        fs::remove_all(FDir, ec);
    }

    fs::path FDir;
};

TEST(ChangeFileExt, ReplacesOrAddsTheExtension)
{
    // Both kinds of slash end a folder name here, whichever system the test runs on, and only a
    // point after the last of them counts.
    const struct {
        const char* Path;
        const char* Ext;
        const char* Expected;
    } cases[] = {
        {"C:\\Tools\\clock.exe", ".ini", "C:\\Tools\\clock.ini"},
        {"/usr/bin/zel-setup", ".ini", "/usr/bin/zel-setup.ini"},
        {"/opt/zel.d/zel-setup", ".ini", "/opt/zel.d/zel-setup.ini"},  // a point in a folder name is no extension
        {"C:\\My.Tools\\clock", ".ini", "C:\\My.Tools\\clock.ini"},
        {"archive.tar.gz", ".ini", "archive.tar.ini"},                // from the last point
        {"clock.", ".ini", "clock.ini"},
        {"clock.exe", "", "clock"},
        {"", ".ini", ".ini"},
        {"/home/user/.hidden", ".ini", "/home/user/.ini"},             // the point starts the extension
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(ChangeFileExt(c.Path, c.Ext), c.Expected);
    }
}

TEST_F(AppPathsTest, FileExistsForRegularFilesOnly)
{
    std::ofstream(FDir / "file") << "x";
    fs::create_directories(FDir / "folder");
    fs::create_symlink(FDir / "file", FDir / "link-to-file");
    fs::create_symlink(FDir / "folder", FDir / "link-to-folder");
    // The target is never created, so the link itself is there but leads nowhere. Links are judged
    // by what they point to.
    fs::create_symlink(FDir / "gone", FDir / "dangling");
    // The last row uses a regular file as if it were a folder. The system reports that with
    // another error than a missing name, and the answer must still be a plain false.
    const struct {
        const char* Name;
        bool Expected;
    } cases[] = {
        {"file", true},           {"link-to-file", true},  {"folder", false},
        {"link-to-folder", false}, {"dangling", false},     {"missing", false},
        {"file/below", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FileExists((FDir / c.Name).string()), c.Expected);
    }
}

TEST(ExecutablePath, IsThisProgram)
{
    const std::string exe = ExecutablePath();
    // Ties the test to the name of the test binary: renaming that target means changing this line
    // too.
    EXPECT_EQ(fs::path(exe).filename(), "unit_tests");
    EXPECT_TRUE(fs::path(exe).is_absolute());
    EXPECT_TRUE(FileExists(exe));
    // this program's folder (the build folder) is writable: its settings go beside it
    EXPECT_EQ(SettingsFilePath(), ChangeFileExt(exe, ".ini"));
}

TEST_F(AppPathsTest, SettingsBesideTheProgramOrInTheUsersConfig)
{
    // config and home are only named here and never created, so the checks at the end can tell
    // whether a lookup made them.
    const fs::path config = FDir / "xdg";
    const fs::path home = FDir / "home";
    fs::create_directories(FDir / "writable");
    fs::create_directories(FDir / "withIni");
    std::ofstream(FDir / "withIni" / "zel-setup.ini") << "[Main]\n";
    std::ofstream(FDir / "plain") << "x";
    const std::string besideExe = (FDir / "writable" / "zel-setup.ini").string();
    const std::string inXdg = (config / "zel-setup" / "zel-setup.ini").string();
    const std::string inHome = (home / ".config" / "zel-setup" / "zel-setup.ini").string();

    // The rows expect one of three places: beside the program, under XDG_CONFIG_HOME, or under
    // .config in HOME. /proc/self stands for the folder that cannot be written because not even
    // root can create a file there, so these rows hold for any user. An Xdg of nullopt removes the
    // variable, which is a different case from an empty one.
    const struct {
        const char* What;
        std::string Exe;
        std::optional<std::string> Xdg;
        std::string Expected;
    } cases[] = {
        {"writable folder", (FDir / "writable" / "zel-setup").string(), config.string(), besideExe},
        {"writable folder, program with an extension", (FDir / "writable" / "zel-setup.exe").string(),
         config.string(), besideExe},
        {"settings file already beside it", (FDir / "withIni" / "zel-setup").string(), config.string(),
         (FDir / "withIni" / "zel-setup.ini").string()},
        {"folder that cannot be written", "/proc/self/zel-setup", config.string(), inXdg},
        {"... and the program with an extension", "/proc/self/zel-setup.exe", config.string(), inXdg},
        {"folder that does not exist", (FDir / "gone" / "zel-setup").string(), config.string(), inXdg},
        {"a folder on the path is a file", (FDir / "plain" / "zel-setup").string(), config.string(), inXdg},
        {"no XDG_CONFIG_HOME", "/proc/self/zel-setup", std::nullopt, inHome},
        {"a relative XDG_CONFIG_HOME does not count", "/proc/self/zel-setup", "relative/config", inHome},
        {"an empty XDG_CONFIG_HOME does not count", "/proc/self/zel-setup", "", inHome},
        {"XDG_CONFIG_HOME with a trailing slash", "/proc/self/zel-setup", config.string() + "/", inXdg},
    };
    // HOME holds for the whole loop, as the rows without a usable XDG_CONFIG_HOME fall back to it.
    // The other variable is set anew for each row and put back at the end of its round.
    const TEnvVar homeVar("HOME", home.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TEnvVar xdg("XDG_CONFIG_HOME", c.Xdg);
        EXPECT_EQ(SettingsFilePathFor(c.Exe), c.Expected);
    }
    // looking never creates anything
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(AppPathsTest, InstalledProgramKeepsItsSettingsPerUser)
{
    // installed trees as "cmake --install" lays them out, all writable (as /usr/bin is for root)
    const auto tree = [&](const std::string& name, const std::string& marker) {
        // Builds a prefix with an empty bin/zel-setup and, unless marker is empty, an empty file
        // at that path below it. The marker has to be relative: joining an absolute path with /
        // would drop the prefix.
        const fs::path prefix = FDir / name;
        fs::create_directories(prefix / "bin");
        std::ofstream(prefix / "bin" / "zel-setup") << "";
        if (!marker.empty()) {
            fs::create_directories((prefix / marker).parent_path());
            std::ofstream(prefix / marker) << "";
        }
        return prefix;
    };
    const fs::path installed = tree("usr", InstalledMarker);
    const fs::path withIni = tree("usr-old", InstalledMarker);
    std::ofstream(withIni / "bin" / "zel-setup.ini") << "[Main]\nLang=ru\n";  // left by an older version
    const fs::path onlyFolder = tree("only-folder", "");
    fs::create_directories(onlyFolder / "share" / "zel-setup");
    const fs::path markerFolder = tree("marker-folder", "");
    // Makes a folder at the marker's own path, so that a check for mere existence would take this
    // tree for an installed one.
    fs::create_directories(markerFolder / InstalledMarker);
    const fs::path otherMarker = tree("desktop-only", "share/applications/zel-setup.desktop");
    const fs::path build = tree("build", "");
    fs::create_directories(build / "app");
    const fs::path config = FDir / "xdg";
    const std::string perUser = (config / "zel-setup" / "zel-setup.ini").string();

    // The first three rows are installed programs and expect the per-user file, even where one
    // lies beside the program. The others lack a proper marker or, in the last row, lie in the
    // prefix itself instead of its bin folder, and keep their settings beside them.
    const struct {
        const char* What;
        fs::path Exe;
        std::string Expected;
    } cases[] = {
        {"installed", installed / "bin" / "zel-setup", perUser},
        {"installed, a settings file beside it all the same", withIni / "bin" / "zel-setup", perUser},
        {"installed, reached through \"..\"", installed / "share" / ".." / "bin" / "zel-setup", perUser},
        {"a share/zel-setup folder without the marker", onlyFolder / "bin" / "zel-setup",
         (onlyFolder / "bin" / "zel-setup.ini").string()},
        {"a folder where the marker should be", markerFolder / "bin" / "zel-setup",
         (markerFolder / "bin" / "zel-setup.ini").string()},
        {"another program's files in share", otherMarker / "bin" / "zel-setup",
         (otherMarker / "bin" / "zel-setup.ini").string()},
        {"a build folder", build / "app" / "zel-setup", (build / "app" / "zel-setup.ini").string()},
        {"a copy in the prefix itself", installed / "zel-setup", (installed / "zel-setup.ini").string()},
    };
    const TEnvVar xdg("XDG_CONFIG_HOME", config.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(SettingsFilePathFor(c.Exe.string()), c.Expected);
    }
    // a program started by a name relative to the current folder
    const fs::path cwd = fs::current_path();
    // An empty folder name means the current one, so the same call has to answer differently in
    // the two trees.
    fs::current_path(installed / "bin");
    EXPECT_TRUE(InstalledProgram(""));
    fs::current_path(build / "bin");
    EXPECT_FALSE(InstalledProgram(""));
    // The current folder belongs to the whole process. Left inside FDir, it would be deleted by
    // TearDown, and later tests that ask for it would fail.
    fs::current_path(cwd);
}

// Runs check in a child process that has given up root's power to ignore permissions, so a
// folder without write permission is one for it too; returns what check returned.
bool WithoutPermissionOverride(const std::function<bool()>& check)
{
    // The rights are given up in a child because they could not be taken back: the test process
    // keeps its own. The check works on a copy of the memory, so only its bool comes back, as the
    // exit status; anything else it changes is lost.
    const pid_t pid = fork();
    if (pid == 0) {
        // Process id 0 means the caller itself. This version of the interface spreads the
        // capabilities over two 32-bit words, hence two elements in data.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) == 0) {
            for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                // cap / 32 picks the word and cap % 32 the bit in it. CAP_DAC_OVERRIDE is 1, so
                // bit 1 of data[0] is cleared. Both sets have to lose it, as the kernel refuses an
                // effective capability that is not permitted.
                data[cap / 32].effective &= ~(1u << (cap % 32));
                data[cap / 32].permitted &= ~(1u << (cap % 32));
            }
            syscall(SYS_capset, &header, data);
        }
        // _exit and not exit: the child must not run the exit handlers and static destructors it
        // shares with the test program, nor print buffered output a second time.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as false, just like a check that failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(AppPathsTest, ExistingSettingsFileInALockedFolderStaysInUse)
{
    fs::create_directories(FDir / "locked");
    // Written before the permissions change, since afterwards no file could be created there. Read
    // and execute remain, so the folder can still be listed and entered.
    std::ofstream(FDir / "locked" / "zel-setup.ini") << "[Main]\n";
    fs::permissions(FDir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const TEnvVar xdg("XDG_CONFIG_HOME", (FDir / "xdg").string());
    const std::string locked = (FDir / "locked").string();
    // Proves the ground for the two checks below: if the folder were still writable in the child,
    // they would say nothing about a locked one.
    EXPECT_TRUE(WithoutPermissionOverride([&] { return !FolderWritable(locked); }))
        << "the folder is writable all the same";
    // the file that is there is used; a program without one there gets the user's config folder
    EXPECT_TRUE(WithoutPermissionOverride(
        [&] { return SettingsFilePathFor(locked + "/zel-setup") == locked + "/zel-setup.ini"; }));
    // No other.ini lies in the locked folder. The expected path also shows that the file takes the
    // program's name while the folder in the user's config stays zel-setup.
    EXPECT_TRUE(WithoutPermissionOverride([&] {
        return SettingsFilePathFor(locked + "/other") == (FDir / "xdg" / "zel-setup" / "other.ini").string();
    }));
}

}  // namespace
