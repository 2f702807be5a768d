// Formatting a translated format with its arguments.
#include "i18n/format.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatText, PlaceholdersOfTheSystemsFormats)
{
    using i18n::formatText;
    struct Case {
        const char* format;
        std::vector<i18n::FormatArg> args;
        const char* expected;
    } cases[] = {
        {"%2.2d:%2.2d:%3.3d", {1LL, 2LL, 7LL}, "01:02:007"},
        {"%s - %s Version %s", {std::string("Title"), std::string("PLANT"), std::string("01.00.00")},
         "Title - PLANT Version 01.00.00"},
        {"%2.2x.%2.2x.%2.2x", {1LL, 0x60LL, 0LL}, "01.60.00"},
        {"User Route %d", {13LL}, "User Route 13"},
        {"100%% done", {}, "100% done"},
        {"%d of %d", {3LL}, "3 of %d"},             // a missing argument is written as it stands
        {"%d items", {std::string("x")}, "%d items"}, // so is one of the wrong kind
        {"%s", {42LL}, "42"},
        {"%6.2f", {3.14159}, "  3.14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatText(c.format, c.args), c.expected) << c.format;
}

} // namespace
