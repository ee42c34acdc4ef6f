// Ports other programs hold: the real TComPort against the simulator while another process keeps its
// pseudo-terminal open, and FindPortHolder against real processes and lock files of our own folders.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "comport/ComPort.h"
#include "comport/PortHolder.h"
#include "device/PortHints.h"
#include "sim/SimDevice.h"
#include "support/HoldingProcess.h"

namespace {

namespace fs = std::filesystem;

// A pseudo-terminal of the test's own: the test keeps the master, nobody has the slave open.
struct TPtyPair {
    TPtyPair()
    {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master == -1 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
            throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
        char name[128] = {};
        if (::ptsname_r(Master, name, sizeof name) != 0)
            throw std::runtime_error("ptsname_r failed");
        SlavePath = name;
    }
    ~TPtyPair() { ::close(Master); }
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    int Master = -1;
    std::string SlavePath;
};

// A temporary folder, removed with everything in it.
struct TTempDir {
    TTempDir()
    {
        char name[] = "/tmp/zel-holders-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        Path = name;
    }
    ~TTempDir() { fs::remove_all(Path); }
    fs::path Path;
};

// Whether the terminal at path is marked for exclusive use (TIOCEXCL), asked through a descriptor of ours.
bool MarkedExclusive(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = 0;
    const bool asked = fd != -1 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    if (fd != -1)
        ::close(fd);
    return asked && exclusive != 0;
}

// ---- TComPort refuses a port that another program has open, and names that program

TEST(PortHolders, OpenRefusesAPortAnotherProgramHasOpenByItsName)
{
    TSimDevice sim;
    sim.Start();
    TTempDir dir;
    // a virtual port is a symlink to the pseudo-terminal: the same device whichever name is used
    const fs::path link = dir.Path / "zel-sim";
    fs::create_symlink(sim.PortName(), link);

    for (const std::string& portName : {sim.PortName(), link.string()}) {
        SCOPED_TRACE(portName);
        THoldingProcess holder(sim.PortName());
        ASSERT_EQ(holder.Name(), "sleep");
        const std::string pid = std::to_string(holder.Pid());
        TComPort port;
        port.SetPortName(portName);
        port.SetBaudRate(38400);
        try {
            port.Open();
            ADD_FAILURE() << "opened a port another program has open";
        } catch (const EComPortError& e) {
            EXPECT_EQ(e.Message(), portName + ": in use by sleep (pid " + pid + ")");
            EXPECT_EQ(e.Message("ru"), portName + ": занят программой sleep (pid " + pid + ")");
            EXPECT_EQ(e.Kind, TPortErrorKind::Busy);
            EXPECT_EQ(e.ErrorCode, EBUSY);
            EXPECT_EQ(e.Holder.Pid, holder.Pid());
            EXPECT_EQ(e.Holder.Name, "sleep");
            EXPECT_EQ(e.Holder.LockFile, "");
            EXPECT_EQ(PortErrorHint(e, {}, "en"),
                      "sleep (pid " + pid + ") has the port open: close it (or end it: kill " + pid + ") and try again.");
            EXPECT_EQ(PortErrorHint(e, {}, "ru"), "Порт открыт программой sleep (pid " + pid
                                                      + "): закройте её (или завершите: kill " + pid + ") и повторите.");
        }
        EXPECT_FALSE(port.IsOpen());
        // refused before anything touched the line: the holder's terminal is not left exclusive
        EXPECT_FALSE(MarkedExclusive(sim.PortName()));

        holder.Stop();
        port.Open();  // the port is free again once the other program has ended
        EXPECT_TRUE(port.IsOpen());
    }
    EXPECT_TRUE(sim.BytesFromHost().empty());
}

// Two ports of one process (the window's second open while a flashing run holds the port): the exclusive
// open refuses it as before, with the system's text and the general hint, and names nobody.
TEST(PortHolders, OurOwnSecondOpenKeepsTheExclusiveOpensRefusal)
{
    TSimDevice sim;
    sim.Start();
    TComPort first;
    first.SetPortName(sim.PortName());
    first.Open();
    TComPort second;
    second.SetPortName(sim.PortName());
    try {
        second.Open();
        ADD_FAILURE() << "the second open succeeded";
    } catch (const EComPortError& e) {
        EXPECT_EQ(e.Message(), sim.PortName() + ": Device or resource busy");
        EXPECT_EQ(e.Kind, TPortErrorKind::Busy);
        EXPECT_EQ(e.Holder.Pid, 0);
        EXPECT_EQ(PortErrorHint(e, {}, "en").rfind("Another program holds the port: close it and try again.", 0), 0u);
    }
    EXPECT_EQ(FindPortHolder(sim.PortName()).Pid, 0);
}

// ---- who counts as holding a port

// A program with the port open holds it; the device end of a pseudo-terminal (a process holding its
// master as well, like zel-sim) does not, nor does a program that has other terminals open.
TEST(PortHolders, OnlyAnotherProgramWithThePortOpenHoldsIt)
{
    TPtyPair port;
    TPtyPair other;
    TTempDir dir;
    const fs::path link = dir.Path / "virtual";
    fs::create_symlink(port.SlavePath, link);
    struct TCase {
        const char* What;
        std::string Opened;  // what the other process has open as its standard input
        int Extra;           // and as its fd 3
        bool Holds;
    };
    const TCase cases[] = {
        {"the port", port.SlavePath, -1, true},
        {"the port and another terminal's master", port.SlavePath, other.Master, true},
        {"the port and its master: the device end", port.SlavePath, port.Master, false},
        {"another terminal", other.SlavePath, -1, false},
        {"a character device that is no terminal", "/dev/null", -1, false},
    };
    const TPortHolderRoots noLocks{"/proc", {}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        THoldingProcess holder(c.Opened, c.Extra);
        for (const std::string& name : {port.SlavePath, link.string()}) {
            const TPortHolder found = FindPortHolder(name, noLocks);
            EXPECT_EQ(found.Pid, c.Holds ? holder.Pid() : 0) << name;
            EXPECT_EQ(found.Name, c.Holds ? "sleep" : "") << name;
        }
    }
    // names of no device at all
    for (const std::string& name : {std::string(), std::string("/dev/ttyNOPE"), dir.Path.string()})
        EXPECT_EQ(FindPortHolder(name, noLocks).Pid, 0) << name;
}

// ---- UUCP lock files

std::string TextLock(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));  // as the HDB convention writes it
    return text;
}

