// The main window: enabling and visibility rules, the save prompt, caption and languages.
#include "app/forms/main_window.h"

#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "store/branding.h"
#include "store/root_layout.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

using platform::Answer;
using platform::Hive;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "Software\\Kelmar\\Ostrel\\1.0\\";

// Lays out a root tree in a temporary directory from the shipped files, then copies the skeleton
// project into WORK. Each test builds windows over the fixture's settings, session, state and
// scripted prompter.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Root entry is written before the registry manager below is built from these
        // settings.
        settings.writeValue(Hive::Machine, kKey + "Directories", "Root", dir.path().string());
        options.executablePath = dir / "ostrel";
        {
            // The layout uses a session of its own, which is destroyed with reg at the end of the
            // block before any test opens tables through session.
            db::Session s;
            store::TRegistryManager reg(settings, s, options);
            store::layOutRoot(reg, OSTREL_SHIPPED_DIR);
        }
        // A project in the work directory, as New leaves it.
        for (const auto& e : fs::directory_iterator(dir / "STATIC" / "SKELETON"))
            fs::copy_file(e.path(), dir / "WORK" / e.path().filename());
    }

    // Each call builds a new window over the shared fixture objects, so settings and state written
    // before the call are what it starts from.
    std::unique_ptr<app::TForm1> window()
    {
        auto w = std::make_unique<app::TForm1>(app::MainWindowContext{session, settings, options, state, prompter});
        return w;
    }

    // The aliases belong to the window's settings store; the fixture reaches
    // the tables through their directories.
    std::string work() const { return (dir / "WORK").string(); }
    std::string global() const { return (dir / "GLOBAL").string(); }

    // Upserts by panel and card: an existing card is edited, a missing one is appended with its
    // keys, then Type is set and the record posted.
    void addCard(int panel, int card, int type)
    {
        db::Table t(session, work(), "Cards");
        t.open();
        if (t.find(panel, card))
            t.edit();
        else {
            t.append();
            t["Panel"].setInteger(panel);
            t["Card"].setInteger(card);
        }
        t["Type"].setInteger(type);
        t.post();
    }

    // One saved project in the GLOBAL Projects table, which the cases below tie to Open and Delete
    // being enabled.
    void addSavedProject()
    {
        db::Table t(session, global(), "Projects");
        t.open();
        t.append();
        t["Name"].setString("PLANT");
        t["Version"].setString("01.00.00");
        t.post();
    }

    // Actions are looked up by object name.
    static bool enabled(app::TForm1& w, const char* name) { return w.menuAction(name)->isEnabled(); }
    static bool visible(app::TForm1& w, const char* name) { return w.menuAction(name)->isVisible(); }

    TempDir dir;
    platform::MemoryRegistry settings;
    store::RegistryOptions options;
    db::Session session;
    store::AppState state;
    platform::ScriptedPrompter prompter;
};

