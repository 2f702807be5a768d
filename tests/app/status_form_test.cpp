// The status window runs its task after painting and closes by the task's outcome.
#include "app/forms/status_form.h"
#include "platform/files.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace {

struct StatusFormTest : ::testing::Test {
    store::AppState state;
    platform::ScriptedPrompter prompter;
};

TEST_F(StatusFormTest, CompletedTaskClosesWithOkAfterTheWindowShows)
{
    app::TStatusForm form(state, prompter);
    bool visibleWhenStarted = false;
    std::vector<int> seen;
    bool ok = form.run("Copying Files", [&](platform::Progress& p) {
        visibleWhenStarted = form.isVisible();
        p.setRange(3);
        for (int i = 1; i <= 3; ++i) {
            p.setPosition(i);
            seen.push_back(form.findChild<QProgressBar*>("ProgressBar")->value());
        }
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(visibleWhenStarted);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(form.windowTitle(), "Copying Files");
    EXPECT_TRUE(prompter.log.empty());
}

TEST_F(StatusFormTest, FailingTaskClosesWithCancelAndShowsTheError)
{
    app::TStatusForm form(state, prompter);
    bool ok = form.run("Building", [](platform::Progress&) { throw std::runtime_error("Table Object is missing"); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(prompter.log.size(), 1u);
    EXPECT_EQ(prompter.log[0].kind, "error");
    EXPECT_EQ(prompter.log[0].text, "Table Object is missing");
}

// A failure of the file layer is shown in plain words, naming the file.
TEST_F(StatusFormTest, AFailedFileStepIsShownAsTheUserIsToldIt)
{
    app::TStatusForm form(state, prompter);
    EXPECT_FALSE(form.run("Building", [](platform::Progress&) {
        throw platform::FileError(platform::FileStep::Write, "/p/KCAB1.BIN",
                                  std::make_error_code(std::errc::no_space_on_device));
    }));
    ASSERT_EQ(prompter.log.size(), 1u);
    EXPECT_EQ(prompter.log[0].text, "Unable to write the file /p/KCAB1.BIN: the disk is full.");
    EXPECT_EQ(form.errorText(), prompter.log[0].text);
}

TEST_F(StatusFormTest, CancelButtonStopsTheTaskQuietly)
{
    app::TStatusForm form(state, prompter);
    int reached = 0;
    bool ok = form.run("Building", [&](platform::Progress& p) {
        p.setRange(100);
        for (int i = 0; i < 100; ++i) {
            if (i == 10)
                form.findChild<QPushButton*>("btnCancel")->click();
            p.setPosition(i);
            reached = i;
        }
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(reached, 9);
    EXPECT_TRUE(prompter.log.empty());
}

} // namespace
