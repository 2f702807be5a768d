// The SQL subset through Session: update, delete, insert ... select between
// aliases, alter table ... add, and select into a read-only Query.

#include "fixture.h"

#include <map>
#include <string>
#include <vector>

namespace {

using db::Args;
using db::Error;
using db::FieldType;
using dbtest::Rows;

// Fixture for the SQL tests: SetUp fills several tables under Tivel_Work with known rows, and the
// helpers compare whole-table dumps so that each test can check both what a statement changed and
// what it left alone.
class SqlTest : public dbtest::TempTables {
protected:
    // Calls the base SetUp before creating any table here, so the inherited session and fixture
    // state are in place first.
    void SetUp() override
    {
        TempTables::SetUp();
        createObject("Tivel_Work");
        createObject("Tivel_Prj", false);

        // Level repeats (two rows at 2), so the order-by cases have ties to resolve; Id is the key
        // that plain selects list by.
        create("Tivel_Work", "VexaTroubles",
               {{"Id", FieldType::Long}, {"Descr", FieldType::Text, 30}, {"Level", FieldType::Short}}, {"Id"});
        // Appended out of key order: an unordered select must still list by key.
        insert("Tivel_Work", "VexaTroubles", {"Id", "Descr", "Level"},
               {{3, "Earth fault", 2}, {1, "Supply fault", 2}, {4, "AC fail", 3}, {2, "Battery low", 1}});

        // The column "group" shares its spelling with an SQL keyword, so the select tests write it
        // quoted as 'group'.
        create("Tivel_Work", "AnnCard",
               {{"Panel", FieldType::Short},
                {"Card", FieldType::Short},
                {"group", FieldType::Short},
                {"Type", FieldType::Short}},
               {"Panel", "Card"});
        // Row (1,2) has a blank group and row (1,3) has group 10; these let select distinct show
        // blanks sorting first and 10 sorting after 2 as a number. The seven rows hold five
        // distinct (group, Type) pairs: the pairs (2,1) and (1,5) each occur twice.
        insert("Tivel_Work", "AnnCard", {"Panel", "Card", "group", "Type"},
               {{0, 1, 2, 1},
                {0, 2, 1, 5},
                {0, 3, 2, 1},
                {1, 1, 1, 2},
                {1, 2, db::Value(), 1},
                {1, 3, 10, 0},
                {2, 1, 1, 5}});

        // ObjectCmd, Dialer and Project exist as targets for the alter table cases, each with a
        // few rows so that old rows can be checked after a column is added.
        create("Tivel_Work", "ObjectCmd", {{"Id", FieldType::Long}, {"Cmd", FieldType::Text, 20}}, {"Id"});
        insert("Tivel_Work", "ObjectCmd", {"Id", "Cmd"}, {{1, "Silence"}, {2, "Reset"}});
        create("Tivel_Work", "Dialer", {{"Id", FieldType::Long}, {"Number", FieldType::Text, 20}}, {"Id"});
        insert("Tivel_Work", "Dialer", {"Id", "Number"}, {{1, "0123 456"}});
        create("Tivel_Work", "Project", {{"Id", FieldType::Long}, {"Name", FieldType::Text, 30}}, {"Id"});
        insert("Tivel_Work", "Project", {"Id", "Name"}, {{1, "Harbour"}, {2, "Depot"}});
    }

    // Every table of both aliases, to show that a statement touched nothing else.
    std::map<std::string, Rows> snapshot()
    {
        std::map<std::string, Rows> all;
        // Keys carry an alias prefix so that the two Object tables never share a map slot;
        // Tivel_Prj contributes only Object.
        for (const char* t : {"Object", "VexaTroubles", "AnnCard", "ObjectCmd", "Dialer", "Project"})
            all[std::string("work:") + t] = dump("Tivel_Work", t);
        all["prj:Object"] = dump("Tivel_Prj", "Object");
        return all;
    }

    // Runs the statement as a query on Tivel_Work and reads every row out; args defaults to none
    // for statements without placeholders.
    Rows select(const std::string& sql, const Args& args = {})
    {
        auto q = session.query("Tivel_Work", sql, args);
        return dbtest::readAll(*q);
    }

