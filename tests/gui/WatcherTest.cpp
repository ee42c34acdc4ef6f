// The port list follows the port map by itself: one watcher per opening of the map, a refresh
// handed to the window thread, and a window that closes or dies without waiting on a watcher.
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <thread>

#include "GuiSupport.h"

using Watcher = TGuiFixture;

namespace {

// the watcher of the current opening is in the map's wait, and no other watcher is left
bool OneWatcherWaiting(const TfrmMain& w)
{
    return w.Logic().RunningWatchers() == 1 && w.Logic().WaitingWatchers() == 1;
}

bool HasEntry(const TfrmMain& w, const std::string& entry)
{
    const auto entries = ComboEntries(w);
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

}  // namespace

TEST_F(Watcher, AddedPortAppearsWithoutUserAction)
{
    AddPort("dev1", "COM1");
    auto w = ShowWindow();
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));
    EXPECT_EQ(w->Logic().RefreshCount(), 1);

    AddPort("dev2", "COM2");
    ASSERT_TRUE(WaitUntil([&] { return HasEntry(*w, "COM2: dev2"); }));
    EXPECT_EQ(ComboEntries(*w), (std::vector<std::string>{"COM1: dev1", "COM2: dev2"}));
    EXPECT_EQ(w->Logic().FComPort, "COM1");
    EXPECT_EQ(w->Logic().RefreshCount(), 2);
    // the refresh started the watcher of the new opening
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));

    // and that one follows the next change
    RemovePort("dev2");
    ASSERT_TRUE(WaitUntil([&] { return !HasEntry(*w, "COM2: dev2"); }));
    EXPECT_EQ(ComboEntries(*w), (std::vector<std::string>{"COM1: dev1"}));
    EXPECT_TRUE(FBoxes.Calls().empty());
}

TEST_F(Watcher, RemovedSelectedPortStaysSelectedAsNotConnected)
{
    AddPort("dev1", "COM1");
    AddPort("dev2", "COM2");
    WriteSettings("[Main]\nComPort=COM2\n");
    auto w = ShowWindow();
    ASSERT_EQ(SelectedEntry(*w), "COM2: dev2");
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));

    RemovePort("dev2");
    ASSERT_TRUE(WaitUntil([&] { return !HasEntry(*w, "COM2: dev2"); }));
    EXPECT_EQ(ComboEntries(*w), (std::vector<std::string>{"COM1: dev1", "COM2: (not connected)"}));
    EXPECT_EQ(SelectedEntry(*w), "COM2: (not connected)");
    EXPECT_EQ(w->Logic().FComPort, "COM2");

    // plugged in again, it is its own entry once more
    AddPort("dev2", "COM2");
    ASSERT_TRUE(WaitUntil([&] { return HasEntry(*w, "COM2: dev2"); }));
    EXPECT_EQ(SelectedEntry(*w), "COM2: dev2");
}

TEST_F(Watcher, RepeatedRefreshLeavesOneWatcherAndNoExtraRefreshes)
{
    AddPort("dev1", "COM1");
    auto w = ShowWindow();
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));

    for (int i = 0; i < 5; ++i)
        w->btnComRefresh->click();
    EXPECT_EQ(w->Logic().RefreshCount(), 6);
    // the replaced watchers end without asking for a refresh; one waits on the current opening
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));
    EXPECT_EQ(w->Logic().RefreshCount(), 6);

    // a change now gives exactly one refresh
    AddPort("dev2", "COM2");
    ASSERT_TRUE(WaitUntil([&] { return HasEntry(*w, "COM2: dev2"); }));
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));
    EXPECT_EQ(w->Logic().RefreshCount(), 7);
}

TEST_F(Watcher, MapThatCannotBeOpenedStartsNoWatcherUntilARefreshOpensIt)
{
    std::filesystem::remove_all(PortsFolder());
    WriteSettings("[Main]\nComPort=COM5\n");
    auto w = ShowWindow();
    EXPECT_EQ(ComboEntries(*w), (std::vector<std::string>{"COM5: (not connected)"}));
    EXPECT_EQ(w->Logic().RunningWatchers(), 0);
    EXPECT_EQ(w->Logic().PortMap().Opening(), 0u);

    // the folder comes back; nothing follows it until the button
    std::filesystem::create_directories(PortsFolder());
    AddPort("dev5", "COM5");
    QCoreApplication::processEvents();
    EXPECT_EQ(w->Logic().RunningWatchers(), 0);
    EXPECT_EQ(w->Logic().RefreshCount(), 1);

    w->btnComRefresh->click();
    EXPECT_EQ(ComboEntries(*w), (std::vector<std::string>{"COM5: dev5"}));
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));
    AddPort("dev6", "COM6");
    ASSERT_TRUE(WaitUntil([&] { return HasEntry(*w, "COM6: dev6"); }));
}

TEST_F(Watcher, ClosingTheWindowEndsItsWatchers)
{
    AddPort("dev1", "COM1");
    auto w = ShowWindow();
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));
    w->close();
    EXPECT_EQ(w->Logic().RunningWatchers(), 0);
    EXPECT_EQ(w->Logic().PortMap().Opening(), 0u);
    // a change after the close refreshes nothing
    AddPort("dev2", "COM2");
    QCoreApplication::processEvents();
    EXPECT_EQ(w->Logic().RefreshCount(), 1);
}

TEST_F(Watcher, DestroyingTheWindowWithAWaitingWatcher)
{
    AddPort("dev1", "COM1");
    auto w = ShowWindow();
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));
    w.reset();  // must neither hang nor leave the watcher running
}

TEST_F(Watcher, DestroyingTheWindowWhileAWatcherWaitsForItsRefresh)
{
    AddPort("dev1", "COM1");
    auto w = ShowWindow();
    ASSERT_TRUE(WaitUntil([&] { return OneWatcherWaiting(*w); }));

    // the watcher wakes and hands its refresh to this thread, which does not run it
    AddPort("dev2", "COM2");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (w->Logic().WaitingWatchers() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(w->Logic().WaitingWatchers(), 0);
    ASSERT_EQ(w->Logic().RunningWatchers(), 1);

    w.reset();  // lets the blocked watcher go; its queued refresh never reaches the dead window
    QTest::qWait(20);
}
