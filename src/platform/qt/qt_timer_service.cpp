/*
 * Runs each timer as a precise QTimer parented to one private QObject, and keeps it in timers_
 * under an id that increases with each start. A one-shot timer removes itself before its callback
 * runs. cancel() stops a timer and defers its deletion, so a callback may cancel or start timers,
 * itself included.
 */
#include "platform/qt/qt_timer_service.h"

#include <QObject>
#include <QTimer>

#include <stdexcept>

namespace platform {

QtTimerService::QtTimerService() : owner_(std::make_unique<QObject>()) {}

QtTimerService::~QtTimerService() = default;

TimerId QtTimerService::startOnce(std::chrono::milliseconds interval, Callback callback)
{
    return start(interval, false, std::move(callback));
}

TimerId QtTimerService::startRepeating(std::chrono::milliseconds interval, Callback callback)
{
    if (interval.count() <= 0)
        throw std::invalid_argument("a repeating timer needs a positive interval");
    return start(interval, true, std::move(callback));
}

TimerId QtTimerService::start(std::chrono::milliseconds interval, bool repeating, Callback callback)
{
    if (interval.count() < 0)
        throw std::invalid_argument("a timer cannot fall due in the past");
    // Ids start at 1 and are not reused within one service.
    const TimerId id = ++lastId_;
    auto* timer = new QTimer(owner_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, callback = std::move(callback)] {
        // A spent timer is given back before its call, which may start others.
        if (!repeating)
            cancel(id);
        callback();
    });
    timers_.emplace(id, timer);
    timer->start();
    return id;
}

void QtTimerService::cancel(TimerId id)
{
    const auto it = timers_.find(id);
    // Unknown or spent ids, such as a one-shot's after it fired, are ignored.
    if (it == timers_.end())
        return;
    QTimer* timer = it->second;
    timers_.erase(it);
    timer->stop();
    // It may be the timer whose call is running now.
    timer->deleteLater();
}

} // namespace platform
