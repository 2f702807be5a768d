// The grid model over a table cursor: what it shows, how it edits and posts,
// and that painting leaves the cursor alone.
#include "app/gui/table_model.h"
#include "db/error.h"
#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "i18n/translator.h"
#include "store/app_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using gui::GridColumn;
using gui::TableModel;

namespace {

// Prefixes every translated string with "T:" so a test can tell translated text from the source
// text, for example a "Name" header that shows as "T:Name".
struct TagTranslator : i18n::Translator {
    std::string Translate(const std::string& english) const override { return "T:" + english; }
};

// Model column indexes, in the same order as the vector returned by columns().
enum Col { kId, kName, kType, kActive, kAddress };

// Formats an integer field as at least six uppercase hexadecimal digits, padded with zeros. For
// example, 0x010203 gives "010203" and 5 gives "000005". A null value gives an empty string.
std::string hex6(const db::Value& v)
{
    if (v.isNull())
        return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06llX", static_cast<unsigned long long>(v.integer()));
    return buf;
}

// Counts a signal and keeps its first int argument, where it has one.
template <class Sender, class Signal>
std::shared_ptr<std::vector<int>> record(Sender* sender, Signal signal)
{
    // The vector is shared with the lambda, so it outlives this call and keeps filling for as long
    // as the connection lasts. Nothing here disconnects it.
    auto seen = std::make_shared<std::vector<int>>();
    QObject::connect(sender, signal, [seen](auto... args) {
        // The fold below stores the first argument converted to int and leaves later ones alone. A
        // signal with no arguments records -1. headerDataChanged records its orientation, and
        // columnWidthChanged and cursorMoved record their column or row.
        int first = -1;
        ((first = first == -1 ? int(args) : first), ...);
        seen->push_back(first);
    });
    return seen;
}

// Fills a Device table with three records through separate cursors, opens it, installs the tagging
// translator, and builds a TableModel with one column of each kind. The types lookup is an
// in-memory query rather than a table.
class TableModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using db::FieldType;
        session.createTable(dir.path().string(), db::TableDef{"Device",
                                                              {{"Id", FieldType::Long},
                                                               {"Name", FieldType::Text, 12},
                                                               {"Type", FieldType::Short},
                                                               {"Active", FieldType::Logical},
                                                               {"Address", FieldType::Long}},
                                                              {"Id"},
                                                              {}});
        // The addresses are chosen to show padding and letters in hexadecimal: 0x010203, 0x0A0B0C
        // and 5.
        add(1, "Alpha", 1, true, 0x010203);
        add(2, "Bravo", 2, false, 0x0A0B0C);
        add(3, "Charlie", 1, false, 5);
        table.open();
        // The translator is set before the model is built, and the header test reads titles
        // through it.
        app.translator = &translator;
        model = std::make_unique<TableModel>(table, columns(), app);
        // Errors reach this list instead of escaping from setData or post, which is how the tests
        // read failures.
        model->setErrorHandler([this](const std::exception& e) { errors.push_back(e.what()); });
    }

    // Writes and posts through a cursor of its own. After SetUp, the open table sees such a row
    // only once it is refreshed.
    void add(int id, const std::string& name, int type, bool active, int address)
    {
        db::Table t(session, dir.path().string(), "Device");
        t.open();
        t.append();
        t["Id"].setInteger(id);
        t["Name"].setString(name);
        t["Type"].setInteger(type);
        t["Active"].setBoolean(active);
        t["Address"].setInteger(address);
        t.post();
    }

    // Covers a plain field, a lookup, a check column and a calculated column whose setter parses
    // hexadecimal text.
    std::vector<GridColumn> columns()
    {
        return {
            gui::fieldColumn("Id", "No.", 4),
            gui::fieldColumn("Name", "Name", 12),
            gui::lookupColumn("Type", "Type", 16, types, "Code", "Name"),
            gui::checkColumn("Active", "Active", 6),
            gui::calculatedColumn(
                "Address", 6,
                [](db::Dataset& ds, int row) { return hex6(ds.valueAt(row, *ds.findField("Address"))); },
                [](db::Table& t, const std::string& text) {
                    // used counts the characters stol consumed, so trailing junk such as "12G"
                    // fails the size check. Text with no hexadecimal digits at all, such as "XYZ",
                    // makes stol throw invalid_argument.
                    std::size_t used = 0;
                    long v = std::stol(text, &used, 16);
                    // The range 0 to 0xFFFFFF admits exactly six hexadecimal digits. For example,
                    // "1000000" is 0x1000000 and is rejected.
                    if (used != text.size() || v < 0 || v > 0xFFFFFF)
                        throw std::runtime_error("Address " + text + " is not 6 hexadecimal digits");
                    // Writes into the record the cursor is on, which setData has already moved to
                    // the edited row.
                    t["Address"].setInteger(v);
                }),
        };
    }

    // The table as another cursor reads it from the file: what has been posted.
    std::vector<std::string> stored(const std::string& field)
    {
        db::Table t(session, dir.path().string(), "Device");
        t.open();
        std::vector<std::string> out;
        // Reads in the table's order, which the later tests show to be key order, so entry i is
        // the record with the i-th smallest Id.
        for (t.first(); !t.eof(); t.next())
            out.push_back(t[field].asString());
        return out;
    }

    QString text(int row, int col) const { return model->data(model->index(row, col)).toString(); }
    QVariant check(int row) const { return model->data(model->index(row, kActive), Qt::CheckStateRole); }
    // Uses EditRole by default, as an editor's commit does.
    bool set(int row, int col, const QVariant& v, int role = Qt::EditRole)
    {
        return model->setData(model->index(row, col), v, role);
    }

    TempDir dir;
    db::Session session;
    // The rows are flattened Code and Name pairs: codes 1, 2 and 3 name Smoke, Heat and Manual
    // call point.
    db::Query types{"DeviceType",
                    {{"Code", db::FieldType::Short}, {"Name", db::FieldType::Text, 20}},
                    {1, "Smoke", 2, "Heat", 3, "Manual call point"}};
    db::Table table{session, dir.path().string(), "Device"};
    TagTranslator translator;
    store::AppState app;
    std::unique_ptr<TableModel> model;
    std::vector<std::string> errors;
};

