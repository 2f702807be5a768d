// "&Send Database To Panel" holds no table while the user is asked anything:
// at every question, message and dialog of the command, another program (the
// sqlite3 program, a process of its own) takes every table file of the work
// directory for writing and writes it, before the answer is given.
#include "no_dialogs.h"
#include "app/forms/build_commands.h"
#include "app/forms/main_window.h"

#include "db/session.h"
#include "db/sqlite_program.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "store/project_files.h"
#include "store/root_layout.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::Answer;
using platform::Hive;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "Software\\Kelmar\\Ostrel\\1.0\\";

// Writes every table file of a directory from another process; remembers
// where that failed.
class OtherProgram {
public:
    explicit OtherProgram(fs::path dir) : dir_(std::move(dir)) {}

    // moment: what the user was being shown meanwhile.
    void writeEveryTable(const std::string& moment)
    {
        moments.push_back(moment);
        ++version_;
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path().extension() != ".db")
                continue;
            ++files;
            const auto run = dbtest::writeWithSqliteProgram(e.path(), version_);
            // The program prints the version it wrote once its commit is through.
            if (!run.ok() || std::stoi("0" + run.output) != version_)
                failures.push_back(moment + ": " + e.path().filename().string() + ": " + run.output);
        }
        if (files < 20)
            failures.push_back(moment + ": only " + std::to_string(files) + " table files in " + dir_.string());
    }

    std::vector<std::string> moments;
    std::vector<std::string> failures;

private:
    fs::path dir_;
    int version_ = 0;
};

// Answers from a script, each after the other program has written.
class WritingPrompter : public platform::ScriptedPrompter {
public:
    OtherProgram* other = nullptr;

    Answer askYesNo(const std::string& text) override
    {
        other->writeEveryTable("question: " + text);
        return ScriptedPrompter::askYesNo(text);
    }
    Answer askYesNoCancel(const std::string& text) override
    {
        other->writeEveryTable("question: " + text);
        return ScriptedPrompter::askYesNoCancel(text);
    }
    Answer askOkCancel(const std::string& text) override
    {
        other->writeEveryTable("question: " + text);
        return ScriptedPrompter::askOkCancel(text);
    }
    void showMessage(const std::string& text) override
    {
        other->writeEveryTable("message: " + text);
        ScriptedPrompter::showMessage(text);
    }
    void showError(const std::string& text) override
    {
        other->writeEveryTable("error: " + text);
        ScriptedPrompter::showError(text);
    }
};

class SendLocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.writeValue(Hive::Machine, kKey + "Directories", "Root", dir.path().string());
        options.executablePath = dir / "ostrel";
        {
            db::Session s;
            store::TRegistryManager reg(settings, s, options);
            store::layOutRoot(reg, OSTREL_SHIPPED_DIR);
        }
        window = std::make_unique<app::TForm1>(app::MainWindowContext{session, settings, options, state, prompter});
        files = std::make_unique<store::ProjectFiles>(session, window->registry(), state, prompter, runner, dialogs,
                                                      window->projectWindow());
        window->useProjectFiles(*files);
        app::InstallBuildCommands(*window, session, state, prompter, runner, files.get());
        window->menuAction("New1")->trigger();
        ASSERT_TRUE(window->projectLoaded());
        prompter.other = &other;
    }

    // An output nothing activates: the validation finds a warning.
    void addUnusedOutput()
    {
        db::Table t(session, "Tivel_Work", "Object");
        t.open();
        t.append();
        t["Panel"].setInteger(1);
        t["Card"].setInteger(1);
        t["Address"].setInteger(5);
        t["Type"].setInteger(50);
        t["Text1"].setString("Bell");
        t["Text2"].setString("Lobby");
        t.post();
    }

    // The next modal dialog (the report preview) is closed once the other
    // program has written. The command lets events through before the dialog
    // opens, so the check repeats until one is there.
    void closeNextDialogAfterWriting()
    {
        auto* timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                timer->stop();
                other.writeEveryTable(std::string("dialog: ") + d->metaObject()->className());
                d->reject();
            }
        });
        timer->start(10);
    }

    TempDir dir;
    platform::MemoryRegistry settings;
    store::RegistryOptions options;
    db::Session session;
    store::AppState state;
    OtherProgram other{dir / "WORK"};
    WritingPrompter prompter;
    platform::DirectRunner runner;
    NoDialogs dialogs;
    std::unique_ptr<app::TForm1> window;
    std::unique_ptr<store::ProjectFiles> files;
};

TEST_F(SendLocks, NoTableIsHeldWhileTheUserIsAsked)
{
    const std::string question = "question: The current project has warnings do you wish to proceed?";
    struct Case {
        Answer answer;
        std::vector<std::string> moments; // what the user was shown, in order
        bool built;
    };
    const Case cases[] = {
        {Answer::No, {"dialog: reports::TPreviewForm", question}, false},
        {Answer::Yes,
         {"dialog: reports::TPreviewForm", question, "message: Configuration images are ready to send for panel(s) 1."},
         true},
    };
    addUnusedOutput();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer == Answer::Yes ? "proceeding" : "declining");
        other.moments.clear();
        other.failures.clear();
        prompter.push(c.answer);
        closeNextDialogAfterWriting();
        window->menuAction("SendDatabaseToPanel1")->trigger();
        EXPECT_EQ(other.moments, c.moments);
        EXPECT_EQ(other.failures, std::vector<std::string>{});
        EXPECT_EQ(fs::exists(dir / "WORK" / "KCAB1.BIN"), c.built);
        EXPECT_EQ(prompter.pending(), 0u);
    }
}

} // namespace
