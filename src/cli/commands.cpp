#include "cli/commands.h"

#include "cli/project_list.h"

#include "build/image_info.h"
#include "build/system_error_report.h"
#include "build/transmit_build.h"
#include "build/validation_data_module.h"
#include "db/session.h"
#include "db/table.h"
#include "i18n/translation_data_module.h"
#include "platform/files.h"
#include "reports/export.h"
#include "reports/ui/qt_font_metrics.h"
#include "reports/ui/report_painter.h"
#include "store/project_files.h"
#include "store/project_name.h"
#include "store/registry_manager.h"
#include "store/user_message.h"

#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLocale>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace cli {

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string hex(unsigned value, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%.*X", digits, value);
    return buf;
}

// ---------------------------------------------------------------------------
// The commands and their syntax.

struct CommandSpec {
    const char* name;
    const char* syntax;      // after "ostrel-cli"
    const char* description; // English
    std::size_t minArgs;
    std::size_t maxArgs;
    std::set<std::string> options; // beyond the global ones
};

const std::vector<CommandSpec>& commands()
{
    static const std::vector<CommandSpec> list{
        {"new", "new", "Creates a new project in the work directory.", 0, 0, {}},
        {"open", "open NAME VERSION", "Opens a saved project version.", 2, 2, {}},
        {"save", "save", "Saves the open project under its name and version.", 0, 0, {}},
        {"save-as", "save-as NAME VERSION [--description TEXT]",
         "Saves the open project under a name and version.", 2, 2, {"--description"}},
        {"list", "list", "Lists the saved projects with their versions, descriptions and compile times.", 0, 0, {}},
        {"delete", "delete NAME VERSION", "Deletes a saved project version.", 2, 2, {}},
        {"import", "import FILE.ovx", "Imports a project archive as the open project.", 1, 1, {}},
        {"export", "export FILE.ovx", "Exports the open project as a project archive.", 1, 1, {}},
        {"validate", "validate", "Validates the open project and lists its findings.", 0, 0, {}},
        {"build", "build [--force]", "Validates the open project and builds its configuration images.", 0, 0,
         {"--force"}},
        {"image", "image FILE | --panel N", "Shows the header and directory of a configuration image.", 0, 1,
         {"--panel"}},
        {"report", "report system-errors --format pdf|txt|csv|html --output FILE",
         "Writes the System Error Report of the open project.", 1, 1, {"--format", "--output"}},
    };
    return list;
}

const CommandSpec* findCommand(const std::string& name)
{
    for (const auto& c : commands())
        if (name == c.name)
            return &c;
    return nullptr;
}

struct OptionHelp {
    const char* syntax;
    const char* description;
};

const OptionHelp kGlobalOptions[] = {
    {"--root DIR", "Uses DIR as Root for this run; the settings stay as they are."},
    {"--lang N", "Shows the texts in language N (0 to 8) for this run."},
    {"--json", "Prints one JSON object on standard output."},
    {"--yes", "Answers Yes to every confirmation."},
    {"--discard", "Answers No when asked to save the changes of the open project."},
    {"--quiet", "Prints no progress and no messages; results and errors only."},
    {"--help", "Shows this help, or the help of a command."},
};

const OptionHelp kCommandOptions[] = {
    {"--description TEXT", "The description of the changes; the current one when left out."},
    {"--force", "Builds the images even when the project has not changed since the last build."},
    {"--panel N", "The built image of panel N in the work directory."},
    {"--format F", "pdf, txt, csv or html."},
    {"--output FILE", "The file to write."},
};

const OptionHelp kExitStatuses[] = {
    {"0", "The command completed."},
    {"1", "The command failed; one line on standard error says why."},
    {"2", "The command line is wrong."},
    {"3", "Findings: the validation found problems, or an image's check value does not verify."},
    {"4", "A confirmation was refused: run again with --yes."},
};

