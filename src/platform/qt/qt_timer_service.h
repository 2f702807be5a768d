#pragma once

#include "platform/timer_service.h"

#include <memory>
#include <unordered_map>

class QObject;
class QTimer;

namespace platform {

// Timers of the Qt event loop of the thread that makes the service; they are
// accurate to the millisecond, as the serial link's tick needs. Destroying
// the service cancels its timers.
class QtTimerService : public TimerService {
public:
    QtTimerService();
    ~QtTimerService() override;
    QtTimerService(const QtTimerService&) = delete;
    QtTimerService& operator=(const QtTimerService&) = delete;

    TimerId startOnce(std::chrono::milliseconds interval, Callback callback) override;
    TimerId startRepeating(std::chrono::milliseconds interval, Callback callback) override;
    void cancel(TimerId id) override;

private:
    TimerId start(std::chrono::milliseconds interval, bool repeating, Callback callback);

    std::unique_ptr<QObject> owner_; // the parent of every timer
    std::unordered_map<TimerId, QTimer*> timers_;
    TimerId lastId_ = 0;
};

} // namespace platform
