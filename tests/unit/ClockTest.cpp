// The PC clock seam: the system clock, the shifted and the fixed clock of the tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/Clock.h"
#include "platform/DateTime.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Real clocks give no exact value to expect, so these tests read a reference clock before and
// after each call under test and require the result to lie in that bracket, with slack for
// rounding. The wall clock is held against time(), elapsed time against steady_clock. Date-time
// values are doubles counting days, so spans are scaled to or from milliseconds before they are
// compared. The last test drops the bracket and races a reader thread against a writer, looking
// for values that belong to neither setting.
constexpr double UnixEpochDay = 25569;  // 1970-01-01 as a day number
// One second as a fraction of a day, the unit of date-time arithmetic: 60 * Second is a minute.
constexpr double Second = 1 / SecsPerDay;

double MsBetween(steady_clock::time_point a, steady_clock::time_point b)
{
    return duration<double, std::milli>(b - a).count();
}

// a fixed time zone for the test's duration
class TZone {
public:
    explicit TZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) {
            // Copied into a string because the setenv below may invalidate the pointer getenv
            // returned.
            FOld = old;
            // Keeps a TZ that was set but empty apart from one that was not set, so the destructor
            // can restore either state.
            FHadOld = true;
        }
        setenv("TZ", tz, 1);
        // The C library takes up a changed TZ here; a reentrant local-time conversion need not
        // look at the variable again by itself.
        tzset();
    }
    ~TZone()
    {
        if (FHadOld)
            setenv("TZ", FOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string FOld;
    bool FHadOld = false;
};

TEST(Clock, SystemNowIsLocalTime)
{
    const struct {
        const char* Zone;
        double HoursEastOfUtc;
    } zones[] = {{"UTC0", 0}, {"XXX-05:30", 5.5}, {"YYY+08", -8}};  // POSIX signs run west-positive
    for (const auto& z : zones) {
        SCOPED_TRACE(z.Zone);
        // Lives for one pass of the loop, so the old zone is back before the next one is set.
        TZone zone(z.Zone);
        const double before = static_cast<double>(time(nullptr));
        const TDateTime now = SystemClock().Now();
        // time() drops the fraction of the second, so the upper bound needs a whole second more: a
        // Now() at 10.7 s lies between 10 and 11.
        const double after = static_cast<double>(time(nullptr)) + 1;
        const double offset = z.HoursEastOfUtc / 24;
        EXPECT_GE(now, before / SecsPerDay + UnixEpochDay + offset);
        EXPECT_LE(now, after / SecsPerDay + UnixEpochDay + offset);
    }
}

TEST(Clock, SystemNowHasMilliseconds)
{
    // whole seconds only would show ms 0 every time
    const auto deadline = steady_clock::now() + 2s;
    int h, n, s, ms = 0;
    // A single reading may hit ms 0 by chance, so reading goes on until another value turns up or
    // the two seconds are over.
    while (ms == 0 && steady_clock::now() < deadline) {
        DecodeTime(SystemNow(), h, n, s, ms);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_NE(ms, 0);
}

TEST(Clock, TickCountFollowsTheMonotonicClock)
{
    const auto t0 = steady_clock::now();
    const uint32_t a = SystemClock().GetTickCount();
    const auto t1 = steady_clock::now();
    std::this_thread::sleep_for(30ms);
    const auto t2 = steady_clock::now();
    const uint32_t b = SystemTickCount();
    const auto t3 = steady_clock::now();
    // the difference modulo 2^32 is the elapsed time even if the counter wrapped in between
    const uint32_t elapsed = b - a;
    // Reading a fell between t0 and t1 and b between t2 and t3, so t1 to t2 is the shortest
    // possible span and t0 to t3 the longest. The extra millisecond covers counters that drop
    // fractions.
    EXPECT_GE(elapsed + 1.0, MsBetween(t1, t2));
    EXPECT_LE(elapsed, MsBetween(t0, t3) + 1.0);
}

TEST(Clock, ShiftedClockStartsWhereToldAndRunsOn)
{
    const TDateTime start = EncodeDateTime(2018, 3, 7, 23, 59, 59, 900);
    const auto t0 = steady_clock::now();
    TShiftedClock clock(start);
    const auto t1 = steady_clock::now();
    EXPECT_GE(clock.Now(), start);
    // Carries 23:59:59.900 at least to 00:00:00.050, which the day check below depends on.
    std::this_thread::sleep_for(150ms);
    const auto t2 = steady_clock::now();
    const TDateTime now = clock.Now();
    const auto t3 = steady_clock::now();
    EXPECT_GE((now - start) * MSecsPerDay, MsBetween(t1, t2) - 1);
    EXPECT_LE((now - start) * MSecsPerDay, MsBetween(t0, t3) + 1);
    // and so past midnight into the next day
    int y, m, d;
    DecodeDate(now, y, m, d);
    EXPECT_EQ(d, 8);

    const uint32_t a = clock.GetTickCount();
    // The tick count has to stay that of the system, unaffected by the shifted date. A value ahead
    // of the system counter would wrap the unsigned difference to nearly 2^32 and fail as well.
    EXPECT_LE(SystemTickCount() - a, MsBetween(t0, steady_clock::now()) + 1);
}

TEST(ShiftedClock, SetNowJumpsEitherWay)
{
    TShiftedClock clock(EncodeDate(2030, 1, 1));
    // From 2030 the first target goes back over ten years and the second forward eighty.
    for (const TDateTime target : {EncodeDate(2019, 6, 1), EncodeDateTime(2099, 12, 31, 23, 59, 59, 0)}) {
        const auto t0 = steady_clock::now();
        clock.SetNow(target);
        const TDateTime now = clock.Now();
        EXPECT_GE(now, target);
        EXPECT_LE(now - target, (MsBetween(t0, steady_clock::now()) + 1) / MSecsPerDay);
    }
}

TEST(ShiftedClock, ReadWhileAnotherThreadSetsIt)
{
    // a simulated device reads the PC clock from its own thread while the test moves it
    const TDateTime a = EncodeDate(2018, 1, 1);
    const TDateTime b = EncodeDate(2019, 1, 1);
    TShiftedClock clock(a);
    std::atomic<bool> stop{false};
    std::atomic<bool> outside{false};
    std::thread reader([&] {
        while (!stop) {
            const TDateTime v = clock.Now();
            // The clock runs on after being set, hence a window instead of equality. The two dates
            // are 365 days apart, so the one-minute windows cannot overlap and a mix of old and
            // new state would show up outside both.
            const bool nearA = v >= a && v < a + 60 * Second;
            const bool nearB = v >= b && v < b + 60 * Second;
            if (!nearA && !nearB)
                outside = true;
        }
    });
    for (int i = 0; i < 2000; ++i)
        clock.SetNow(i % 2 == 0 ? b : a);
    stop = true;
    // Joined before the verdict so that the reader's last pass counts too; destroying a thread
    // that is still joinable would end the program.
    reader.join();
    EXPECT_FALSE(outside);
}

}  // namespace
