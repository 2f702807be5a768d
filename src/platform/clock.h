#pragma once

#include <chrono>
#include <compare>

namespace platform {

// A local date and time to the millisecond, as stamps on images, reports and
// logs show it.
struct DateTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    auto operator<=>(const DateTime&) const = default;
};

// Where the time comes from. The window and the command line read the
// system's clocks; tests set and advance a fake one.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // The local date and time now, for stamps.
    virtual DateTime now() const = 0;
    // A time that never goes back, for intervals and time-outs; it has no date.
    virtual TimePoint monotonic() const = 0;
};

// The system's clocks for code without Qt (the build's stamp, the command
// line): the local time zone's date and time, and the steady clock.
class SystemClock : public Clock {
public:
    DateTime now() const override;
    TimePoint monotonic() const override;
};

// A clock that moves only when told to.
class FakeClock : public Clock {
public:
    // Throws std::invalid_argument for a date or time that does not exist.
    explicit FakeClock(const DateTime& start = {});

    DateTime now() const override { return now_; }
    TimePoint monotonic() const override { return monotonic_; }

    // Moves both clocks forward; the date rolls over days, months and years.
    // A negative step is refused.
    void advance(std::chrono::milliseconds by);
    // Sets the date and time, as a user or a time server may; the monotonic
    // time stays where it is.
    void setNow(const DateTime& now);

private:
    DateTime now_;
    TimePoint monotonic_{};
};

} // namespace platform
