#pragma once

// Test failures show a DateTime as a date and a time, not as bytes.
#include "platform/clock.h"

#include <cstdio>
#include <ostream>

namespace platform {

inline void PrintTo(const DateTime& t, std::ostream* os)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    *os << text;
}

} // namespace platform
