// The System Error Report command: validate, then preview the findings or say
// there are none; the preview of the error list as it stands.
#include "app/forms/system_errors.h"

#include "validate/system_error_report.h"
#include "reports/ui/preview_form.h"
#include "reports/render/qt_font_metrics.h"
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"
#include "platform/prompter.h"
#include "platform/task_runner.h"
#include "store/app_state.h"
#include "store/catalogue.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace {

// Runs the code while a timer hands each modal window that opens, once, to answer.
void whileModal(const std::function<void(QWidget*)>& answer, const std::function<void()>& code)
{
    std::set<QWidget*> seen;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && seen.insert(w).second)
            answer(w);
    });
    timer.start();
    code();
    timer.stop();
}

// Every text passes through here, so one that skipped the translation shows.
class Marked : public i18n::Translator {
public:
    std::string Translate(const std::string& english) const override { return "<" + english + ">"; }
};

void copyFiles(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::create_directories(to);
    for (const auto& e : std::filesystem::directory_iterator(from))
        if (e.is_regular_file())
            std::filesystem::copy_file(e.path(), to / e.path().filename());
}

// A new project (the skeleton) with the shipped lookup tables and an empty error list.
class SystemErrorsCommand : public ::testing::Test {
protected:
    SystemErrorsCommand()
    {
        const std::filesystem::path shipped = OSTREL_SHIPPED_DIR;
        copyFiles(shipped / "STATIC" / "SKELETON", dir / "WORK");
        copyFiles(shipped / "STATIC", dir / "STATIC");
        copyFiles(shipped / "LOOKUPS", dir / "LOOKUPS");
        copyFiles(shipped / "GLOBAL", dir / "GLOBAL");
        std::filesystem::create_directories(dir / "TEMP");
        for (const char* alias : {"Work", "Static", "Lookups", "Global", "Temp"}) {
            std::string upper = alias;
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            session.addAlias(std::string("Tivel_") + alias, dir / upper);
        }
        session.createTable("Tivel_Temp", store::Catalogue::builtIn().table("Errors", store::Place::Temp));
        state.projectName = "Harbour View";
        state.projectVersion = "01.02.03";
    }

    // Runs the command and notes each preview it opens (then closes it) and
    // whether the wait cursor was still up while the preview showed.
    void run()
    {
        whileModal(
            [&](QWidget* w) {
                auto* preview = qobject_cast<reports::TPreviewForm*>(w);
                previews.push_back(preview ? preview->pageCount() : -1);
                cursorDuringPreview = QApplication::overrideCursor() != nullptr;
                static_cast<QDialog*>(w)->reject();
            },
            [&] { app::muSystemErrorsClick(nullptr, session, state, prompter, runner, 0); });
    }

    void add(const char* alias, const char* table, const std::vector<std::pair<std::string, db::Value>>& fields)
    {
        db::Table t(session, alias, table);
        t.open();
        t.append();
        for (const auto& [name, value] : fields)
            t[name].setValue(value);
        t.post();
    }
    void error(int type, const std::string& description, const std::string& version = "")
    {
        add("Tivel_Temp", "Errors", {{"Type", type}, {"Description", description}, {"VersionRequired", version}});
    }

    int errorRows()
    {
        db::Table errors(session, "Tivel_Temp", "Errors");
        errors.open();
        return errors.recordCount();
    }

    TempDir dir;
    db::Session session;
    Marked marked;
    store::AppState state;
    platform::ScriptedPrompter prompter;
    platform::DirectRunner runner;
    std::vector<int> previews; // page count of each preview; -1 for another window
    bool cursorDuringPreview = false;
};

TEST_F(SystemErrorsCommand, EmptyProjectSaysNoDataToReport)
{
    state.translator = &marked;
    // Findings of an earlier run do not count: validation starts a new list.
    error(2, "01:01:001, Bell, Hall");
    run();
    EXPECT_TRUE(previews.empty());
    ASSERT_EQ(prompter.log.size(), 1u);
    EXPECT_EQ(prompter.log[0].kind, "message");
    EXPECT_EQ(prompter.log[0].text, "<No Data to Report>");
    EXPECT_EQ(errorRows(), 0);
    // The checks run as a task, which the window shows in its status window.
    EXPECT_EQ(runner.captions, std::vector<std::string>{"Validating Project. Please Wait."});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SystemErrorsCommand, FindingsArePreviewed)
{
    // An output nothing activates.
    add("Tivel_Work", "Object",
        {{"Panel", 1}, {"Card", 1}, {"Address", 1}, {"Type", 50}, {"Text1", "Bell"}, {"Text2", "Hall"}});
    run();
    EXPECT_GT(errorRows(), 0);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_GE(previews[0], 1);
    EXPECT_FALSE(cursorDuringPreview);
    EXPECT_TRUE(prompter.log.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SystemErrorsCommand, TableThatCannotBeOpenedFailsTheCommandAndDropsTheWaitCursor)
{
    session.deleteTable("Tivel_Work", "Object");
    EXPECT_ANY_THROW(run());
    EXPECT_TRUE(previews.empty());
    EXPECT_TRUE(prompter.log.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SystemErrorsCommand, PreviewShowsTheErrorListAsItStands)
{
    for (int a = 1; a <= 120; ++a) {
        char d[40];
        std::snprintf(d, sizeof d, "%2.2d:%2.2d:%3.3d, Bell, Hall", 1, 2, a);
        error(a <= 100 ? 2 : 9, d, a <= 100 ? "" : "02.00.00");
    }
    const int expectedPages =
        validate::SystemErrorReport(session, state, reports::QtFontMetrics(QFont()), "").pageCount();
    ASSERT_GE(expectedPages, 2);

    int shownPages = 0;
    whileModal(
        [&](QWidget* w) {
            if (auto* p = qobject_cast<reports::TPreviewForm*>(w)) {
                shownPages = p->pageCount();
            }
            static_cast<QDialog*>(w)->reject();
        },
        [&] { app::PreviewSystemErrorReport(nullptr, session, state); });
    EXPECT_EQ(shownPages, expectedPages);
    EXPECT_EQ(errorRows(), 120); // previewing changes nothing
}

} // namespace
