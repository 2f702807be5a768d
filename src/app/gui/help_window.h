#pragma once

#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include <filesystem>
#include <vector>

class QToolButton;

namespace store {
struct AppState;
}

namespace gui {

// One page of the help: the number a form asks for and the page that answers it.
struct HelpContext {
    int number;
    const char* page;
};

// The help pages every form's help context leads to.
const std::vector<HelpContext>& helpContexts();

// The page for a help context; an unknown number leads to the welcome page.
QString helpPageForContext(int helpContext);

inline constexpr const char* kHelpWelcomePage = "Welcome.htm";

// The help viewer: the pages of the HELP directory in a browser with back,
// forward and home. It is not modal; the main window keeps one and raises it.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    HelpWindow(const store::AppState& state, std::filesystem::path helpDir, QWidget* parent = nullptr);

    // Shows a page of the HELP directory by its file name (letter case does not matter).
    void showTopic(const QString& page);
    // Shows the page of a form's help context.
    void showContext(int helpContext);

    // The file name of the page shown (as asked for), empty before the first.
    QString currentPage() const;
    QTextBrowser* browser() const { return browser_; }

    // Puts the window's own texts into the current language.
    void translateUi();

private:
    const store::AppState& state_;
    std::filesystem::path helpDir_;
    QTextBrowser* browser_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* home_ = nullptr;
};

} // namespace gui
