/*
 * Reads the wall clock from Qt's local date and time, split into fields, and takes the monotonic
 * clock straight from std::chrono::steady_clock.
 */
#include "platform/qt/qt_clock.h"

#include <QDateTime>

namespace platform {

DateTime QtClock::now() const
{
    const QDateTime t = QDateTime::currentDateTime();
    const QDate d = t.date();
    const QTime h = t.time();
    return {d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second(), h.msec()};
}

Clock::TimePoint QtClock::monotonic() const
{
    return std::chrono::steady_clock::now();
}

} // namespace platform
