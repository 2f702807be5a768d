#pragma once

#include "platform/progress.h"
#include "platform/task_runner.h"
#include "platform/prompter.h"
#include "store/app_state.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace app {

// The modal status window of long work. The task starts once the window has
// painted and runs on the user-interface thread, reporting through Progress;
// each report lets the window paint and the Cancel button be pressed. The
// window closes with OK when the task returns and with Cancel when it raises;
// an error is shown through the prompter, a cancellation ends quietly.
class TStatusForm : public QDialog, public platform::Progress {
    Q_OBJECT

public:
    using Task = std::function<void(platform::Progress&)>;

    TStatusForm(store::AppState& state, platform::Prompter& prompter, QWidget* parent = nullptr);

    // True when the task completed.
    bool run(const std::string& caption, Task task);
    const std::string& errorText() const { return error_; }

    void setText(const std::string& text) override;
    void setRange(int maximum) override;
    void setPosition(int position) override;
    bool cancelled() const override { return cancelRequested_; }

private:
    void start();
    void keepPainting();

    store::AppState& state_;
    platform::Prompter& prompter_;
    Task task_;
    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool cancelRequested_ = false;
    std::string error_;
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
