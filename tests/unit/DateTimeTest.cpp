// Date-time values: encoding, decoding and formatting, edges of months and years included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace {

// Calendar parts and day-number doubles are converted into each other here, and the results are
// compared exactly, without a tolerance. Tables pin known dates, month lengths, refused parts and
// rounding edges, while two exhaustive loops walk the seconds of one day and the days of eight
// centuries. The parts travel in one struct, so that a single comparison covers date and time and
// a failure prints as a readable date. Values are rounded to the millisecond before they are
// split, which is why a time just short of midnight may belong to the next day.
struct TParts {
    int Year, Month, Day, Hour, Minute, Second, Msec;
};

// EXPECT_EQ needs this operator; it has to stay in the namespace of TParts so that the lookup from
// inside the test library finds it.
bool operator==(const TParts& a, const TParts& b)
{
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour && a.Minute == b.Minute &&
           a.Second == b.Second && a.Msec == b.Msec;
}

// Picked up by the test library for failure messages, which would otherwise show the struct as raw
// bytes. Numbers are not padded: 2018-3-7 9:5:0.4 means 4 ms.
std::ostream& operator<<(std::ostream& os, const TParts& p)
{
    return os << p.Year << '-' << p.Month << '-' << p.Day << ' ' << p.Hour << ':' << p.Minute << ':' << p.Second
              << '.' << p.Msec;
}

// Splits date and time in one call, for the tests that compare whole values.
TParts Decode(TDateTime v)
{
    TParts p{};
    DecodeDateTime(v, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Msec);
    return p;
}

TEST(DateTime, DayNumbersOfKnownDates)
{
    // day numbers counted from 1899-12-30
    const struct {
        int Year, Month, Day;
        double Value;
    } cases[] = {
        {1899, 12, 30, 0},       {1900, 1, 1, 2},          {2000, 1, 1, 36526}, {2018, 3, 7, 43166},
        {2019, 3, 1, 43525},     {1899, 12, 29, -1},       {1, 1, 1, -693593},  {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Year << '-' << c.Month << '-' << c.Day);
        // Exact comparison of doubles is sound here, as whole day numbers of this size have an
        // exact representation.
        EXPECT_EQ(EncodeDate(c.Year, c.Month, c.Day), c.Value);
        int y, m, d;
        DecodeDate(c.Value, y, m, d);
        // The time fields are filled with zeros on both sides just to reuse the comparison and
        // printing of TParts.
        EXPECT_EQ(TParts({y, m, d, 0, 0, 0, 0}), TParts({c.Year, c.Month, c.Day, 0, 0, 0, 0}));
    }
    // Quarters of a day are exact in binary, so these sums carry no rounding error: 18:00 is 18/24
    // = 0.75.
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeDateTime(2018, 3, 7, 18, 0, 0, 0), 43166.75);
    // Day -1 and 6/24 combine as -1 - 0.25; plain addition would give -0.75, a time on day 0.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);  // before day 0 the fraction counts away from 0
}

TEST(DateTime, LeapYearsAndMonthLengths)
{
    // Century years are leap years only when divisible by 400, so 2000 and 2400 have 29 days in
    // February but 1900 and 2100 have 28. A month outside 1..12 yields 0 days instead of an
    // exception.
    const struct {
        int Year, Month, Days;
    } cases[] = {
        {2019, 2, 28}, {2020, 2, 29}, {2000, 2, 29}, {1900, 2, 28}, {2100, 2, 28}, {2400, 2, 29},
        {2018, 1, 31}, {2018, 4, 30}, {2018, 6, 30}, {2018, 9, 30}, {2018, 11, 30}, {2018, 12, 31},
        {2018, 0, 0},  {2018, 13, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Year << '-' << c.Month);
        EXPECT_EQ(DaysInMonth(c.Year, c.Month), c.Days);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2019));
}

