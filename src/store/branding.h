#pragma once

#include <array>
#include <string>

namespace store {

// The fixed edition table. The installation's brand (0..7) picks title,
// pictures, help, the languages offered, the default market of new projects
// and the annunciator group sizes.
struct Brand {
    int id = 1;
    std::string title;
    std::string helpFile;   // in HELP
    std::string iconFile;   // in BIN
    std::string splashFile; // in BIN
    int defaultMarket = 1;
    int defaultPanelType = 7;
    int switchesPerGroup = 30;
    int ledsPerGroup = 90;
    std::array<bool, 9> languages{}; // by language number

    bool offersLanguage(int language) const
    {
        return language >= 0 && language < 9 && languages[std::size_t(language)];
    }
};

inline constexpr int kBrandCount = 8;
inline constexpr int kStandardBrand = 1;

// The row of a brand; an unknown brand number gets the standard edition.
const Brand& brandInfo(int brand);

// Annunciator numbering: S switches and L = 3 x S LEDs per group, numbers from 1.
struct SwitchPosition {
    int group = 0;
    int sw = 0; // switch within its group
};
struct LedPosition {
    int group = 0;
    int sw = 0;  // switch within its group
    int led = 0; // LED of that switch, 0..2
};

SwitchPosition switchOfNumber(int number, int switchesPerGroup);
int switchNumber(int group, int sw, int switchesPerGroup);
LedPosition ledOfNumber(int number, int ledsPerGroup);
int ledNumber(int group, int sw, int led, int ledsPerGroup);

} // namespace store
