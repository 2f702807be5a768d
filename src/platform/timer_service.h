#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace platform {

class FakeClock;

// Names a started timer; 0 names none.
using TimerId = std::uint64_t;

// Timers whose callbacks run on the thread that started them, between other
// work: the serial link's tick and its time-outs. A callback may start and
// cancel timers, its own included.
class TimerService {
public:
    using Callback = std::function<void()>;

    virtual ~TimerService() = default;
    // Calls callback once, interval from now.
    virtual TimerId startOnce(std::chrono::milliseconds interval, Callback callback) = 0;
    // Calls callback every interval until cancelled; the interval must be positive.
    virtual TimerId startRepeating(std::chrono::milliseconds interval, Callback callback) = 0;
    // Stops a timer before its next call; a spent or unknown one is ignored.
    virtual void cancel(TimerId id) = 0;
};

// Timers in virtual time: nothing fires until a test advances it, so a
// 30-second time-out takes no time at all.
class FakeTimerService : public TimerService {
public:
    // With a clock, the clock moves with virtual time: a callback reads the
    // time it is called at.
    explicit FakeTimerService(FakeClock* clock = nullptr) : clock_(clock) {}

    TimerId startOnce(std::chrono::milliseconds interval, Callback callback) override;
    TimerId startRepeating(std::chrono::milliseconds interval, Callback callback) override;
    void cancel(TimerId id) override;

    // Moves virtual time forward by `by`, calling every timer that falls due
    // on the way in the order of their due times; timers due together are
    // called in the order they were started (a repeating one as restarted at
    // its last call). Timers started by the callbacks take part.
    void advance(std::chrono::milliseconds by);
    // Virtual time since the service was made.
    std::chrono::milliseconds elapsed() const { return now_; }
    // How many timers are waiting to be called.
    std::size_t pending() const { return timers_.size(); }
    // How long until the next timer falls due; nothing when none waits.
    std::optional<std::chrono::milliseconds> nextDue() const;

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval; // zero for a one-shot timer
        std::uint64_t order;
        Callback callback;
    };
    TimerId start(std::chrono::milliseconds interval, bool repeating, Callback callback);
    std::map<TimerId, Timer>::iterator next();
    void moveTo(std::chrono::milliseconds time);

    FakeClock* clock_;
    std::map<TimerId, Timer> timers_;
    std::chrono::milliseconds now_{0};
    TimerId lastId_ = 0;
    std::uint64_t lastOrder_ = 0;
};

} // namespace platform
