// Timers: what every form promises, run on the fake in virtual time and on
// the Qt form in the event loop; then what only virtual time can show.
#include "platform/clock.h"
#include "platform/qt/qt_timer_service.h"
#include "platform/timer_service.h"

#include "date_time_printer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::TimerId;

// How a test lets time pass for each form. Waits in the event loop end once
// what they wait for happened; their limit only keeps a fault from hanging
// the run.
struct FakeTimers {
    platform::FakeTimerService service;
    bool runFor(std::chrono::milliseconds ms)
    {
        service.advance(ms);
        return true;
    }
    bool runUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 60'000 && !done(); ++i)
            service.advance(1ms);
        return done();
    }
};

struct QtTimers {
    platform::QtTimerService service;
    // Timers due earlier are called before one due at the end: their calls
    // come first even when the loop is late.
    bool runFor(std::chrono::milliseconds ms)
    {
        bool ended = false;
        service.startOnce(ms, [&ended] { ended = true; });
        return runUntil([&ended] { return ended; });
    }
    bool runUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60'000); }
};

template <class Timers>
class TimerServiceTest : public testing::Test {
protected:
    Timers timers;
    platform::TimerService& service() { return timers.service; }
    std::vector<std::string> calls;
    std::function<void()> record(std::string name)
    {
        return [this, name = std::move(name)] { calls.push_back(name); };
    }
};

using Forms = testing::Types<FakeTimers, QtTimers>;
TYPED_TEST_SUITE(TimerServiceTest, Forms);

TYPED_TEST(TimerServiceTest, OneShotTimersAreCalledOnceInTheOrderTheyFallDue)
{
    this->service().startOnce(30ms, this->record("third"));
    this->service().startOnce(10ms, this->record("first"));
    this->service().startOnce(20ms, this->record("second"));
    ASSERT_TRUE(this->timers.runFor(60ms));
    ASSERT_TRUE(this->timers.runFor(60ms));
    EXPECT_EQ(this->calls, (std::vector<std::string>{"first", "second", "third"}));
}

TYPED_TEST(TimerServiceTest, ARepeatingTimerIsCalledUntilItCancelsItself)
{
    int ticks = 0;
    TimerId tick = 0;
    tick = this->service().startRepeating(10ms, [&] {
        if (++ticks == 3)
            this->service().cancel(tick);
    });
    ASSERT_TRUE(this->timers.runUntil([&] { return ticks == 3; }));
    // Had it not stopped, it would be called again before this ends.
    ASSERT_TRUE(this->timers.runFor(50ms));
    EXPECT_EQ(ticks, 3);
}

TYPED_TEST(TimerServiceTest, CancelledTimersAreNotCalled)
{
    const TimerId early = this->service().startOnce(10ms, this->record("cancelled early"));
    const TimerId later = this->service().startOnce(40ms, this->record("cancelled by another"));
    const TimerId repeating = this->service().startRepeating(10ms, this->record("cancelled repeating"));
    this->service().cancel(early);
    this->service().cancel(repeating);
    this->service().startOnce(20ms, [&] {
        this->calls.push_back("canceller");
        this->service().cancel(later);
    });
    ASSERT_TRUE(this->timers.runFor(80ms));
    EXPECT_EQ(this->calls, (std::vector<std::string>{"canceller"}));
    // Spent, cancelled and unknown timers are ignored.
    this->service().cancel(early);
    this->service().cancel(later);
    this->service().cancel(TimerId{999});
    this->service().cancel(TimerId{0});
}

TYPED_TEST(TimerServiceTest, CallbacksStartTimers)
{
    this->service().startOnce(10ms, [&] {
        this->calls.push_back("first");
        this->service().startOnce(10ms, this->record("started later"));
        this->service().startOnce(0ms, this->record("started at once"));
    });
    ASSERT_TRUE(this->timers.runUntil([&] { return this->calls.size() == 3; }));
    EXPECT_EQ(this->calls, (std::vector<std::string>{"first", "started at once", "started later"}));
}

TYPED_TEST(TimerServiceTest, RefusesIntervalsThatCannotBeKept)
{
    EXPECT_THROW(this->service().startRepeating(0ms, [] {}), std::invalid_argument);
    EXPECT_THROW(this->service().startRepeating(-5ms, [] {}), std::invalid_argument);
    EXPECT_THROW(this->service().startOnce(-1ms, [] {}), std::invalid_argument);
}

TEST(QtTimerService, DestroyingTheServiceCancelsItsTimers)
{
    bool called = false;
    auto service = std::make_unique<platform::QtTimerService>();
    service->startOnce(10ms, [&] { called = true; });
    service->startRepeating(10ms, [&] { called = true; });
    service.reset();
    QtTimers other;
    ASSERT_TRUE(other.runFor(50ms));
    EXPECT_FALSE(called);
}

// Virtual time: each call at its exact due time, the clock with it.
TEST(FakeTimerService, CallsAtTheDueTimesHoweverTimeIsAdvanced)
{
    // Ties go in the order the timers were started; a repeating one counts
    // as started again at its last call.
    const std::vector<std::string> expected = {"B@10", "C@10", "D@20", "A@30", "E@30",
                                               "D@40", "B'@55", "F@60", "E@60", "D@60"};
    const std::vector<std::vector<int>> stepsList = {{60}, {12, 12, 12, 12, 12}, {10, 10, 10, 10, 10, 10},
                                                     {9, 1, 19, 1, 30}, std::vector<int>(60, 1)};
    for (const auto& steps : stepsList) {
        platform::FakeClock clock;
        platform::FakeTimerService service(&clock);
        const auto origin = clock.monotonic();
        std::vector<std::string> calls;
        auto record = [&](std::string name) {
            return [&, name] {
                calls.push_back(name + "@" +
                                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   clock.monotonic() - origin)
                                                   .count()));
            };
        };
        service.startOnce(30ms, record("A"));
        service.startOnce(10ms, [&, b = record("B")] {
            b();
            service.startOnce(45ms, record("B'"));
        });
        service.startOnce(10ms, record("C"));
        const TimerId d = service.startRepeating(20ms, record("D"));
        const TimerId e = service.startRepeating(30ms, record("E"));
        service.startOnce(60ms, record("F"));
        std::string trace;
        for (int step : steps) {
            trace += std::to_string(step) + " ";
            service.advance(std::chrono::milliseconds(step));
        }
        SCOPED_TRACE("steps: " + trace);
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(service.elapsed(), 60ms);
        EXPECT_EQ(clock.monotonic() - origin, 60ms);
        EXPECT_EQ(clock.now(), (platform::DateTime{2000, 1, 1, 0, 0, 0, 60}));
        EXPECT_EQ(service.pending(), 2u);
        EXPECT_EQ(service.nextDue(), 20ms);
        service.cancel(d);
        service.cancel(e);
        EXPECT_EQ(service.pending(), 0u);
        EXPECT_EQ(service.nextDue(), std::nullopt);
    }
}

TEST(FakeTimerService, TimeDoesNotGoBack)
{
    platform::FakeTimerService service;
    service.advance(5ms);
    EXPECT_THROW(service.advance(-1ms), std::invalid_argument);
    EXPECT_EQ(service.elapsed(), 5ms);
}

} // namespace
