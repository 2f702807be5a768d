/*
 * Loads three static translation tables into memory once, then serves texts in the selected
 * language and rewrites the lookup tables when the language changes. The constructor fills the
 * Translation and maintrans maps, keyed by their English and Name columns, and the memo map, keyed
 * by language, kind and index. Translate, mainMenuCaption and LoadMemo read only these maps and
 * language_. SelectLanguage sets language_ and column_ and then calls TranslateLookupTables, which
 * copies each catalogued table's translated columns from its English master through Translate and
 * ends by refilling the MapErrors tips from the memos.
 */
#include "i18n/translation_data_module.h"

#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "i18n/format.h"
#include "platform/progress.h"
#include "store/catalogue.h"

#include <sstream>

namespace i18n {

// Indexed by language number, the same index used into each row array of texts_ and menu_; the
// constructor looks these names up as columns in both Translation and maintrans.
const char* const kLanguageColumns[kLanguageCount] = {"English",   "Spanish", "French",        "Portugese",       "EnglishUK",
                                                      "Italian",   "Dutch",   "SpanishEurope", "PortugueseEurope"};

namespace {

std::string memoKey(int language, int group, int index)
{
    // Joins the three numbers with slashes, e.g. language 2, group 0, index 17 gives "2/0/17"; the
    // slashes keep 1/12/3 and 11/2/3 apart.
    return std::to_string(language) + "/" + std::to_string(group) + "/" + std::to_string(index);
}

} // namespace

const std::vector<std::string>& TTranslationDataModule::translatedTables()
{
    // Built on the first call only; TranslateLookupTables walks it in this order and sets the
    // progress range to its full length.
    static const std::vector<std::string> order{
        "Activations", "Baud",        "Cards",       "Command",    "DBStatus",      "Delays",       "DevTypes",
        "DialerFormat", "DialerPriority", "LedSubAddr", "MapErrors", "MessageCntrs", "NetBaud",     "Personality",
        "Ports",       "PreAlarm",    "Priority",    "Responses",  "Sensy",         "VexaBases",    "VexaModels",
        "Cabinets",    "Markets",     "Languages",   "AnnCardTypes", "VexaStatusBits", "VexaTroubleBits",
        "SystemErrors", "SwitchTypes", "Verify",     "WiringClass", "DalvoSensy",   "DalvoPreAlarm", "DalvoModels"};
    return order;
}

TTranslationDataModule::TTranslationDataModule(db::Session& session) : session_(session)
{
    // The three tables are read once: they change only with a new installation.
    auto load = [&](const char* table, const char* keyField,
                    std::unordered_map<std::string, std::array<std::string, kLanguageCount>>& into) {
        db::Table t(session_, "Tivel_Static", table);
        t.open();
        // Column positions are resolved once per table, so each row then reads its fields by
        // index.
        std::array<int, kLanguageCount> cols{};
        for (int l = 0; l < kLanguageCount; ++l)
            cols[std::size_t(l)] = t.field(kLanguageColumns[l]).index();
        int key = t.field(keyField).index();
        for (t.first(); !t.eof(); t.next()) {
            // operator[] creates the row the first time a key is seen; a later row with the same
            // key overwrites the earlier texts.
            auto& row = into[t.field(key).asString()];
            for (int l = 0; l < kLanguageCount; ++l)
                row[std::size_t(l)] = t.field(cols[std::size_t(l)]).asString();
        }
    };
    load("Translation", "English", texts_);
    load("maintrans", "Name", menu_);
    db::Table memos(session_, "Tivel_Static", "Memos");
    memos.open();
    // Every memo row goes in under its language, kind and index; Kind is the group that memo and
    // LoadMemo take.
    for (memos.first(); !memos.eof(); memos.next())
        memos_[memoKey(memos["Language"].asInteger(), memos["Kind"].asInteger(), memos["Index"].asInteger())] =
            memos["Memo"].asString();
}

std::string TTranslationDataModule::Translate(const std::string& english) const
{
    auto it = texts_.find(english);
    if (it == texts_.end())
        return english;
    // language_ only changes through SelectLanguage, which keeps it within 0..8, so it always
    // indexes the nine-element row.
    return it->second[std::size_t(language_)];
}

void TTranslationDataModule::SelectLanguage(int language, platform::Progress* progress)
{
    // A number out of range, e.g. -1 or 9, falls back to 0, the first column.
    if (language < 0 || language >= kLanguageCount)
        language = 0;
    language_ = language;
    column_ = kLanguageColumns[language];
    TranslateLookupTables(progress);
}

void TTranslationDataModule::TranslateLookupTables(platform::Progress* progress)
{
    const auto& tables = translatedTables();
    if (progress)
        progress->setRange(int(tables.size()));
    int done = 0;
    for (const auto& name : tables) {
        // Only tables that the built-in catalogue lists under the static place with at least one
        // translated column are rewritten; the others are skipped and do not move the progress
        // position.
        const store::CatalogueEntry* entry = store::Catalogue::builtIn().find(name, store::Place::Static);
        if (!entry || entry->translated.empty())
            continue;
        db::Table target(session_, "Tivel_Static", name);
        // The English master of the same table lies under the Tivel_Lookups alias, and its rows
        // supply the source text for each translated column.
        db::Table master(session_, "Tivel_Lookups", name);
        // Controls stay disabled for the whole scan and are enabled again after the commit, so
        // bound views do not refresh row by row.
        target.disableControls();
        target.open();
        master.open();
        const auto& key = entry->def.primaryKey;
        db::Transaction tx(target.file());
        for (target.first(); !target.eof(); target.next()) {
            // The target row's primary-key values, in catalogue order, locate the master row with
            // the same key.
            db::Args values;
            for (const auto& k : key)
                values.push_back(target[k].value());
            // A row without an English master keeps its text.
            if (!master.findKey(values))
                continue;
            // edit() runs at most once per row and post() only when some column differs, so rows
            // already in the right language are not written.
            bool changed = false;
            for (const auto& column : entry->translated) {
                // When the Translation table has no row for the master's text, Translate returns
                // it unchanged, so an untranslated text becomes English.
                std::string text = Translate(master[column].asString());
                if (text != target[column].asString()) {
                    if (!changed)
                        target.edit();
                    changed = true;
                    target[column].setString(text);
                }
            }
            if (changed)
                target.post();
        }
        tx.commit();
        target.enableControls();
        if (progress)
            progress->setPosition(++done);
    }
    translateMapErrorTips();
}

void TTranslationDataModule::translateMapErrorTips()
{
    db::Table errors(session_, "Tivel_Static", "MapErrors");
    errors.open();
    db::Transaction tx(errors.file());
    for (errors.first(); !errors.eof(); errors.next()) {
        // Every row is edited and its tip cleared first, so an error with no memo in the current
        // language ends with an empty tip rather than the previous language's.
        errors.edit();
        errors["Tip"].clear();
        if (auto m = memo(language_, 0, errors["Index"].asInteger()))
            errors["Tip"].setString(*m);
        errors.post();
    }
    tx.commit();
}

std::optional<std::string> TTranslationDataModule::memo(int language, int group, int index) const
{
    auto it = memos_.find(memoKey(language, group, index));
    if (it == memos_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> TTranslationDataModule::mainMenuCaption(const std::string& objectName) const
{
    auto it = menu_.find(objectName);
    if (it == menu_.end())
        return std::nullopt;
    // As with Translate, a stored empty caption is returned as it is; only a missing row gives
    // nullopt.
    return it->second[std::size_t(language_)];
}

bool TTranslationDataModule::LoadMemo(int group, int index, std::vector<std::string>& lines) const
{
    auto m = memo(language_, group, index);
    if (!m)
        return false;
    // lines is cleared only once a memo exists; when the call returns false, lines keeps its
    // previous contents.
    lines.clear();
    std::istringstream in(*m);
    std::string line;
    while (std::getline(in, line)) {
        // Stripping a trailing carriage return makes CRLF memos split the same way, e.g.
        // "A\r\nB\r\n" gives {"A", "B"}, with no empty last line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

void TTranslationDataModule::WriteDefaultRouteLabels()
{
    db::Table routes(session_, "Tivel_Work", "Routing");
    routes.open();
    // Routes 0 and 1 get fixed labels; a route n from 2 to 15 is numbered n-1, e.g. route 5
    // becomes "User Route 4".
    for (int id = 0; id <= 15; ++id) {
        if (!routes.find(id))
            continue; // a route that does not exist is left alone
        routes.edit();
        // The format string is translated before the number goes in, so each language's entry for
        // "User Route %d" must keep the %d.
        if (id == 0)
            routes["Label"].setString(Translate("All Cabinets"));
        else if (id == 1)
            routes["Label"].setString(Translate("No Cabinets"));
        else
            routes["Label"].setString(formatText(Translate("User Route %d"), {static_cast<long long>(id - 1)}));
        routes.post();
    }
}

} // namespace i18n
