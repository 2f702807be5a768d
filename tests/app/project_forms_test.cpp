// Choosing a saved project version and naming a version to save.
#include "app/forms/project_forms.h"
#include "image/image_info.h"

#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "store/app_state.h"
#include "store/catalogue.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A configuration image head: flags word at 10, time at 20, date at 24.
std::vector<std::uint8_t> image(std::size_t size, std::uint16_t flags, std::uint32_t time, std::uint32_t date)
{
    // Zero-filled buffer of the given size; put writes most significant byte first and stops at
    // the buffer's end, so a short image gets a truncated head instead of an out-of-range write.
    // For example, put(20, 0x00143509, 4) stores 00 14 35 09 at offsets 20 to 23.
    std::vector<std::uint8_t> b(size, 0);
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0 && at < b.size(); --i, ++at)
            b[at] = std::uint8_t(v >> (8 * i));
    };
    put(10, flags, 2);
    put(20, time, 4);
    put(24, date, 4);
    return b;
}

// The hex digits of the time and date words read as the text's digits: 0x00143509 gives 14:35:09
// and 0x12312024 gives 12/31/2024. Bit 15 of the flags word, or a buffer of 76 bytes or fewer,
// yields an empty string; 77 bytes is enough.
TEST(CompileTime, DecodesTheStampOfTheImageHead)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        std::string expected;
    } cases[] = {
        {"stamped", image(77, 0x0000, 0x00143509, 0x12312024), "12/31/2024 14:35:09"},
        {"low flags do not matter", image(200, 0x40FF, 0x00230000, 0x01020999), "01/02/0999 23:00:00"},
        {"top byte of the time is not part of it", image(77, 0x0000, 0xFF010203, 0x07040001), "07/04/0001 01:02:03"},
        {"bit 15 means no stamp", image(77, 0x8000, 0x00143509, 0x12312024), ""},
        {"exactly the head is too short", image(76, 0x0000, 0x00143509, 0x12312024), ""},
        {"a few bytes", image(12, 0x0000, 0, 0), ""},
        {"empty", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image::CompileTimeText(c.image), c.expected) << c.what;
}

// Fields are taken by dot position. A non-numeric or missing major becomes 1 and the other fields
// become 0, and a bad field does not shift the later ones: "12.x4.99" gives 12, 0, 99.
TEST(ProjectVersion, ReadsByPositionWithDefaultsAndWritesTwoDigits)
{
    struct Case {
        const char* text;
        int major, minor, revision;
    } cases[] = {
        {"01.02.03", 1, 2, 3}, {"ab.cd.ef", 1, 0, 0}, {"", 1, 0, 0},        {"07", 7, 0, 0},
        {"05.06", 5, 6, 0},    {"12.x4.99", 12, 0, 99}, {"99.99.99", 99, 99, 99},
    };
    for (const Case& c : cases) {
        app::ProjectVersion v = app::parseProjectVersion(c.text);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.revision, c.revision) << c.text;
    }
    EXPECT_EQ(app::projectVersionText({1, 2, 3}), "01.02.03");
    // The name loses its trailing blanks and is upper-cased, and the version is written with
    // underscores: "Site A  " with {10, 0, 7} gives SITE A/10_00_07.
    EXPECT_EQ(app::projectVersionDirectory("Site A  ", {10, 0, 7}), fs::path("SITE A") / "10_00_07");
}

