#pragma once

// Small tables built in a scratch directory for the filter and SQL tests.

#include "db/error.h"
#include "db/query.h"
#include "db/session.h"
#include "db/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace dbtest {

// A whole table as text, one vector per row in key order, so that "nothing
// changed" is a single comparison that prints the difference.
using Rows = std::vector<std::vector<std::string>>;

inline const std::string kNull = "<null>";

inline std::string cellText(const db::Value& v)
{
    return v.isNull() ? kNull : v.toString();
}

inline Rows readAll(db::Dataset& ds)
{
    Rows rows;
    for (ds.first(); !ds.eof(); ds.next()) {
        std::vector<std::string> row;
        for (int i = 0; i < ds.fieldCount(); ++i)
            row.push_back(cellText(ds.field(i).value()));
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::vector<int> idsOf(db::Dataset& ds, std::string_view key = "Id")
{
    std::vector<int> ids;
    for (ds.first(); !ds.eof(); ds.next())
        ids.push_back(ds.field(key).asInteger());
    return ids;
}

inline std::string lowerAscii(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The Object rows every filter and statement test starts from. Blank cells are
// empty strings (or 'B' for IsPseudo); Text1 of row 6 is itself hostile text.
struct ObjectRow {
    int id, panel, card, type;
    char pseudo; // 'T', 'F' or 'B' (blank)
    std::string text1, text2, deviceType;
};

inline const std::vector<ObjectRow>& objectRows()
{
    static const std::vector<ObjectRow> rows = {
        {1, 1, 3, 100, 'T', "Zone Alpha", "North stair", "Smoke"},
        {2, 0, 2, 101, 'F', "zone beta", "", "Heat"},
        {3, 0, 1, 100, 'B', "", "Zone Alpha", "MCP"},
        {4, 1, 1, 102, 'T', "Alpha*", "South", "Smoke"},
        {5, 1, 3, -5, 'B', "Beta", "alpha wing", ""},
        {6, 2, 1, 0, 'F', "x' or '1'='1", "", "Heat"},
        {7, 0, 2, 101, 'B', "ALPHA", "", "Smoke"},
    };
    return rows;
}

// Column positions in a dump of Object.
enum ObjectColumn { kId, kPanel, kCard, kType, kIsPseudo, kText1, kText2, kDeviceType };

class TempTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<unsigned> counter{0};
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("ostrel-db-test-" + std::to_string(rd()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(root_ / "work");
        std::filesystem::create_directories(root_ / "prj");
        session.addAlias("Tivel_Work", root_ / "work");
        session.addAlias("Tivel_Prj", root_ / "prj");
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    void create(const std::string& alias, const std::string& name, std::vector<db::FieldDef> fields,
                std::vector<std::string> key)
    {
        db::TableDef def;
        def.name = name;
        def.fields = std::move(fields);
        def.primaryKey = std::move(key);
        session.createTable(alias, def);
    }

    void insert(const std::string& alias, const std::string& table, const std::vector<std::string>& fields,
                const std::vector<db::Args>& rows)
    {
        db::Table t(session, alias, table);
        t.open();
        // One transaction keeps the setup from syncing the file once per row.
        db::Transaction tx(t.file());
        for (const auto& row : rows) {
            t.append();
            for (std::size_t i = 0; i < fields.size(); ++i)
                t.field(fields[i]).setValue(row[i]);
            t.post();
        }
        tx.commit();
    }

    Rows dump(const std::string& alias, const std::string& table)
    {
        db::Table t(session, alias, table);
        t.open();
        return readAll(t);
    }

    void createObject(const std::string& alias, bool withRows = true)
    {
        using db::FieldType;
        create(alias, "Object",
               {{"Id", FieldType::Long},
                {"Panel", FieldType::Short},
                {"Card", FieldType::Short},
                {"Type", FieldType::Long},
                {"IsPseudo", FieldType::Logical},
                {"Text1", FieldType::Text, 40},
                {"Text2", FieldType::Text, 40},
                {"DeviceType", FieldType::Text, 5}},
               {"Id"});
        if (!withRows)
            return;
        std::vector<db::Args> rows;
        for (const auto& r : objectRows()) {
            db::Value pseudo = r.pseudo == 'B' ? db::Value() : db::Value(r.pseudo == 'T');
            rows.push_back({r.id, r.panel, r.card, r.type, pseudo, r.text1, r.text2, r.deviceType});
        }
        insert(alias, "Object", {"Id", "Panel", "Card", "Type", "IsPseudo", "Text1", "Text2", "DeviceType"}, rows);
    }

    // Ids of the Object rows a predicate picks, in key order.
    template <class Pred>
    static std::vector<int> objectIdsWhere(Pred pred)
    {
        std::vector<int> ids;
        for (const auto& r : objectRows())
            if (pred(r))
                ids.push_back(r.id);
        return ids;
    }

    db::Session session;

private:
    std::filesystem::path root_;
};

} // namespace dbtest