TEST_F(MainWindowTest, EnablingRulesFollowTheProjectFlags)
{
    struct Case {
        const char* what;
        bool loaded, modified, imported, projectsExist;
        // Several menu items share a column: Open with Delete, Configure with Cabinet, and Reports
        // with ZoneReport. New and Import are always enabled.
        bool save, saveAs, exportIt, open, send, configure, reports;
    } cases[] = {
        {"no project", false, false, false, false, false, false, false, false, false, false, false},
        {"no project, saved projects", false, false, false, true, false, false, false, true, false, false, false},
        {"loaded", true, false, false, false, false, true, true, false, true, true, true},
        {"loaded and modified", true, true, false, true, true, true, true, true, true, true, true},
        {"imported and modified", true, true, true, false, false, true, true, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db::Table projects(session, global(), "Projects");
        projects.open();
        // Projects is emptied on each pass, so only projectsExist decides whether a saved project
        // is present.
        projects.emptyTable();
        projects.close();
        if (c.projectsExist)
            addSavedProject();
        auto w = window();
        w->setProjectLoaded(c.loaded);
        state.projectModified = c.modified;
        state.projectImported = c.imported;
        // The flags are set before UpdateMenus, which applies them. An imported project keeps Save
        // disabled even when modified.
        w->UpdateMenus();
        EXPECT_EQ(enabled(*w, "Save1"), c.save);
        EXPECT_EQ(enabled(*w, "SaveAs1"), c.saveAs);
        EXPECT_EQ(enabled(*w, "Export1"), c.exportIt);
        EXPECT_EQ(enabled(*w, "Open1"), c.open);
        EXPECT_EQ(enabled(*w, "Delete1"), c.open);
        EXPECT_EQ(enabled(*w, "SendDatabaseToPanel1"), c.send);
        EXPECT_EQ(enabled(*w, "Configure1"), c.configure);
        EXPECT_EQ(enabled(*w, "Cabinet1"), c.configure);
        EXPECT_EQ(enabled(*w, "Reports1"), c.reports);
        EXPECT_EQ(enabled(*w, "ZoneReport1"), c.reports);
        EXPECT_TRUE(enabled(*w, "New1"));
        EXPECT_TRUE(enabled(*w, "Import1"));
        // State is reset so one case's flags do not carry into the next.
        state = store::AppState{};
    }
}

TEST_F(MainWindowTest, ReportsShowWhatTheCardsAllow)
{
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> cards; // panel, card, type
        bool tessara, adc, dialer;
    } cases[] = {
        {"no loop or dialer cards", {}, false, false, false},
        {"Tessara card on panel 1", {{1, 1, 5}}, true, false, false},
        {"Tessara card on panel 2 only", {{2, 1, 5}}, false, false, false},
        {"ADC card on panel 1", {{1, 2, 12}}, false, true, false},
        {"dialer card on another panel", {{3, 14, 8}}, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            db::Table cards(session, work(), "Cards");
            cards.open();
            // Deletes every card of the three types the cases use. The cursor closes at the end of
            // the block, before the window reads Cards.
            cards.filter("Type = %d or Type = %d or Type = %d", 5, 12, 8);
            while (!cards.isEmpty())
                cards.deleteRecord();
        }
        for (auto [p, card, type] : c.cards)
            addCard(p, card, type);
        auto w = window();
        w->applyReportsVisibility();
        // A type 5 card counts only on panel 1 and shows the first two report actions. A type 12
        // card on panel 1 shows the ADC report. A type 8 card on any panel shows both dialer
        // actions.
        EXPECT_EQ(visible(*w, "TessaraSeriesReport1"), c.tessara);
        EXPECT_EQ(visible(*w, "TessaraSeriesBarcodeReport1"), c.tessara);
        EXPECT_EQ(visible(*w, "ADCReport1"), c.adc);
        EXPECT_EQ(visible(*w, "Dialer1"), c.dialer);
        EXPECT_EQ(visible(*w, "CMSReport1"), c.dialer);
    }
}

TEST_F(MainWindowTest, DebugCommandsShowOnlyWithTheDebugFlag)
{
    for (bool debug : {false, true}) {
        settings.writeValue(Hive::User, kKey + "Debugging", "DebugFlag", std::int64_t{debug});
        auto w = window();
        w->setProjectLoaded(true);
        w->UpdateMenus();
        // The conversion flag is set after UpdateMenus and before applyToolsVisibility, which sets
        // the toggle's check mark from it.
        state.requiresConversion = debug ? 1 : 0;
        w->applyToolsVisibility();
        for (const char* name : {"Debugging1", "RequiresConversion1", "ManualUploadConversion1"})
            EXPECT_EQ(visible(*w, name), debug) << name;
        EXPECT_EQ(w->menuAction("RequiresConversion1")->isChecked(), debug);
        // The toggle writes the flag.
        w->menuAction("RequiresConversion1")->trigger();
        EXPECT_EQ(state.requiresConversion, debug ? 0 : 1);
    }
}