// Each test gets a Projects register under the Tivel_Global alias. It holds three ALPHA versions
// out of order and one name containing both kinds of quote.
class ProjectChooseFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "GLOBAL");
        fs::create_directories(projects);
        session.addAlias("Tivel_Global", dir / "GLOBAL");
        session.createTable("Tivel_Global", store::Catalogue::builtIn().table("Projects", store::Place::Global));
        db::Table reg(session, "Tivel_Global", "Projects");
        reg.open();
        struct Row {
            const char* name;
            const char* version;
            const char* description;
        } rows[] = {
            {"ALPHA", "01.00.00", "first cut"},
            {"ALPHA", "02.01.00", "loop 2 added\nzones renamed"},
            {"ALPHA", "01.05.03", "mid"},
            {"O'NEIL \"B\"", "03.00.00", "quoted"},
        };
        for (const Row& r : rows) {
            reg.append();
            reg["Name"].setString(r.name);
            reg["Version"].setString(r.version);
            reg["Description"].setString(r.description);
            reg.post();
        }
    }

    // A saved version whose Binary table holds the given main image of panel 1,
    // beside other rows that must not be read.
    void saveBinary(const fs::path& versionDir, const std::vector<std::uint8_t>& main)
    {
        // The main image goes in as panel 1, card 0, parcel 1. The decoys differ only in parcel or
        // in panel and carry other stamps, so reading the wrong row would show a different time.
        const fs::path d = projects / versionDir;
        fs::create_directories(d);
        session.createTable(d.string(), store::Catalogue::builtIn().table("Binary", store::Place::Work));
        db::Table binary(session, d.string(), "Binary");
        binary.open();
        auto add = [&](int panel, int parcel, const std::vector<std::uint8_t>& data) {
            binary.append();
            binary["Panel"].setInteger(panel);
            binary["Card"].setInteger(0);
            binary["Parcel"].setInteger(parcel);
            binary["Data"].setBlob(data);
            binary.post();
        };
        add(1, 2, image(100, 0, 0x00111111, 0x11111111));
        add(1, 1, main);
        add(2, 1, image(100, 0, 0x00222222, 0x02020202));
    }

    QStringList items(QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    // dir must stay declared before projects, because members are initialised in declaration order
    // and projects is built from dir.
    TempDir dir;
    fs::path projects = dir / "PROJECTS";
    db::Session session;
    store::AppState state;
};

// Each name is listed once. Versions are sorted ascending, and the highest one is chosen at start.
// Where a project directory exists its spelling is kept ("Alpha"); otherwise the register's
// spelling is used.
TEST_F(ProjectChooseFormTest, FillsNamesAndVersionsAndFollowsTheChoice)
{
    // The directory keeps the name as typed; the register keeps it in upper case.
    saveBinary(fs::path("Alpha") / "02_01_00", image(80, 0, 0x00081500, 0x03152023));
    // This version has a Binary table, but bit 15 is set, so it shows "Not Available".
    saveBinary(fs::path("Alpha") / "01_00_00", image(80, 0x8000, 0, 0));

    app::TProjectChooseForm form(session, state, "Open Project", projects, nullptr);
    EXPECT_EQ(form.objectName(), "ProjectChooseForm");
    EXPECT_EQ(form.windowTitle(), "Open Project");
    // The help context follows the title: 1800 for "Open Project", 1801 for "Delete Project".
    EXPECT_EQ(form.property("helpContext").toInt(), 1800);
    form.show();

    auto* names = form.findChild<QListWidget*>("lbProjects");
    auto* versions = form.findChild<QListWidget*>("lbVersions");
    auto* memo = form.findChild<QPlainTextEdit*>("mmDescription");
    auto* compiled = form.findChild<QLabel*>("lblLastCompiled");
    auto* ok = form.findChild<QPushButton*>("btnOK");
    ASSERT_TRUE(names && versions && memo && compiled && ok);
    EXPECT_TRUE(memo->isReadOnly());

    EXPECT_EQ(items(names), (QStringList{"ALPHA", "O'NEIL \"B\""}));
    EXPECT_EQ(names->currentRow(), 0);
    EXPECT_EQ(items(versions), (QStringList{"01.00.00", "01.05.03", "02.01.00"}));
    EXPECT_EQ(versions->currentRow(), 2);
    EXPECT_EQ(memo->toPlainText(), "loop 2 added\nzones renamed");
    EXPECT_EQ(compiled->text(), "03/15/2023 08:15:00");
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(form.chosenName(), "ALPHA");
    EXPECT_EQ(form.chosenVersion(), "02.01.00");
    EXPECT_EQ(form.versionDirectory(), fs::path("Alpha") / "02_01_00");

    struct Step {
        int name, version;
        const char* description;
        const char* compiled;
        fs::path directory;
    } steps[] = {
        {0, 0, "first cut", "Not Available", fs::path("Alpha") / "01_00_00"}, // no stamp
        {0, 1, "mid", "Not Available", fs::path("Alpha") / "01_05_03"},       // no directory
        {1, 0, "quoted", "Not Available", fs::path("O'NEIL \"B\"") / "03_00_00"},
    };
    // The name row is set first because it refills the version list; the version row then picks
    // within that list. O'NEIL "B" has one version, at row 0.
    for (const Step& s : steps) {
        names->setCurrentRow(s.name);
        versions->setCurrentRow(s.version);
        EXPECT_EQ(memo->toPlainText().toStdString(), s.description);
        EXPECT_EQ(compiled->text().toStdString(), s.compiled) << s.description;
        EXPECT_EQ(form.versionDirectory(), s.directory);
    }
    EXPECT_EQ(form.chosenName(), "O'NEIL \"B\"");
    EXPECT_EQ(form.chosenVersion(), "03.00.00");
}

