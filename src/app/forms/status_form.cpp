#include "status_form.h"

#include "app/gui/translate_form.h"
#include "store/user_message.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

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
}

bool TStatusForm::run(const std::string& caption, Task task)
{
    setWindowTitle(QString::fromStdString(state_.Translate(caption)));
    task_ = std::move(task);
    cancelRequested_ = false;
    error_.clear();
    // A one-shot timer: the window paints before the work begins.
    QTimer::singleShot(0, this, [this] { start(); });
    return exec() == QDialog::Accepted;
}

void TStatusForm::start()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    bool ok = false;
    try {
        task_(*this);
        ok = true;
    } catch (const platform::Cancelled&) {
    } catch (const std::exception& e) {
        error_ = store::userMessage(e, state_);
    }
    QApplication::restoreOverrideCursor();
    if (ok) {
        accept();
        return;
    }
    reject();
    if (!error_.empty())
        prompter_.showError(error_);
}

// The task runs on this thread, so the window's event loop turns only here,
// at the task's progress reports: the window paints and Cancel can be pressed.
// Tasks themselves never pump the loop. Whatever else the loop serves (timers,
// serial input) also runs at these reports, between two steps of the task.
void TStatusForm::keepPainting()
{
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (cancelRequested_)
        throw platform::Cancelled{};
}

void TStatusForm::setText(const std::string& text)
{
    text_->setText(QString::fromStdString(text));
    keepPainting();
}

void TStatusForm::setRange(int maximum)
{
    bar_->setRange(0, maximum);
    keepPainting();
}

void TStatusForm::setPosition(int position)
{
    bar_->setValue(position);
    keepPainting();
}

} // namespace app
