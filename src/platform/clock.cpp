/*
 * Implements the system clock and the fake clock. The fake clock keeps its time as a DateTime and
 * moves it by turning it into a millisecond count on the civil calendar (toTime), adding, and
 * turning the count back (fromTime). toTime also validates, so the constructor and setNow call it
 * only so that an impossible date throws. The system clock reads local time through each
 * platform's reentrant localtime call.
 */
#include "platform/clock.h"

#include <ctime>
#include <stdexcept>

namespace platform {

namespace {

using namespace std::chrono;

// The calendar is only counted here: a fake clock's day has no time zone and
// no daylight-saving change.
sys_time<milliseconds> toTime(const DateTime& t)
{
    // An impossible day fails date.ok(): 2023-02-29 throws, 2024-02-29 passes.
    const year_month_day date{year{t.year}, month{unsigned(t.month)}, day{unsigned(t.day)}};
    if (!date.ok() || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 ||
        t.second > 59 || t.millisecond < 0 || t.millisecond > 999)
        throw std::invalid_argument("no such date or time");
    return sys_days{date} + hours{t.hour} + minutes{t.minute} + seconds{t.second} + milliseconds{t.millisecond};
}

DateTime fromTime(sys_time<milliseconds> t)
{
    // floor, not a cast, keeps the time of day non-negative even for times before 1970.
    const sys_days days = floor<std::chrono::days>(t);
    const year_month_day date{days};
    const hh_mm_ss<milliseconds> time{t - days};
    return {int(date.year()),
            int(unsigned(date.month())),
            int(unsigned(date.day())),
            int(time.hours().count()),
            int(time.minutes().count()),
            int(time.seconds().count()),
            int(time.subseconds().count())};
}

} // namespace

DateTime SystemClock::now() const
{
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &seconds);
#else
    localtime_r(&seconds, &tm);
#endif
    // Taken from the same reading as the seconds, so the milliseconds belong to that second.
    const auto millisecond = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(millisecond)};
}

Clock::TimePoint SystemClock::monotonic() const
{
    return steady_clock::now();
}

FakeClock::FakeClock(const DateTime& start) : now_(start)
{
    // The result is discarded; only the throw matters.
    toTime(start);
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    if (by.count() < 0)
        throw std::invalid_argument("a clock cannot be moved back");
    // 2023-12-31 23:59:59.500 advanced by 600 ms gives 2024-01-01 00:00:00.100.
    now_ = fromTime(toTime(now_) + by);
    monotonic_ += by;
}

void FakeClock::setNow(const DateTime& now)
{
    toTime(now);
    now_ = now;
}

} // namespace platform