TEST_F(MainWindowTest, AskToSaveEveryPath)
{
    struct Case {
        const char* what;
        bool modified, loaded, closing;
        std::string name;
        bool imported;
        std::vector<Answer> answers;
        bool saveAsResult;
        bool proceeds;
        int saves, saveAses, questions;
    } cases[] = {
        {"unmodified", false, true, false, "", false, {}, false, true, 0, 0, 0},
        {"closing with nothing loaded", true, false, true, "", false, {}, false, true, 0, 0, 0},
        {"cancel", true, true, false, "PLANT", false, {Answer::Cancel}, false, false, 0, 0, 1},
        {"no", true, true, false, "PLANT", false, {Answer::No}, false, true, 0, 0, 1},
        {"yes, named", true, true, false, "PLANT", false, {Answer::Yes}, false, true, 1, 0, 1},
        {"yes, named but imported", true, true, true, "PLANT", true, {Answer::Yes}, false, true, 0, 1, 1},
        {"yes, unnamed, save as ok", true, true, false, "", false, {Answer::Yes}, true, true, 0, 1, 1},
        {"yes, unnamed, save as cancelled", true, true, true, "", false, {Answer::Yes}, false, false, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state = store::AppState{};
        // The prompter answers the questions in the order given, and its log records each question
        // asked.
        prompter = platform::ScriptedPrompter({c.answers.begin(), c.answers.end()});
        auto w = window();
        int saves = 0, saveAses = 0;
        w->projectCommands().SaveProject = [&] { ++saves; };
        w->projectCommands().SaveProjectAs = [&] {
            ++saveAses;
            return c.saveAsResult;
        };
        w->setProjectLoaded(c.loaded);
        state.projectModified = c.modified;
        state.projectName = c.name;
        state.projectImported = c.imported;
        EXPECT_EQ(w->AskToSave(c.closing), c.proceeds);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(saveAses, c.saveAses);
        EXPECT_EQ(int(prompter.log.size()), c.questions);
        if (c.questions) {
            EXPECT_EQ(prompter.log[0].kind, "yesnocancel");
            EXPECT_EQ(prompter.log[0].text, "Current project has been modified. Do you wish to save it?");
        }
    }
}

TEST_F(MainWindowTest, ClosingAnUnnamedProjectWhoseSaveAsIsCancelledKeepsTheWindowOpen)
{
    auto w = window();
    w->show();
    w->projectCommands().SaveProjectAs = [] { return false; };
    w->setProjectLoaded(true);
    state.projectModified = true;
    prompter.push(Answer::Yes);
    // close asks through the same path: Yes with a cancelled Save As refuses the close and the
    // window stays up. The next queued answer, No, lets it close.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    prompter.push(Answer::No);
    EXPECT_TRUE(w->close());
}

TEST_F(MainWindowTest, LanguageItemsPerBrandAndTheStoredLanguage)
{
    for (int brand = 0; brand < store::kBrandCount; ++brand) {
        settings.writeValue(Hive::Machine, kKey + "Branding", "ID", std::int64_t{brand});
        auto w = window();
        for (int l = 0; l < 9; ++l)
            EXPECT_EQ(visible(*w, app::kLanguageItems[l]), store::brandInfo(brand).offersLanguage(l))
                << "brand " << brand << " language " << l;
    }
    // Language ids outside the nine items fall back to English, both in the menu check and in the
    // id the registry reports.
    for (std::int64_t stored : {9, -1, 42}) {
        settings.writeValue(Hive::User, kKey + "Language", "Id", stored);
        auto w = window();
        w->FormShow();
        EXPECT_TRUE(w->menuAction("English1")->isChecked()) << stored;
        EXPECT_EQ(w->registry().GetLanguage(), 0);
    }
    settings.writeValue(Hive::User, kKey + "Language", "Id", std::int64_t{2});
    auto w = window();
    w->FormShow();
    // Stored id 2 checks French1 and unchecks English1.
    EXPECT_TRUE(w->menuAction("French1")->isChecked());
    EXPECT_FALSE(w->menuAction("English1")->isChecked());
}

TEST_F(MainWindowTest, CaptionShowsTheProject)
{
    settings.writeValue(Hive::Machine, kKey + "Branding", "ID", std::int64_t{1});
    auto w = window();
    const std::string title = store::brandInfo(1).title;
    EXPECT_EQ(w->windowTitle().toStdString(), title);
    state.projectName = "PLANT";
    state.projectVersion = "01.02.03";
    w->UpdateCaption();
    // Without a project the caption is the brand title alone. With one, " - name Version version"
    // is appended.
    EXPECT_EQ(w->windowTitle().toStdString(), title + " - PLANT Version 01.02.03");
}

TEST_F(MainWindowTest, CommandsWithoutABodySayTheyAreNotAvailable)
{
    auto w = window();
    w->setProjectLoaded(true);
    w->UpdateMenus();
    for (const char* name : {"New1", "Cabinet1", "SystemErrorReport1", "SendDatabaseToPanel1"}) {
        prompter.log.clear();
        // Each command without a body asks one "not available" question and leaves the project
        // unmodified.
        w->menuAction(name)->trigger();
        ASSERT_EQ(prompter.log.size(), 1u) << name;
        EXPECT_EQ(prompter.log[0].text, "This command is not available yet.");
    }
    EXPECT_FALSE(state.projectModified); // nothing ran, nothing changed
}

TEST_F(MainWindowTest, GuardedReportsNeedTheirObjects)
{
    auto w = window();
    w->setProjectLoaded(true);
    w->UpdateMenus();
    int ran = 0;
    w->setCommandBody("ZoneReport1", [&] { ++ran; });
    w->setCommandBody("CorrelationReport1", [&] { ++ran; });
    w->menuAction("ZoneReport1")->trigger();
    w->menuAction("CorrelationReport1")->trigger();
    // Without any objects, neither guarded report runs its body, and each shows "No Data to
    // Report".
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(prompter.log.size(), 2u);
    EXPECT_EQ(prompter.log[0].text, "No Data to Report");

    db::Table objects(session, work(), "Object");
    objects.open();
    objects.append();
    objects["Panel"].setInteger(0);
    objects["Card"].setInteger(17);
    objects["Address"].setInteger(1);
    objects["Type"].setInteger(106);
    // One object is enough for the zone report to run.
    objects.post();
    w->menuAction("ZoneReport1")->trigger();
    EXPECT_EQ(ran, 1);

    // A command of an output zone counts only when something activates the zone.
    db::Table cmds(session, work(), "ObjectCmd");
    cmds.open();
    cmds.append();
    cmds["Panel"].setInteger(0);
    cmds["Card"].setInteger(22);
    cmds["Address"].setInteger(4);
    cmds["Command"].setInteger(1);
    cmds.post();
    w->menuAction("CorrelationReport1")->trigger();
    EXPECT_EQ(ran, 1);
    // The member row uses the same panel, card and address as the command row above, which makes
    // the correlation report run.
    db::Table members(session, work(), "ObjectDev");
    members.open();
    members.append();
    members["Panel"].setInteger(0);
    members["Card"].setInteger(22);
    members["Address"].setInteger(4);
    members["DevPanel"].setInteger(1);
    members["DevCard"].setInteger(1);
    members["Device"].setInteger(1);
    members.post();
    w->menuAction("CorrelationReport1")->trigger();
    EXPECT_EQ(ran, 2);
}

TEST_F(MainWindowTest, SplashPanelStaysCentred)
{
    auto w = window();
    w->resize(801, 603);
    w->show();
    QWidget* area = w->centralWidget();
    QLabel* splash = w->splashPanel();
    EXPECT_EQ(splash->x(), (area->width() - splash->width()) / 2);
    EXPECT_EQ(splash->y(), (area->height() - splash->height()) / 2);
}

} // namespace

