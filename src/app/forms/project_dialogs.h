/*
 * Puts the store's project dialog interface onto Qt forms. It keeps the database session,
 * application state and registry manager, plus the parent widget, and each override opens one
 * dialog built from them.
 */
#pragma once

#include "store/project_files.h"

class QWidget;

namespace db {
class Session;
}

namespace app {

// The project commands' dialogs as forms of the window.
class QtProjectDialogs : public store::ProjectDialogs {
public:
    QtProjectDialogs(db::Session& session, store::AppState& state, store::TRegistryManager& registry, QWidget* parent)
        : session_(session), state_(state), registry_(registry), parent_(parent)
    {
    }

    std::optional<store::ChosenProject> chooseProject(const std::string& caption) override;
    std::optional<store::SaveRequest> saveProjectAs(const std::string& currentVersion,
                                                    const std::string& currentDescription) override;
    std::optional<std::filesystem::path> importFile(const std::string& startDirectory) override;
    std::optional<std::filesystem::path> exportFile(const std::string& startDirectory,
                                                    const std::string& proposedName) override;

private:
    // These are references, so the session, state and registry must outlive this object.
    db::Session& session_;
    store::AppState& state_;
    store::TRegistryManager& registry_;
    QWidget* parent_;
};

} // namespace app
