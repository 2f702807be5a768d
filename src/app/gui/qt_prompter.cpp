/*
 * Answers the program's prompts with modal message boxes. Each QtPrompter method picks an icon and
 * a button list from the ButtonSpec constants and calls ask, which translates the captions, runs
 * the box and maps the clicked button back to a platform::Answer. onGuiThread runs ask directly on
 * the GUI thread; from any other thread it queues the call to the GUI thread and blocks until the
 * user has answered. The box title is the prompter's title or, when that is empty, the
 * application's display name.
 */
#include "qt_prompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <utility>
#include <vector>

namespace gui {

namespace {

// One button of a box: its caption, the role Qt lays it out by, and the answer it stands for.
struct ButtonSpec {
    const char* caption; // English, translated when shown
    QMessageBox::ButtonRole role;
    platform::Answer answer;
};

const ButtonSpec kYes{"&Yes", QMessageBox::YesRole, platform::Answer::Yes};
const ButtonSpec kNo{"&No", QMessageBox::NoRole, platform::Answer::No};
const ButtonSpec kCancel{"Cancel", QMessageBox::RejectRole, platform::Answer::Cancel};
const ButtonSpec kOk{"OK", QMessageBox::AcceptRole, platform::Answer::Ok};

// The first button is the default; the last one answers Esc and the close box.
platform::Answer ask(QWidget* parent, const QString& title, QMessageBox::Icon icon, const std::string& text,
                     const std::vector<ButtonSpec>& buttons, const store::AppState& app)
{
    QMessageBox box(parent);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(QString::fromStdString(text));
    std::vector<std::pair<QAbstractButton*, platform::Answer>> map;
    for (const auto& b : buttons)
        map.emplace_back(box.addButton(QString::fromStdString(app.Translate(b.caption)), b.role), b.answer);
    // addButton with a caption creates a QPushButton; the map stores it as QAbstractButton.
    box.setDefaultButton(static_cast<QPushButton*>(map.front().first));
    box.setEscapeButton(map.back().first);
    box.exec();
    for (const auto& [button, answer] : map)
        if (box.clickedButton() == button)
            return answer;
    // No recognised click falls back to the last button's answer, as Esc does: askYesNoCancel
    // closed this way answers Cancel.
    return map.back().second;
}

// Message boxes live on the GUI thread. Work running on another thread (a
// task under the status window) waits there until the user has answered.
template <typename Show>
platform::Answer onGuiThread(Show show)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object, or already on its thread, the box is shown directly; a
    // blocking queued call to its own thread would deadlock.
    if (!app || QThread::currentThread() == app->thread())
        return show();
    // Stays Cancel only if the queued call never runs.
    platform::Answer answer = platform::Answer::Cancel;
    // The calling thread blocks until the lambda has run, so the locals captured by reference
    // outlive it.
    QMetaObject::invokeMethod(app, [&] { answer = show(); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

QtPrompter::QtPrompter(QWidget* parent, const store::AppState& app, std::string title)
    : parent_(parent), app_(app), title_(std::move(title))
{
}

QString QtPrompter::title() const
{
    return title_.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(title_);
}

platform::Answer QtPrompter::askYesNo(const std::string& text)
{
    // Yes is the default and No answers Esc and the close box.
    return onGuiThread([&] { return ask(parent_, title(), QMessageBox::Question, text, {kYes, kNo}, app_); });
}

platform::Answer QtPrompter::askYesNoCancel(const std::string& text)
{
    return onGuiThread([&] { return ask(parent_, title(), QMessageBox::Question, text, {kYes, kNo, kCancel}, app_); });
}

platform::Answer QtPrompter::askOkCancel(const std::string& text)
{
    return onGuiThread([&] { return ask(parent_, title(), QMessageBox::Question, text, {kOk, kCancel}, app_); });
}

void QtPrompter::showMessage(const std::string& text)
{
    // Only OK is offered, so the answer is not needed.
    onGuiThread([&] { return ask(parent_, title(), QMessageBox::Information, text, {kOk}, app_); });
}

void QtPrompter::showError(const std::string& text)
{
    onGuiThread([&] { return ask(parent_, title(), QMessageBox::Critical, text, {kOk}, app_); });
}

} // namespace gui
