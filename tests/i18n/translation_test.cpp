// The translation engine and its tables.
#include "i18n/translation_data_module.h"
#include "i18n/format.h"

#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "store/catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using i18n::TTranslationDataModule;

namespace {

// Collects printf-style conversions in order: optional flags, width, precision and h or l length,
// then one conversion letter. A literal "%%" is not matched because '%' is not a conversion
// letter. Order is kept, so a translation that reorders its placeholders compares unequal.
std::vector<std::string> placeholders(const std::string& text)
{
    static const std::regex ph(R"(%[-+ #0]*\d*(?:\.\d+)?[lh]*[diuxXsfgecS])");
    std::vector<std::string> r;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), ph); it != std::sregex_iterator(); ++it)
        r.push_back(it->str());
    return r;
}

// The text a C++ string literal stands for.
std::string unescape(const std::string& literal)
{
    // Only \n and \t become control characters. Any other escaped character, as in \" or \\,
    // stands for itself, and a backslash that ends the literal is kept as it is.
    std::string r;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] == '\\' && i + 1 < literal.size()) {
            char c = literal[++i];
            r += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            r += literal[i];
        }
    }
    return r;
}

class TranslationTest : public ::testing::Test {
protected:
    // Works on copies: the regular files of the shipped STATIC and LOOKUPS folders, plus the
    // STATIC/SKELETON files as the WORK tables, so tests can edit and delete rows freely. The
    // aliases send every table the tests open to these copies.
    void SetUp() override
    {
        for (const char* d : {"STATIC", "LOOKUPS", "WORK"})
            fs::create_directories(dir / d);
        fs::path shipped = OSTREL_SHIPPED_DIR;
        for (const char* d : {"STATIC", "LOOKUPS"})
            for (const auto& e : fs::directory_iterator(shipped / d))
                if (e.is_regular_file())
                    fs::copy_file(e.path(), dir / d / e.path().filename());
        // SKELETON is a folder, so the regular-file filter above passes over it and its files land
        // only in WORK.
        for (const auto& e : fs::directory_iterator(shipped / "STATIC" / "SKELETON"))
            fs::copy_file(e.path(), dir / "WORK" / e.path().filename());
        session.addAlias("Tivel_Static", dir / "STATIC");
        session.addAlias("Tivel_Lookups", dir / "LOOKUPS");
        session.addAlias("Tivel_Work", dir / "WORK");
    }

    // Every translated column of every translated static table, row by row.
    std::vector<std::string> descriptions(const char* alias)
    {
        std::vector<std::string> r;
        // Entries are ordered by table, then row, then translated column, so two lists taken
        // through different aliases compare entry by entry.
        for (const auto& name : TTranslationDataModule::translatedTables()) {
            // The Static catalogue entry supplies the names of the translated columns.
            const auto* e = store::Catalogue::builtIn().find(name, store::Place::Static);
            db::Table t(session, alias, name);
            t.open();
            for (t.first(); !t.eof(); t.next())
                for (const auto& c : e->translated)
                    r.push_back(name + "." + c + ": " + t[c].asString());
        }
        return r;
    }

    // dir is declared before session, so it exists before the session is built and is removed only
    // after the session is destroyed.
    TempDir dir;
    db::Session session;
};

TEST_F(TranslationTest, EveryTranslationKeepsItsPlaceholdersAndNoColumnIsEmpty)
{
    db::Table t(session, "Tivel_Static", "Translation");
    t.open();
    ASSERT_FALSE(t.isEmpty());
    for (t.first(); !t.eof(); t.next()) {
        std::string english = t["English"].asString();
        // Each language column must be non-empty and hold the English text's placeholders in the
        // same order, so formatting it takes the same arguments.
        for (const char* column : i18n::kLanguageColumns) {
            std::string text = t[column].asString();
            EXPECT_FALSE(text.empty()) << column << " of '" << english << "'";
            EXPECT_EQ(placeholders(text), placeholders(english)) << column << " of '" << english << "': " << text;
        }
    }
}

// Texts the code hands to Translate (directly or through the helpers that call
// it) must have a row, so a new message without its translations fails here.
TEST_F(TranslationTest, EveryTextTheCodeTranslatesHasARow)
{
    // Matches three source patterns: a literal as the first argument of one of the named calls,
    // the first literal of a ButtonSpec brace initializer, and both literals of a conditional
    // inside a Translate call. Capture groups 1 to 4 hold these literals.
    static const std::regex call(
        R"re(\b(?:Translate|format|T|q|message|tr)\(\s*"((?:[^"\\]|\\.)*)"|ButtonSpec \w+\{"((?:[^"\\]|\\.)*)"|Translate\([^;]*\? "([^"]*)" : "([^"]*)")re");
    std::set<std::string> known;
    {
        db::Table t(session, "Tivel_Static", "Translation");
        t.open();
        for (t.first(); !t.eof(); t.next())
            known.insert(t["English"].asString());
    }
    std::vector<std::string> missing;
    // Every .cpp and .h file under src is scanned, and each missing text is reported with its
    // file's name.
    for (const auto& e : fs::recursive_directory_iterator(fs::path(OSTREL_SOURCE_DIR) / "src")) {
        auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::ifstream in(e.path());
        std::stringstream s;
        s << in.rdbuf();
        std::string src = s.str();
        for (auto it = std::sregex_iterator(src.begin(), src.end(), call); it != std::sregex_iterator(); ++it) {
            // A match fills only its own groups; the others give empty text, which is skipped
            // below.
            for (std::size_t g = 1; g < it->size(); ++g) {
                // Literals are compared in their run-time form, so "a\nb" in code matches a row
                // holding a real newline.
                std::string text = unescape((*it)[g]);
                if (!text.empty() && !known.count(text))
                    missing.push_back(e.path().filename().string() + ": " + text);
            }
        }
    }
    // Lists every missing text on its own line, so one run shows them all.
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string all;
        for (const auto& m : missing)
            all += m + "\n";
        return all;
    }();
}

