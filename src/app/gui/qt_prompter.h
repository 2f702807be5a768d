#pragma once

#include "platform/prompter.h"
#include "store/app_state.h"

#include <QPointer>
#include <QWidget>

#include <string>

namespace gui {

// Questions and messages as message boxes over the given window. Button
// captions go through the current language; the title is the application's.
// Asked from another thread, the box opens on the GUI thread and the caller
// waits for the answer.
class QtPrompter : public platform::Prompter {
public:
    // An empty title uses the application's display name.
    QtPrompter(QWidget* parent, const store::AppState& app, std::string title = {});

    void setParent(QWidget* parent) { parent_ = parent; }
    void setTitle(std::string title) { title_ = std::move(title); }

    platform::Answer askYesNo(const std::string& text) override;
    platform::Answer askYesNoCancel(const std::string& text) override;
    platform::Answer askOkCancel(const std::string& text) override;
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;

private:
    QString title() const;

    QPointer<QWidget> parent_;
    const store::AppState& app_;
    std::string title_;
};

} // namespace gui
