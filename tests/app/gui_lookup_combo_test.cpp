// Lookup combos: the grid's delegate and the standalone combo of the forms.
#include "app/gui/data_grid.h"
#include "app/gui/lookup_combo.h"
#include "app/gui/lookup_combo_delegate.h"
#include "app/gui/table_model.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "store/app_state.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using gui::DropDownCombo;
using gui::LookupCombo;
using gui::LookupComboDelegate;
using gui::TableModel;

namespace {

enum Col { kName, kType };

// Sends only a key press, with no modifiers and no release, synchronously through the application,
// so the target has handled it by the time this returns. The tests aim it at a combo's popup view,
// where Down, Return and Escape act on the list.
void sendKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// closedUp arrives once the event that closed the list has been handled.
std::vector<bool> closedAfter(QObject* sender, const std::function<void()>& act)
{
    // Holds one entry for each closedUp emitted while act and the event processing after it run,
    // in emission order. A correct close yields exactly one entry.
    std::vector<bool> seen;
    QMetaObject::Connection c;
    // The delegate has its own closedUp signal, so the connection goes to whichever signal the
    // sender's type offers. Anything that is not a delegate takes the second branch as a
    // DropDownCombo, including the LookupCombo passed by the last test.
    if (auto* d = qobject_cast<LookupComboDelegate*>(sender))
        c = QObject::connect(d, &LookupComboDelegate::closedUp, [&](bool v) { seen.push_back(v); });
    else
        c = QObject::connect(qobject_cast<DropDownCombo*>(sender), &DropDownCombo::closedUp,
                             [&](bool v) { seen.push_back(v); });
    act();
    // Delivers the events queued while act ran, so a closedUp sent only after the closing event is
    // handled is still counted before the result is read.
    QApplication::processEvents();
    // Disconnecting before returning keeps the lambda, which captures the local seen by reference,
    // from writing into a destroyed vector if the sender emits later.
    QObject::disconnect(c);
    return seen;
}

// Builds a DeviceType lookup and a Device table in a temporary directory, then a TableModel over
// Device whose second column shows each device's type name through the lookup. Model errors are
// collected rather than thrown into the test.
class LookupComboTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using db::FieldType;
        const std::string d = dir.path().string();
        session.createTable(d, db::TableDef{"DeviceType",
                                            {{"Code", FieldType::Short}, {"Name", FieldType::Text, 20}},
                                            {"Code"},
                                            {}});
        session.createTable(d, db::TableDef{"Device",
                                            {{"Id", FieldType::Long},
                                             {"Name", FieldType::Text, 12},
                                             {"Type", FieldType::Short}},
                                            {"Id"},
                                            {}});
        // Codes out of alphabetical order: the list follows the lookup's rows.
        addType(3, "Smoke");
        addType(5, "Heat");
        addType(7, "Manual call point");
        // A second cursor writes the devices: record 1 gets type 3 (Smoke) and record 2 gets type
        // 5 (Heat), so model row 1 shows Heat.
        db::Table t(session, d, "Device");
        t.open();
        for (auto [id, type] : {std::pair{1, 3}, std::pair{2, 5}}) {
            t.append();
            t["Id"].setInteger(id);
            t["Name"].setString("D" + std::to_string(id));
            t["Type"].setInteger(type);
            t.post();
        }
        // Both cursors are opened only after every row was posted through other cursors, so they
        // start with all three types and both devices.
        types.open();
        table.open();
        // The lookup column maps a Type value through the Code field of types to its Name text.
        model = std::make_unique<TableModel>(
            table,
            std::vector<gui::GridColumn>{gui::fieldColumn("Name", "Name", 12),
                                         gui::lookupColumn("Type", "Type", 16, types, "Code", "Name")},
            app);
        model->setErrorHandler([this](const std::exception& e) { errors.push_back(e.what()); });
    }

    // Appends and posts through a cursor of its own, so a cursor already open on DeviceType, such
    // as types, sees the new row only when it rereads.
    void addType(int code, const std::string& name)
    {
        db::Table t(session, dir.path().string(), "DeviceType");
        t.open();
        t.append();
        t["Code"].setInteger(code);
        t["Name"].setString(name);
        t.post();
    }

    static QStringList items(const QComboBox& combo)
    {
        QStringList out;
        for (int i = 0; i < combo.count(); ++i)
            out << combo.itemText(i);
        return out;
    }

    // dir is declared before types and table because their initializers read its path, and members
    // are built in declaration order.
    TempDir dir;
    db::Session session;
    db::Table types{session, dir.path().string(), "DeviceType"};
    db::Table table{session, dir.path().string(), "Device"};
    store::AppState app;
    std::unique_ptr<TableModel> model;
    std::vector<std::string> errors;
};