std::string BinaryLock(pid_t pid)
{
    const int32_t value = pid;
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A live process named by the port's lock file holds the port; a stale or unreadable lock, or the
// lock of another port, does not. The port is a symlink, so both its names can carry the lock.
TEST(PortHolders, ALiveLockFileHoldsThePort)
{
    TPtyPair port;
    TTempDir dir;
    const fs::path link = dir.Path / "virtual";
    fs::create_symlink(port.SlavePath, link);
    const std::string device = fs::path(port.SlavePath).filename().string();  // "7" for /dev/pts/7
    THoldingProcess live("/dev/null");
    const pid_t dead = EndedPid();
    struct TCase {
        const char* What;
        std::string Name;  // LCK..<Name>
        std::string Content;
        int Folder;  // which of the two lock folders
        bool Holds;
    };
    const TCase cases[] = {
        {"text form", device, TextLock(live.Pid()), 0, true},
        {"text without padding or line end", device, std::to_string(live.Pid()), 0, true},
        {"binary form", device, BinaryLock(live.Pid()), 0, true},
        {"in the second lock folder", device, TextLock(live.Pid()), 1, true},
        {"under the name the port was given", "virtual", TextLock(live.Pid()), 0, true},
        {"text form of an ended process", device, TextLock(dead), 0, false},
        {"binary form of an ended process", device, BinaryLock(dead), 0, false},
        {"our own pid: not another program", device, TextLock(::getpid()), 1, false},
        {"no pid in it", device, "minicom\n", 0, false},
        {"empty", device, "", 0, false},
        {"another port's lock", "ttyUSB9", TextLock(live.Pid()), 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir folders[2];
        const fs::path lock = folders[c.Folder].Path / ("LCK.." + c.Name);
        std::ofstream(lock, std::ios::binary) << c.Content;
        const TPortHolderRoots roots{"/proc", {folders[0].Path.string(), folders[1].Path.string()}};
        const TPortHolder found = FindPortHolder(link.string(), roots);
        if (c.Holds) {
            EXPECT_EQ(found.Pid, live.Pid());
            EXPECT_EQ(found.Name, "sleep");
            EXPECT_EQ(found.LockFile, lock.string());
        } else {
            EXPECT_EQ(found.Pid, 0) << found.Name;
        }
    }
}

// A process of another user (nobody), for the lock file owner cases; only root can start one.
class TOtherUserProcess {
public:
    static constexpr uid_t Nobody = 65534;
    TOtherUserProcess()
    {
        char sleepArg[] = "sleep";
        char seconds[] = "600";
        char* const argv[] = {sleepArg, seconds, nullptr};
        FPid = ::fork();
        if (FPid == 0) {
            if (::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0)
                ::execv("/bin/sleep", argv);
            ::_exit(127);
        }
        // its /proc entry changes owner at the setuid: wait for that before a test looks
        for (int i = 0; i < 500 && Owner() != Nobody; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~TOtherUserProcess()
    {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    pid_t Pid() const { return FPid; }
    uid_t Owner() const
    {
        struct stat st {};
        return ::stat(("/proc/" + std::to_string(FPid)).c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
    }

private:
    pid_t FPid = -1;
};

uid_t ProcOwner(pid_t pid)
{
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// Anyone may write into the lock folder: a lock file holds the port only when root or the user of the
// process it names wrote it. One that names another user's process (PID 1, say) is passed over, and
// reported as such. The cases with a file of another user than ours need root to make that file.
TEST(PortHolders, ALockFileCountsOnlyFromRootOrItsProcesssUser)
{
    TPtyPair port;
    const std::string device = fs::path(port.SlavePath).filename().string();
    const bool root = ::geteuid() == 0;
    THoldingProcess ours("/dev/null");
    std::unique_ptr<TOtherUserProcess> nobody;
    if (root)
        nobody = std::make_unique<TOtherUserProcess>();
    enum class TWriter { Us, Root, Nobody };
    enum class TNamed { OurProcess, NobodysProcess, Init };
    const struct {
        const char* What;
        TWriter Writer;
        TNamed Named;
        bool Holds;
    } cases[] = {
        {"our own lock for our process", TWriter::Us, TNamed::OurProcess, true},
        {"ours, naming PID 1 of root", TWriter::Us, TNamed::Init, false},
        {"root's, for another user's process", TWriter::Root, TNamed::NobodysProcess, true},
        {"that user's own, for its process", TWriter::Nobody, TNamed::NobodysProcess, true},
        {"another user's, naming our process", TWriter::Nobody, TNamed::OurProcess, false},
        {"another user's, naming PID 1 of root", TWriter::Nobody, TNamed::Init, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const uid_t writer = c.Writer == TWriter::Us ? ::geteuid() : c.Writer == TWriter::Root ? 0 : TOtherUserProcess::Nobody;
        const pid_t pid = c.Named == TNamed::OurProcess ? ours.Pid() : c.Named == TNamed::Init ? 1 : nobody ? nobody->Pid() : 0;
        if (writer != ::geteuid() && !root) {
            std::printf("[ SKIPPED  ] %s: a file of another user needs root\n", c.What);
            continue;
        }
        if (pid == 0 || (c.Named == TNamed::Init && ProcOwner(1) != 0) || (c.Writer == TWriter::Us && root && !c.Holds)) {
            // no process of another user, PID 1 not root's here, or "ours" is root's own lock
            std::printf("[ SKIPPED  ] %s: not possible here\n", c.What);
            continue;
        }
        ASSERT_TRUE(c.Named != TNamed::NobodysProcess || nobody->Owner() == TOtherUserProcess::Nobody);
        TTempDir locks;
        ::chmod(locks.Path.c_str(), 01777);
        const fs::path lock = locks.Path / ("LCK.." + device);
        std::ofstream(lock, std::ios::binary) << TextLock(pid);
        ASSERT_EQ(::chown(lock.c_str(), writer, static_cast<gid_t>(-1)), 0);
        std::vector<TIgnoredLock> ignored;
        const TPortHolder found = FindPortHolder(port.SlavePath, {"/proc", {locks.Path.string()}}, &ignored);
        if (c.Holds) {
            EXPECT_EQ(found.Pid, pid);
            EXPECT_EQ(found.LockFile, lock.string());
            EXPECT_TRUE(ignored.empty());
        } else {
            EXPECT_EQ(found.Pid, 0) << found.Name;
            ASSERT_EQ(ignored.size(), 1u);
            EXPECT_EQ(ignored[0].LockFile, lock.string());
            EXPECT_EQ(ignored[0].Pid, pid);
        }
    }
}

// The refusal names the holder from its lock file, and the hint says which file that is.
TEST(PortHolders, ALockFileHoldersErrorAndHintNameTheFile)
{
    TPtyPair port;
    TTempDir locks;
    THoldingProcess live("/dev/null");
    const fs::path lock = locks.Path / ("LCK.." + fs::path(port.SlavePath).filename().string());
    std::ofstream(lock, std::ios::binary) << TextLock(live.Pid());
    EComPortError e(FindPortHolder(port.SlavePath, {"/proc", {locks.Path.string()}}), EBUSY);
    e.SetPortName(port.SlavePath);
    const std::string pid = std::to_string(live.Pid());
    EXPECT_EQ(e.Message(), port.SlavePath + ": in use by sleep (pid " + pid + ")");
    EXPECT_EQ(PortErrorHint(e, {}, "en"), "sleep (pid " + pid + ") has the port open: close it (or end it: kill " + pid
                                              + ") and try again. Lock file: " + lock.string() + ".");
}

}  // namespace