TEST_F(TranslationTest, TranslateTakesTheLanguageColumnAsStored)
{
    TTranslationDataModule tdm(session);
    EXPECT_EQ(tdm.Translate("No Data to Report"), "No Data to Report");
    tdm.SelectLanguage(2);
    EXPECT_EQ(tdm.languageColumn(), "French");
    EXPECT_NE(tdm.Translate("No Data to Report"), "No Data to Report");
    EXPECT_EQ(tdm.Translate("A text nobody wrote a row for"), "A text nobody wrote a row for");
    // Numbers outside the languages, here 9 and -1, fall back to English as language 0.
    for (int outside : {9, -1}) {
        tdm.SelectLanguage(outside);
        EXPECT_EQ(tdm.languageColumn(), "English");
        EXPECT_EQ(tdm.languageNumber(), 0);
    }

    // An empty translation turns the text into an empty one.
    db::Table t(session, "Tivel_Static", "Translation");
    t.open();
    ASSERT_TRUE(t.find("No Data to Report"));
    t.edit();
    t["Dutch"].clear();
    t.post();
    // A module built after the post sees the cleared Dutch column. Language 6 reads that column
    // and returns the empty text rather than the English one.
    TTranslationDataModule again(session);
    again.SelectLanguage(6);
    EXPECT_EQ(again.Translate("No Data to Report"), "");
}

TEST_F(TranslationTest, FrenchThenEnglishRestoresEveryDescriptionFromItsMaster)
{
    const auto english = descriptions("Tivel_Lookups");
    // The static descriptions start as copies of the lookup masters, so english serves as the
    // reference for both.
    ASSERT_EQ(descriptions("Tivel_Static"), english);
    TTranslationDataModule tdm(session);
    tdm.SelectLanguage(2);
    auto french = descriptions("Tivel_Static");
    ASSERT_EQ(french.size(), english.size());
    EXPECT_NE(french, english);
    db::Table cards(session, "Tivel_Static", "Cards");
    cards.open();
    ASSERT_TRUE(cards.find(5));
    db::Table master(session, "Tivel_Lookups", "Cards");
    master.open();
    ASSERT_TRUE(master.find(5));
    // Card 5 shows how a description is derived: the static text is the translation of the
    // master's English text.
    EXPECT_EQ(cards["Description"].asString(), tdm.Translate(master["Description"].asString()));
    // Returning to language 0 must give back exactly the master texts.
    tdm.SelectLanguage(0);
    EXPECT_EQ(descriptions("Tivel_Static"), english);
}

TEST_F(TranslationTest, MapErrorTipsFollowTheLanguage)
{
    TTranslationDataModule tdm(session);
    tdm.SelectLanguage(6);
    db::Table errors(session, "Tivel_Static", "MapErrors");
    errors.open();
    int withTips = 0;
    for (errors.first(); !errors.eof(); errors.next()) {
        // The sentinel shows whether LoadMemo replaced the lines; it must stay when no memo
        // exists.
        std::vector<std::string> lines{"design text"};
        bool has = tdm.LoadMemo(0, errors["Index"].asInteger(), lines);
        std::string tip = errors["Tip"].asString();
        if (has) {
            ++withTips;
            // With a memo, the tip begins with the memo's first line.
            EXPECT_EQ(tip.substr(0, lines.front().size()), lines.front());
        } else {
            EXPECT_EQ(tip, "") << "a tip without a memo is cleared";
            EXPECT_EQ(lines, std::vector<std::string>{"design text"}) << "a missing memo keeps the design text";
        }
    }
    EXPECT_GT(withTips, 0);
}

TEST_F(TranslationTest, DefaultRouteLabelsInTheCurrentLanguage)
{
    TTranslationDataModule tdm(session);
    tdm.SelectLanguage(2);
    {
        db::Table routes(session, "Tivel_Work", "Routing");
        routes.open();
        ASSERT_TRUE(routes.find(15));
        routes.deleteRecord(); // a route that does not exist is skipped
    }
    tdm.WriteDefaultRouteLabels();
    db::Table routes(session, "Tivel_Work", "Routing");
    routes.open();
    EXPECT_EQ(routes.recordCount(), 15);
    ASSERT_TRUE(routes.find(0));
    EXPECT_EQ(routes["Label"].asString(), tdm.Translate("All Cabinets"));
    ASSERT_TRUE(routes.find(1));
    EXPECT_EQ(routes["Label"].asString(), tdm.Translate("No Cabinets"));
    ASSERT_TRUE(routes.find(14));
    // Route 14 is labelled with the number 13, formatted into the French format; the next check
    // shows the label is not the English one.
    EXPECT_EQ(routes["Label"].asString(), i18n::formatText(tdm.Translate("User Route %d"), {13LL}));
    EXPECT_NE(routes["Label"].asString(), "User Route 13");
}

TEST_F(TranslationTest, MainMenuCaptionsInEveryLanguageIncludingEnglish)
{
    TTranslationDataModule tdm(session);
    // mainMenuCaption yields a value even in English; an unknown item name yields none.
    ASSERT_TRUE(tdm.mainMenuCaption("New1"));
    EXPECT_EQ(*tdm.mainMenuCaption("New1"), "&New");
    tdm.SelectLanguage(6);
    EXPECT_NE(*tdm.mainMenuCaption("New1"), "&New");
    EXPECT_FALSE(tdm.mainMenuCaption("NoSuchItem1"));
}

} // namespace
