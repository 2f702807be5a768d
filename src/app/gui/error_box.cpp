/*
 * Builds the application's modal error boxes with a translated title and a single OK button, and
 * shows them for a message or an exception. runGuarded wraps a command body so nothing it throws
 * reaches Qt's event loop: a cancel returns false quietly and any other exception becomes an error
 * box.
 */
#include "error_box.h"

#include "platform/progress.h"
#include "store/user_message.h"

#include <QMessageBox>
#include <QPushButton>

namespace gui {

std::unique_ptr<QMessageBox> makeErrorBox(QWidget* parent, const std::string& message, const store::AppState& app)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Critical);
    box->setWindowTitle(QString::fromStdString(app.Translate("Error")));
    box->setText(QString::fromStdString(message));
    QPushButton* ok = box->addButton(QString::fromStdString(app.Translate("OK")), QMessageBox::AcceptRole);
    // OK is both the default and the escape button, so Enter, Esc and the close box all dismiss
    // the box.
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    return box;
}

void showErrorBox(QWidget* parent, const std::string& message, const store::AppState& app)
{
    makeErrorBox(parent, message, app)->exec();
}

void showErrorBox(QWidget* parent, const std::exception& e, const store::AppState& app)
{
    showErrorBox(parent, store::userMessage(e, app), app);
}

bool runGuarded(QWidget* parent, const store::AppState& app, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const platform::Cancelled&) {
        return false;
    } catch (const std::exception& e) {
        showErrorBox(parent, e, app);
    } catch (...) {
        // Nothing may escape into Qt's event loop; say something rather than abort.
        showErrorBox(parent, app.Translate("An unexpected error occurred."), app);
    }
    return false;
}

} // namespace gui
