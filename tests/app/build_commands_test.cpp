// "S&ystem Error Report" and "&Send Database To Panel" from the main window,
// on a project made by New.
#include "no_dialogs.h"
#include "app/forms/build_commands.h"
#include "app/forms/main_window.h"

#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "store/project_files.h"
#include "store/root_layout.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

using platform::Answer;
using platform::Hive;
namespace fs = std::filesystem;

namespace {

// SetUp appends "Directories" to this prefix and stores the root directory under it as the "Root"
// value in the fixture's settings object, in the Machine hive.
const std::string kKey = "Software\\Kelmar\\Ostrel\\1.0\\";

// Builds a main window over a temporary root and a project made by New, with every collaborator
// held as a fixture field. Tests trigger menu actions by object name and then check the prompter
// log, the runner captions, the dialogs closed, the state flags and the files under the root.
class BuildCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Root must point at the temporary directory before the layout and the window read the
        // settings, so that WORK/KCAB1.BIN and the other files are created under it.
        settings.writeValue(Hive::Machine, kKey + "Directories", "Root", dir.path().string());
        options.executablePath = dir / "ostrel";
        {
            // A separate session, used only to lay out the root from the shipped directory; the
            // inner scope destroys it and the registry manager before the window is built.
            db::Session s;
            store::TRegistryManager reg(settings, s, options);
            store::layOutRoot(reg, OSTREL_SHIPPED_DIR);
        }
        window = std::make_unique<app::TForm1>(app::MainWindowContext{session, settings, options, state, prompter});
        // Takes the window's registry and project window, so it can only be made after the window.
        files = std::make_unique<store::ProjectFiles>(session, window->registry(), state, prompter, runner, dialogs,
                                                      window->projectWindow());
        window->useProjectFiles(*files);
        // Wires the build commands onto the window's menu actions; the tests trigger
        // "SystemErrorReport1" and "SendDatabaseToPanel1", so this must run first.
        app::InstallBuildCommands(*window, session, state, prompter, runner, files.get());
        // "New1" creates the project that every test starts from; the ASSERT stops the test if no
        // project loaded.
        window->menuAction("New1")->trigger();
        ASSERT_TRUE(window->projectLoaded());
    }

    // Posts one Object row with the given panel, card, address and type and fixed texts, so
    // commands triggered later read it. For example, addObject(1, 1, 5, 50) adds address 5 on
    // panel 1, card 1, with type 50.
    void addObject(int p, int c, int a, int type)
    {
        db::Table t(session, "Tivel_Work", "Object");
        t.open();
        t.append();
        t["Panel"].setInteger(p);
        t["Card"].setInteger(c);
        t["Address"].setInteger(a);
        t["Type"].setInteger(type);
        t["Text1"].setString("Bell");
        t["Text2"].setString("Lobby");
        t.post();
    }

    // Closes the next modal dialog (the report preview) and remembers its
    // class. The command lets events through before the dialog opens, so the
    // check repeats until one is there.
    void closeNextDialog()
    {
        // Parented to the window, so the timer is deleted with it even if no dialog ever opens.
        auto* timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            // The cast yields null while no modal widget is up or it is not a QDialog, and that
            // tick then does nothing.
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                shown.push_back(d->metaObject()->className());
                d->reject();
                // Stopping after the first dialog leaves any later dialog open.
                timer->stop();
            }
        });
        timer->start(10);
    }

    TempDir dir;
    platform::MemoryRegistry settings;
    store::RegistryOptions options;
    db::Session session;
    store::AppState state;
    platform::ScriptedPrompter prompter;
    platform::DirectRunner runner;
    NoDialogs dialogs;
    std::unique_ptr<app::TForm1> window;
    std::unique_ptr<store::ProjectFiles> files;
    // Class names of the dialogs closeNextDialog closed, in order.
    std::vector<std::string> shown;
};

// With no objects added the report has no findings, so the command ends with a message instead of
// a preview.
TEST_F(BuildCommands, SystemErrorReportOnANewProjectHasNothingToReport)
{
    window->menuAction("SystemErrorReport1")->trigger();
    ASSERT_FALSE(prompter.log.empty());
    EXPECT_EQ(prompter.log.back().text, "No Data to Report");
    EXPECT_TRUE(shown.empty());
}

TEST_F(BuildCommands, SystemErrorReportPreviewsTheFindings)
{
    // This single object gives the report a finding, so the preview form opens and the timer
    // closes it.
    addObject(1, 1, 5, 50); // an output nothing activates
    closeNextDialog();
    window->menuAction("SystemErrorReport1")->trigger();
    EXPECT_EQ(shown, (std::vector<std::string>{"reports::TPreviewForm"}));
}

// A new project has no warnings, so Send builds the images directly: both conversion flags end at
// 0, KCAB1.BIN appears under WORK and the project is marked modified.
TEST_F(BuildCommands, SendBuildsTheImagesOfANewProject)
{
    window->menuAction("SendDatabaseToPanel1")->trigger();
    EXPECT_EQ(state.requiresConversion, 0);
    EXPECT_EQ(files->ReadConvertStatus(), 0);
    ASSERT_FALSE(runner.captions.empty()); // New copied the skeleton through the same runner
    EXPECT_EQ(runner.captions.back(), "Creating Transmit Files. Please Wait.");
    ASSERT_FALSE(prompter.log.empty());
    EXPECT_EQ(prompter.log.back().text, "Configuration images are ready to send for panel(s) 1.");
    EXPECT_TRUE(fs::exists(dir / "WORK" / "KCAB1.BIN"));
    EXPECT_TRUE(state.projectModified);
}

// The warning object makes Send preview the warnings and then ask; the queued No ends the command,
// so conversion is still required and no image is written.
TEST_F(BuildCommands, SendWithWarningsAsksAndNoEndsIt)
{
    addObject(1, 1, 5, 50);
    prompter.push(Answer::No);
    closeNextDialog();
    window->menuAction("SendDatabaseToPanel1")->trigger();
    EXPECT_EQ(shown, (std::vector<std::string>{"reports::TPreviewForm"}));
    EXPECT_EQ(prompter.log.back().text, "The current project has warnings do you wish to proceed?");
    EXPECT_EQ(state.requiresConversion, 1);
    EXPECT_FALSE(fs::exists(dir / "WORK" / "KCAB1.BIN"));
}

} // namespace
