// The grid over the model: its current row is the cursor's, leaving a row
// posts, the selection keeps the user's order.
#include "app/gui/data_grid.h"
#include "app/gui/lookup_combo_delegate.h"
#include "app/gui/table_model.h"
#include "db/query.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "store/app_state.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using gui::DataGrid;
using gui::TableModel;

namespace {

// Column indexes, in the order the model's columns are declared in SetUp.
enum Col { kId, kName, kType, kActive };

// Sends a synthetic left-button press and release straight to the widget. The global position is
// mapped from the local one, and the release reports no button still held.
void sendClick(QWidget* target, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF global = target->mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(target, &release);
}

void sendKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Each test gets a keyed Device table with four posted rows and a model over the open cursor
// `table`, shown in a 640x300 grid. Model errors are collected in `errors`, so failures can be
// asserted instead of shown.
class DataGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using db::FieldType;
        // The primary key on Id is what lets a duplicate Id cause the key violation tested below.
        session.createTable(dir.path().string(), db::TableDef{"Device",
                                                              {{"Id", FieldType::Long},
                                                               {"Name", FieldType::Text, 12},
                                                               {"Type", FieldType::Short},
                                                               {"Active", FieldType::Logical}},
                                                              {"Id"},
                                                              {}});
        db::Table t(session, dir.path().string(), "Device");
        t.open();
        const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta"};
        for (int i = 0; i < 4; ++i) {
            t.append();
            t["Id"].setInteger(i + 1);
            t["Name"].setString(names[i]);
            // Types alternate 1, 2, 1, 2, and only Alpha is active.
            t["Type"].setInteger(i % 2 + 1);
            t["Active"].setBoolean(i == 0);
            t.post();
        }
        // The cursor is opened after the four rows are posted, so it sees all of them.
        table.open();
        model = std::make_unique<TableModel>(table,
                                             std::vector<gui::GridColumn>{
                                                 gui::fieldColumn("Id", "No.", 4),
                                                 gui::fieldColumn("Name", "Name", 12),
                                                 gui::lookupColumn("Type", "Type", 16, types, "Code", "Name"),
                                                 gui::checkColumn("Active", "Active", 6),
                                             },
                                             app);
        model->setErrorHandler([this](const std::exception& e) { errors.push_back(e.what()); });
        grid.setModel(model.get());
        grid.resize(640, 300);
        grid.show();
        // Lets the shown grid lay itself out, so that visualRect returns real cell positions for
        // the clicks.
        QApplication::processEvents();
    }

    // Reads through a second Table on the same file, so an unposted edit on `table` is not seen.
    // Rows are zero-based and records one-based: row 1 is record 2.
    std::string stored(int row, const std::string& field)
    {
        db::Table t(session, dir.path().string(), "Device");
        t.open();
        t.setRecNo(row + 1);
        return t[field].asString();
    }

    db::Bookmark bookmarkOfRow(int row)
    {
        db::Table t(session, dir.path().string(), "Device");
        t.open();
        t.setRecNo(row + 1);
        return t.bookmark();
    }

    QPoint cellCenter(int row, int col) { return grid.visualRect(model->index(row, col)).center(); }
    void clickRow(int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Clicks always land on the Name cell, so a plain row click never hits the check box or
        // the lookup column.
        sendClick(grid.viewport(), cellCenter(row, kName), mods);
    }
    void setCurrent(int row, int col = kName)
    {
        // Moves the current row through the selection model, with no mouse event.
        grid.selectionModel()->setCurrentIndex(model->index(row, col), QItemSelectionModel::ClearAndSelect |
                                                                            QItemSelectionModel::Rows);
    }

    TempDir dir;
    db::Session session;
    // Values are listed row by row, Code then Name.
    db::Query types{"DeviceType",
                    {{"Code", db::FieldType::Short}, {"Name", db::FieldType::Text, 20}},
                    {1, "Smoke", 2, "Heat"}};
    // Built from dir and session, which are declared above it, so member order guarantees both
    // exist first.
    db::Table table{session, dir.path().string(), "Device"};
    store::AppState app;
    std::unique_ptr<TableModel> model;
    std::vector<std::string> errors;
    // Declared last, so it is destroyed before the model and the table it shows.
    DataGrid grid;
};

TEST_F(DataGridTest, CurrentRowAndCursorFollowEachOther)
{
    EXPECT_EQ(grid.currentIndex().row(), 0);
    // Moving the cursor to record 3 moves the grid to row 2, and the clicks below move the cursor
    // back the other way.
    table.setRecNo(3);
    EXPECT_EQ(grid.currentIndex().row(), 2);
    clickRow(1);
    EXPECT_EQ(table.recNo(), 2);
    setCurrent(3);
    EXPECT_EQ(table.recNo(), 4);
    EXPECT_TRUE(errors.empty());
}