// Each pass builds a new form, so the accepted result of the double-click pass cannot carry over
// to the OK pass.
TEST_F(ProjectChooseFormTest, DoubleClickOrOkEndsWithAccepted)
{
    for (bool doubleClick : {true, false}) {
        app::TProjectChooseForm form(session, state, "Delete Project", projects, nullptr);
        EXPECT_EQ(form.property("helpContext").toInt(), 1801);
        form.show();
        auto* versions = form.findChild<QListWidget*>("lbVersions");
        versions->setCurrentRow(0);
        // Emits the signal directly, so the form's handler runs without a simulated mouse.
        if (doubleClick)
            emit versions->itemDoubleClicked(versions->item(0));
        else
            form.findChild<QPushButton*>("btnOK")->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(form.chosenVersion(), "01.00.00");
    }
}

// With no rows, both lists are empty, OK stays disabled, and the chosen name and directory are
// empty.
TEST_F(ProjectChooseFormTest, AnEmptyRegisterLeavesNothingToChoose)
{
    session.emptyTable("Tivel_Global", "Projects");
    app::TProjectChooseForm form(session, state, "Open Project", projects, nullptr);
    form.show();
    EXPECT_EQ(form.findChild<QListWidget*>("lbProjects")->count(), 0);
    EXPECT_EQ(form.findChild<QListWidget*>("lbVersions")->count(), 0);
    EXPECT_EQ(form.findChild<QLabel*>("lblLastCompiled")->text(), "Not Available");
    EXPECT_FALSE(form.findChild<QPushButton*>("btnOK")->isEnabled());
    EXPECT_EQ(form.chosenName(), "");
    EXPECT_EQ(form.versionDirectory(), fs::path());
}

// An empty string comes back for a missing directory, for a directory without a Binary table, and
// for a table lacking the panel 1, card 0, parcel 1 row.
TEST(ReadCompileTime, NotAvailableWithoutATableOrRow)
{
    TempDir dir;
    db::Session session;
    EXPECT_EQ(image::SavedCompileTime(session, dir / "missing"), "");
    EXPECT_EQ(image::SavedCompileTime(session, dir.path()), ""); // directory without Binary.db
    session.createTable(dir.path().string(), store::Catalogue::builtIn().table("Binary", store::Place::Work));
    EXPECT_EQ(image::SavedCompileTime(session, dir.path()), ""); // no row (1, 0, 1)
}

// ---------------------------------------------------------------------------

