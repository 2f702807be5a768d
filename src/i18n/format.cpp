/*
 * Expands printf-style placeholders one at a time, taking the arguments in order. Each placeholder
 * is scanned for flags, width, precision and length, then passed to snprintf only when its
 * conversion suits the argument's kind; other text is copied unchanged.
 */
#include "i18n/format.h"

#include <cstdio>

namespace i18n {

std::string formatText(std::string_view f, const std::vector<FormatArg>& args)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Skips flags, then width and precision digits, then l/h modifiers, e.g. "%-08.2lf" leaves
        // j on 'f'.
        std::size_t j = i + 1;
        while (j < f.size() && std::string_view("-+ #0").find(f[j]) != std::string_view::npos)
            ++j;
        while (j < f.size() && ((f[j] >= '0' && f[j] <= '9') || f[j] == '.'))
            ++j;
        while (j < f.size() && (f[j] == 'l' || f[j] == 'h'))
            ++j;
        // On an unknown conversion, a format that ends early, or no argument left, the placeholder
        // text is copied as it stands and no argument is used, e.g. "%d" with no arguments stays
        // "%d".
        if (j >= f.size() || std::string_view("diuxXsfgeEc").find(f[j]) == std::string_view::npos || next >= args.size()) {
            out += f.substr(i, j < f.size() ? j - i + 1 : j - i);
            i = j < f.size() ? j : f.size();
            continue;
        }
        std::string pattern(f.substr(i, j - i));
        // The format's own l/h are removed because "ll" is added below for integer conversions,
        // matching the long long passed.
        std::erase_if(pattern, [](char c) { return c == 'l' || c == 'h'; });
        char conv = f[j];
        const FormatArg& a = args[next++];
        char buf[512];
        if (std::string_view("diuxXc").find(conv) != std::string_view::npos && std::holds_alternative<long long>(a)) {
            std::snprintf(buf, sizeof buf, (pattern + "ll" + conv).c_str(), std::get<long long>(a));
            out += buf;
        } else if (std::string_view("fgeE").find(conv) != std::string_view::npos && !std::holds_alternative<std::string>(a)) {
            double d = std::holds_alternative<double>(a) ? std::get<double>(a) : double(std::get<long long>(a));
            std::snprintf(buf, sizeof buf, (pattern + conv).c_str(), d);
            out += buf;
        } else if (conv == 's') {
            std::string s = std::holds_alternative<std::string>(a)   ? std::get<std::string>(a)
                            : std::holds_alternative<long long>(a) ? std::to_string(std::get<long long>(a))
                                                                   : std::to_string(std::get<double>(a));
            // A bare "%s" appends the string directly, so it is not cut to the 512-byte buffer;
            // with width or precision it goes through snprintf.
            if (pattern == "%") {
                out += s;
            } else {
                std::snprintf(buf, sizeof buf, (pattern + 's').c_str(), s.c_str());
                out += buf;
            }
        } else {
            // A kind mismatch, such as %d with a string or a double, copies the placeholder text,
            // yet the argument is still used up.
            out += f.substr(i, j - i + 1);
        }
        i = j;
    }
    return out;
}

} // namespace i18n
