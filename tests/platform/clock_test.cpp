// The fake clock's calendar, and the system clock read with and without Qt.
#include "platform/clock.h"
#include "platform/qt/qt_clock.h"

#include "date_time_printer.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using platform::DateTime;
using platform::FakeClock;

// Each case starts a fresh FakeClock, advances it once and checks the calendar and the monotonic
// reading together. For example, 9.900 s plus 150 ms is 10.050 s, so the second carries and 50 ms
// is left.
TEST(FakeClock, AdvancingRollsTheDateOver)
{
    struct Case {
        const char* what;
        DateTime start;
        std::chrono::milliseconds by;
        DateTime expected;
    };
    // The year cases follow the Gregorian rule. 1900 divides by 100 but not by 400, so it has no
    // 29 February. 2024 is a leap year, so 366 days from its first day lands exactly on
    // 2025-01-01.
    const Case cases[] = {
        {"within a second", {2024, 5, 6, 7, 8, 9, 100}, 250ms, {2024, 5, 6, 7, 8, 9, 350}},
        {"into the next second", {2024, 5, 6, 7, 8, 9, 900}, 150ms, {2024, 5, 6, 7, 8, 10, 50}},
        {"past midnight", {2024, 5, 6, 23, 59, 59, 999}, 1ms, {2024, 5, 7, 0, 0, 0, 0}},
        {"to a leap day", {2024, 2, 28, 12, 0, 0, 0}, 24h, {2024, 2, 29, 12, 0, 0, 0}},
        {"past February of a common year", {2023, 2, 28, 12, 0, 0, 0}, 24h, {2023, 3, 1, 12, 0, 0, 0}},
        {"past a century's February", {1900, 2, 28, 0, 0, 0, 0}, 24h, {1900, 3, 1, 0, 0, 0, 0}},
        {"into the next year", {2023, 12, 31, 23, 0, 0, 0}, 90min, {2024, 1, 1, 0, 30, 0, 0}},
        {"by many days", {2024, 1, 1, 0, 0, 0, 0}, 366 * 24h, {2025, 1, 1, 0, 0, 0, 0}},
        {"not at all", {2024, 1, 1, 0, 0, 0, 0}, 0ms, {2024, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock(c.start);
        // This is read before advancing so that the difference below isolates the one advance.
        const auto before = clock.monotonic();
        clock.advance(c.by);
        EXPECT_EQ(clock.now(), c.expected);
        // The monotonic reading moves by exactly the step, whatever calendar boundary the step
        // crosses, including a step of zero.
        EXPECT_EQ(clock.monotonic() - before, c.by);
    }
}

// Moving the calendar back by years must not move the monotonic reading, so durations measured
// with monotonic() survive a date change.
TEST(FakeClock, SettingTheDateLeavesTheMonotonicTimeAlone)
{
    FakeClock clock({2024, 5, 6, 7, 8, 9, 0});
    clock.advance(5s);
    const auto monotonic = clock.monotonic();
    clock.setNow({2019, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(clock.now(), (DateTime{2019, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(clock.monotonic(), monotonic);
}

TEST(FakeClock, RefusesTimesThatDoNotExistAndGoingBack)
{
    // Each entry breaks exactly one rule: 29 February in a common year, month 13, 31 April, day 0,
    // hour 24, minute 60, second 60, 1000 ms, or a negative hour.
    const DateTime impossible[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000},
        {2024, 1, 1, -1, 0, 0, 0},
    };
    // A default-constructed clock starts at DateTime{}. That starting value is what shows below
    // that every refused call left it untouched.
    FakeClock clock;
    for (const DateTime& t : impossible) {
        SCOPED_TRACE(testing::Message() << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":"
                                        << t.minute << ":" << t.second << "." << t.millisecond);
        EXPECT_THROW(FakeClock{t}, std::invalid_argument);
        EXPECT_THROW(clock.setNow(t), std::invalid_argument);
    }
    EXPECT_EQ(clock.now(), DateTime{});
    // A negative step counts as going back and is refused like an impossible date, without
    // changing the time.
    EXPECT_THROW(clock.advance(-1ms), std::invalid_argument);
    EXPECT_EQ(clock.now(), DateTime{});
}

// The system's local time, field by field: it lies between two readings Qt
// takes around it, read through Qt or straight from the system.
TEST(SystemClocks, ReadTheLocalDateAndTime)
{
    // This copies Qt's reading field by field into a DateTime, so it can be ordered against the
    // clock's own reading with EXPECT_LE.
    auto toDateTime = [](const QDateTime& t) {
        return DateTime{t.date().year(), t.date().month(),  t.date().day(), t.time().hour(),
                        t.time().minute(), t.time().second(), t.time().msec()};
    };
    platform::QtClock qt;
    platform::SystemClock system;
    const struct {
        const char* name;
        const platform::Clock& clock;
    } clocks[] = {{"Qt", qt}, {"system", system}};
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.name);
        // The two Qt readings must bracket the clock's reading, so the order of these three calls
        // matters. Equal values are allowed, since they can fall in the same millisecond.
        const DateTime before = toDateTime(QDateTime::currentDateTime());
        const auto monotonicBefore = c.clock.monotonic();
        const DateTime now = c.clock.now();
        const DateTime after = toDateTime(QDateTime::currentDateTime());
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
        // The monotonic reading may stay the same between two reads, but it must not go back.
        EXPECT_LE(monotonicBefore, c.clock.monotonic());
    }
}

} // namespace
