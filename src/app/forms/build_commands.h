#pragma once

#include "platform/prompter.h"
#include "platform/task_runner.h"

namespace db {
class Session;
}
namespace store {
struct AppState;
class ProjectFiles;
}

namespace app {

class TForm1;

// Gives the main window the bodies of "S&ystem Error Report" and "&Send
// Database To Panel". files, when given, keeps the cleared conversion flag
// with the project.
void InstallBuildCommands(TForm1& window, db::Session& session, store::AppState& state, platform::Prompter& prompter,
                          platform::TaskRunner& runner, store::ProjectFiles* files);

} // namespace app
