/*
 * Implements the steps that command handlers share: small text helpers, the project dialogs
 * answered from the command line, and CommandContext's ways to fail, to record that nothing is
 * open, to pick a saved version and to save before the open project is replaced. CommandContext
 * builds store::ProjectFiles over its own ArgumentDialogs and a ProjectWindow whose callbacks
 * write into the open-project record, so the project bodies keep that record current as they load
 * and unload. failed turns a body that returned without doing its work into a CliError, choosing
 * the most specific reason at hand.
 */
#include "cli/command_context.h"

#include "validate/validation_data_module.h"
#include "db/session.h"
#include "db/table.h"
#include "store/registry_manager.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace cli {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string hex(unsigned value, int digits)
{
    char buf[16];
    // The precision comes from digits and pads with zeros, so hex(255, 4) gives "0x00FF".
    std::snprintf(buf, sizeof buf, "0x%.*X", digits, value);
    return buf;
}

std::string rtrim(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

std::string versionArgument(const std::string& text, const store::AppState& state)
{
    int parts[3] = {0, 0, 0};
    std::size_t count = 0, at = 0;
    bool ok = !text.empty();
    // Each pass takes the text up to the next point, so "1.2.3" gives 1, 2, 3. Using <= lets a
    // trailing point yield an empty last part, so "1." and "1..2" are refused. Missing parts stay
    // 0, so "1" is written as 1.0.0.
    while (ok && at <= text.size()) {
        std::size_t dot = text.find('.', at);
        std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        // At most two digits keeps each number from 0 to 99, and std::stoi never sees a sign, a
        // blank or an overflow.
        ok = count < 3 && !part.empty() && part.size() <= 2 &&
             part.find_first_not_of("0123456789") == std::string::npos;
        if (ok)
            parts[count++] = std::stoi(part);
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    if (!ok)
        throw CliError{kUsage, state.format("The version %s is not valid: give one to three numbers from 0 to 99 separated by points, such as 1.0.0.",
                                            text)};
    return store::ProjectFiles::versionText(parts[0], parts[1], parts[2]);
}

std::optional<store::SaveRequest> ArgumentDialogs::saveProjectAs(const std::string&, const std::string& description)
{
    // The description offered by ProjectFiles is used only when the request has none and none was
    // given explicitly, so an explicit empty description stays empty.
    if (save && save->description.empty() && !descriptionGiven)
        save->description = description;
    return save;
}

std::optional<fs::path> ArgumentDialogs::exportFile(const std::string&, const std::string&)
{
    // The save dialog asks before it replaces a file.
    if (file && fs::exists(*file) &&
        prompter_.askYesNo(state_.format("The file %s already exists. Do you wish to replace it?",
                                         file->string())) != platform::Answer::Yes)
        return std::nullopt;
    return file;
}

// Of the window callbacks, the first sets open.loaded, the fourth records that nothing is open,
// and the two in between do nothing.
CommandContext::CommandContext(const Context& run)
    : Context(run), dialogs(state, prompter),
      files(session, registry, state, prompter, runner, dialogs,
            store::ProjectWindow{[this](bool on) { open.loaded = on; }, [] {}, [] {}, [this] { recordNothingOpen(); }})
{
}

void CommandContext::fail(const std::string& message) const
{
    throw CliError{kFailed, message};
}

void CommandContext::failed() const
{
    // A refused question comes first, then the message of the task's exception, then the last
    // message the body showed, then a general line.
    if (prompter.refused())
        throw CliError{kRefused, {}};
    if (!runner.lastError().empty())
        fail(runner.lastError());
    if (!prompter.lastMessage().empty())
        fail(prompter.lastMessage());
    fail(state.Translate("The command did not complete."));
}

void CommandContext::recordNothingOpen()
{
    // The state is copied first so the other fields are current. always forces the write even when
    // the record reads as before or was damaged. A failing save throws and stops the command
    // before the work directory changes.
    open.fromState(state);
    open.loaded = false;
    open.save(openFile, state, true);
}

void CommandContext::requireProject() const
{
    if (!open.loaded)
        fail(state.Translate("No project is open: run new, open or import first."));
}

fs::path CommandContext::pathArgument(std::size_t i) const
{
    // A relative path is resolved against the current directory.
    return fs::absolute(fs::path(argument(i)));
}

void CommandContext::projectResult()
{
    auto& r = out.result();
    r["name"] = qs(state.projectName);
    r["version"] = qs(state.projectVersion);
    r["description"] = qs(state.changeDescription);
    r["loaded"] = open.loaded;
    r["modified"] = state.projectModified;
    r["imported"] = state.projectImported;
    r["requiresConversion"] = state.requiresConversion != 0;
}

bool CommandContext::registered(const std::string& name, const std::string& version)
{
    db::Table projects(session, "Tivel_Global", "Projects");
    projects.open();
    return projects.find(name, version);
}

store::ChosenProject CommandContext::chooseFromArguments()
{
    // The name is trimmed of trailing blanks and upper-cased, and the version is normalised,
    // before the register is searched, so "abc " with "1.2" looks up ABC 01.02.00 in the
    // register's form.
    const std::string name = db::upper(rtrim(argument(0)));
    const std::string version = versionArgument(argument(1), state);
    if (!registered(name, version))
        fail(state.format("Project %s Version %s does not exist.", name, version));
    return {name, version};
}

void CommandContext::askToSave()
{
    // A damaged record cannot tell whether there are unsaved changes, so only --discard lets the
    // command go on.
    if (open.damaged && !args.discard)
        fail(state.format(
            "The record of the open project %s cannot be read, so the work directory may hold unsaved changes: run again with --discard to drop them.",
            openFile.string()));
    if (!open.loaded || !state.projectModified || args.discard)
        return;
    const std::string question = state.Translate("Current project has been modified. Do you wish to save it?");
    // Without --yes the question is refused here, before the prompter is asked, with a hint that
    // names both --yes and --discard.
    if (!args.yes) {
        out.message(question);
        throw CliError{kRefused, state.Translate("Refused: run again with --yes to save the changes or with --discard to drop them.")};
    }
    if (prompter.askYesNoCancel(question) != platform::Answer::Yes)
        failed();
    if (state.projectName.empty())
        fail(state.Translate("The open project has not been saved under a name yet: use save-as NAME VERSION, or --discard to drop its changes."));
    // An imported project is saved through save-as under its own name, version and description.
    // descriptionGiven keeps saveProjectAs from replacing that description. A question refused
    // during the save fails the command even if the save reports success.
    if (state.projectImported) {
        store::SaveRequest req;
        req.name = state.projectName;
        store::ProjectFiles::parseVersion(state.projectVersion, req.major, req.minor, req.revision);
        req.description = state.changeDescription;
        dialogs.save = req;
        dialogs.descriptionGiven = true;
        if (!files.SaveProjectAs() || prompter.refused())
            failed();
    } else {
        saveInPlace();
    }
}

void CommandContext::saveInPlace()
{
    try {
        files.SaveProject();
    } catch (const platform::Cancelled&) {
        failed();
    }
}

int CommandContext::runValidation()
{
    validate::TValidationDataModule validation(session, state, registry.GetBrand());
    validation.Validate();
    return validation.ErrorCount();
}

} // namespace cli