    std::vector<int> objectIds() { return column(dump("Tivel_Work", "Object"), dbtest::kId); }

    // Parses the chosen column of each row with std::stoi, which throws on non-numeric text, so it
    // suits only integer columns such as Id.
    static std::vector<int> column(const Rows& rows, int col)
    {
        std::vector<int> v;
        for (const auto& r : rows)
            v.push_back(std::stoi(r[std::size_t(col)]));
        return v;
    }
};

// Each case names the Ids it expects to change. Those Ids give the expected return count and the
// rows whose Type becomes 777, and every other table and row must stay exactly as before.
TEST_F(SqlTest, UpdateChangesTheRowsItNames)
{
    struct Case {
        std::string sql;
        Args args;
        std::vector<int> changed;
    };
    // The two Type cases together show that and binds tighter than or. With parentheses the result
    // is {1,2,3,7}. Without them it is 101 or (100 and Panel 1), which gives {1,2,7}: row 3 holds
    // Type 100 but Panel 0, so it drops out. 'Zone*' changes only row 1, so the trailing * acts as
    // a prefix wildcard that respects case.
    const std::vector<Case> cases = {
        {"update Object set Type = %d where Panel = %d", {777, 0}, {2, 3, 7}},
        {"update object set type = %d where panel = %d and card = %d", {777, 1, 3}, {1, 5}},
        {"UPDATE Object.db SET Type = %d WHERE (Type = 100) or (Type = 101)", {777}, {1, 2, 3, 7}},
        {"update \"Object.db\" set Type = %d where Type = 101 or Type = 100 and Panel = 1", {777}, {1, 2, 7}},
        {"update Object set Type = %d where Text1 = ''", {777}, {3}},
        {"update Object set Type = %d where IsPseudo = 'False'", {777}, {2, 3, 5, 6, 7}},
        {"update Object set Type = %d where Type = -5", {777}, {5}},
        {"update Object set Type = %d where Text1 = '%s*'", {777, "Zone"}, {1}},
        {"update Object set Type = %d where Panel = 9", {777}, {}},
        {"update Object set Type = %d;", {777}, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Object is rebuilt before each case so that one case's update cannot feed the next; the
        // expected state is then taken from a snapshot made right after.
        createObject("Tivel_Work");
        const auto before = snapshot();
        // execSql returns the number of rows the statement touched; a where clause matching
        // nothing must return 0, not fail.
        EXPECT_EQ(session.execSql("Tivel_Work", c.sql, c.args), int(c.changed.size()));
        auto expected = before;
        for (auto& row : expected["work:Object"])
            if (std::find(c.changed.begin(), c.changed.end(), std::stoi(row[dbtest::kId])) != c.changed.end())
                row[dbtest::kType] = "777";
        EXPECT_EQ(snapshot(), expected);
    }
}

// Several assignments in one set list, a blank text value, and a boolean written as the text
// 'True'; exec takes the arguments variadically instead of as an Args list.
TEST_F(SqlTest, UpdateSetsSeveralFieldsAndBlanks)
{
    EXPECT_EQ(session.exec("Tivel_Work", "update Object set Card = %d, Text2 = '', IsPseudo = 'True' where Id = %d", 9,
                           1),
              1);
    db::Table t(session, "Tivel_Work", "Object");
    t.open();
    // The result is checked through a cursor filter, a path separate from the update, and only row
    // 1 may match.
    t.filter("Card = 9 and Text2 = '' and IsPseudo = 'True'");
    EXPECT_EQ(dbtest::idsOf(t), std::vector<int>{1});
}

// Each case lists the Ids that must remain. The expected count is 7 minus that number, which
// relies on Object holding seven rows after each rebuild.
TEST_F(SqlTest, DeleteRemovesTheRowsItNames)
{
    struct Case {
        std::string sql;
        Args args;
        std::vector<int> left;
    };
    // In the not (Panel = 0) case, row 5 survives although it is in Panel 1, because its Type is
    // -5 and fails Type > 0; only rows 1 and 4 go.
    const std::vector<Case> cases = {
        {"delete from Object where Panel = %d", {1}, {2, 3, 6, 7}},
        {"delete from object where text2 = ''", {}, {1, 3, 4, 5}},
        {"DELETE FROM \"Object.db\" where Id = %d or Id = %d", {3, 5}, {1, 2, 4, 6, 7}},
        {"delete from Object where not (Panel = 0) and Type > %d", {0}, {2, 3, 5, 6, 7}},
        {"delete from Object where Panel = 9", {}, {1, 2, 3, 4, 5, 6, 7}},
        {"delete from Object", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        createObject("Tivel_Work");
        auto expected = snapshot();
        EXPECT_EQ(session.execSql("Tivel_Work", c.sql, c.args), 7 - int(c.left.size()));
        auto& obj = expected["work:Object"];
        // Drops from the expected dump every row whose Id is not among the survivors, leaving the
        // other tables to be compared unchanged.
        std::erase_if(obj, [&](const auto& row) {
            return std::find(c.left.begin(), c.left.end(), std::stoi(row[dbtest::kId])) == c.left.end();
        });
        EXPECT_EQ(snapshot(), expected);
    }
}

// An open cursor sees what a statement changed the next time it moves.
TEST_F(SqlTest, OpenCursorSeesStatementChanges)
{
    // The cursor is opened and filtered once and never reopened; the second idsOf must still
    // reflect the moved row 1 and the deleted row 3, listed in key order.
    db::Table t(session, "Tivel_Work", "Object");
    t.open();
    t.filter("Panel = %d", 0);
    ASSERT_EQ(dbtest::idsOf(t), (std::vector<int>{2, 3, 7}));
    session.exec("Tivel_Work", "update Object set Panel = %d where Id = %d", 0, 1);
    session.exec("Tivel_Work", "delete from Object where Id = %d", 3);
    EXPECT_EQ(dbtest::idsOf(t), (std::vector<int>{1, 2, 7}));
}

// Values built from quotes, comment markers, semicolons, placeholders and wildcards. The static
// local is built once and shared by both hostile-value tests.
const std::vector<std::string>& hostileTexts()
{
    static const std::vector<std::string> texts = {
        "x' or '1'='1", // also the Text1 of row 6
        "' or ''='",
        "abc') or ('1'='1",
        "') or 1=1 --",
        "'; delete from Object; --",
        "Zone Alpha' --",
        "a; drop table Object",
        "--",
        ";",
        "or",
        "%",
        "%s",
        "*",
        "Zone*",
        "\"Text1\"",
        "')",
    };
    return texts;
}

TEST_F(SqlTest, HostileValuesInWhereMatchOnlyThemselves)
{
    // self comes from the fixture's own row data, not from SQL, so it gives an independent answer
    // for which rows hold the value exactly.
    for (const auto& h : hostileTexts()) {
        SCOPED_TRACE("value <" + h + ">");
        const std::vector<int> self = objectIdsWhere([&](const dbtest::ObjectRow& r) { return r.text1 == h; });

        createObject("Tivel_Work");
        auto before = snapshot();
        EXPECT_EQ(column(select("select Id from Object where Text1 = '%s'", {h}), 0), self);
        // The prefix form must also return only exact matches. Since self is empty for '*' and
        // 'Zone*', a * that arrives through %s must match itself and never act as a wildcard.
        EXPECT_EQ(column(select("select Id from Object where Text1 = '%s*' and Panel >= %d", {h, 0}), 0), self);
        // The selects above must leave every table untouched, even for values that carry delete or
        // drop text.
        EXPECT_EQ(snapshot(), before);

        // The update and delete must each hit exactly the rows that hold the value, and their
        // counts must agree with self.
        EXPECT_EQ(session.exec("Tivel_Work", "update Object set Type = %d where Text1 = '%s'", 777, h),
                  int(self.size()));
        auto expected = before;
        for (auto& row : expected["work:Object"])
            if (row[dbtest::kText1] == h)
                row[dbtest::kType] = "777";
        EXPECT_EQ(snapshot(), expected);

        EXPECT_EQ(session.exec("Tivel_Work", "delete from Object where Text1 = '%s'", h), int(self.size()));
        std::erase_if(expected["work:Object"], [&](const auto& row) { return row[dbtest::kText1] == h; });
        EXPECT_EQ(snapshot(), expected);
    }
}

// Object is not rebuilt between values, so each round takes its expected state from the current
// snapshot; only row 4's Text2 may change, and it must hold the value verbatim.
TEST_F(SqlTest, HostileValueInSetIsStoredAsText)
{
    for (const auto& h : hostileTexts()) {
        SCOPED_TRACE("value <" + h + ">");
        auto expected = snapshot();
        EXPECT_EQ(session.exec("Tivel_Work", "update Object set Text2 = '%s' where Id = %d", h, 4), 1);
        for (auto& row : expected["work:Object"])
            if (row[dbtest::kId] == "4")
                row[dbtest::kText2] = h;
        EXPECT_EQ(snapshot(), expected);
    }
}

// A %s outside quotes is a name: it must name a field, and a value never gets
// there without quotes.
TEST_F(SqlTest, HostileNamesAreRefused)
{
    struct Case {
        std::string sql;
        Args args;
        Error::Kind kind;
        std::string table;
    };
    // One %s names exactly one field, so even 'Level desc, Descr' is refused, and directions and
    // lists must sit in the template, as in SelectForms. The last case passes a value without
    // quotes, which the parser refuses as a malformed statement instead of looking it up as a
    // field.
    const std::vector<Case> cases = {
        {"update Object set %s = %d where Id = %d", {"Type = 5, Panel", 1, 1}, Error::Kind::UnknownField, "Object"},
        {"update Object set Type = %d where %s = %d", {5, "1 = 1 or Id", 1}, Error::Kind::UnknownField, "Object"},
        {"delete from Object where %s = %d", {"Id or 1", 1}, Error::Kind::UnknownField, "Object"},
        {"delete from Object where Id = %s", {"1 or 1 = 1"}, Error::Kind::UnknownField, "Object"},
        {"select * from VexaTroubles order by %s", {"Descr; delete from VexaTroubles"}, Error::Kind::UnknownField,
         "VexaTroubles"},
        {"select * from VexaTroubles order by %s", {"Level desc, Descr"}, Error::Kind::UnknownField, "VexaTroubles"},
        {"select %s from Object", {"* from Object --"}, Error::Kind::UnknownField, "Object"},
        {"select Id from Object where %s = 1", {"Panel = 1 or Panel"}, Error::Kind::UnknownField, "Object"},
        {"update Object set Text2 = %s where Id = 1", {"'x' where 1 = 1 --"}, Error::Kind::BadStatement, "Object"},
    };
    const auto before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Selects go through query and the rest through execSql, since each entry point refuses
        // the other kind (see BadSelectsThrow and the select case below). The error must name the
        // table both in table() and in its message.
        try {
            if (c.sql.starts_with("select"))
                session.query("Tivel_Work", c.sql, c.args);
            else
                session.execSql("Tivel_Work", c.sql, c.args);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.what();
            EXPECT_EQ(e.table(), c.table) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.table), std::string::npos) << e.what();
        }
    }
    // All the refusals together must leave every table of both aliases as it was.
    EXPECT_EQ(snapshot(), before);
}

