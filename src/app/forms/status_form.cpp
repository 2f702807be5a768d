#include "status_form.h"

#include "app/gui/translate_form.h"
#include "store/user_message.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

namespace {

// Reports closer together than this are shown as one.
constexpr qint64 kRepaintInterval = 50; // ms

} // namespace

TStatusForm::TStatusForm(store::AppState& state, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), state_(state), prompter_(prompter)
{
    setObjectName("StatusForm");
    gui::translateOnShow(this, state_);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName("lblStatus");
    text_->setMinimumWidth(360);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("ProgressBar");
    bar_->setRange(0, 0);
    cancel_ = new QPushButton(QString::fromStdString(state_.Translate("Cancel")), this);
    cancel_->setObjectName("btnCancel");
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelRequested_ = true; });

    repaint_ = new QTimer(this);
    repaint_->setSingleShot(true);
    connect(repaint_, &QTimer::timeout, this, &TStatusForm::showReports);
    // Emitted on the task's thread, handled on the window's.
    connect(this, &TStatusForm::reported, this, &TStatusForm::scheduleRepaint, Qt::QueuedConnection);
    lastShown_.start();
}

TStatusForm::~TStatusForm()
{
    // run() returns only after its task ended; this covers a loop left early.
    if (worker_) {
        cancelRequested_ = true;
        worker_->wait();
    }
}

bool TStatusForm::run(const std::string& caption, Task task)
{
    setWindowTitle(QString::fromStdString(state_.Translate(caption)));
    task_ = std::move(task);
    cancelRequested_ = false;
    completed_ = false;
    failure_ = nullptr;
    error_.clear();
    // A one-shot timer: the window paints before the work begins.
    starting_ = true;
    QTimer::singleShot(0, this, [this] { start(); });
    exec();
    starting_ = false;
    if (worker_) {
        // The loop was left while the task ran (the application is quitting):
        // the task is asked to stop. It must not be waiting for an answer then.
        cancelRequested_ = true;
        worker_->wait();
        worker_.reset();
        running_ = false;
        QApplication::restoreOverrideCursor();
    }
    task_ = nullptr;
    if (!failure_)
        return completed_;
    // The error box opens once the status window has closed.
    try {
        std::rethrow_exception(failure_);
    } catch (const platform::Cancelled&) {
    } catch (const std::exception& e) {
        error_ = store::userMessage(e, state_);
        prompter_.showError(error_);
    }
    return false;
}

// The task runs on a thread of its own while this thread turns the window's
// event loop. Nothing else of the window may touch the tables meanwhile: the
// status window is modal, so no command or form can start until it closes.
// Questions the task asks go through the prompter, which puts them on this
// thread.
void TStatusForm::start()
{
    if (!starting_)
        return; // the window closed before it could start
    starting_ = false;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    running_ = true;
    QThread* worker = QThread::create([this] {
        try {
            task_(*this);
            completed_ = true;
        } catch (...) {
            failure_ = std::current_exception();
        }
    });
    worker_.reset(worker);
    // Emitted on the worker's thread: queued to this one.
    connect(worker, &QThread::finished, this, [this, worker] {
        if (worker_.get() == worker)
            taskEnded();
    });
    worker_->start();
}

void TStatusForm::taskEnded()
{
    worker_->wait();
    worker_.reset();
    running_ = false;
    repaint_->stop();
    showReports();
    QApplication::restoreOverrideCursor();
    QDialog::done(completed_ ? QDialog::Accepted : QDialog::Rejected);
}

void TStatusForm::done(int result)
{
    if (running_) {
        cancelRequested_ = true;
        return;
    }
    QDialog::done(result);
}

void TStatusForm::setText(const std::string& text)
{
    {
        std::lock_guard lock(reportsMutex_);
        reports_.text = text;
        reports_.textChanged = true;
    }
    report();
}

void TStatusForm::setRange(int maximum)
{
    {
        std::lock_guard lock(reportsMutex_);
        reports_.maximum = maximum;
        reports_.rangeChanged = true;
    }
    report();
}

void TStatusForm::setPosition(int position)
{
    {
        std::lock_guard lock(reportsMutex_);
        reports_.position = position;
        reports_.positionChanged = true;
    }
    report();
}

// One signal on its way at a time: reports made before it is handled are
// shown with it.
void TStatusForm::report()
{
    if (!reportPending_.exchange(true))
        emit reported();
}

void TStatusForm::scheduleRepaint()
{
    const qint64 wait = kRepaintInterval - lastShown_.elapsed();
    if (wait <= 0)
        showReports();
    else if (!repaint_->isActive())
        repaint_->start(static_cast<int>(wait));
}

void TStatusForm::showReports()
{
    // Cleared before reading: a report made after this read sends a new signal.
    reportPending_ = false;
    Reports shown;
    {
        std::lock_guard lock(reportsMutex_);
        shown = reports_;
        reports_.textChanged = reports_.rangeChanged = reports_.positionChanged = false;
    }
    if (shown.textChanged)
        text_->setText(QString::fromStdString(shown.text));
    if (shown.rangeChanged)
        bar_->setRange(0, shown.maximum);
    if (shown.positionChanged)
        bar_->setValue(shown.position);
    lastShown_.restart();
}

} // namespace app