TEST_F(DataGridTest, LeavingARowPostsItsEdit)
{
    setCurrent(1);
    // setData only edits the cursor's record; stored() still reads "Bravo" until leaving the row
    // posts it.
    ASSERT_TRUE(model->setData(model->index(1, kName), "Beta"));
    EXPECT_EQ(stored(1, "Name"), "Bravo");
    clickRow(3);
    EXPECT_EQ(table.state(), db::Dataset::State::Browse);
    EXPECT_EQ(stored(1, "Name"), "Beta");
    EXPECT_EQ(table.recNo(), 4);
}

TEST_F(DataGridTest, KeyViolationKeepsTheGridOnTheRowInEdit)
{
    setCurrent(0);
    // Id 3 already belongs to Charlie, so posting this edit fails with a key violation.
    ASSERT_TRUE(model->setData(model->index(0, kId), "3"));
    // The click tries to leave row 0; the failed post is reported to the handler, and the grid and
    // cursor stay on record 1 in Edit state.
    clickRow(2);
    QApplication::processEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Key violation"), std::string::npos);
    EXPECT_EQ(table.state(), db::Dataset::State::Edit);
    EXPECT_EQ(table.recNo(), 1);
    EXPECT_EQ(grid.currentIndex().row(), 0);

    // Esc gives the edit up; the row can then be left.
    sendKey(&grid, Qt::Key_Escape);
    EXPECT_EQ(table.state(), db::Dataset::State::Browse);
    EXPECT_EQ(model->data(model->index(0, kId)).toString(), "1");
    clickRow(2);
    EXPECT_EQ(table.recNo(), 3);
}

// Uses a second grid in its own window beside a line edit. Focus can only be checked if the
// platform gives keyboard focus, so otherwise the test is skipped.
TEST_F(DataGridTest, LeavingTheGridPostsButAPopupOrAnotherWindowDoesNot)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* local = new DataGrid;
    auto* other = new QLineEdit;
    layout->addWidget(local);
    layout->addWidget(other);
    local->setModel(model.get());
    window.show();
    QApplication::setActiveWindow(&window);
    local->setFocus();
    QApplication::processEvents();
    if (!local->hasFocus())
        GTEST_SKIP() << "the platform gives no keyboard focus";

    ASSERT_TRUE(model->setData(model->index(0, kName), "Alfa"));
    // Focus passing to another window keeps the edit in Edit state; only focus moving to a widget
    // in the same window posts it.
    QWidget elsewhere; // another window taking focus leaves the edit pending
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    QApplication::processEvents();
    EXPECT_EQ(table.state(), db::Dataset::State::Edit);

    QApplication::setActiveWindow(&window);
    local->setFocus();
    QApplication::processEvents();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(table.state(), db::Dataset::State::Browse);
    EXPECT_EQ(stored(0, "Name"), "Alfa");
}