TEST_F(LookupComboTest, DelegateListsTheLookupAndWritesTheKey)
{
    LookupComboDelegate delegate;
    QWidget parent;
    const QModelIndex cell = model->index(1, kType);
    // The editor is parented to parent but held by a unique_ptr declared after it, so the editor
    // is deleted first and leaves its parent's child list before the parent is destroyed.
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), cell));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(items(*combo), (QStringList{"Smoke", "Heat", "Manual call point"}));

    delegate.setEditorData(combo, cell);
    EXPECT_EQ(combo->currentText(), "Heat");

    // Index 2 is "Manual call point", code 7. setModelData writes that code into the edit buffer
    // of record 2, which is row 1 because recNo is 1-based, and does not post it.
    combo->setCurrentIndex(2);
    delegate.setModelData(combo, model.get(), cell);
    EXPECT_EQ(table.state(), db::Dataset::State::Edit);
    EXPECT_EQ(table.recNo(), 2);
    EXPECT_EQ(table["Type"].asInteger(), 7);
    EXPECT_EQ(model->data(cell).toString(), "Manual call point");
    EXPECT_TRUE(errors.empty());
}

TEST_F(LookupComboTest, ClosedUpTellsWhetherAValueWasChosen)
{
    struct Case {
        const char* how;
        std::function<void(DropDownCombo&)> close;
        bool chosen;
    } cases[] = {
        {"Enter on an item",
         [](DropDownCombo& c) {
             // Down moves the highlight from Smoke to Heat before Return chooses it.
             sendKey(c.view(), Qt::Key_Down);
             sendKey(c.view(), Qt::Key_Return);
         },
         true},
        {"Enter on the shown item", [](DropDownCombo& c) { sendKey(c.view(), Qt::Key_Return); }, true},
        {"closed without choosing", [](DropDownCombo& c) { c.hidePopup(); }, false},
        {"Esc", [](DropDownCombo& c) { sendKey(c.view(), Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case gets a fresh combo, so a selection made by one case cannot change where Down
        // or Return lands in the next.
        DropDownCombo combo;
        combo.addItems({"Smoke", "Heat", "Manual call point"});
        combo.show();
        auto seen = closedAfter(&combo, [&] {
            combo.showPopup();
            c.close(combo);
        });
        // Every way of closing must emit closedUp exactly once. It is true only when Return chose
        // an item, even when that item was already the one shown.
        EXPECT_EQ(seen, std::vector<bool>{c.chosen});
        EXPECT_FALSE(combo.view()->isVisible());
    }
}

TEST_F(LookupComboTest, GridEditsALookupCellWithTheCombo)
{
    gui::DataGrid grid;
    grid.setModel(model.get());
    grid.show();
    const QModelIndex cell = model->index(1, kType);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    // The test finds the open editor through the cell's indexWidget and expects a DropDownCombo
    // there.
    auto* combo = qobject_cast<DropDownCombo*>(grid.indexWidget(cell));
    ASSERT_NE(combo, nullptr);
    // The editor starts on the cell's value, Heat for row 1, with all three lookup rows listed.
    EXPECT_EQ(combo->currentText(), "Heat");
    EXPECT_EQ(combo->count(), 3);
}

TEST_F(LookupComboTest, ChoosingCommitsAtOnceAndDismissingWritesNothing)
{
    LookupComboDelegate delegate;
    QWidget parent;
    // Row 0 is device 1, whose type code 3 is Smoke at combo index 0.
    const QModelIndex cell = model->index(0, kType);
    auto* combo = qobject_cast<DropDownCombo*>(delegate.createEditor(&parent, QStyleOptionViewItem(), cell));
    ASSERT_NE(combo, nullptr);
    delegate.setEditorData(combo, cell);
    // What a view does with a commit.
    QObject::connect(&delegate, &QAbstractItemDelegate::commitData,
                     [&](QWidget* editor) { delegate.setModelData(editor, model.get(), cell); });
    parent.show();

    // Down moves the highlight, but hidePopup closes the list without choosing, so only
    // closedUp(false) may arrive and commitData must not fire.
    auto dismissed = closedAfter(&delegate, [&] {
        combo->showPopup();
        sendKey(combo->view(), Qt::Key_Down);
        combo->hidePopup();
    });
    EXPECT_EQ(dismissed, std::vector<bool>{false});
    EXPECT_EQ(table.state(), db::Dataset::State::Browse) << "a dismissed list writes nothing";

    // The combo goes back to Smoke so that Down in the second round lands on Heat, whatever the
    // first round left highlighted.
    combo->setCurrentIndex(0);
    // Return on Heat chooses it. The delegate emits commitData, the slot above writes code 5
    // through setModelData, and closedUp reports true. The key stays unposted in the edit buffer.
    auto chosen = closedAfter(&delegate, [&] {
        combo->showPopup();
        sendKey(combo->view(), Qt::Key_Down);
        sendKey(combo->view(), Qt::Key_Return);
    });
    EXPECT_EQ(chosen, std::vector<bool>{true});
    EXPECT_EQ(combo->currentText(), "Heat");
    EXPECT_EQ(table.state(), db::Dataset::State::Edit);
    EXPECT_EQ(table["Type"].asInteger(), 5);
    EXPECT_EQ(model->data(cell).toString(), "Heat");
}

TEST_F(LookupComboTest, StandaloneComboStandsForTheKey)
{
    LookupCombo combo(types, "Code", "Name");
    EXPECT_EQ(items(combo), (QStringList{"Smoke", "Heat", "Manual call point"}));
    struct Case {
        db::Value key;
        QString shown;
        db::Value read;
    } cases[] = {
        {5, "Heat", 5},
        {7, "Manual call point", 7},
        {9, "", db::Value()}, // a key the lookup does not hold
        {db::Value(), "", db::Value()},
    };
    // A key the lookup lacks and a null key both clear the text and read back as null, so keyValue
    // gives only codes that are present in the list.
    for (const auto& c : cases) {
        combo.setKeyValue(c.key);
        EXPECT_EQ(combo.text(), c.shown) << c.key.toString();
        EXPECT_EQ(combo.keyValue(), c.read) << c.key.toString();
    }
    // Choosing by index also sets the key: index 0 is the first lookup row, code 3.
    combo.setCurrentIndex(0);
    EXPECT_EQ(combo.keyValue(), db::Value(3));
}

TEST_F(LookupComboTest, StandaloneComboRereadsTheLookupWhenOpened)
{
    LookupCombo combo(types, "Code", "Name");
    combo.show();
    combo.setKeyValue(5);
    addType(4, "Flame"); // through another cursor
    // Opening the list rereads types. Closing it without choosing emits closedUp(false) and
    // changes nothing.
    auto seen = closedAfter(&combo, [&] {
        combo.showPopup();
        combo.hidePopup();
    });
    EXPECT_EQ(seen, std::vector<bool>{false});
    // Code 4 takes its place between 3 and 5 because the list follows the lookup's row order.
    EXPECT_EQ(items(combo), (QStringList{"Smoke", "Flame", "Heat", "Manual call point"}));
    // The selection is kept by key, not by index: Heat moved from index 1 to 2 and is still the
    // item shown.
    EXPECT_EQ(combo.keyValue(), db::Value(5));
    EXPECT_EQ(combo.text(), "Heat");
}

} // namespace
