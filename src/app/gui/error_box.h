#pragma once

#include "store/app_state.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace gui {

// The application's error box: critical icon, "Error" as the title, and the
// exception's message as the user is told it (store::userMessage).
std::unique_ptr<QMessageBox> makeErrorBox(QWidget* parent, const std::string& message, const store::AppState& app);
void showErrorBox(QWidget* parent, const std::exception& e, const store::AppState& app);
void showErrorBox(QWidget* parent, const std::string& message, const store::AppState& app);

// Runs a command body and shows what it throws. A cancelled command
// (platform::Cancelled) ends quietly. Returns true when the body completed.
bool runGuarded(QWidget* parent, const store::AppState& app, const std::function<void()>& body);

} // namespace gui
