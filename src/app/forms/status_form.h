#pragma once

#include "platform/progress.h"
#include "platform/task_runner.h"
#include "platform/prompter.h"
#include "store/app_state.h"

#include <QDialog>
#include <QElapsedTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

namespace app {

// The modal status window of long work. The task starts on a worker thread
// once the window has painted, while the window runs its own event loop, so
// it paints, and timers and the serial link go on, however long a step takes.
// The task reports through Progress from its thread; the reports reach the
// window queued and at most about twenty times a second. Cancel (also Esc and
// the close box) only raises a flag the task polls through cancelled().
// The window closes with OK when the task returns and with Cancel when it
// raises; an error is shown through the prompter, a cancellation ends quietly.
class TStatusForm : public QDialog, public platform::Progress {
    Q_OBJECT

public:
    using Task = std::function<void(platform::Progress&)>;

    TStatusForm(store::AppState& state, platform::Prompter& prompter, QWidget* parent = nullptr);
    ~TStatusForm() override;

    // True when the task completed.
    bool run(const std::string& caption, Task task);
    const std::string& errorText() const { return error_; }

    // Progress, called by the task from its thread.
    void setText(const std::string& text) override;
    void setRange(int maximum) override;
    void setPosition(int position) override;
    bool cancelled() const override { return cancelRequested_; }

    // While the task runs, closing the window asks it to stop instead.
    void done(int result) override;

signals:
    void reported();

private:
    void start();
    void taskEnded();
    void report();
    void scheduleRepaint();
    void showReports();

    store::AppState& state_;
    platform::Prompter& prompter_;
    Task task_;
    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    std::unique_ptr<QThread> worker_;
    bool starting_ = false;
    bool running_ = false;
    bool completed_ = false;
    std::exception_ptr failure_;
    std::atomic<bool> cancelRequested_ = false;
    std::string error_;

    // The latest reports, written by the task and shown by the window.
    struct Reports {
        std::string text;
        int maximum = 0;
        int position = 0;
        bool textChanged = false, rangeChanged = false, positionChanged = false;
    };
    std::mutex reportsMutex_;
    Reports reports_;
    std::atomic<bool> reportPending_ = false;
    QTimer* repaint_;
    QElapsedTimer lastShown_;
};

// Long tasks of commands run in the status window.
class QtTaskRunner : public platform::TaskRunner {
public:
    QtTaskRunner(store::AppState& state, platform::Prompter& prompter, QWidget* parent)
        : state_(state), prompter_(prompter), parent_(parent)
    {
    }
    bool run(const std::string& caption, const std::function<void(platform::Progress&)>& task) override
    {
        TStatusForm form(state_, prompter_, parent_);
        return form.run(caption, task);
    }

private:
    store::AppState& state_;
    platform::Prompter& prompter_;
    QWidget* parent_;
};

} // namespace app