// A name handed in for the table must not reach a table of another alias.
TEST_F(SqlTest, HostileTableNameCannotReachAnotherAlias)
{
    // Object is created in Tivel_Prj so that a statement reaching across aliases would have rows
    // there to change.
    createObject("Tivel_Prj");
    const auto before = snapshot();
    // The :alias:table form that insert ... select accepts in its text is refused when it comes in
    // through %s, with or without quotes.
    EXPECT_THROW(session.exec("Tivel_Work", "delete from %s", ":Tivel_Prj:Object"), Error);
    EXPECT_THROW(session.exec("Tivel_Work", "update %s set Type = 1", ":Tivel_Prj:Object"), Error);
    EXPECT_THROW(session.exec("Tivel_Work", "delete from \"%s\"", ":Tivel_Prj:Object"), Error);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SqlTest, BadStatementsThrowAndChangeNothing)
{
    struct Case {
        std::string sql;
        Args args;
        Error::Kind kind;
        std::vector<std::string> named; // words the message must hold
    };
    // Too few or too many arguments, or a string passed for %d, count as a bad statement. Adding
    // 'panel' is refused because it clashes with Panel, so field names compare without regard to
    // case. A second statement after ';' and a '--' comment are both refused.
    const std::vector<Case> cases = {
        {"update Nope set Type = 1", {}, Error::Kind::MissingTable, {"Nope"}},
        {"delete from Nope", {}, Error::Kind::MissingTable, {"Nope"}},
        {"update Object set Nope = 1", {}, Error::Kind::UnknownField, {"Object", "Nope"}},
        {"update Object set Type = 1 where Nope = 2", {}, Error::Kind::UnknownField, {"Object", "Nope"}},
        {"delete from Object where Nope = 2", {}, Error::Kind::UnknownField, {"Object", "Nope"}},
        {"update Object Type = 1", {}, Error::Kind::BadStatement, {"Object"}},
        {"update Object set Type = 1 where", {}, Error::Kind::BadStatement, {"Object"}},
        {"update Object set Type = 1 where Panel = 1; delete from Object", {}, Error::Kind::BadStatement, {"Object"}},
        {"update Object set Type = 1 -- where Panel = 1", {}, Error::Kind::BadStatement, {"Object"}},
        {"update Object set Type = %d where Panel = %d", {1}, Error::Kind::BadStatement, {}},
        {"update Object set Type = %d", {1, 2}, Error::Kind::BadStatement, {}},
        {"update Object set Type = %d", {"1"}, Error::Kind::BadStatement, {}},
        {"update Object set Panel = '%s'", {"abc"}, Error::Kind::WrongType, {"Object", "Panel"}},
        {"update Object set Type = 1 where Other.Panel = 1", {}, Error::Kind::BadStatement, {"Object", "Other"}},
        {"delete Object", {}, Error::Kind::BadStatement, {}},
        {"drop table Object", {}, Error::Kind::BadStatement, {}},
        {"select * from Object", {}, Error::Kind::BadStatement, {}},
        {"insert into Object values (1)", {}, Error::Kind::BadStatement, {"Object"}},
        {"alter table Object add Foo Bogus", {}, Error::Kind::BadStatement, {"Object", "Bogus"}},
        {"alter table Object add panel Short", {}, Error::Kind::BadStatement, {"Object", "panel"}},
        {"alter table Object drop Panel", {}, Error::Kind::BadStatement, {"Object"}},
        {"alter table Nope add Foo Short", {}, Error::Kind::MissingTable, {"Nope"}},
    };
    const auto before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            session.execSql("Tivel_Work", c.sql, c.args);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.what();
            // Each word listed in named must appear in the message, so that errors identify the
            // table and the name at fault.
            for (const auto& w : c.named) {
                EXPECT_NE(std::string(e.what()).find(w), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(snapshot(), before);
    // No alter case may have added a column despite failing; Object keeps its eight fields.
    EXPECT_EQ(session.tableDef("Tivel_Work", "Object").fields.size(), 8u);
}

TEST_F(SqlTest, BadSelectsThrow)
{
    struct Case {
        std::string sql;
        Args args;
        Error::Kind kind;
        std::vector<std::string> named;
    };
    // The query path refuses a placeholder with no argument, a second statement, and any statement
    // that is not a select.
    const std::vector<Case> cases = {
        {"select Nope from Object", {}, Error::Kind::UnknownField, {"Object", "Nope"}},
        {"select * from Nope", {}, Error::Kind::MissingTable, {"Nope"}},
        {"select * from Object where", {}, Error::Kind::BadStatement, {"Object"}},
        {"select * from Object where Nope = 1", {}, Error::Kind::UnknownField, {"Object", "Nope"}},
        {"select * from Object order by Nope", {}, Error::Kind::UnknownField, {"Object", "Nope"}},
        {"select distinct Other.Panel from Object", {}, Error::Kind::BadStatement, {"Object", "Other"}},
        {"select Id from Object where Panel = %d", {}, Error::Kind::BadStatement, {}},
        {"select Id from Object; delete from Object", {}, Error::Kind::BadStatement, {"Object"}},
        {"delete from Object", {}, Error::Kind::BadStatement, {}},
    };
    const auto before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            session.query("Tivel_Work", c.sql, c.args);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.what();
            for (const auto& w : c.named) {
                EXPECT_NE(std::string(e.what()).find(w), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SqlTest, InsertSelectCopiesAllRowsFromAnotherAlias)
{
    // Taken before the copy so that it can check both the target's contents and that the source
    // was left as it was.
    const Rows source = dump("Tivel_Work", "Object");
    db::Table target(session, "Tivel_Prj", "Object");
    target.open();
    // The test requires Tivel_Prj's Object to start empty, so every one of the seven source rows
    // must be inserted and counted.
    ASSERT_TRUE(target.isEmpty());

    EXPECT_EQ(session.exec("Tivel_Prj", "insert into Object select * from \":Tivel_Work:Object\""), 7);
    EXPECT_EQ(dump("Tivel_Prj", "Object"), source);
    EXPECT_EQ(dump("Tivel_Work", "Object"), source);
    // The target cursor was opened before the copy and is read without reopening.
    EXPECT_EQ(dbtest::readAll(target), source); // a cursor open before the copy

    // The copy is committed: a separate session reads it from the file.
    db::Session other;
    // A second session pointed at the same alias path sees only what reached the files, so
    // matching rows show the copy was committed.
    other.addAlias("Tivel_Prj", session.aliasPath("Tivel_Prj"));
    db::Table fresh(other, "Tivel_Prj", "Object");
    fresh.open();
    EXPECT_EQ(dbtest::readAll(fresh), source);
}

TEST_F(SqlTest, InsertSelectAcceptsNameSpellings)
{
    // Alias and table names match without regard to case, the .db suffix is optional, and a
    // trailing semicolon is accepted.
    EXPECT_EQ(session.exec("Tivel_Prj", "INSERT INTO object.db SELECT * FROM \":tivel_work:object.db\";"), 7);
    EXPECT_EQ(dump("Tivel_Prj", "Object"), dump("Tivel_Work", "Object"));
}

// A key already in the target stops the copy and leaves the target as it was,
// even though rows before the clash were already written.
TEST_F(SqlTest, InsertSelectIsAllOrNothing)
{
    // Id 4 clashes with source row 4. Source rows 1 to 3 come before it in key order, so they are
    // written before the clash is found.
    insert("Tivel_Prj", "Object", {"Id", "Panel", "Text1"}, {{100, 5, "kept"}, {4, 5, "clash"}});
    db::Table target(session, "Tivel_Prj", "Object");
    target.open();
    ASSERT_EQ(dbtest::idsOf(target), (std::vector<int>{4, 100}));
    const auto before = snapshot();

    try {
        session.exec("Tivel_Prj", "insert into Object select * from \":Tivel_Work:Object\"");
        FAIL() << "no error";
    } catch (const Error& e) {
        // The failure is a key violation that names the target table.
        EXPECT_EQ(e.kind(), Error::Kind::KeyViolation) << e.what();
        EXPECT_EQ(e.table(), "Object");
        EXPECT_NE(std::string(e.what()).find("Object"), std::string::npos) << e.what();
    }
    EXPECT_EQ(snapshot(), before);
    // The target cursor opened before the failed copy must still see only 4 and 100.
    EXPECT_EQ(dbtest::idsOf(target), (std::vector<int>{4, 100}));

    // Nothing of the failed copy lingers: once the clash is gone the copy works
    // and is committed.
    session.exec("Tivel_Prj", "delete from Object where Id = %d", 4);
    EXPECT_EQ(session.exec("Tivel_Prj", "insert into Object select * from \":Tivel_Work:Object\""), 7);
    EXPECT_EQ(dbtest::idsOf(target), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 100}));
    db::Session other;
    other.addAlias("Tivel_Prj", session.aliasPath("Tivel_Prj"));
    db::Table fresh(other, "Tivel_Prj", "Object");
    fresh.open();
    EXPECT_EQ(dbtest::idsOf(fresh), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 100}));
}

