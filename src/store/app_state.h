#pragma once

#include "i18n/format.h"
#include "i18n/translator.h"

#include <string>

namespace store {

// The few values the whole application shares: the main window owns them,
// commands and builders read and write them.
struct AppState {
    bool projectModified = false;
    bool projectImported = false;
    int requiresConversion = 0;
    std::string projectName;
    std::string projectVersion; // "%2.2d.%2.2d.%2.2d"
    std::string changeDescription;
    // The compatibility level the project needs (0 to 3); the send command
    // computes it, each transmission reads it.
    int featureLevel = 0;

    // The current language; texts pass through it before their arguments go in.
    const i18n::Translator* translator = nullptr;

    std::string Translate(const std::string& english) const
    {
        return translator ? translator->Translate(english) : english;
    }
    // Translates the format, then inserts the arguments.
    template <class... A>
    std::string format(const std::string& englishFormat, A&&... args) const
    {
        return i18n::formatText(Translate(englishFormat), {i18n::formatArg(std::forward<A>(args))...});
    }
};

} // namespace store
