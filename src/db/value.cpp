/*
 * Converts Date and Time values to and from their stored text, and gives Value its display text
 * and its sort order. Date and Time parsing read fixed-width digit runs through parseFixed, then
 * check ranges with valid(), and write to out only after every check passes, so a failed parse
 * leaves out unchanged. Value::compare orders first by the kind of value held (null, number, text,
 * blob) and compares contents only within one kind, mixing integers and reals as doubles.
 */
#include "value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace db {

namespace {

// Reads exactly len decimal digits from pos, e.g. "2024-03-09" at 5,2 gives 3; a string too short
// or any non-digit fails and leaves out untouched.
bool parseFixed(std::string_view s, std::size_t pos, std::size_t len, int& out)
{
    if (pos + len > s.size())
        return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Integers and reals share rank 1, so compare can order 2 and 2.5 against each other instead of by
// their variant index.
int rank(const Value::Storage& s)
{
    switch (s.index()) {
    case 0: return 0;
    case 1:
    case 2: return 1;
    case 3: return 2;
    default: return 3;
    }
}

} // namespace

std::string Date::toString() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

bool Date::valid() const
{
    // February is allowed 29 here; the leap test below then rejects 29 in other years, e.g.
    // 1900-02-29 fails because 1900 divides by 100 but not 400.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    if (day > days[month - 1])
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

bool Date::parse(std::string_view t, Date& out)
{
    Date d;
    if (t.size() != 10 || t[4] != '-' || t[7] != '-')
        return false;
    if (!parseFixed(t, 0, 4, d.year) || !parseFixed(t, 5, 2, d.month) || !parseFixed(t, 8, 2, d.day))
        return false;
    if (!d.valid())
        return false;
    out = d;
    return true;
}

std::string Time::toString() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", hour, minute, second, msec);
    return buf;
}

bool Time::valid() const
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           msec >= 0 && msec < 1000;
}

bool Time::parse(std::string_view t, Time& out)
{
    Time r;
    // Only lengths 5, 8 and 12 pass, e.g. "09:30" leaves second and msec at 0, while "09:30:1"
    // fails at the next length check.
    if (t.size() < 5 || t[2] != ':' || !parseFixed(t, 0, 2, r.hour) || !parseFixed(t, 3, 2, r.minute))
        return false;
    if (t.size() > 5) {
        if (t.size() < 8 || t[5] != ':' || !parseFixed(t, 6, 2, r.second))
            return false;
        if (t.size() > 8) {
            if (t.size() != 12 || t[8] != '.' || !parseFixed(t, 9, 3, r.msec))
                return false;
        }
    }
    if (!r.valid())
        return false;
    out = r;
    return true;
}

std::string Value::toString() const
{
    switch (v_.index()) {
    case 0: return {};
    case 1: return std::to_string(std::get<std::int64_t>(v_));
    case 2: {
        double d = std::get<double>(v_);
        char buf[32];
        // Shortest text that reads back as the same number.
        for (int prec = 1; prec <= 17; ++prec) {
            std::snprintf(buf, sizeof buf, "%.*g", prec, d);
            if (std::strtod(buf, nullptr) == d)
                break;
        }
        return buf;
    }
    case 3: return std::get<std::string>(v_);
    default: {
        const Blob& b = std::get<Blob>(v_);
        return std::string(b.begin(), b.end());
    }
    }
}

int Value::compare(const Value& a, const Value& b)
{
    int ra = rank(a.v_), rb = rank(b.v_);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0: return 0;
    case 1: {
        // Two integers are compared exactly; going through double could make distinct large int64
        // values equal.
        if (a.isInteger() && b.isInteger()) {
            auto x = a.integer(), y = b.integer();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        double x = a.isInteger() ? double(a.integer()) : a.real();
        double y = b.isInteger() ? double(b.integer()) : b.real();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
        int c = a.text().compare(b.text());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default: {
        const Blob& x = a.blob();
        const Blob& y = b.blob();
        std::size_t n = std::min(x.size(), y.size());
        // Compares only the common prefix; on a tie the shorter blob sorts first, e.g. {1,2}
        // before {1,2,0}.
        int c = n ? std::memcmp(x.data(), y.data(), n) : 0;
        if (c != 0)
            return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    }
}

} // namespace db