TEST_F(SqlTest, InsertSelectFromAMissingTableChangesNothing)
{
    const auto before = snapshot();
    try {
        session.exec("Tivel_Prj", "insert into Object select * from \":Tivel_Work:Nope\"");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::MissingTable) << e.what();
        EXPECT_NE(std::string(e.what()).find("Nope"), std::string::npos) << e.what();
    }
    // Copying a table onto itself in the same alias must throw; the snapshot check below requires
    // that it also change nothing.
    EXPECT_THROW(session.exec("Tivel_Work", "insert into Object select * from Object"), Error);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SqlTest, AlterTableAddsAUsableColumn)
{
    struct Case {
        std::string sql;
        std::string table;
        std::string column;
        FieldType type;
        int size;
        std::string value;  // written by an update, as text
        std::string stored; // what reads back
    };
    // Each case adds one column, then writes and reads it. char(30) cuts the value to its first 30
    // characters ("Programming mode entered by th"). A time written as 08:30 reads back with
    // seconds and milliseconds, and SMALLINT maps to Short with size 0.
    const std::vector<Case> cases = {
        {"alter table ObjectCmd add TimeStamp1 Time", "ObjectCmd", "TimeStamp1", FieldType::Time, 0, "08:30",
         "08:30:00.000"},
        {"alter table Dialer add DefPrgmModeMsg char(30)", "Dialer", "DefPrgmModeMsg", FieldType::Text, 30,
         "Programming mode entered by the engineer", "Programming mode entered by th"},
        {"Alter table \"Project.db\" add CompLevel SMALLINT", "Project", "CompLevel", FieldType::Short, 0, "3", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Rows expected = dump("Tivel_Work", c.table);
        session.exec("Tivel_Work", c.sql);

        // Old rows keep their values and read the new column as blank.
        for (auto& row : expected)
            row.push_back(dbtest::kNull);
        db::Table t(session, "Tivel_Work", c.table);
        t.open();
        auto i = t.findField(c.column);
        ASSERT_TRUE(i.has_value());
        // Checks that the new column sits in the last position and has the type and size the
        // statement asked for.
        EXPECT_EQ(*i, t.fieldCount() - 1);
        EXPECT_EQ(t.fields()[std::size_t(*i)].type, c.type);
        EXPECT_EQ(t.fields()[std::size_t(*i)].size, c.size);
        EXPECT_EQ(dbtest::readAll(t), expected);

        // The new column takes values through statements and cursors, and filters on it.
        const int rows = int(expected.size());
        // The table and column come from the case data and are joined into the text; the value
        // goes through a quoted %s. Every existing row must be counted.
        EXPECT_EQ(session.exec("Tivel_Work", "update " + c.table + " set " + c.column + " = '%s'", c.value), rows);
        // The filter compares against the stored form, such as the truncated text or the time with
        // seconds, and must match all rows.
        t.filter(c.column + " = '%s'", c.stored);
        EXPECT_EQ(t.recordCount(), rows);
        EXPECT_EQ(t.field(c.column).asString(), c.stored);
        // Clears the new column on the record the filtered cursor stands on; a second cursor must
        // then find exactly one blank row.
        t.edit();
        t.field(c.column).clear();
        t.post();
        db::Table again(session, "Tivel_Work", c.table);
        again.open();
        again.filter(c.column + " = ''");
        EXPECT_EQ(again.recordCount(), 1);
    }
    // The types hold in the new columns.
    db::Table p(session, "Tivel_Work", "Project");
    p.open();
    p.edit();
    // 40000 is past the range of a signed 16-bit value, so the Short column refuses it; cancel
    // drops the pending edit.
    EXPECT_THROW(p.field("CompLevel").setInteger(40000), Error);
    p.cancel();
    db::Table oc(session, "Tivel_Work", "ObjectCmd");
    oc.open();
    oc.filter("Id = 2");
    // The time survives as parts equal to the 08:30:00.000 text form.
    EXPECT_EQ(oc.field("TimeStamp1").asTime(), (db::Time{8, 30, 0, 0}));
}

TEST_F(SqlTest, SelectForms)
{
    struct Case {
        std::string sql;
        Args args;
        Rows expected;
    };
    // kNull is the text Rows use for a blank value, shortened here for the table below.
    const std::string N = dbtest::kNull;
    // Distinct text sorts by character code, so upper case comes before lower case (ALPHA before
    // Alpha*, Zone Alpha before zone beta). "order by %s desc, Id" lists Level 3 (4), then Level 2
    // in Id order (1, 3), then Level 1 (2).
    const std::vector<Case> cases = {
        // Distinct rows come sorted by their values, blanks first, numbers as numbers.
        {"select distinct anncard.'group', anncard.'Type' from anncard",
         {},
         {{N, "1"}, {"1", "2"}, {"1", "5"}, {"2", "1"}, {"10", "0"}}},
        {"select distinct AnnCard.'group' from AnnCard.db where AnnCard.'Type' = %d", {5}, {{"1"}}},
        {"select distinct 'group' from anncard where 'group' > 1", {}, {{"2"}, {"10"}}},
        {"select distinct Panel, Card from Object where Panel = %d", {1}, {{"1", "1"}, {"1", "3"}}},
        {"select distinct panel, card from object",
         {},
         {{"0", "1"}, {"0", "2"}, {"1", "1"}, {"1", "3"}, {"2", "1"}}},
        {"select distinct Text1 from Object",
         {},
         {{N}, {"ALPHA"}, {"Alpha*"}, {"Beta"}, {"Zone Alpha"}, {"x' or '1'='1"}, {"zone beta"}}},
        {"select distinct Level from VexaTroubles order by Level desc", {}, {{"3"}, {"2"}, {"1"}}},
        // Plain selects list in key order unless told otherwise.
        {"select Id, Descr from VexaTroubles",
         {},
         {{"1", "Supply fault"}, {"2", "Battery low"}, {"3", "Earth fault"}, {"4", "AC fail"}}},
        {"select * from vexatroubles order by %s",
         {"Descr"},
         {{"4", "AC fail", "3"}, {"2", "Battery low", "1"}, {"3", "Earth fault", "2"}, {"1", "Supply fault", "2"}}},
        {"select Id from VexaTroubles order by %s", {"level"}, {{"2"}, {"3"}, {"1"}, {"4"}}},
        {"select Id from VexaTroubles order by %s desc, Id", {"Level"}, {{"4"}, {"1"}, {"3"}, {"2"}}},
        {"select Id from vexatroubles.db where Level = %d and Descr <> '%s'", {2, "Earth fault"}, {{"1"}}},
        {"select Id from Object where Type = %d or Type = %d and Panel = %d", {100, 101, 0}, {{"1"}, {"2"}, {"3"}, {"7"}}},
        {"select Id from Object where Text1 = ''", {}, {{"3"}}},
        {"select Id from Object where IsPseudo = 'False' and Panel = 0", {}, {{"2"}, {"3"}, {"7"}}},
        {"select Id from Object where Panel = 9", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case compares the full row list, order included.
        EXPECT_EQ(select(c.sql, c.args), c.expected);
    }
}

TEST_F(SqlTest, SelectGivesAReadOnlyQueryWithTheTablesFieldNames)
{
    // The list is written in lower case, but the result's fields carry the table's own spelling;
    // lookups by name ignore case.
    auto q = session.select("Tivel_Work", "select distinct anncard.'group', anncard.'Type' from anncard");
    ASSERT_EQ(q->fieldCount(), 2);
    EXPECT_EQ(q->fields()[0].name, "group");
    EXPECT_EQ(q->fields()[1].name, "Type");
    q->first();
    // The first distinct row is the blank group, since blanks sort first.
    EXPECT_TRUE(q->field("GROUP").isNull());
    q->next();
    EXPECT_EQ(q->field("group").asInteger(), 1);
    EXPECT_EQ(q->field("type").asInteger(), 2);
    try {
        // A query is read-only, so a write refuses with NotEditing instead of changing data.
        q->field("group").setInteger(5);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::NotEditing);
    }
    // Five distinct (group, Type) pairs, as built in SetUp.
    EXPECT_EQ(q->recordCount(), 5);
    // A quoted 'group' and a bare Panel can be mixed in one where clause, and Panel can filter
    // without being selected. Only row (0,2) has group 1 in Panel 0.
    EXPECT_EQ(select("select distinct anncard.'group' from anncard where 'group' = 1 and Panel = 0"), (Rows{{"1"}}));

    // A query that matches nothing is at eof and empty straight away, without any call to first.
    auto empty = session.select("Tivel_Work", "select Id from Object where Panel = %d", 9);
    EXPECT_TRUE(empty->eof());
    EXPECT_TRUE(empty->isEmpty());
}

} // namespace
