#pragma once

// The System Error Report command and the report's preview, which the send
// command shows too.

class QWidget;

namespace db {
class Session;
}
namespace platform {
class Prompter;
class TaskRunner;
}
namespace store {
struct AppState;
}

namespace app {

// Lays out the error list as it stands (Tivel_Temp Errors) and shows it in the
// report preview until the user closes it.
void PreviewSystemErrorReport(QWidget* parent, db::Session& session, const store::AppState& state);

// "S&ystem Error Report": validates the project (a task of the runner) and
// previews the findings, or says "No Data to Report" when there are none.
// brand: the settings store's brand index.
void muSystemErrorsClick(QWidget* parent, db::Session& session, store::AppState& state, platform::Prompter& prompter,
                         platform::TaskRunner& runner, int brand);

} // namespace app
