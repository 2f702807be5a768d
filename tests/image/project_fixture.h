#pragma once

// A project of its own for each test: the skeleton in WORK, copies of the
// shipped STATIC and LOOKUPS tables, an empty TEMP, and small helpers to write
// rows. Tests build the few rows that show the behaviour they check.
#include "image/build_context.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "db/value.h"
#include "i18n/translator.h"
#include "platform/progress.h"
#include "platform/prompter.h"
#include "store/app_state.h"
#include "store/shipped.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

using Fields = std::vector<std::pair<std::string, db::Value>>;
using Bytes = std::vector<std::uint8_t>;

inline void copyFiles(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::create_directories(to);
    for (const auto& e : std::filesystem::directory_iterator(from))
        if (e.is_regular_file())
            std::filesystem::copy_file(e.path(), to / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
}

// Every text passes through here, so one that skipped the translation shows.
class Marked : public i18n::Translator {
public:
    std::string Translate(const std::string& english) const override { return "<" + english + ">"; }
};

class Project : public ::testing::Test {
protected:
    Project()
    {
        copyFiles(shipped::dir() / "STATIC" / "SKELETON", dir / "WORK");
        copyFiles(shipped::dir() / "STATIC", dir / "STATIC");
        copyFiles(shipped::dir() / "LOOKUPS", dir / "LOOKUPS");
        copyFiles(shipped::dir() / "GLOBAL", dir / "GLOBAL");
        std::filesystem::create_directories(dir / "TEMP");
        session.addAlias("Tivel_Work", dir / "WORK");
        session.addAlias("Tivel_Static", dir / "STATIC");
        session.addAlias("Tivel_Lookups", dir / "LOOKUPS");
        session.addAlias("Tivel_Global", dir / "GLOBAL");
        session.addAlias("Tivel_Temp", dir / "TEMP");
    }

    // Writes the row whose key is the first keyFields fields, adding it when
    // missing. Other fields of an existing row keep their values.
    void put(const std::string& table, const Fields& row, std::size_t keyFields, const char* alias = "Tivel_Work")
    {
        db::Table t(session, alias, table);
        t.open();
        db::Args key;
        for (std::size_t i = 0; i < keyFields; ++i)
            key.push_back(row[i].second);
        if (keyFields && t.findKey(key))
            t.edit();
        else
            t.append();
        for (const auto& [name, value] : row)
            t.field(name).setValue(value);
        t.post();
    }
    // Appends a row (for tables whose key the test does not care to name).
    void add(const std::string& table, const Fields& row, const char* alias = "Tivel_Work")
    {
        put(table, row, 0, alias);
    }
    void emptyTable(const std::string& table, const char* alias = "Tivel_Work")
    {
        db::Table t(session, alias, table);
        t.open();
        t.emptyTable();
    }
    // Sets fields of the first row of a one-row table (Project, Dialer, Filters, Debug).
    void setFirst(const std::string& table, const Fields& fields, const char* alias = "Tivel_Work")
    {
        db::Table t(session, alias, table);
        t.open();
        t.first();
        if (t.eof())
            t.append();
        else
            t.edit();
        for (const auto& [name, value] : fields)
            t.field(name).setValue(value);
        t.post();
    }

    void object(int p, int c, int a, int type, const std::string& text1 = "", const std::string& text2 = "",
                const Fields& extra = {})
    {
        Fields f{{"Panel", p}, {"Card", c}, {"Address", a}, {"Type", type}, {"Text1", text1}, {"Text2", text2}};
        f.insert(f.end(), extra.begin(), extra.end());
        put("Object", f, 3);
    }
    void card(int p, int c, int type) { put("Cards", {{"Panel", p}, {"Card", c}, {"Type", type}}, 2); }
    void cabinet(int p, int panelType) { put("Cabinet", {{"Panel", p}, {"PanelType", panelType}}, 1); }

    TempDir dir;
    db::Session session;
    Marked marked;
    store::AppState state;
    platform::ScriptedPrompter prompter;
    platform::RecordingProgress progress;
    image::BuildContext context{.session = session, .state = state, .prompter = prompter, .progress = progress};
};

} // namespace fixture