TEST_F(TableModelTest, ShowsEveryKindOfColumn)
{
    ASSERT_EQ(model->rowCount(), 3);
    ASSERT_EQ(model->columnCount(), 5);
    struct Case {
        int row, col;
        const char* shown;
    } cases[] = {
        {0, kId, "1"},        {0, kName, "Alpha"},     {0, kType, "Smoke"}, {0, kAddress, "010203"},
        {1, kName, "Bravo"},  {1, kType, "Heat"},      {1, kAddress, "0A0B0C"},
        {2, kId, "3"},        {2, kType, "Smoke"},     {2, kAddress, "000005"},
        {2, kActive, ""}, // a check column shows its state, not a text
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.row, c.col).toStdString(), c.shown) << "row " << c.row << " column " << c.col;
    EXPECT_EQ(check(0).toInt(), Qt::Checked);
    EXPECT_EQ(check(1).toInt(), Qt::Unchecked);
    // A column that is not a check column reports no check state at all.
    EXPECT_FALSE(model->data(model->index(0, kName), Qt::CheckStateRole).isValid());
    EXPECT_EQ(model->headerData(kName, Qt::Horizontal).toString(), "T:Name");
    EXPECT_EQ(model->lookupTexts(kType), (QStringList{"Smoke", "Heat", "Manual call point"}));
    // LookupListRole hands a cell editor the same list that lookupTexts gives.
    EXPECT_EQ(model->data(model->index(0, kType), TableModel::LookupListRole).toStringList(), model->lookupTexts(kType));
}

TEST_F(TableModelTest, LookupKeyWithoutRowShowsBlank)
{
    table.first();
    table.edit();
    // Code 9 has no row in types. It is posted directly, so the model shows it as it is stored.
    table["Type"].setInteger(9);
    table.post();
    EXPECT_EQ(text(0, kType), "");
}