int parseNumber(const std::string& text, const std::string& option, const store::AppState& state)
{
    try {
        std::size_t used = 0;
        int n = std::stoi(text, &used);
        if (used == text.size())
            return n;
    } catch (const std::exception&) {
    }
    throw CliError{kUsage, state.format("The option %s needs a number, not %s.", option, text)};
}

std::string rtrim(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// "1.2.3" or "01.02.03": one to three numbers of 0 to 99.
std::string versionArgument(const std::string& text, const store::AppState& state)
{
    int parts[3] = {0, 0, 0};
    std::size_t count = 0, at = 0;
    bool ok = !text.empty();
    while (ok && at <= text.size()) {
        std::size_t dot = text.find('.', at);
        std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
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

// The rules of the save form: the name becomes a directory.
std::string nameArgument(const std::string& text, const fs::path& projectsDir, const store::AppState& state)
{
    if (auto problem = store::projectNameProblem(text, projectsDir, state))
        throw CliError{kUsage, *problem};
    return rtrim(text);
}

// ---------------------------------------------------------------------------
// The dialogs of the project commands, answered from the command line.

class ArgumentDialogs : public store::ProjectDialogs {
public:
    ArgumentDialogs(const store::AppState& state, platform::Prompter& prompter) : state_(state), prompter_(prompter) {}

    std::optional<store::ChosenProject> chosen;
    std::optional<store::SaveRequest> save;
    std::optional<fs::path> file;

    std::optional<store::ChosenProject> chooseProject(const std::string&) override { return chosen; }
    std::optional<store::SaveRequest> saveProjectAs(const std::string&, const std::string& description) override
    {
        if (save && save->description.empty() && !descriptionGiven)
            save->description = description;
        return save;
    }
    std::optional<fs::path> importFile(const std::string&) override { return file; }
    std::optional<fs::path> exportFile(const std::string&, const std::string&) override
    {
        // The save dialog asks before it replaces a file.
        if (file && fs::exists(*file) &&
            prompter_.askYesNo(state_.format("The file %s already exists. Do you wish to replace it?",
                                             file->string())) != platform::Answer::Yes)
            return std::nullopt;
        return file;
    }
    bool descriptionGiven = false;

private:
    const store::AppState& state_;
    platform::Prompter& prompter_;
};

// ---------------------------------------------------------------------------

class Commands {
public:
    explicit Commands(Context& c)
        : c_(c), state_(c.state), dialogs_(c.state, c.prompter),
          files_(c.session, c.registry, c.state, c.prompter, c.runner, dialogs_,
                 store::ProjectWindow{[this](bool on) { c_.open.loaded = on; }, [] {}, [] {},
                                      [this] { recordNothingOpen(); }})
    {
    }

    int run()
    {
        const std::string& cmd = c_.args.command;
        if (cmd == "new")
            return newProject();
        if (cmd == "open")
            return openProject();
        if (cmd == "save")
            return saveProject();
        if (cmd == "save-as")
            return saveProjectAs();
        if (cmd == "list")
            return listProjects();
        if (cmd == "delete")
            return deleteProject();
        if (cmd == "import")
            return importProject();
        if (cmd == "export")
            return exportProject();
        if (cmd == "validate")
            return validate();
        if (cmd == "build")
            return buildImages();
        if (cmd == "image")
            return showImage();
        if (cmd == "report")
            return report();
        throw CliError{kUsage, state_.format("Unknown command %s.", cmd)};
    }

private:
    [[noreturn]] void fail(const std::string& message) { throw CliError{kFailed, message}; }

    // A command body ended without doing its work: the runner's error, or the
    // message the command showed.
    [[noreturn]] void failed()
    {
        if (c_.prompter.refused())
            throw CliError{kRefused, {}};
        if (!c_.runner.lastError().empty())
            fail(c_.runner.lastError());
        if (!c_.prompter.lastMessage().empty())
            fail(c_.prompter.lastMessage());
        fail(state_.Translate("The command did not complete."));
    }

    // Before the work directory changes, the record says that no project is
    // open; a record that cannot be written stops the command there.
    void recordNothingOpen()
    {
        c_.open.fromState(state_);
        c_.open.loaded = false;
        c_.open.save(c_.openFile, state_, true);
    }

    void requireProject()
    {
        if (!c_.open.loaded)
            fail(state_.Translate("No project is open: run new, open or import first."));
    }

    std::string argument(std::size_t i) const { return c_.args.positional.at(i); }

    fs::path pathArgument(std::size_t i) const { return fs::absolute(fs::path(argument(i))); }

    void projectResult()
    {
        auto& r = c_.out.result();
        r["name"] = qs(state_.projectName);
        r["version"] = qs(state_.projectVersion);
        r["description"] = qs(state_.changeDescription);
        r["loaded"] = c_.open.loaded;
        r["modified"] = state_.projectModified;
        r["imported"] = state_.projectImported;
        r["requiresConversion"] = state_.requiresConversion != 0;
    }

    bool registered(const std::string& name, const std::string& version)
    {
        db::Table projects(c_.session, "Tivel_Global", "Projects");
        projects.open();
        return projects.find(name, version);
    }

    store::ChosenProject chooseFromArguments()
    {
        const std::string name = db::upper(rtrim(argument(0)));
        const std::string version = versionArgument(argument(1), state_);
        if (!registered(name, version))
            fail(state_.format("Project %s Version %s does not exist.", name, version));
        return {name, version};
    }

    // The window asks before the open project is replaced; only Yes saves it.
    void askToSave()
    {
        if (c_.open.damaged && !c_.args.discard)
            fail(state_.format(
                "The record of the open project %s cannot be read, so the work directory may hold unsaved changes: run again with --discard to drop them.",
                c_.openFile.string()));
        if (!c_.open.loaded || !state_.projectModified || c_.args.discard)
            return;
        const std::string question = state_.Translate("Current project has been modified. Do you wish to save it?");
        if (!c_.args.yes) {
            c_.out.message(question);
            throw CliError{kRefused, state_.Translate("Refused: run again with --yes to save the changes or with --discard to drop them.")};
        }
        if (c_.prompter.askYesNoCancel(question) != platform::Answer::Yes)
            failed();
        if (state_.projectName.empty())
            fail(state_.Translate("The open project has not been saved under a name yet: use save-as NAME VERSION, or --discard to drop its changes."));
        if (state_.projectImported) {
            store::SaveRequest req;
            req.name = state_.projectName;
            store::ProjectFiles::parseVersion(state_.projectVersion, req.major, req.minor, req.revision);
            req.description = state_.changeDescription;
            dialogs_.save = req;
            dialogs_.descriptionGiven = true;
            if (!files_.SaveProjectAs() || c_.prompter.refused())
                failed();
        } else {
            saveInPlace();
        }
    }

    void saveInPlace()
    {
        try {
            files_.SaveProject();
        } catch (const platform::Cancelled&) {
            failed();
        }
    }

    int newProject()
    {
        askToSave();
        if (!files_.NewProject())
            failed();
        if (c_.translation)
            c_.translation->WriteDefaultRouteLabels();
        state_.requiresConversion = 1;
        c_.out.message(state_.format("A new project is open in %s.", c_.registry.GetWorkDir()));
        projectResult();
        return kOk;
    }

    int openProject()
    {
        dialogs_.chosen = chooseFromArguments();
        askToSave();
        if (!files_.OpenProject())
            failed();
        state_.requiresConversion = files_.ReadConvertStatus();
        c_.out.message(state_.format("The project %s Version %s is open.", state_.projectName, state_.projectVersion));
        projectResult();
        return kOk;
    }

    int saveProject()
    {
        requireProject();
        if (state_.projectName.empty() || state_.projectImported)
            fail(state_.Translate("The open project has not been saved under a name yet: use save-as NAME VERSION."));
        saveInPlace();
        c_.out.message(state_.format("The project %s Version %s was saved.", state_.projectName, state_.projectVersion));
        projectResult();
        return kOk;
    }

    int saveProjectAs()
    {
        store::SaveRequest req;
        req.name = nameArgument(argument(0), c_.registry.GetProjectsDir(), state_);
        store::ProjectFiles::parseVersion(versionArgument(argument(1), state_), req.major, req.minor, req.revision);
        requireProject();
        dialogs_.descriptionGiven = c_.args.description.has_value();
        req.description = c_.args.description.value_or("");
        dialogs_.save = req;
        if (!files_.SaveProjectAs())
            failed();
        if (c_.prompter.refused())
            return kRefused;
        c_.out.message(state_.format("The project %s Version %s was saved.", state_.projectName, state_.projectVersion));
        projectResult();
        return kOk;
    }

    int listProjects()
    {
        QJsonArray list;
        const auto projects = ListSavedProjects(c_.session, c_.registry.GetProjectsDir());
        for (const auto& p : projects) {
            const std::string compiled = p.lastCompiled.empty() ? state_.Translate("Not Available") : p.lastCompiled;
            c_.out.line(state_.format("%s Version %s, last compiled %s", p.name, p.version, compiled));
            std::istringstream lines(p.description);
            for (std::string l; std::getline(lines, l);)
                c_.out.line("    " + l);
            QJsonObject o;
            o["name"] = qs(p.name);
            o["version"] = qs(p.version);
            o["description"] = qs(p.description);
            o["lastCompiled"] = p.lastCompiled.empty() ? QJsonValue() : QJsonValue(qs(p.lastCompiled));
            list.append(o);
        }
        if (projects.empty())
            c_.out.message(state_.Translate("There are no saved projects."));
        c_.out.result()["projects"] = list;
        return kOk;
    }

    int deleteProject()
    {
        dialogs_.chosen = chooseFromArguments();
        files_.DeleteProject();
        if (c_.prompter.refused())
            return kRefused;
        if (!c_.runner.lastError().empty() || registered(dialogs_.chosen->name, dialogs_.chosen->version))
            failed();
        c_.out.message(
            state_.format("The project %s Version %s was deleted.", dialogs_.chosen->name, dialogs_.chosen->version));
        return kOk;
    }

    int importProject()
    {
        const fs::path file = pathArgument(0);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            fail(state_.format("Could not read the file %s.", file.string()));
        askToSave();
        dialogs_.file = file;
        const OpenProject before = c_.open;
        if (!files_.ImportProject()) {
            // An import that failed before its folder took the work directory's
            // place leaves the work directory as it was: so is its record.
            if (!c_.runner.lastError().empty() || c_.prompter.refused()) {
                c_.open.restore(before, c_.openFile, state_);
                c_.open.toState(state_);
            }
            failed();
        }
        state_.requiresConversion = files_.ReadConvertStatus();
        c_.out.message(
            state_.format("The project %s Version %s was imported.", state_.projectName, state_.projectVersion));
        projectResult();
        return kOk;
    }

    int exportProject()
    {
        requireProject();
        const fs::path file = pathArgument(0);
        std::error_code ec;
        if (!fs::is_directory(file.parent_path(), ec))
            fail(state_.format("The directory %s does not exist.", file.parent_path().string()));
        if (fs::is_directory(file, ec))
            fail(state_.format("Could not write the file %s.", file.string()));
        dialogs_.file = file;
        files_.WriteConvertStatus();
        files_.ExportProject();
        if (c_.prompter.refused())
            return kRefused;
        if (!c_.runner.lastError().empty())
            failed();
        c_.out.message(state_.format("The project was exported to %s.", file.string()));
        c_.out.result()["file"] = qs(file.string());
        return kOk;
    }

    // Runs the checks; the list stays in Tivel_Temp Errors for the report.
    int runValidation()
    {
        build::TValidationDataModule validation(c_.session, state_, c_.registry.GetBrand());
        validation.Validate();
        return validation.ErrorCount();
    }

    // The error list grouped under its headings, as the report groups it.
    void printFindings()
    {
        build::TSystemErrorReport report(c_.session, state_);
        db::Dataset& rows = report.report().data();
        QJsonArray groups;
        QJsonObject group;
        QJsonArray findings;
        std::string current;
        bool first = true;
        auto close = [&] {
            if (!first) {
                group["findings"] = findings;
                groups.append(group);
            }
        };
        for (rows.first(); !rows.eof(); rows.next()) {
            const int type = rows["Type"].asInteger();
            const std::string version = rows["VersionRequired"].asString();
            const std::string key = std::to_string(type) + "\x1f" + version;
            if (first || key != current) {
                close();
                const std::string heading = rtrim(report.heading(type, version));
                if (!first)
                    c_.out.line("");
                c_.out.line(heading);
                group = QJsonObject{{"type", type}, {"versionRequired", qs(version)}, {"heading", qs(heading)}};
                findings = QJsonArray();
                current = key;
                first = false;
            }
            const std::string description = rows["Description"].asString();
            c_.out.line("  " + description);
            findings.append(qs(description));
        }
        close();
        c_.out.result()["groups"] = groups;
    }

    int validate()
    {
        requireProject();
        const int count = runValidation();
        c_.out.result()["findings"] = count;
        if (count == 0) {
            c_.out.message(state_.Translate("The validation found nothing to report."));
            c_.out.result()["groups"] = QJsonArray();
            return kOk;
        }
        printFindings();
        c_.out.message(state_.format("The validation found %d finding(s).", count));
        return kFindings;
    }

    int buildImages()
    {
        requireProject();
        const int count = runValidation();
        c_.out.result()["findings"] = count;
        if (count != 0) {
            printFindings();
            if (c_.prompter.askYesNo(state_.Translate("The current project has warnings do you wish to proceed?")) !=
                platform::Answer::Yes)
                return kRefused;
        }
        const bool needed = state_.requiresConversion != 0 || c_.args.force;
        c_.out.result()["built"] = needed;
        if (needed) {
            build::TTransmitBuild build(c_.session, state_, c_.prompter, c_.registry.GetBrand(),
                                        c_.registry.GetDebugFlag());
            try {
                if (!build.BuildTransmitFiles(c_.runner))
                    failed();
                build.BuildTessaraParcels();
            } catch (const platform::Cancelled&) {
                failed();
            } catch (const std::exception& e) {
                fail(store::userMessage(e, state_));
            }
            state_.requiresConversion = 0;
            files_.WriteConvertStatus();
            // The images live in the work directory: the saved version no longer matches it.
            state_.projectModified = true;
        } else {
            c_.out.message(state_.Translate("The images are up to date: run again with --force to build them anew."));
        }

        QJsonArray panels;
        std::string panelList;
        db::Table binary(c_.session, "Tivel_Work", "Binary");
        binary.open();
        for (int p : build::BuiltPanels(c_.session)) {
            if (!binary.find(p, 0, 1))
                continue;
            const auto data = binary["Data"].asBlob();
            const unsigned base = unsigned(binary["BaseAddress"].asInteger());
            const unsigned check = data.size() > 5 ? unsigned(data[4] << 8 | data[5]) : 0;
            const fs::path file = c_.session.directory("Tivel_Work") / ("KCAB" + std::to_string(p) + ".BIN");
            c_.out.line(state_.format("Panel %d: %d bytes, base address %s, check value %s, file %s", p,
                                      int(data.size()), hex(base, 8), hex(check, 4), file.string()));
            panels.append(QJsonObject{{"panel", p},
                                      {"size", int(data.size())},
                                      {"baseAddress", qs(hex(base, 8))},
                                      {"checkValue", qs(hex(check, 4))},
                                      {"file", qs(file.string())}});
            panelList += (panelList.empty() ? "" : ", ") + std::to_string(p);
        }
        c_.out.result()["panels"] = panels;
        if (panelList.empty())
            c_.out.message(state_.Translate("No panel of this project takes a configuration image."));
        else
            c_.out.message(state_.format("Configuration images are ready to send for panel(s) %s.", panelList));
        projectResult();
        return kOk;
    }

    int showImage()
    {
        const bool byPanel = c_.args.panel.has_value();
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> base;
        std::string source;
        if (byPanel) {
            requireProject();
            const int p = *c_.args.panel;
            db::Table binary(c_.session, "Tivel_Work", "Binary");
            binary.open();
            if (!binary.find(p, 0, 1))
                fail(state_.format("Panel %d has no built configuration image.", p));
            bytes = binary["Data"].asBlob();
            base = std::uint32_t(binary["BaseAddress"].asInteger());
            source = state_.format("Panel %d", p);
        } else {
            // An image lies in the panel's 24-bit address space from its base
            // address on (0x280000 or 0x2B0000, CompLevel), so none comes near
            // 16 MiB. A larger file, or anything but a regular file (a folder,
            // a device, a pipe), is refused before a byte of it is read.
            constexpr std::uintmax_t kLargestImageFile = std::uintmax_t(16) << 20;
            const fs::path file = pathArgument(0);
            std::uintmax_t size = 0;
            try {
                size = platform::Files::regularFileSize(file);
            } catch (const platform::FileError& e) {
                fail(store::userMessage(e, state_));
            }
            if (size > kLargestImageFile)
                fail(state_.format(
                    "%s is too large to be a configuration image: %s bytes, where an image holds at most %s bytes.",
                    file.string(), std::to_string(size), std::to_string(kLargestImageFile)));
            std::ifstream in(file, std::ios::binary);
            bytes.resize(std::size_t(size));
            if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
                fail(state_.format("Could not read the file %s.", file.string()));
            source = file.string();
        }
        build::ImageInfo info;
        try {
            info = build::DecodeImage(bytes, state_, base);
        } catch (const build::ImageError& e) {
            fail(e.what());
        }
        const std::string stamp = info.stamped() ? info.stampText() : state_.Translate("Not Available");
        auto& o = c_.out;
        o.line(state_.format("Image %s: %d bytes", source, int(info.size)));
        o.line(state_.format("Utility version: %s", build::bcdVersionText(info.utilityVersion)));
        o.line(state_.format("Project version: %s", build::bcdVersionText(info.projectVersion)));
        o.line(state_.format("Compiled: %s", stamp));
        o.line(state_.format("Length field: %d (the image length minus 10)", int(info.lengthField)));
        o.line(state_.format(info.checkVerifies() ? "Check value: stored %s, computed %s: it verifies."
                                                  : "Check value: stored %s, computed %s: it does NOT verify.",
                             hex(info.storedCheck, 4), hex(info.computedCheck, 4)));
        o.line(state_.format("Base address: %s", hex(info.baseAddress, 8)));
        {
            char head[160];
            std::snprintf(head, sizeof head, "%4s  %-26s %-11s %7s %6s", state_.Translate("Slot").c_str(),
                          state_.Translate("Section").c_str(), state_.Translate("Address").c_str(),
                          state_.Translate("Offset").c_str(), state_.Translate("Size").c_str());
            o.line(head);
        }
        QJsonArray sections;
        for (const auto& s : info.sections) {
            const std::string name = state_.Translate(s.name);
            char buf[160];
            if (s.present())
                std::snprintf(buf, sizeof buf, "%4zu  %-26s %-11s %7zu %6zu", s.slot, name.c_str(),
                              hex(s.address, 8).c_str(), s.offset, s.size);
            else
                std::snprintf(buf, sizeof buf, "%4zu  %-26s %s", s.slot, name.c_str(),
                              state_.Translate("absent").c_str());
            o.line(buf);
            QJsonObject j{{"slot", int(s.slot)}, {"name", s.name}, {"present", s.present()}};
            if (s.present()) {
                j["address"] = qs(hex(s.address, 8));
                j["offset"] = int(s.offset);
                j["size"] = int(s.size);
            }
            sections.append(j);
        }
        auto& r = o.result();
        r["source"] = qs(source);
        r["size"] = int(info.size);
        r["utilityVersion"] = qs(build::bcdVersionText(info.utilityVersion));
        r["projectVersion"] = qs(build::bcdVersionText(info.projectVersion));
        r["compiled"] = info.stamped() ? QJsonValue(qs(info.stampText())) : QJsonValue();
        r["lengthField"] = int(info.lengthField);
        r["storedCheckValue"] = qs(hex(info.storedCheck, 4));
        r["computedCheckValue"] = qs(hex(info.computedCheck, 4));
        r["checkValueVerifies"] = info.checkVerifies();
        r["baseAddress"] = qs(hex(info.baseAddress, 8));
        r["sections"] = sections;
        return info.checkVerifies() ? kOk : kFindings;
    }

    int report()
    {
        if (argument(0) != "system-errors")
            throw CliError{kUsage, state_.format("Unknown report %s.", argument(0))};
        const std::string format = *c_.args.format;
        static const std::map<std::string, reports::ExportFormat> kFormats{
            {"txt", reports::ExportFormat::Text}, {"csv", reports::ExportFormat::Csv},
            {"html", reports::ExportFormat::Html}};
        if (format != "pdf" && !kFormats.count(format))
            throw CliError{kUsage, state_.format("Unknown format %s: use pdf, txt, csv or html.", format)};
        requireProject();
        const fs::path file = fs::absolute(fs::path(*c_.args.output));

        const int count = runValidation();
        c_.out.result()["findings"] = count;
        if (count == 0) {
            c_.out.message(state_.Translate("No Data to Report"));
            c_.out.result()["written"] = false;
            return kOk;
        }
        const std::string printedAt =
            QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString();
        build::TSystemErrorReport report(c_.session, state_);

        // Written beside the target and renamed over it: a failure leaves no part of a report.
        fs::path part = file;
        part += ".part";
        std::error_code ec;
        try {
            if (format == "pdf") {
                const QFont font;
                const reports::LaidOutReport laid = report.layout(reports::QtFontMetrics(font), printedAt);
                reports::writePdf(laid, qs(part.string()), font);
            } else {
                const reports::FixedFontMetrics metrics;
                const reports::LaidOutReport laid = report.layout(metrics, printedAt);
                std::ofstream out(part, std::ios::binary | std::ios::trunc);
                if (!out)
                    throw std::runtime_error("");
                reports::exportReport(laid, kFormats.at(format), out);
                out.close();
                if (!out)
                    throw std::runtime_error("");
            }
            if (fs::is_directory(file, ec))
                throw std::runtime_error("");
            fs::rename(part, file);
        } catch (const std::exception&) {
            fs::remove(part, ec);
            fail(state_.format("Could not write the file %s.", file.string()));
        }
        c_.out.message(state_.format("The report was written to %s.", file.string()));
        c_.out.result()["written"] = true;
        c_.out.result()["file"] = qs(file.string());
        return kOk;
    }

    Context& c_;
    store::AppState& state_;
    ArgumentDialogs dialogs_;
    store::ProjectFiles files_;
};

} // namespace

bool knownCommand(const std::string& command)
{
    return findCommand(command) != nullptr;
}

Arguments parseArguments(const std::vector<std::string>& argv, const store::AppState& state)
{
    Arguments a;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        std::string arg = argv[i];
        if (arg == "-h")
            arg = "--help";
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (a.command.empty())
                a.command = arg;
            else
                a.positional.push_back(arg);
            continue;
        }
        std::optional<std::string> inlineValue;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argv.size())
                throw CliError{kUsage, state.format("The option %s needs a value.", arg)};
            return argv[++i];
        };
        auto flag = [&](bool& f) {
            if (inlineValue)
                throw CliError{kUsage, state.format("The option %s takes no value.", arg)};
            f = true;
        };
        if (arg == "--root")
            a.root = value();
        else if (arg == "--lang") {
            const int n = parseNumber(value(), arg, state);
            if (n < 0 || n > 8)
                throw CliError{kUsage, state.format("The language %d does not exist: use 0 to 8.", n)};
            a.language = n;
        } else if (arg == "--json")
            flag(a.json);
        else if (arg == "--yes")
            flag(a.yes);
        else if (arg == "--discard")
            flag(a.discard);
        else if (arg == "--quiet")
            flag(a.quiet);
        else if (arg == "--help")
            flag(a.help);
        else if (arg == "--force")
            flag(a.force);
        else if (arg == "--description")
            a.description = value();
        else if (arg == "--panel")
            a.panel = parseNumber(value(), arg, state);
        else if (arg == "--format")
            a.format = value();
        else if (arg == "--output")
            a.output = value();
        else
            throw CliError{kUsage, state.format("Unknown option %s.", arg)};
    }
    return a;
}