TEST(DateTime, PartsOutOfRangeAreRefused)
{
    // A row is wrong in its date or in its time, not in both, so the message shows which half
    // refused it.
    const struct {
        TParts Parts;
        const char* Message;
    } cases[] = {
        {{2019, 2, 29, 0, 0, 0, 0}, "Invalid argument to date encode"},  // 2019 is no leap year
        {{1900, 2, 29, 0, 0, 0, 0}, "Invalid argument to date encode"},  // nor is 1900
        {{2018, 4, 31, 0, 0, 0, 0}, "Invalid argument to date encode"},
        {{2018, 0, 10, 0, 0, 0, 0}, "Invalid argument to date encode"},
        {{2018, 13, 10, 0, 0, 0, 0}, "Invalid argument to date encode"},
        {{2018, 1, 0, 0, 0, 0, 0}, "Invalid argument to date encode"},
        {{2018, 1, 32, 0, 0, 0, 0}, "Invalid argument to date encode"},
        {{0, 1, 1, 0, 0, 0, 0}, "Invalid argument to date encode"},
        {{10000, 1, 1, 0, 0, 0, 0}, "Invalid argument to date encode"},
        {{2018, 3, 7, 24, 0, 0, 0}, "Invalid argument to time encode"},
        {{2018, 3, 7, 0, 60, 0, 0}, "Invalid argument to time encode"},
        {{2018, 3, 7, 0, 0, 60, 0}, "Invalid argument to time encode"},
        {{2018, 3, 7, 0, 0, 0, 1000}, "Invalid argument to time encode"},
        {{2018, 3, 7, -1, 0, 0, 0}, "Invalid argument to time encode"},
        {{2018, 3, 7, 0, 0, 0, -1}, "Invalid argument to time encode"},
    };
    for (const auto& c : cases) {
        const TParts& p = c.Parts;
        SCOPED_TRACE(testing::Message() << p);
        try {
            EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Msec);
            // Records the failure without leaving the test, so the Try functions below are still
            // checked for this row.
            ADD_FAILURE() << "no EConvertError";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        // 123 is a marker: a function that wrote to its result before refusing would overwrite it.
        TDateTime date = 123, time = 123;
        const bool dateOk = TryEncodeDate(p.Year, p.Month, p.Day, date);
        const bool timeOk = TryEncodeTime(p.Hour, p.Minute, p.Second, p.Msec, time);
        EXPECT_FALSE(dateOk && timeOk);
        // The half that succeeded has rightly changed its result, so 123 is put in its place and
        // passes. For 29 February 2019 the time succeeds and only the date variable is really
        // tested.
        EXPECT_EQ(dateOk ? 123 : date, 123);  // a refused part leaves the result alone
        EXPECT_EQ(timeOk ? 123 : time, 123);
    }
}

