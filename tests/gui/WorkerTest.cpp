// Device work on the window's worker thread, posting to the real window: what a run shows arrives
// in order and before its end, a question waits for the window's answer, a window that gives the
// run up lets it go at once, and closing the window during a calibration asks, then stops it.
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuiSupport.h"
#include "form/Worker.h"
#include "sim/SimDevice.h"

namespace {

using Worker = TGuiFixture;

TEST_F(Worker, WhatARunShowsArrivesInOrderBeforeItsEnd)
{
    auto w = CreateWindow();
    TWorker worker([&w](std::function<void()> call) { w->Post(std::move(call)); });
    std::vector<int> seen;  // window thread only
    bool done = false;
    ASSERT_TRUE(worker.Start(
        [&](std::stop_token) {
            for (int i = 0; i < 100; ++i)
                worker.Show([&seen, i] { seen.push_back(i); });
        },
        [&] { done = seen.size() == 100; }));
    EXPECT_TRUE(worker.Running());
    // one run at a time
    EXPECT_FALSE(worker.Start([](std::stop_token) {}, [] {}));
    ASSERT_TRUE(WaitUntil([&] { return !worker.Running(); }));
    EXPECT_TRUE(done);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(seen[static_cast<size_t>(i)], i);
}

// A question from the run is answered on the window thread; the answer is typed: the value the
// window gave, "no" included, or none when the window gave the run up before answering.
TEST_F(Worker, AQuestionWaitsForTheWindowsAnswer)
{
    auto w = CreateWindow();
    TWorker worker([&w](std::function<void()> call) { w->Post(std::move(call)); });
    std::atomic<bool> onWindow = false;
    TAnswer<bool> answer;
    ASSERT_TRUE(worker.Start(
        [&](std::stop_token) {
            answer = worker.Ask<bool>([&] {
                onWindow = !worker.OnWorker();
                return false;  // "no"
            });
        },
        [] {}));
    ASSERT_TRUE(WaitUntil([&] { return !worker.Running(); }));
    EXPECT_TRUE(onWindow);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

TEST_F(Worker, AWindowThatGivesTheRunUpLetsItGoAtOnce)
{
    auto w = CreateWindow();
    auto worker = std::make_unique<TWorker>([&w](std::function<void()> call) { w->Post(std::move(call)); });
    std::atomic<bool> asked = false;
    std::atomic<bool> stopped = false;
    TAnswer<int> answer = 1;
    bool doneRan = false;
    ASSERT_TRUE(worker->Start(
        [&](std::stop_token stop) {
            asked = true;
            // the window does not handle its events now: the question stays unanswered
            answer = worker->Ask<int>([] { return 2; });
            stopped = stop.stop_requested();
        },
        [&] { doneRan = true; }));
    while (!asked)
        std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    worker->Abandon();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(worker->Running());
    worker.reset();
    // the question and the end it posted find the run given up: neither runs
    QCoreApplication::processEvents();
    EXPECT_FALSE(doneRan);
}

// Closing the window while a calibration measures asks as Cancel does; No goes on, Yes stops the
// measurement at once, writes nothing to the device and closes the window.
TEST_F(Worker, ClosingDuringACalibrationAsksThenStopsIt)
{
    TSimDevice sim;
    sim.Start();
    AddPort("zel-sim", sim.PortName());
    WriteSettings("[Main]\nComPort=" + sim.PortName() + "\n");
    auto w = ShowWindow();
    w->Logic().FCalibrationSeconds = 600;
    w->btnCalibrate->click();
    ASSERT_TRUE(WaitUntil([&] { return w->lblStatus->text().startsWith(QStringLiteral("Calibrating the rate")); }));

    FBoxes.Answer(IDNO);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->Logic().Running());
    ASSERT_EQ(FBoxes.Calls().size(), 1u);
    EXPECT_EQ(FBoxes.Calls()[0].Text, "Do you want to interrupt the calibration? Nothing will be written.");

    FBoxes.Answer(IDYES);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(w->close());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_FALSE(w->Logic().Running());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(FBoxes.Calls().size(), 2u);  // the question only: the run's end shows nothing
    EXPECT_EQ(sim.Correction(), 0);
    EXPECT_FALSE(sim.LastSetTime().has_value());
    sim.Stop();
}

}  // namespace
