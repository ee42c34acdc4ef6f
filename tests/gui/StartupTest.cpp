// The window reads nothing in the working folder until the file dialog is asked for: a folder of
// its own holding a FIFO (whoever opens it to read would block) and a firmware file, watched while
// the window starts and shows; then the firmware button opens the dialog there as before.
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "GuiSupport.h"

namespace {

// What was opened or read in one folder (not below it), by anyone: the names, "." for the folder itself.
class TFolderReads {
public:
    explicit TFolderReads(const std::string& folder) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        FWatching = FFd >= 0 && inotify_add_watch(FFd, folder.c_str(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~TFolderReads()
    {
        if (FFd >= 0)
            close(FFd);
    }
    TFolderReads(const TFolderReads&) = delete;
    TFolderReads& operator=(const TFolderReads&) = delete;

    bool Watching() const { return FWatching; }

    // everything seen since the watch began
    const std::set<std::string>& Seen()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = read(FFd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                FSeen.insert(event->len > 0 ? std::string(event->name) : std::string("."));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return FSeen;
    }

private:
    int FFd;
    bool FWatching = false;
    std::set<std::string> FSeen;
};

// Counts the moments someone held the FIFO open for reading, and lets a blocked reader go on: a
// writer's non-blocking open fails with ENXIO while there is no reader and succeeds once there is.
class TFifoReaders {
public:
    explicit TFifoReaders(std::string fifo) : FFifo(std::move(fifo)), FThread([this] { Run(); }) {}
    ~TFifoReaders()
    {
        FStop = true;
        FThread.join();
    }
    TFifoReaders(const TFifoReaders&) = delete;
    TFifoReaders& operator=(const TFifoReaders&) = delete;

    int Count() const { return FCount; }

private:
    void Run()
    {
        while (!FStop) {
            const int fd = open(FFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++FCount;
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::string FFifo;
    std::atomic<bool> FStop{false};
    std::atomic<int> FCount{0};
    std::thread FThread;
};

// the working folder "work" in the fixture's folder, the current folder while the case runs
class Startup : public TGuiFixture {
protected:
    Startup() : FWork(TempPath("work")), FOldFolder(std::filesystem::current_path())
    {
        std::filesystem::create_directory(FWork);
        EXPECT_EQ(mkfifo((FWork + "/pipe.hex").c_str(), 0600), 0);
        std::ofstream(FWork + "/fw.hex", std::ios::binary) << ":00000001FF\n";
        std::filesystem::current_path(FWork);
    }
    ~Startup() override { std::filesystem::current_path(FOldFolder); }

    const std::string FWork;

private:
    const std::filesystem::path FOldFolder;
};

}  // namespace

TEST_F(Startup, NothingInTheWorkingFolderIsReadBeforeTheFileDialogIsAskedFor)
{
    AddPort("dev", "COM3");
    TFolderReads reads(FWork);
    ASSERT_TRUE(reads.Watching());
    TFifoReaders fifoReaders(FWork + "/pipe.hex");

    auto w = ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // what the start queued, and a while for anything it set going in the background
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(w->dlgSelectHex, nullptr);
    EXPECT_EQ(reads.Seen(), std::set<std::string>{});
    EXPECT_EQ(fifoReaders.Count(), 0);

    // the firmware button: the dialog opens in the working folder and takes a name typed there
    QString folder;
    QString title;
    WhenDialogOpens(*w, [&](QFileDialog* d) {
        folder = d->directory().absolutePath();
        title = d->windowTitle();
        auto* nameBox = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (nameBox == nullptr) {
            ADD_FAILURE() << "no file name box";
            d->reject();
            return;
        }
        nameBox->setText(QStringLiteral("fw.hex"));
        static_cast<QDialog*>(d)->accept();
    });
    w->btnSelectFirmware->click();
    EXPECT_EQ(QFileInfo(folder), QFileInfo(QString::fromStdString(FWork)));
    EXPECT_EQ(title, QStringLiteral("Select a firmware file"));
    EXPECT_EQ(QFileInfo(w->txtFileName->text()), QFileInfo(QString::fromStdString(FWork + "/fw.hex")));
    EXPECT_TRUE(QFileInfo(w->txtFileName->text()).isAbsolute());
    EXPECT_TRUE(w->btnDoFlash->isEnabled());
    // now the dialog lists the folder: the watch sees what it is there to see
    EXPECT_TRUE(WaitUntil([&] { return reads.Seen().count(".") == 1; }, 5000));
    EXPECT_TRUE(FBoxes.Calls().empty());
}
