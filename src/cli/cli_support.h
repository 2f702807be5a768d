#pragma once

// What the command line puts in place of the window: the output (text or one
// JSON object), questions answered by --yes or refused, a progress bar on
// stderr, the settings of one run, and the open project remembered between runs.

#include "platform/prompter.h"
#include "platform/registry_backend.h"
#include "platform/task_runner.h"
#include "store/app_state.h"

#include <QJsonArray>
#include <QJsonObject>

#include <filesystem>
#include <optional>
#include <string>

namespace cli {

// Exit statuses, as --help and the README list them.
enum Exit : int {
    kOk = 0,
    kFailed = 1,   // the command failed; one line on stderr says why
    kUsage = 2,    // the command line is wrong
    kFindings = 3, // validation findings, or an image whose check value does not verify
    kRefused = 4,  // a confirmation was refused: run again with --yes
};

// A command that cannot go on: its translated message and the exit status.
struct CliError {
    int status;
    std::string message;
};

// Results go to stdout as lines, or as one JSON object with --json; messages
// and progress go to stderr, and --quiet keeps messages back.
class Output {
public:
    Output(bool json, bool quiet) : json_(json), quiet_(quiet) {}

    bool json() const { return json_; }
    bool quiet() const { return quiet_; }
    // A line of the result (text mode only; JSON callers fill result()).
    void line(const std::string& text);
    // A message of the command: on stderr, and in the JSON object's "messages".
    void message(const std::string& text);
    QJsonObject& result() { return result_; }
    // Prints the JSON object (with --json) and returns the status.
    int finish(const std::string& command, int status, const std::string& error = {});

private:
    bool json_;
    bool quiet_;
    QJsonObject result_;
    QJsonArray messages_;
};

// Every question is answered Yes with --yes; without it the question is
// refused: it is printed with a hint and answered No (Cancel), so the command
// ends as it would on No, and the program exits with kRefused.
class CliPrompter : public platform::Prompter {
public:
    CliPrompter(const store::AppState& state, Output& out, bool yes) : state_(state), out_(out), yes_(yes) {}

    platform::Answer askYesNo(const std::string& text) override { return ask(text, platform::Answer::No); }
    platform::Answer askYesNoCancel(const std::string& text) override { return ask(text, platform::Answer::Cancel); }
    platform::Answer askOkCancel(const std::string& text) override
    {
        return ask(text, platform::Answer::Cancel) == platform::Answer::Yes ? platform::Answer::Ok
                                                                            : platform::Answer::Cancel;
    }
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;

    bool refused() const { return !refusedQuestion_.empty(); }
    const std::string& refusedQuestion() const { return refusedQuestion_; }
    const std::string& lastMessage() const { return lastMessage_; }

private:
    platform::Answer ask(const std::string& text, platform::Answer refusal);

    const store::AppState& state_;
    Output& out_;
    bool yes_;
    std::string refusedQuestion_;
    std::string lastMessage_;
};

// Runs a task straight through with a bar on stderr (a line per task when
// stderr is no terminal; nothing with --quiet). An exception ends the task:
// its message is kept for the command's error line.
class CliTaskRunner : public platform::TaskRunner {
public:
    CliTaskRunner(const store::AppState& state, bool quiet) : state_(state), quiet_(quiet) {}
    bool run(const std::string& caption, const std::function<void(platform::Progress&)>& task) override;
    const std::string& lastError() const { return lastError_; }

private:
    const store::AppState& state_;
    bool quiet_;
    std::string lastError_;
};

// The settings as one run sees them. With a Root given on the command line the
// installation's Root is replaced for this run, and what the run writes
// (last import and export directories) stays in memory: a scripted run in
// another Root leaves the user's settings as they were.
class RunSettings : public platform::RegistryBackend {
public:
    RunSettings(platform::RegistryBackend& real, std::optional<std::string> root)
        : real_(real), root_(std::move(root))
    {
    }
    bool openKey(platform::Hive hive, const std::string& key, bool create) override;
    std::optional<platform::RegistryValue> readValue(platform::Hive hive, const std::string& key,
                                                     const std::string& name) override;
    void writeValue(platform::Hive hive, const std::string& key, const std::string& name,
                    const platform::RegistryValue& value) override;

private:
    bool isRootKey(platform::Hive hive, const std::string& key) const;
    platform::RegistryBackend& real_;
    std::optional<std::string> root_;
    platform::MemoryRegistry written_;
};

// The open project between runs: the work directory holds its tables; this
// file under Root holds what the window keeps in memory. Whenever the work
// directory is about to change, the file first says that no project is open,
// so that it never names a project whose tables are not there.
struct OpenProject {
    bool loaded = false;
    bool modified = false;
    bool imported = false;
    int requiresConversion = 0;
    std::string name;
    std::string version;
    std::string description;
    // The file is there but cannot be read: the work directory may hold
    // changes that nobody can tell about.
    bool damaged = false;

    static std::filesystem::path fileIn(const std::filesystem::path& root);
    // Nothing open when the file is missing; damaged when it cannot be read.
    static OpenProject load(const std::filesystem::path& file);
    // Writes the record when it differs from what was read (a command that
    // changes nothing writes nothing), durably, beside the file and renamed
    // over it. Throws std::runtime_error (translated); the old file stays.
    // With always, it is written even when it reads as before (a damaged file
    // reads as "nothing open" and must still be replaced).
    void save(const std::filesystem::path& file, const store::AppState& state, bool always = false);

    // Puts back what an earlier copy of the record said, on the disk too.
    void restore(const OpenProject& earlier, const std::filesystem::path& file, const store::AppState& state);

    void toState(store::AppState& state) const;
    void fromState(const store::AppState& state);

private:
    std::string bytes() const;
    std::string asRead_; // the record as it was read or last written
};

} // namespace cli
