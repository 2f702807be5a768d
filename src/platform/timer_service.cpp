/*
 * Keeps timers in virtual time, keyed by id, each with a due time, an interval (zero for a
 * one-shot) and a start order. advance() repeatedly takes the earliest due timer, moves the time
 * and any attached clock to it, and calls it, until none falls due within the step.
 */
#include "platform/timer_service.h"

#include "platform/clock.h"

#include <stdexcept>

namespace platform {

TimerId FakeTimerService::startOnce(std::chrono::milliseconds interval, Callback callback)
{
    return start(interval, false, std::move(callback));
}

TimerId FakeTimerService::startRepeating(std::chrono::milliseconds interval, Callback callback)
{
    // A repeating timer of no interval would never let virtual time move on.
    if (interval.count() <= 0)
        throw std::invalid_argument("a repeating timer needs a positive interval");
    return start(interval, true, std::move(callback));
}

TimerId FakeTimerService::start(std::chrono::milliseconds interval, bool repeating, Callback callback)
{
    if (interval.count() < 0)
        throw std::invalid_argument("a timer cannot fall due in the past");
    // Ids count up from 1, so 0 never names a timer.
    const TimerId id = ++lastId_;
    timers_.emplace(id, Timer{now_ + interval, repeating ? interval : std::chrono::milliseconds{0}, ++lastOrder_,
                              std::move(callback)});
    return id;
}

void FakeTimerService::cancel(TimerId id)
{
    timers_.erase(id);
}

std::map<TimerId, FakeTimerService::Timer>::iterator FakeTimerService::next()
{
    auto first = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (first == timers_.end() || it->second.due < first->second.due ||
            (it->second.due == first->second.due && it->second.order < first->second.order))
            first = it;
    return first;
}

std::optional<std::chrono::milliseconds> FakeTimerService::nextDue() const
{
    std::optional<std::chrono::milliseconds> due;
    for (const auto& [id, timer] : timers_)
        if (!due || timer.due < *due)
            due = timer.due;
    if (due)
        *due -= now_;
    return due;
}

void FakeTimerService::moveTo(std::chrono::milliseconds time)
{
    if (clock_)
        clock_->advance(time - now_);
    now_ = time;
}

void FakeTimerService::advance(std::chrono::milliseconds by)
{
    if (by.count() < 0)
        throw std::invalid_argument("virtual time cannot go back");
    const auto end = now_ + by;
    // Trace: a repeating 100 ms timer started at 0 and advance(250) is called at 100 and 200, then
    // time stops at 250 with the timer due at 300.
    for (auto it = next(); it != timers_.end() && it->second.due <= end; it = next()) {
        moveTo(it->second.due);
        // The callback may cancel or start timers, this one included: it is
        // taken out of the table before the call.
        Callback callback;
        if (it->second.interval.count() > 0) {
            it->second.due += it->second.interval;
            // A fresh order puts a repeating timer behind timers started before this call that
            // fall due at the same new time.
            it->second.order = ++lastOrder_;
            callback = it->second.callback;
        } else {
            callback = std::move(it->second.callback);
            timers_.erase(it);
        }
        callback();
    }
    moveTo(end);
}

} // namespace platform