void type(QWidget* w, const QString& text)
{
    // Sends presses only. A letter's key code is its upper-case code point, while the event text
    // keeps the real character, so the line edit inserts exactly what was typed and its filters
    // see each character.
    for (QChar c : text) {
        const int key = c.isLetter() ? int(c.toUpper().unicode()) : int(c.unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Sends no text, so only shortcut handling can act on the key.
void keyCombo(QWidget* w, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &press);
}

class ProjectSaveFormTest : public ::testing::Test {
protected:
    store::AppState state;
    // Its length, 14, is what the name's maximum length is computed from.
    fs::path projects = "/data/PROJECTS"; // 14 characters
};

TEST_F(ProjectSaveFormTest, ShowsTheCurrentVersionAndDescription)
{
    struct Case {
        const char* version;
        int major, minor, revision;
    } cases[] = {{"01.02.03", 1, 2, 3}, {"ab.cd.ef", 1, 0, 0}, {"", 1, 0, 0}, {"04.10.99", 4, 10, 99}};
    for (const Case& c : cases) {
        app::TProjectSaveForm form(state, c.version, "line 1\nline 2", projects, nullptr);
        EXPECT_EQ(form.findChild<QSpinBox*>("seMajor")->value(), c.major) << c.version;
        EXPECT_EQ(form.findChild<QSpinBox*>("seMinor")->value(), c.minor) << c.version;
        EXPECT_EQ(form.findChild<QSpinBox*>("seRevision")->value(), c.revision) << c.version;
        EXPECT_EQ(form.findChild<QPlainTextEdit*>("mmDescription")->toPlainText(), "line 1\nline 2");
    }
    app::TProjectSaveForm form(state, "01.00.00", "", projects, nullptr);
    EXPECT_EQ(form.objectName(), "ProjectSaveForm");
    EXPECT_EQ(form.windowTitle(), "Save Project As");
    EXPECT_EQ(form.property("helpContext").toInt(), 2000);
    for (const char* spin : {"seMajor", "seMinor", "seRevision"}) {
        EXPECT_EQ(form.findChild<QSpinBox*>(spin)->minimum(), 0);
        EXPECT_EQ(form.findChild<QSpinBox*>(spin)->maximum(), 99);
    }
}

// Quotes, the asterisk, dot, slash, colon, angle brackets, question mark, backslash, backtick and
// bar are dropped. Letters, digits, space, hyphen, underscore and parentheses are kept.
TEST_F(ProjectSaveFormTest, RefusesCharactersThatCannotBeInADirectoryName)
{
    app::TProjectSaveForm form(state, "01.00.00", "", projects, nullptr);
    auto* name = form.findChild<QLineEdit*>("edName");
    ASSERT_NE(name, nullptr);
    type(name, "Ab\"'*./:<>?\\`|c d-_(1)");
    EXPECT_EQ(name->text(), "Abc d-_(1)");
}

TEST_F(ProjectSaveFormTest, RefusesPasting)
{
    QApplication::clipboard()->setText("Pasted");
    // A bare QLineEdit pastes with Ctrl+V, so a missing paste in the form is the form's own
    // refusal.
    QLineEdit plain; // the clipboard works here, so a refusal below is the form's
    keyCombo(&plain, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(plain.text(), "Pasted");

    app::TProjectSaveForm form(state, "01.00.00", "", projects, nullptr);
    auto* name = form.findChild<QLineEdit*>("edName");
    type(name, "Site");
    keyCombo(name, Qt::Key_V, Qt::ControlModifier);
    keyCombo(name, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(name->text(), "Site");
    // Drops are refused as well, which closes dragging text in as another way around the filter.
    EXPECT_FALSE(name->acceptDrops());
}

// OK is enabled only while the name has a non-blank character: "   " disables it and " Lead"
// enables it. Trailing blanks are cut from the results; the directory is also upper-cased.
TEST_F(ProjectSaveFormTest, OkOnlyWithANameAndTheResultsWithoutTrailingBlanks)
{
    app::TProjectSaveForm form(state, "01.02.03", "changed\nthings", projects, nullptr);
    auto* name = form.findChild<QLineEdit*>("edName");
    auto* ok = form.findChild<QPushButton*>("btnOK");
    struct Case {
        const char* text;
        bool enabled;
    } cases[] = {{"", false}, {"S", true}, {"   ", false}, {" Lead", true}, {"", false}};
    for (const Case& c : cases) {
        name->setText(c.text);
        EXPECT_EQ(ok->isEnabled(), c.enabled) << '"' << c.text << '"';
    }

    type(name, "Main Site  ");
    // A minor of 12 with the initial 01.02.03 gives "01.12.03".
    form.findChild<QSpinBox*>("seMinor")->setValue(12);
    EXPECT_EQ(form.projectName(), "Main Site");
    EXPECT_EQ(form.versionText(), "01.12.03");
    EXPECT_EQ(form.versionDirectory(), fs::path("MAIN SITE") / "01_12_03"); // as the register spells it
    EXPECT_EQ(form.description(), "changed\nthings");
}

TEST_F(ProjectSaveFormTest, NameLeavesRoomForTheProjectsPath)
{
    struct Case {
        fs::path dir;
        int room;
    } cases[] = {{projects, 228 - 14}, {fs::path(std::string(220, 'p')), 8}, {fs::path(std::string(300, 'p')), 0}};
    for (const Case& c : cases) {
        app::TProjectSaveForm form(state, "01.00.00", "", c.dir, nullptr);
        auto* name = form.findChild<QLineEdit*>("edName");
        EXPECT_EQ(name->maxLength(), c.room);
        // Typing three characters past the room checks that the limit also holds for typed input,
        // not only for the stored maximum.
        type(name, QString(c.room + 3, 'n'));
        EXPECT_EQ(name->text().size(), c.room);
    }
}

} // namespace
