// The status window runs its task on a worker thread after painting, keeps its
// own event loop turning, and closes by the task's outcome.
#include "app/forms/status_form.h"
#include "app/gui/qt_prompter.h"
#include "platform/files.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using platform::Answer;

// Runs code on the GUI thread and waits for it: how a task looks at the window.
void onGuiThread(const std::function<void()>& code)
{
    QMetaObject::invokeMethod(qApp, code, Qt::BlockingQueuedConnection);
}

// Calls check on the GUI thread, from a timer, until it returns true.
class GuiPoller {
public:
    explicit GuiPoller(std::function<bool()> check) : check_(std::move(check))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (check_())
                timer_.stop();
        });
        timer_.start(1);
    }

private:
    std::function<bool()> check_;
    QTimer timer_;
};

// A one-way gate between threads.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Notes on which thread the error box opened and whether the status window
// was still showing then.
class ErrorWitness : public platform::ScriptedPrompter {
public:
    void showError(const std::string& text) override
    {
        thread = QThread::currentThread();
        formShowing = form && form->isVisible();
        ScriptedPrompter::showError(text);
    }
    QWidget* form = nullptr;
    QThread* thread = nullptr;
    bool formShowing = false;
};

struct StatusFormTest : ::testing::Test {
    store::AppState state;
    ErrorWitness prompter;
};

TEST_F(StatusFormTest, CompletedTaskClosesWithOkAfterTheWindowShows)
{
    app::TStatusForm form(state, prompter);
    bool visibleWhenStarted = false;
    QThread* taskThread = nullptr;
    bool ok = form.run("Copying Files", [&](platform::Progress& p) {
        taskThread = QThread::currentThread();
        onGuiThread([&] { visibleWhenStarted = form.isVisible(); });
        p.setText("Copying KCAB1.BIN");
        p.setRange(3);
        for (int i = 1; i <= 3; ++i)
            p.setPosition(i);
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(visibleWhenStarted);
    EXPECT_NE(taskThread, qApp->thread());
    EXPECT_FALSE(form.isVisible());
    // The last reports are on the window when it closes.
    auto* bar = form.findChild<QProgressBar*>("ProgressBar");
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(form.findChild<QLabel*>("lblStatus")->text(), "Copying KCAB1.BIN");
    EXPECT_EQ(form.windowTitle(), "Copying Files");
    EXPECT_TRUE(prompter.log.empty());
}

// The task waits for a timer of the GUI thread, which fires only once the
// task's report is on the window: on the GUI thread the task would wait for ever.
TEST_F(StatusFormTest, TheWindowPaintsAndItsTimersRunWhileTheTaskIsBusy)
{
    app::TStatusForm form(state, prompter);
    auto* label = form.findChild<QLabel*>("lblStatus");
    Gate released;
    QThread* timerThread = nullptr;
    GuiPoller timer([&] {
        if (label->text() != "Copying KCAB1.BIN")
            return false;
        timerThread = QThread::currentThread();
        released.open();
        return true;
    });
    EXPECT_TRUE(form.run("Copying Files", [&](platform::Progress& p) {
        p.setText("Copying KCAB1.BIN");
        released.wait();
    }));
    EXPECT_EQ(timerThread, qApp->thread());
}

// Reports made while the window is busy are shown together, once.
TEST_F(StatusFormTest, ReportsMadeBetweenTwoRepaintsAreShownOnce)
{
    app::TStatusForm form(state, prompter);
    auto* bar = form.findChild<QProgressBar*>("ProgressBar");
    std::vector<int> shown;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { shown.push_back(v); });
    Gate go, reported;
    std::atomic<bool> started = false;
    // Holds the GUI thread while the task reports.
    GuiPoller holder([&] {
        if (!started)
            return false;
        go.open();
        reported.wait();
        return true;
    });
    EXPECT_TRUE(form.run("Copying Files", [&](platform::Progress& p) {
        started = true;
        go.wait();
        p.setRange(1000);
        for (int i = 1; i <= 1000; ++i)
            p.setPosition(i);
        reported.open();
    }));
    EXPECT_EQ(shown, std::vector<int>{1000});
    EXPECT_EQ(bar->maximum(), 1000);
}

TEST_F(StatusFormTest, FailingTaskClosesWithCancelAndShowsTheError)
{
    app::TStatusForm form(state, prompter);
    prompter.form = &form;
    bool ok = form.run("Building", [](platform::Progress&) { throw std::runtime_error("Table Object is missing"); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(prompter.log.size(), 1u);
    EXPECT_EQ(prompter.log[0].kind, "error");
    EXPECT_EQ(prompter.log[0].text, "Table Object is missing");
    // The error box opens on the GUI thread, over a closed status window.
    EXPECT_EQ(prompter.thread, qApp->thread());
    EXPECT_FALSE(prompter.formShowing);
    EXPECT_EQ(form.result(), QDialog::Rejected);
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

// Cancel, Esc and the close box only ask the task to stop: the window stays
// until the task has seen the request and ended, quietly.
TEST_F(StatusFormTest, EveryWayOfCancellingAsksTheTaskToStop)
{
    const struct {
        const char* way;
        std::function<void(QDialog&)> cancel;
    } cases[] = {
        {"Cancel button", [](QDialog& f) { f.findChild<QPushButton*>("btnCancel")->click(); }},
        {"Esc",
         [](QDialog& f) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&f, &esc);
         }},
        {"close box", [](QDialog& f) { f.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        app::TStatusForm form(state, prompter);
        auto* bar = form.findChild<QProgressBar*>("ProgressBar");
        GuiPoller user([&] {
            if (bar->value() != 1)
                return false;
            c.cancel(form);
            return true;
        });
        bool showingWhenSeen = false;
        bool ok = form.run("Building", [&](platform::Progress& p) {
            p.setRange(10);
            p.setPosition(1);
            while (!p.cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            onGuiThread([&] { showingWhenSeen = form.isVisible(); });
            throw platform::Cancelled{};
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(showingWhenSeen);
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(prompter.log.empty());
    }
}

// The window's prompter puts a question asked on the task's thread to the
// user on the GUI thread, while the status window stays open, and hands the
// answer back.
TEST_F(StatusFormTest, AQuestionFromTheTaskIsAskedOnTheGuiThread)
{
    gui::QtPrompter questions(nullptr, state, "Panel Tool");
    const struct {
        QString press;
        Answer answer;
    } cases[] = {{"&Yes", Answer::Yes}, {"&No", Answer::No}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press.toStdString());
        app::TStatusForm form(state, prompter);
        QThread* boxThread = nullptr;
        QThread* answeredOn = nullptr;
        bool formShowing = false;
        QString asked;
        GuiPoller user([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return false;
            boxThread = box->thread();
            answeredOn = QThread::currentThread();
            formShowing = form.isVisible();
            asked = box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == c.press)
                    b->click();
            return true;
        });
        QThread* askedOn = nullptr;
        Answer answer = Answer::Cancel;
        EXPECT_TRUE(form.run("Building", [&](platform::Progress&) {
            askedOn = QThread::currentThread();
            answer = questions.askYesNo("Delete the unused zones?");
        }));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(asked, "Delete the unused zones?");
        EXPECT_NE(askedOn, qApp->thread());
        EXPECT_EQ(boxThread, qApp->thread());
        EXPECT_EQ(answeredOn, qApp->thread());
        EXPECT_TRUE(formShowing);
    }
}

} // namespace