TEST(DateTime, SplittingRoundsToTheMillisecondFirst)
{
    const double msec = 1 / MSecsPerDay;
    // The last row is the subtle one. Its value is about -1.999999995, yet it means day -1,
    // 1899-12-29, very late in the evening, because the fraction counts away from zero. Rounding
    // up to midnight therefore leads to day 0, 1899-12-30, and not to day -2 as rounding the plain
    // number would.
    const struct {
        const char* What;
        TDateTime Value;
        TParts Expected;
    } cases[] = {
        {"0.4 ms before midnight is midnight of the next day", EncodeDate(2018, 3, 7) + 86399999.6 * msec,
         {2018, 3, 8, 0, 0, 0, 0}},
        {"0.6 ms before midnight stays on the day", EncodeDate(2018, 3, 7) + 86399999.4 * msec,
         {2018, 3, 7, 23, 59, 59, 999}},
        {"into March of a common year", EncodeDate(2019, 2, 28) + 86399999.6 * msec, {2019, 3, 1, 0, 0, 0, 0}},
        {"into 29 February of a leap year", EncodeDate(2020, 2, 28) + 86399999.6 * msec, {2020, 2, 29, 0, 0, 0, 0}},
        {"into the next year", EncodeDate(2018, 12, 31) + 86399999.6 * msec, {2019, 1, 1, 0, 0, 0, 0}},
        {"a whole second up", EncodeDateTime(2018, 3, 7, 10, 59, 59, 999) + 0.7 * msec, {2018, 3, 7, 11, 0, 0, 0}},
        {"down to the millisecond", EncodeDateTime(2018, 3, 7, 12, 0, 0, 0) + 0.4 * msec, {2018, 3, 7, 12, 0, 0, 0}},
        {"before day 0", -1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {"0.4 ms before midnight before day 0", -1 - 86399999.6 * msec, {1899, 12, 30, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Decode(c.Value), c.Expected);
        // the separate splits agree with the joint one
        int y, m, d, h, n, s, ms;
        // Each split has to round by itself. If DecodeDate merely cut off the fraction, the first
        // row would give 7 March along with the time 00:00:00.000, a whole day too early.
        DecodeDate(c.Value, y, m, d);
        DecodeTime(c.Value, h, n, s, ms);
        EXPECT_EQ(TParts({y, m, d, h, n, s, ms}), c.Expected);
    }
}

TEST(DateTime, EveryTimeOfDayComesBackExactly)
{
    // encoding a time and splitting it again must not lose a millisecond to floating-point error,
    // at a recent date where the whole part takes most of the double's bits
    const TDateTime day = EncodeDate(2099, 12, 31);
    for (int h = 0; h < 24; ++h)
        for (int n = 0; n < 60; ++n)
            for (int s = 0; s < 60; ++s) {
                // Varies the milliseconds from second to second without a fourth loop: 01:02:03
                // gets 7 + 26 + 51 = 84. The remainder keeps them within 0..999.
                const int ms = (h * 7 + n * 13 + s * 17) % 1000;
                // Adding the time to the day is right only from day 0 on; before it the fraction
                // would have to be subtracted. At day 73050 neighbouring doubles lie 2^-36 day
                // apart, about 0.0013 ms, well below the half millisecond at which rounding would
                // go wrong.
                const TParts p = Decode(day + EncodeTime(h, n, s, ms));
                if (!(p == TParts{2099, 12, 31, h, n, s, ms})) {
                    ADD_FAILURE() << "got " << p << " for " << h << ':' << n << ':' << s << '.' << ms;
                    // Stops at the first mismatch, since a systematic error could otherwise report
                    // up to 86400 failures.
                    return;
                }
            }
}

TEST(DateTime, EveryDayComesBackAndFollowsTheDayBefore)
{
    const TDateTime first = EncodeDate(1600, 1, 1);
    const TDateTime last = EncodeDate(2400, 12, 31);
    // Starts at 1599-12-31 so that the first day of the loop has a predecessor to follow.
    TParts prev = Decode(first - 1);
    // Whole doubles of this size add without error, so the loop meets its last day exactly. It
    // starts below day 0 and crosses it, which covers negative values as well.
    for (TDateTime v = first; v <= last; v += 1) {
        const TParts p = Decode(v);
        // A successor is the next day of the same month, the first of the next month after a full
        // one, or 1 January after 31 December. After 1900-02-28 only 1900-03-01 passes, as
        // DaysInMonth gives 28.
        const bool nextDay = (p.Year == prev.Year && p.Month == prev.Month && p.Day == prev.Day + 1) ||
                             (p.Year == prev.Year && p.Month == prev.Month + 1 && p.Day == 1 &&
                              prev.Day == DaysInMonth(prev.Year, prev.Month)) ||
                             (p.Year == prev.Year + 1 && p.Month == 1 && p.Day == 1 && prev.Month == 12 &&
                              prev.Day == 31);
        // Following the day before would also hold for a calendar shifted as a whole, so each date
        // must in addition encode back to its own number.
        if (!nextDay || EncodeDate(p.Year, p.Month, p.Day) != v) {
            ADD_FAILURE() << p << " after " << prev << " at " << v;
            return;
        }
        prev = p;
    }
}

TEST(DateTime, ValuesWithoutADateAreRefusedWhenSplit)
{
    // The last two values lie just past the ends of the range: one rounds up to midnight of 1
    // January 10000, the other is the day before 0001-01-01.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300, -1e300,
                             EncodeDate(9999, 12, 31) + 86399999.6 / MSecsPerDay, EncodeDate(1, 1, 1) - 1};
    for (const double v : values) {
        SCOPED_TRACE(v);
        int y, m, d, h, n, s, ms;
        EXPECT_THROW(DecodeDate(v, y, m, d), EConvertError);
        // DecodeTime has to refuse them too, even where a time of day could be worked out, as for
        // the whole day number before year 1.
        EXPECT_THROW(DecodeTime(v, h, n, s, ms), EConvertError);
    }
}

TEST(DateTime, RoundHalfEven)
{
    // As a double this limit becomes 2^63, which no longer fits an int64_t, and converting an
    // out-of-range double is undefined in C++. The rows with 1e300 and infinity therefore expect
    // the result to stop at the limit.
    constexpr int64_t Max = std::numeric_limits<int64_t>::max();
    constexpr int64_t Min = std::numeric_limits<int64_t>::min();
    // Ties go to the even neighbour on both sides of zero: 2.5 gives 2 and 3.5 gives 4. The values
    // directly beside 2.5 are the nearest doubles below and above it, so they are no ties and go
    // to 2 and 3. NaN has no nearest integer and yields 0.
    const struct {
        double Value;
        int64_t Expected;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {2.4999999999999996, 2},
        {2.5000000000000004, 3},
        {0.49999999999999994, 0},  // adding 0.5 and truncating would give 1
        {-7.6, -8},
        {4503599627370497.0, 4503599627370497},  // 2^52 + 1, odd and exact
        {-9223372036854775808.0, Min},
        {1e300, Max},
        {-1e300, Min},
        {std::numeric_limits<double>::infinity(), Max},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(RoundHalfEven(c.Value), c.Expected);
    }
}

}  // namespace
