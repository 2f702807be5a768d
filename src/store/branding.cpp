/*
 * Holds the fixed edition table, each row with its own language set, and converts annunciator
 * numbers to and from group, switch and LED positions.
 */
#include "branding.h"

namespace store {

namespace {

using L = std::array<bool, 9>;
//                         0 EN  1 ES  2 FR  3 PT  4 UK  5 IT  6 NL  7 ES-EU 8 PT-EU
constexpr L kAllButItalian{true, true, true, true, true, false, true, true, true};
constexpr L kAmericas{true, true, true, true, false, false, false, false, false};
constexpr L kEnglishFrench{true, false, true, false, false, false, false, false, false};
constexpr L kInternational{true, true, false, true, true, false, true, true, true};
constexpr L kEnglishOnly{true, false, false, false, false, false, false, false, false};

// Built on the first call and kept after that; row k has id k, which lets brandInfo index it
// directly.
const std::array<Brand, kBrandCount>& table()
{
    static const std::array<Brand, kBrandCount> brands{{
        {0, "Ostrel Configuration Utility - Factory Edition", "ovxhlp.chm", "panel.ico", "image0.jpg", 1, 7, 30, 90,
         kAllButItalian},
        {1, "Ostrel Configuration Utility", "ovxhlp.chm", "panel.ico", "image1.jpg", 1, 7, 30, 90, kAmericas},
        {2, "Ostrel Configuration Utility - Canadian Edition", "ovxhlp.chm", "panel.ico", "image2.jpg", 2, 7, 30, 90,
         kEnglishFrench},
        {3, "Ostrel Configuration Utility - International Edition", "ovxhlp_int.chm", "panel.ico", "image3.jpg", 4, 7,
         30, 90, kInternational},
        {4, "Ostrel Configuration Utility - Integrator Edition", "ovxhlp_igr.chm", "panel.ico", "image4.bmp", 1, 7, 30,
         90, kEnglishFrench},
        {5, "Ostrel Compact Configuration Utility", "ovxhlp_cmp.chm", "compact.ico", "image5.jpg", 4, 15, 20, 60,
         kInternational},
        {6, "Ostrel Compact Configuration Utility - Factory Edition", "ovxhlp.chm", "panel.ico", "image6.jpg", 1, 15,
         20, 60, kEnglishOnly},
        {7, "Ostrel Configuration Utility - Partner Edition", "ovxhlp.chm", "panel.ico", "image7.jpg", 1, 7, 30, 90,
         kAmericas},
    }};
    return brands;
}

} // namespace

const Brand& brandInfo(int brand)
{
    // A negative number, or one of 8 and above, gets the standard edition instead of failing.
    if (brand < 0 || brand >= kBrandCount)
        brand = kStandardBrand;
    return table()[std::size_t(brand)];
}

SwitchPosition switchOfNumber(int n, int s)
{
    // Numbers run from 1 within each group: with 30 switches per group, number 31 is group 2
    // switch 1, and switchNumber(2, 1, 30) gives 31 back.
    return {(n - 1) / s + 1, (n - 1) % s + 1};
}

int switchNumber(int group, int sw, int s)
{
    return s * (group - 1) + sw;
}

LedPosition ledOfNumber(int n, int l)
{
    // Each switch has three LEDs, numbered 0 to 2: with 90 per group, number 95 is group 2, switch
    // 2, LED 1, and ledNumber(2, 2, 1, 90) returns 95.
    return {(n - 1) / l + 1, ((n - 1) % l) / 3 + 1, (n - 1) % 3};
}

int ledNumber(int group, int sw, int led, int l)
{
    return l * (group - 1) + 3 * (sw - 1) + led + 1;
}

} // namespace store
