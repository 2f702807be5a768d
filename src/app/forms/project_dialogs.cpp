/*
 * Runs modal forms and file dialogs with the window as parent, and turns each outcome into an
 * optional. A cancelled form or an empty file name gives std::nullopt. Otherwise the result is the
 * chosen name and version, the parsed save request or the picked path. Captions and the file
 * filter are translated through the application state before they are shown.
 */
#include "project_dialogs.h"

#include "project_forms.h"

#include "store/registry_manager.h"

#include <QFileDialog>

namespace app {

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

std::optional<store::ChosenProject> QtProjectDialogs::chooseProject(const std::string& caption)
{
    // The chooser gets the projects directory from the registry manager, so it reads compile
    // stamps from the same place the project commands use.
    TProjectChooseForm form(session_, state_, caption, registry_.GetProjectsDir(), parent_);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return store::ChosenProject{form.chosenName(), form.chosenVersion()};
}

std::optional<store::SaveRequest> QtProjectDialogs::saveProjectAs(const std::string& currentVersion,
                                                                  const std::string& currentDescription)
{
    TProjectSaveForm form(state_, currentVersion, currentDescription, registry_.GetProjectsDir(), parent_);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    store::SaveRequest r;
    r.name = form.projectName();
    // The form's version text is split by the project files' own parser into the request's major,
    // minor and revision fields, keeping one version rule for forms and commands.
    store::ProjectFiles::parseVersion(form.versionText(), r.major, r.minor, r.revision);
    r.description = form.description();
    return r;
}

std::optional<std::filesystem::path> QtProjectDialogs::importFile(const std::string& startDirectory)
{
    // The filter lists the extension in both cases so files are offered whichever case they were
    // saved with.
    QString file = QFileDialog::getOpenFileName(parent_, q(state_.Translate("Import Project")), q(startDirectory),
                                                q(state_.Translate("OVX Import / Export Files")) + " (*.ovx *.OVX)");
    if (file.isEmpty())
        return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

std::optional<std::filesystem::path> QtProjectDialogs::exportFile(const std::string& startDirectory,
                                                                  const std::string& proposedName)
{
    // The proposed file name is joined to the start directory, so the dialog opens there with that
    // name already filled in.
    QString file = QFileDialog::getSaveFileName(
        parent_, q(state_.Translate("Export Project")), q((std::filesystem::path(startDirectory) / proposedName).string()),
        q(state_.Translate("OVX Import / Export Files")) + " (*.ovx *.OVX)");
    if (file.isEmpty())
        return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

} // namespace app