TEST_F(TableModelTest, PaintingNeverMovesTheCursorOrPosts)
{
    // Editing row 1 leaves the table in Edit on record 2. Every role of every cell is then read
    // while that edit is pending.
    ASSERT_TRUE(set(1, kName, "Bravissimo"));
    ASSERT_EQ(table.state(), db::Dataset::State::Edit);
    auto moved = record(model.get(), &TableModel::cursorMoved);
    for (int row = 0; row < model->rowCount(); ++row)
        for (int col = 0; col < model->columnCount(); ++col)
            for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::CheckStateRole),
                             int(Qt::TextAlignmentRole), TableModel::LookupListRole})
                model->data(model->index(row, col), role);
    // Reading any cell neither moved the cursor nor emitted cursorMoved, and it posted nothing.
    EXPECT_EQ(table.recNo(), 2);
    EXPECT_EQ(table.state(), db::Dataset::State::Edit);
    EXPECT_TRUE(moved->empty());
    EXPECT_EQ(text(1, kName), "Bravissimo"); // the row in edit shows its edited value
    EXPECT_EQ(stored("Name"), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
}

TEST_F(TableModelTest, EditsGoToTheCursorRowAndArePostedOnRowChange)
{
    // Case rows: "Manual call point" is looked up to code 3 for Bravo. "ABCDEF" parses to
    // 11259375, and Bravo's stored 0x0A0B0C reads as 658188.
    table.first();
    struct Case {
        int row, col;
        const char* typed;
        const char* field;
        std::vector<std::string> after;
    } cases[] = {
        {2, kName, "Delta", "Name", {"Alpha", "Bravo", "Delta"}},
        {1, kType, "Manual call point", "Type", {"1", "3", "1"}},
        {0, kAddress, "ABCDEF", "Address", {"11259375", "658188", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto before = stored(c.field);
        ASSERT_TRUE(set(c.row, c.col, c.typed));
        // setData first moves the cursor to the edited row, and recNo is row + 1.
        EXPECT_EQ(table.recNo(), c.row + 1);
        EXPECT_EQ(table.state(), db::Dataset::State::Edit);
        EXPECT_EQ(stored(c.field), before) << "nothing is posted before the row changes";
        EXPECT_EQ(text(c.row, c.col).toStdString(), c.typed);
        // (row + 1) % 3 is always a different row, and leaving the edited row is what posts it.
        ASSERT_TRUE(model->moveToRow((c.row + 1) % 3));
        EXPECT_EQ(table.state(), db::Dataset::State::Browse);
        EXPECT_EQ(stored(c.field), c.after);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(TableModelTest, PostPendingPostsAndCancelRestores)
{
    ASSERT_TRUE(set(0, kName, "Kept"));
    // postPending writes the pending edit. cancelPending drops the second edit and the row shows
    // the last posted value again.
    EXPECT_TRUE(model->postPending());
    EXPECT_EQ(stored("Name")[0], "Kept");

    ASSERT_TRUE(set(0, kName, "Dropped"));
    model->cancelPending();
    EXPECT_EQ(table.state(), db::Dataset::State::Browse);
    EXPECT_EQ(text(0, kName), "Kept");
    EXPECT_EQ(stored("Name")[0], "Kept");
}

TEST_F(TableModelTest, SameTextDoesNotStartAnEdit)
{
    // An editor commits on close even when nothing was typed.
    ASSERT_TRUE(set(1, kName, "Bravo"));
    // "Heat" is Bravo's current type 2, so neither call differs from the stored value and the
    // table stays in Browse.
    ASSERT_TRUE(set(1, kType, "Heat"));
    EXPECT_EQ(table.state(), db::Dataset::State::Browse);
}

TEST_F(TableModelTest, CheckToggleIsPostedAtOnce)
{
    struct Case {
        int row;
        QVariant value;
        int role;
        std::string stored;
    } cases[] = {
        {1, int(Qt::Checked), Qt::CheckStateRole, "True"},
        {0, int(Qt::Unchecked), Qt::CheckStateRole, "False"},
        {2, true, Qt::EditRole, "True"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(set(c.row, kActive, c.value, c.role));
        EXPECT_EQ(table.state(), db::Dataset::State::Browse);
        EXPECT_EQ(stored("Active")[std::size_t(c.row)], c.stored);
        EXPECT_EQ(check(c.row).toInt(), c.stored == "True" ? Qt::Checked : Qt::Unchecked);
    }
}

// Setting the Id of row 0 to 2 duplicates Bravo's key, so each way of posting fails. Each failure
// reports one "Key violation" error, keeps the row in Edit with the typed value, and stores
// nothing. An edit of another row returns false because it must post row 0 first.
TEST_F(TableModelTest, KeyViolationOnPostLeavesTheRowInEdit)
{
    struct Case {
        const char* how;
        std::function<bool(TableModel&)> post;
    } cases[] = {
        {"row change", [](TableModel& m) { return m.moveToRow(2); }},
        {"post", [](TableModel& m) { return m.postPending(); }},
        {"edit of another row", [](TableModel& m) { return m.setData(m.index(2, kName), "Other"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        errors.clear();
        ASSERT_TRUE(set(0, kId, "2"));
        EXPECT_FALSE(c.post(*model));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Key violation"), std::string::npos) << errors[0];
        EXPECT_EQ(table.state(), db::Dataset::State::Edit);
        EXPECT_EQ(model->cursorRow(), 0);
        EXPECT_EQ(text(0, kId), "2") << "the typed value stays for the user to fix";
        EXPECT_EQ(stored("Id"), (std::vector<std::string>{"1", "2", "3"}));
        // Cancelling restores Id 1, so the next case starts from the same state.
        model->cancelPending();
        EXPECT_EQ(text(0, kId), "1");
    }
}

TEST_F(TableModelTest, FixingTheKeyThenPosts)
{
    ASSERT_TRUE(set(0, kId, "2"));
    EXPECT_FALSE(model->moveToRow(1));
    // The Id is corrected on the same pending record, and after that posting succeeds.
    ASSERT_TRUE(set(0, kId, "7"));
    EXPECT_TRUE(model->moveToRow(0));
    EXPECT_TRUE(model->postPending());
    // Ids 2, 3 and 7 come back in key order, so Alpha now sits at row 2 and the model's cursor row
    // follows it.
    EXPECT_EQ(stored("Id"), (std::vector<std::string>{"2", "3", "7"}));
    // The re-sorted record stays current and the grid hears where it went.
    EXPECT_EQ(model->cursorRow(), 2);
    EXPECT_EQ(text(2, kName), "Alpha");
}

TEST_F(TableModelTest, RejectedInputReachesTheErrorHandler)
{
    struct Case {
        int col;
        const char* typed;
        const char* field;
        const char* message;
    } cases[] = {
        {kId, "abc", "Id", "not a number"},
        {kType, "Flame", "Type", "'Flame' is not a valid value."},
        {kAddress, "XYZ", "Address", ""},
        {kAddress, "1000000", "Address", "not 6 hexadecimal digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        errors.clear();
        auto before = stored(c.field);
        EXPECT_FALSE(set(1, c.col, c.typed));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        model->cancelPending();
        EXPECT_EQ(stored(c.field), before);
    }
    // The message of a lookup miss is translated before the text goes in.
    errors.clear();
    set(0, kType, "Flame");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "T:'Flame' is not a valid value.");
}

TEST_F(TableModelTest, ReadOnlyColumnsAndDatasets)
{
    // A cell counts as editable if it is either editable or user-checkable.
    auto editable = [](const TableModel& m, int col) {
        return bool(m.flags(m.index(0, col)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    };
    EXPECT_TRUE(editable(*model, kName));
    EXPECT_TRUE(model->flags(model->index(0, kActive)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->flags(model->index(0, kActive)) & Qt::ItemIsEditable);

    // The fourth argument of fieldColumn and a calculated column built without a setter both give
    // columns that refuse edits.
    std::vector<GridColumn> cols{gui::fieldColumn("Name", "Name", 10, true),
                                 gui::calculatedColumn("Twice", 4, [](db::Dataset&, int) { return "x"; })};
    TableModel fixed(table, cols, app);
    EXPECT_FALSE(editable(fixed, 0));
    EXPECT_FALSE(editable(fixed, 1));
    EXPECT_FALSE(fixed.setData(fixed.index(0, 0), "New"));

    // Read-only mode covers every column, including the check toggle, and nothing enters Edit.
    model->setReadOnly(true);
    for (int col = 0; col < model->columnCount(); ++col)
        EXPECT_FALSE(editable(*model, col)) << col;
    EXPECT_FALSE(set(0, kActive, int(Qt::Unchecked), Qt::CheckStateRole));
    EXPECT_EQ(table.state(), db::Dataset::State::Browse);

    // A query's rows can be shown but not edited.
    TableModel query(types, {gui::fieldColumn("Name", "Name", 10)}, app);
    EXPECT_EQ(query.rowCount(), 3);
    EXPECT_EQ(query.data(query.index(2, 0)).toString(), "Manual call point");
    EXPECT_FALSE(editable(query, 0));
}

TEST_F(TableModelTest, DataAndStateChangesRefreshTheModel)
{
    int resets = 0, changed = 0;
    QObject::connect(model.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged, [&] { ++changed; });

    add(4, "Delta", 3, true, 7); // through another cursor: nothing heard yet
    EXPECT_EQ(model->rowCount(), 3);
    // refresh makes the model reset once and pick up the fourth record, whose type 3 reads as
    // Manual call point.
    table.refresh();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(text(3, kType), "Manual call point");

    // Same number of rows: repainted, not reset, so open editors survive.
    table.setRecNo(2);
    // A post that keeps the row count the same emits dataChanged, not a reset.
    table.edit();
    table["Name"].setString("Beta");
    table.post();
    EXPECT_EQ(resets, 1);
    EXPECT_GT(changed, 0);
    EXPECT_EQ(text(1, kName), "Beta");

    // A closed table shows no rows, and reopening it shows all four again.
    table.close();
    EXPECT_EQ(model->rowCount(), 0);
    table.open();
    EXPECT_EQ(model->rowCount(), 4);
}

TEST_F(TableModelTest, ScrollTellsTheGridWhereTheCursorIs)
{
    auto moved = record(model.get(), &TableModel::cursorMoved);
    table.setRecNo(3);
    table.first();
    // cursorMoved carries 0-based model rows: record 3 is row 2 and first is row 0.
    EXPECT_EQ(*moved, (std::vector<int>{2, 0}));
}

TEST_F(TableModelTest, InsertedRecordIsAnExtraRowUntilPosted)
{
    table.last();
    // Appending adds a fourth, unposted row at the cursor, marked "*" in its vertical header.
    table.append();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->cursorRow(), 3);
    ASSERT_TRUE(set(3, kId, "9"));
    ASSERT_TRUE(set(3, kName, "Echo"));
    ASSERT_TRUE(set(3, kType, "Heat"));
    EXPECT_EQ(text(3, kName), "Echo");
    EXPECT_EQ(text(3, kType), "Heat");
    EXPECT_EQ(model->headerData(3, Qt::Vertical).toString(), "*");
    // Leaving the row posts it. Id 9 sorts last, so the record stays at row 3.
    ASSERT_TRUE(model->moveToRow(0));
    EXPECT_EQ(stored("Name"), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Echo"}));
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(text(3, kName), "Echo");
}

TEST_F(TableModelTest, BookmarksOfRowsComeInTheOrderAsked)
{
    std::vector<db::Bookmark> expected(3);
    // The expected bookmarks come from walking records 1 to 3 before the call.
    for (int r = 0; r < 3; ++r) {
        table.setRecNo(r + 1);
        expected[std::size_t(r)] = table.bookmark();
    }
    table.setRecNo(2);
    auto moved = record(model.get(), &TableModel::cursorMoved);
    // bookmarksAt returns marks in the order the rows were asked, then puts the cursor back on
    // record 2. Any cursorMoved that escapes the walk names only row 1, and none at all also
    // passes.
    auto marks = model->bookmarksAt({2, 0, 1});
    EXPECT_EQ(marks, (std::vector<db::Bookmark>{expected[2], expected[0], expected[1]}));
    EXPECT_EQ(table.recNo(), 2);
    for (int m : *moved)
        EXPECT_EQ(m, 1) << "the walk over the rows is not shown";
}

TEST_F(TableModelTest, ColumnTitleAndWidthCanBeAdjusted)
{
    auto header = record(model.get(), &QAbstractItemModel::headerDataChanged);
    auto width = record(model.get(), &TableModel::columnWidthChanged);
    // A title change emits headerDataChanged once. A width change emits columnWidthChanged with
    // the column's index.
    model->setColumnTitle(kName, "Label");
    model->setColumnWidth(kName, 30);
    EXPECT_EQ(model->headerData(kName, Qt::Horizontal).toString(), "T:Label");
    EXPECT_EQ(model->column(kName).width, 30);
    EXPECT_EQ(header->size(), 1u);
    EXPECT_EQ(*width, std::vector<int>{kName});
    // Field names match regardless of case. An unknown field gives -1.
    EXPECT_EQ(model->columnOfField("name"), kName);
    EXPECT_EQ(model->columnOfField("Missing"), -1);
}

} // namespace
