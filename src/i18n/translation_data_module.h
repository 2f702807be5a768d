#pragma once

#include "i18n/translator.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace db {
class Session;
}
namespace platform {
class Progress;
}

namespace i18n {

inline constexpr int kLanguageCount = 9;
// The column of each language in the translation tables, by language number.
extern const char* const kLanguageColumns[kLanguageCount];

// The nine languages of the user interface. Every text passes through
// Translate; a language change rewrites the translated columns of the lookup
// tables from their English masters.
class TTranslationDataModule : public Translator {
public:
    // Reads Translation, maintrans and Memos from the static alias.
    explicit TTranslationDataModule(db::Session& session);

    // The current language's text for an English one, as stored (also when
    // empty); the text itself when it has no row.
    std::string Translate(const std::string& english) const override;
    int languageNumber() const override { return language_; }
    const std::string& languageColumn() const { return column_; }

    // Stores the language (anything outside 0..8 reads as English) and
    // rewrites the lookup tables in it.
    void SelectLanguage(int language, platform::Progress* progress = nullptr);
    void TranslateLookupTables(platform::Progress* progress = nullptr);
    // The main-menu caption of an item in the current language, when it has a row.
    std::optional<std::string> mainMenuCaption(const std::string& objectName) const;
    // Replaces the lines by the memo (current language, group, index) when there is one.
    bool LoadMemo(int group, int index, std::vector<std::string>& lines) const;
    // Default labels of routes 0 to 15 in the work directory's Routing table.
    void WriteDefaultRouteLabels();
    // The lookup tables the language change rewrites, in the order it does.
    static const std::vector<std::string>& translatedTables();

private:
    void translateMapErrorTips();
    std::optional<std::string> memo(int language, int group, int index) const;

    db::Session& session_;
    int language_ = 0;
    std::string column_ = "English";
    std::unordered_map<std::string, std::array<std::string, kLanguageCount>> texts_;
    std::unordered_map<std::string, std::array<std::string, kLanguageCount>> menu_;
    std::unordered_map<std::string, std::string> memos_; // "language/group/index"
};

} // namespace i18n
