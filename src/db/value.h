#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace db {

using Blob = std::vector<std::uint8_t>;

// Calendar date as the tables keep it (stored as "YYYY-MM-DD").
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;

    std::string toString() const;
    // Accepts "YYYY-MM-DD"; returns false on anything else.
    static bool parse(std::string_view text, Date& out);
    bool valid() const;
    auto operator<=>(const Date&) const = default;
};

// Time of day with milliseconds (stored as "HH:MM:SS.mmm").
struct Time {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;

    std::string toString() const;
    // Accepts "HH:MM", "HH:MM:SS" and "HH:MM:SS.mmm".
    static bool parse(std::string_view text, Time& out);
    bool valid() const;
    int msecsSinceMidnight() const { return ((hour * 60 + minute) * 60 + second) * 1000 + msec; }
    auto operator<=>(const Time&) const = default;
};

// One cell: null, integer, real, text or bytes. Logical values are integers 0/1.
class Value {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

    Value() = default;
    Value(int v) : v_(std::int64_t{v}) {}
    Value(unsigned v) : v_(std::int64_t{v}) {}
    Value(long v) : v_(std::int64_t{v}) {}
    Value(unsigned long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : v_(std::int64_t{v}) {}
    Value(bool v) : v_(std::int64_t{v ? 1 : 0}) {}
    Value(double v) : v_(v) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(Blob v) : v_(std::move(v)) {}
    Value(const Date& d) : v_(d.toString()) {}
    Value(const Time& t) : v_(t.toString()) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
    bool isReal() const { return std::holds_alternative<double>(v_); }
    bool isText() const { return std::holds_alternative<std::string>(v_); }
    bool isBlob() const { return std::holds_alternative<Blob>(v_); }

    const Storage& storage() const { return v_; }
    std::int64_t integer() const { return std::get<std::int64_t>(v_); }
    double real() const { return std::get<double>(v_); }
    const std::string& text() const { return std::get<std::string>(v_); }
    const Blob& blob() const { return std::get<Blob>(v_); }

    // Plain conversions for display and formatting; never throw.
    std::string toString() const;

    bool operator==(const Value& o) const { return compare(*this, o) == 0; }

    // The table's sort order: null < numbers < text < blob; text byte-wise.
    static int compare(const Value& a, const Value& b);

private:
    Storage v_;
};

using Args = std::vector<Value>;

} // namespace db
