// Debugging options: image addresses in hexadecimal, link timing, tuning values.
#include "app/forms/debug_options_form.h"
#include "app/gui/data_grid.h"
#include "app/gui/table_model.h"

#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(HexAddress, ReadsAndWritesSixDigits)
{
    // Output is six upper-case digits with leading zeros, so 0x1F becomes "00001F".
    EXPECT_EQ(app::hexAddress(0x2B0000), "2B0000");
    EXPECT_EQ(app::hexAddress(0x1F), "00001F");
    struct Case {
        const char* text;
        std::int64_t value;
    } good[] = {{"2B0000", 0x2B0000}, {"3d0000", 0x3D0000}, {"0x2C0000", 0x2C0000}, {" 1F ", 0x1F}};
    for (const auto& c : good)
        EXPECT_EQ(app::parseHexAddress(c.text), c.value) << c.text;
    // Each is rejected with invalid_argument: empty text, a non-hex digit, nine digits, a sign and
    // a bare prefix.
    for (const char* bad : {"", "2G0000", "123456789", "-1", "0x"})
        EXPECT_THROW(app::parseHexAddress(bad), std::invalid_argument) << bad;
}

// Gives each test a WORK directory filled from the shipped skeleton tables, aliased as Tivel_Work,
// plus three Binary rows: panel 1 parcels 1 and 71 and panel 2 parcel 1.
class DebugOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "WORK");
        for (const auto& e : fs::directory_iterator(fs::path(OSTREL_SHIPPED_DIR) / "STATIC" / "SKELETON"))
            fs::copy_file(e.path(), dir / "WORK" / e.path().filename());
        session.addAlias("Tivel_Work", dir / "WORK");
        db::Table binary(session, "Tivel_Work", "Binary");
        binary.open();
        for (auto [panel, parcel] : {std::pair{1, 1}, {1, 71}, {2, 1}}) {
            binary.append();
            binary["Panel"].setInteger(panel);
            binary["Card"].setInteger(0);
            binary["Parcel"].setInteger(parcel);
            // Parcel 1 rows get 0x2B0000 and the parcel 71 row gets 0x3D0000, so the grid's first
            // row shows "2B0000".
            binary["BaseAddress"].setInteger(parcel == 1 ? 0x2B0000 : 0x3D0000);
            binary.post();
        }
    }

    TempDir dir;
    db::Session session;
    store::AppState state;
};

TEST_F(DebugOptionsTest, AddressingShowsMainImagesInHexAndStoresTypedAddresses)
{
    app::TDebugOptionsForm form(session, state, nullptr);
    EXPECT_EQ(form.findChild<QTabWidget*>("PageControl1")->currentIndex(), 0);
    auto* grid = form.findChild<gui::DataGrid*>("gdAddressing");
    ASSERT_NE(grid, nullptr);
    gui::TableModel* model = grid->tableModel();
    // Row 1 is panel 2 parcel 1, the record that find(2, 0, 1) reads back below.
    ASSERT_EQ(model->rowCount(), 2); // parcel 71 is not a main image
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "2B0000");
    // Lower-case input is accepted, and after OK it is stored as the value 0x2C0000.
    EXPECT_TRUE(model->setData(model->index(1, 1), "2c0000"));
    EXPECT_EQ(state.requiresConversion, 0); // not posted yet
    // Posting happens only here, and this is also where requiresConversion becomes 1.
    form.okClicked();
    db::Table binary(session, "Tivel_Work", "Binary");
    binary.open();
    ASSERT_TRUE(binary.find(2, 0, 1));
    EXPECT_EQ(binary["BaseAddress"].asInteger(), 0x2C0000);
    EXPECT_EQ(state.requiresConversion, 1);
}

TEST_F(DebugOptionsTest, OkPostsTheChangedValuesAndCancelKeepsThem)
{
    // Runs Cancel first and then OK, resetting requiresConversion each time. The values typed must
    // differ from the skeleton's values, so that the checks below tell the two cases apart.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        state.requiresConversion = 0;
        {
            app::TDebugOptionsForm form(session, state, nullptr);
            form.findChild<QSpinBox*>("seTimeoutPeriod")->setValue(2500);
            form.findChild<QCheckBox*>("cbConstantStamp")->setChecked(true);
            form.findChild<QSpinBox*>("seACDelay")->setValue(7200);
            // The timeout spin box steps by 100.
            EXPECT_EQ(form.findChild<QSpinBox*>("seTimeoutPeriod")->singleStep(), 100);
            if (ok)
                form.okClicked();
            else
                form.reject();
        }
        db::Table debug(session, "Tivel_Work", "Debug");
        debug.open();
        db::Table project(session, "Tivel_Work", "Project");
        project.open();
        EXPECT_EQ(debug["TimeoutPeriod"].asInteger() == 2500, ok);
        EXPECT_EQ(debug["ConstantStamp"].asBoolean(), ok);
        EXPECT_EQ(project["ACDelay"].asInteger() == 7200, ok);
        EXPECT_EQ(state.requiresConversion, ok ? 1 : 0);
    }
}

} // namespace
