#pragma once

#include "platform/clock.h"

namespace platform {

// The system's clocks: the local time zone's date and time, and the steady clock.
class QtClock : public Clock {
public:
    DateTime now() const override;
    TimePoint monotonic() const override;
};

} // namespace platform
