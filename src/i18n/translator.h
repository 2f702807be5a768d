#pragma once

#include <string>

namespace i18n {

// Turns an English text into the current language. The translation engine is
// one implementation; tests may use their own.
class Translator {
public:
    virtual ~Translator() = default;
    virtual std::string Translate(const std::string& english) const = 0;
    // 0 English US .. 8 Portuguese (Europe); forms keep their design texts in 0.
    virtual int languageNumber() const { return 0; }
};

} // namespace i18n