namespace {

// Every dialog returns nothing, as if cancelled, except saveProjectAs, which returns whatever the
// test stores in save and nothing until then.
struct NoDialogs : store::ProjectDialogs {
    std::optional<store::SaveRequest> save;
    std::optional<store::ChosenProject> chooseProject(const std::string&) override { return std::nullopt; }
    std::optional<store::SaveRequest> saveProjectAs(const std::string&, const std::string&) override { return save; }
    std::optional<std::filesystem::path> importFile(const std::string&) override { return std::nullopt; }
    std::optional<std::filesystem::path> exportFile(const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
};

TEST_F(MainWindowTest, ProjectCommandsDriveTheFlagsMenusAndCaption)
{
    auto w = window();
    platform::DirectRunner runner;
    NoDialogs dialogs;
    // The project files are wired to the window's registry and project window. After
    // useProjectFiles, the menu commands go through them.
    store::ProjectFiles files(session, w->registry(), state, prompter, runner, dialogs, w->projectWindow());
    w->useProjectFiles(files);

    // New loads a modified project flagged for conversion. Open stays disabled while no project is
    // saved.
    w->menuAction("New1")->trigger();
    EXPECT_TRUE(w->projectLoaded());
    EXPECT_TRUE(state.projectModified);
    EXPECT_EQ(state.requiresConversion, 1);
    EXPECT_TRUE(enabled(*w, "Save1"));
    EXPECT_TRUE(enabled(*w, "Cabinet1"));
    EXPECT_FALSE(enabled(*w, "Open1")); // nothing saved yet

    // The trailing spaces of the name are dropped, so the caption shows "Plant" with version
    // 01.00.00.
    dialogs.save = store::SaveRequest{"Plant  ", 1, 0, 0, "first"};
    w->menuAction("Save1")->trigger(); // unnamed: Save runs Save As
    EXPECT_FALSE(state.projectModified);
    EXPECT_FALSE(enabled(*w, "Save1"));
    EXPECT_TRUE(enabled(*w, "Open1"));
    EXPECT_TRUE(enabled(*w, "Delete1"));
    EXPECT_NE(w->windowTitle().toStdString().find("Plant Version 01.00.00"), std::string::npos);
    // New default route labels were written in the current language.
    db::Table routes(session, work(), "Routing");
    routes.open();
    // The label of route 0 comes out in English, the language in effect here.
    ASSERT_TRUE(routes.find(0));
    EXPECT_EQ(routes["Label"].asString(), "All Cabinets");
}

} // namespace

namespace {

TEST_F(MainWindowTest, DeviceTypesAreReadOnceWhenTheWindowIsCreated)
{
    auto w = window();
    db::Table types(session, (dir / "LOOKUPS").string(), "DevTypes");
    types.open();
    // The window's device list holds one entry per DevTypes record, and entry 50 carries that
    // record's CCUIndex and IsOutput fields.
    EXPECT_EQ(w->deviceInfo().Count(), static_cast<std::size_t>(types.recordCount()));
    ASSERT_TRUE(types.find(50));
    const store::TDeviceInfo* bell = w->deviceInfo().Find(50);
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->CCUIndex, types["CCUIndex"].asInteger());
    EXPECT_EQ(bell->IsOutput, types["IsOutput"].asBoolean());
}

} // namespace