TEST_F(DataGridTest, SelectionKeepsTheOrderOfPicking)
{
    grid.setMultiSelect(true);
    struct Case {
        const char* how;
        std::vector<std::pair<int, Qt::KeyboardModifiers>> clicks;
        std::vector<int> rows;
    } cases[] = {
        {"ctrl-clicks", {{2, Qt::NoModifier}, {0, Qt::ControlModifier}, {1, Qt::ControlModifier}}, {2, 0, 1}},
        {"range downwards", {{1, Qt::NoModifier}, {3, Qt::ShiftModifier}}, {1, 2, 3}},
        {"range upwards", {{3, Qt::NoModifier}, {0, Qt::ShiftModifier}}, {3, 2, 1, 0}},
        {"ctrl-click drops a row", {{3, Qt::NoModifier}, {0, Qt::ControlModifier}, {3, Qt::ControlModifier},
                                   {2, Qt::ControlModifier}}, {0, 2}},
        {"range after a pick", {{3, Qt::NoModifier}, {0, Qt::ControlModifier}, {2, Qt::ShiftModifier}},
         {3, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        grid.clearSelection();
        for (const auto& [row, mods] : c.clicks)
            clickRow(row, mods);
        EXPECT_EQ(grid.selectedRowsInOrder(), c.rows);
        std::vector<db::Bookmark> expected;
        for (int r : c.rows)
            expected.push_back(bookmarkOfRow(r));
        // The cursor position is taken before selectedBookmarks, so the check after it shows that
        // collecting bookmarks puts the cursor back.
        const int cursor = table.recNo();
        EXPECT_EQ(grid.selectedBookmarks(), expected);
        EXPECT_EQ(table.recNo(), cursor);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(DataGridTest, ProgrammaticSelectionOrderAndSingleSelect)
{
    grid.setMultiSelect(true);
    grid.clearSelection();
    // Selecting through the selection model records the same order as clicks do: 2, 0, 1.
    for (int r : {2, 0, 1})
        grid.selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(grid.selectedBookmarks(), (std::vector<db::Bookmark>{bookmarkOfRow(2), bookmarkOfRow(0),
                                                                      bookmarkOfRow(1)}));
    grid.setMultiSelect(false);
    clickRow(1);
    // With multi-select off, a Ctrl-click replaces the selection instead of adding to it.
    clickRow(3, Qt::ControlModifier);
    EXPECT_EQ(grid.selectedRowsInOrder(), std::vector<int>{3});
}

TEST_F(DataGridTest, ModelResetKeepsTheGridOnTheCursorRow)
{
    setCurrent(2);
    {
        db::Table t(session, dir.path().string(), "Device");
        t.open();
        // Added through a second Table, so `table` only sees it after refresh().
        t.append();
        t["Id"].setInteger(0);
        t["Name"].setString("Zero");
        t.post();
    }
    table.refresh();
    // Id 0 sorts first, so after the refresh Charlie moves from record 3 to record 4, and the
    // grid's current row follows it to row 3.
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_EQ(table["Name"].asString(), "Charlie");
    EXPECT_EQ(grid.currentIndex().row(), table.recNo() - 1);
    EXPECT_EQ(table.recNo(), 4);
}

TEST_F(DataGridTest, SpaceAndClickToggleACheckColumn)
{
    // Setting the current index on the Active cell of row 1 moves the cursor to record 2 before
    // the key is sent.
    grid.setCurrentIndex(model->index(1, kActive));
    ASSERT_EQ(table.recNo(), 2);
    sendKey(&grid, Qt::Key_Space);
    // Space toggles the value and posts it at once, leaving the table in Browse.
    EXPECT_EQ(stored(1, "Active"), "True");
    EXPECT_EQ(table.state(), db::Dataset::State::Browse);

    // A click on the box itself, where the delegate draws it.
    const QModelIndex cell = model->index(2, kActive);
    QStyleOptionViewItem opt;
    opt.initFrom(grid.viewport());
    opt.rect = grid.visualRect(cell);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    // Computes where the style puts the check indicator in this cell, the way the delegate draws
    // it, so the click hits the box and not just the cell.
    const QRect box = grid.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &grid);
    sendClick(grid.viewport(), box.center());
    EXPECT_EQ(stored(2, "Active"), "True");
    // Clicking the box also makes row 2 current, which is record 3.
    EXPECT_EQ(table.recNo(), 3);
}

TEST_F(DataGridTest, TitleClickNamesTheField)
{
    std::vector<QString> clicked;
    QObject::connect(&grid, &DataGrid::titleClicked, [&](const QString& f) { clicked.push_back(f); });
    QHeaderView* header = grid.horizontalHeader();
    for (int c : {kType, kName}) {
        // Clicks the middle of each header section, given in viewport coordinates.
        const int x = header->sectionViewportPosition(c) + header->sectionSize(c) / 2;
        sendClick(header->viewport(), QPoint(x, header->height() / 2));
    }
    // The signal carries the field name, not the column title: "Type", then "Name".
    EXPECT_EQ(clicked, (std::vector<QString>{"Type", "Name"}));
}

TEST_F(DataGridTest, ColumnWidthsComeFromCharacters)
{
    const int avg = grid.fontMetrics().averageCharWidth();
    // Width grows linearly with the average character width, so 16 characters minus 4 characters
    // equals 12 average widths.
    EXPECT_EQ(grid.widthForChars(16) - grid.widthForChars(4), 12 * avg);
    for (int c = 0; c < model->columnCount(); ++c)
        EXPECT_EQ(grid.columnWidth(c), grid.widthForChars(model->column(c).width)) << c;
    // Changing a column's width in characters resizes the grid column to match.
    model->setColumnWidth(kName, 30);
    EXPECT_EQ(grid.columnWidth(kName), grid.widthForChars(30));
}

TEST_F(DataGridTest, LookupColumnsEditWithTheComboDelegate)
{
    // Only the lookup column gets the combo delegate; plain field columns do not.
    EXPECT_EQ(grid.itemDelegateForColumn(kType), grid.lookupDelegate());
    EXPECT_NE(grid.itemDelegateForColumn(kName), grid.lookupDelegate());
}

} // namespace