void checkArguments(const Arguments& a, const store::AppState& state)
{
    if (a.command.empty())
        throw CliError{kUsage, state.format("No command given: see %s.", std::string("ostrel-cli --help"))};
    const CommandSpec* spec = findCommand(a.command);
    if (!spec)
        throw CliError{kUsage, state.format("Unknown command %s.", a.command)};
    const std::string usage = state.format("Usage: %s", "ostrel-cli " + std::string(spec->syntax));
    const std::pair<const char*, bool> given[] = {{"--description", a.description.has_value()},
                                                  {"--force", a.force},
                                                  {"--panel", a.panel.has_value()},
                                                  {"--format", a.format.has_value()},
                                                  {"--output", a.output.has_value()}};
    for (const auto& [option, on] : given)
        if (on && !spec->options.count(option))
            throw CliError{kUsage, state.format("The option %s does not go with %s.", option, a.command) + " " + usage};
    const std::size_t n = a.positional.size();
    bool ok = n >= spec->minArgs && n <= spec->maxArgs;
    if (a.command == "image")
        ok = (n == 1) != a.panel.has_value();
    if (a.command == "report")
        ok = ok && a.format && a.output;
    if (!ok)
        throw CliError{kUsage, usage};
}

std::string helpText(const std::string& command, const store::AppState& state)
{
    std::ostringstream s;
    auto row = [&](const std::string& left, const std::string& right, int width) {
        s << "  " << left;
        if (int(left.size()) >= width)
            s << "\n  " << std::string(std::size_t(width), ' ');
        else
            s << std::string(std::size_t(width) - left.size(), ' ');
        s << right << "\n";
    };
    if (const CommandSpec* spec = findCommand(command)) {
        s << state.format("Usage: %s", "ostrel-cli [global options] " + std::string(spec->syntax)) << "\n\n"
          << state.Translate(spec->description) << "\n";
        bool header = false;
        for (const auto& o : kCommandOptions) {
            const std::string name = std::string(o.syntax).substr(0, std::string(o.syntax).find(' '));
            if (!spec->options.count(name))
                continue;
            if (!header)
                s << "\n" << state.Translate("Options:") << "\n";
            header = true;
            row(o.syntax, state.Translate(o.description), 20);
        }
        s << "\n" << state.format("Global options and exit statuses: see %s.", std::string("ostrel-cli --help"))
          << "\n";
        return s.str();
    }
    s << state.format("Usage: %s", std::string("ostrel-cli [global options] COMMAND [arguments]")) << "\n\n"
      << state.Translate("Commands:") << "\n";
    for (const auto& c : commands())
        row(c.syntax, state.Translate(c.description), 44);
    s << "\n" << state.Translate("Global options:") << "\n";
    for (const auto& o : kGlobalOptions)
        row(o.syntax, state.Translate(o.description), 12);
    s << "\n" << state.Translate("Exit status:") << "\n";
    for (const auto& e : kExitStatuses)
        row(e.syntax, state.Translate(e.description), 3);
    return s.str();
}

int runCommand(Context& context)
{
    Commands commands(context);
    return commands.run();
}

} // namespace cli
