#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace i18n {

using FormatArg = std::variant<long long, double, std::string>;

// printf-style formatting of a (translated) format with its arguments:
// %d %i %u %x %X %s %f %g %e with flags, width and precision, and %%.
// A placeholder without an argument, or of the wrong kind, is written as it
// stands rather than reading past the arguments.
std::string formatText(std::string_view format, const std::vector<FormatArg>& args);

template <class T>
FormatArg formatArg(T&& v)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>)
        return static_cast<long long>(v ? 1 : 0);
    else if constexpr (std::is_integral_v<D>)
        return static_cast<long long>(v);
    else if constexpr (std::is_floating_point_v<D>)
        return static_cast<double>(v);
    else
        return std::string(std::string_view(v));
}

} // namespace i18n
