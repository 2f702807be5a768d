/*
 * Provides the command-line counterparts of the program's output, prompting, progress and settings
 * services, plus the small file that records the open project. Output sends plain lines to stdout
 * only in text mode and always collects messages; finish() then either prints the error alone or
 * one indented JSON object that merges the result with the status. CliPrompter answers Yes under
 * --yes and otherwise returns the refusal it is given, remembering the first question refused.
 * RunSettings lays a written_ store over the real registry whenever root_ is set, so writes never
 * reach the real one. OpenProject writes its JSON file only when the serialized values differ from
 * those last read or saved.
 */
#include "cli/cli_support.h"

#include "platform/files.h"
#include "platform/process.h"
#include "store/user_message.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace cli {

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string str(const QJsonValue& v)
{
    return v.toString().toStdString();
}

} // namespace

void Output::line(const std::string& text)
{
    // In JSON mode, plain lines are dropped entirely; their data goes into the result object
    // instead.
    if (!json_)
        std::fprintf(stdout, "%s\n", text.c_str());
}

void Output::message(const std::string& text)
{
    // Messages are recorded even when quiet, so the JSON object still lists them.
    messages_.append(qs(text));
    if (!quiet_ && !json_)
        std::fprintf(stderr, "%s\n", text.c_str());
}

int Output::finish(const std::string& command, int status, const std::string& error)
{
    // The error reaches stderr in both modes and is also put into the JSON object. "ok" is true
    // only for kOk.
    if (!error.empty())
        std::fprintf(stderr, "ostrel-cli: %s\n", error.c_str());
    if (json_) {
        QJsonObject o = result_;
        o["command"] = qs(command);
        o["ok"] = status == kOk;
        o["exitStatus"] = status;
        if (!error.empty())
            o["error"] = qs(error);
        o["messages"] = messages_;
        std::fprintf(stdout, "%s\n", QJsonDocument(o).toJson(QJsonDocument::Indented).constData());
    }
    std::fflush(stdout);
    return status;
}

// ---------------------------------------------------------------------------

platform::Answer CliPrompter::ask(const std::string& text, platform::Answer refusal)
{
    if (yes_) {
        // Under --yes the question is echoed with a translated Yes, unless quiet or JSON output
        // hides it.
        if (!out_.quiet() && !out_.json())
            std::fprintf(stderr, "%s %s\n", text.c_str(), state_.Translate("Yes").c_str());
        return platform::Answer::Yes;
    }
    // The first refusal is the one to report; what follows ran on its answer.
    if (refusedQuestion_.empty())
        refusedQuestion_ = text;
    // The caller's refusal value is returned as given; it need not be No.
    return refusal;
}

void CliPrompter::showMessage(const std::string& text)
{
    lastMessage_ = text;
    out_.message(text);
}

void CliPrompter::showError(const std::string& text)
{
    lastMessage_ = text;
    out_.message(text);
}

// ---------------------------------------------------------------------------

namespace {

// The bar of one task on stderr.
class BarProgress : public platform::Progress {
public:
    BarProgress(std::string caption, bool draw, bool terminal)
        : caption_(std::move(caption)), draw_(draw), terminal_(terminal)
    {
        // When stderr is not a terminal, the caption is printed once as a line and no bar follows,
        // since paint() returns early.
        if (draw_ && !terminal_)
            std::fprintf(stderr, "%s\n", caption_.c_str());
        else
            paint();
    }
    ~BarProgress() override
    {
        // paint() ends with a carriage return and no newline, so the finished bar needs one.
        if (draw_ && terminal_)
            std::fprintf(stderr, "\n");
    }
    void setText(const std::string& text) override
    {
        // Empty text keeps the current caption.
        if (!text.empty())
            caption_ = text;
        paint();
    }
    void setRange(int maximum) override
    {
        // A zero or negative maximum becomes 0, which shows 0%.
        maximum_ = maximum > 0 ? maximum : 0;
        paint();
    }
    void setPosition(int position) override
    {
        position_ = position;
        paint();
    }

private:
    void paint()
    {
        if (!draw_ || !terminal_)
            return;
        // Position 45 of maximum 90 gives 50%. The value is clamped to 0–100.
        const int percent = maximum_ > 0 ? std::min(100, std::max(0, position_ * 100 / maximum_)) : 0;
        // Repaints only when the percentage or the caption changes, not on every position.
        if (percent == shown_ && caption_ == shownCaption_)
            return;
        shown_ = percent;
        shownCaption_ = caption_;
        constexpr int kWidth = 30;
        // At 50%, 15 '#' characters followed by 15 '.' characters.
        std::string bar(std::size_t(percent * kWidth / 100), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r%s [%s] %3d%%", caption_.c_str(), bar.c_str(), percent);
        std::fflush(stderr);
    }

    std::string caption_;
    bool draw_;
    bool terminal_;
    int maximum_ = 100;
    int position_ = 0;
    int shown_ = -1;
    std::string shownCaption_;
};

} // namespace

bool CliTaskRunner::run(const std::string& caption, const std::function<void(platform::Progress&)>& task)
{
    // Cleared first, so a cancelled task returns false with no error left over, which tells a
    // cancellation apart from a failure.
    lastError_.clear();
    BarProgress progress(state_.Translate(caption), !quiet_, platform::isTerminal(stderr));
    try {
        task(progress);
        return true;
    } catch (const platform::Cancelled&) {
        return false;
    } catch (const std::exception& e) {
        lastError_ = store::userMessage(e, state_);
        return false;
    }
}

// ---------------------------------------------------------------------------

bool RunSettings::isRootKey(platform::Hive hive, const std::string& key) const
{
    // Matches only when root_ is set, the hive is Machine, and the key ends in "\Directories".
    static const std::string kDirectories = "\\Directories";
    return root_ && hive == platform::Hive::Machine && key.size() >= kDirectories.size() &&
           key.compare(key.size() - kDirectories.size(), kDirectories.size(), kDirectories) == 0;
}

bool RunSettings::openKey(platform::Hive hive, const std::string& key, bool create)
{
    // Keys held by the written_ overlay count as present.
    if (isRootKey(hive, key) || written_.hasKey(hive, key))
        return true;
    if (!root_)
        return real_.openKey(hive, key, create);
    // With root_ set, the real registry is only opened, never created in; a missing key is created
    // in written_.
    return real_.openKey(hive, key, false) || written_.openKey(hive, key, create);
}

std::optional<platform::RegistryValue> RunSettings::readValue(platform::Hive hive, const std::string& key,
                                                              const std::string& name)
{
    // Under the root key, "Root" is answered from root_ before either store is consulted.
    if (isRootKey(hive, key) && name == "Root")
        return platform::RegistryValue(*root_);
    if (auto v = written_.readValue(hive, key, name))
        return v;
    return real_.readValue(hive, key, name);
}

void RunSettings::writeValue(platform::Hive hive, const std::string& key, const std::string& name,
                             const platform::RegistryValue& value)
{
    if (root_)
        written_.writeValue(hive, key, name, value);
    else
        real_.writeValue(hive, key, name, value);
}

// ---------------------------------------------------------------------------

std::filesystem::path OpenProject::fileIn(const std::filesystem::path& root)
{
    return root / "ostrel-cli-project.json";
}

OpenProject OpenProject::load(const std::filesystem::path& file)
{
    OpenProject p;
    std::error_code ec;
    // symlink_status makes a link count as present even when its target is missing.
    const auto status = std::filesystem::symlink_status(file, ec);
    // A status that cannot be read is no proof that the file is absent.
    const bool present = std::filesystem::exists(status) || (ec && ec != std::errc::no_such_file_or_directory);
    if (present) {
        QFile f(QString::fromStdString(file.string()));
        QJsonParseError error{};
        const QJsonDocument doc =
            f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll(), &error) : QJsonDocument();
        // A file that cannot be opened or is not a JSON object marks the project damaged, and the
        // fields keep their defaults.
        if (!doc.isObject()) {
            p.damaged = true;
        } else {
            const QJsonObject o = doc.object();
            p.loaded = o["loaded"].toBool();
            p.modified = o["modified"].toBool();
            p.imported = o["imported"].toBool();
            p.requiresConversion = o["requiresConversion"].toInt();
            p.name = str(o["name"]);
            p.version = str(o["version"]);
            p.description = str(o["description"]);
        }
    }
    // asRead_ holds the re-serialized values, not the file's raw bytes. A missing file with no
    // later change therefore saves nothing.
    p.asRead_ = p.bytes();
    return p;
}

std::string OpenProject::bytes() const
{
    QJsonObject o;
    o["loaded"] = loaded;
    o["modified"] = modified;
    o["imported"] = imported;
    o["requiresConversion"] = requiresConversion;
    o["name"] = qs(name);
    o["version"] = qs(version);
    o["description"] = qs(description);
    return QJsonDocument(o).toJson().toStdString();
}

void OpenProject::save(const std::filesystem::path& file, const store::AppState& state, bool always)
{
    const std::string now = bytes();
    // Passing always forces the write even when nothing changed.
    if (now == asRead_ && !always)
        return;
    try {
        platform::Files::writeFile(file, now);
    } catch (const platform::FileError& e) {
        throw std::runtime_error(state.format("Could not write the file %s: %s.", file.string(),
                                              state.Translate(e.reason())));
    }
    asRead_ = now;
    // damaged is cleared only after a successful write.
    damaged = false;
}

void OpenProject::restore(const OpenProject& earlier, const std::filesystem::path& file,
                          const store::AppState& state)
{
    // asRead_ keeps describing what is on disk; the forced save then writes the earlier values
    // back.
    const std::string onDisk = asRead_;
    *this = earlier;
    asRead_ = onDisk;
    save(file, state, true);
}

void OpenProject::toState(store::AppState& state) const
{
    // The loaded flag is not carried into the state.
    state.projectModified = modified;
    state.projectImported = imported;
    state.requiresConversion = requiresConversion;
    state.projectName = name;
    state.projectVersion = version;
    state.changeDescription = description;
}

void OpenProject::fromState(const store::AppState& state)
{
    modified = state.projectModified;
    imported = state.projectImported;
    requiresConversion = state.requiresConversion;
    name = state.projectName;
    version = state.projectVersion;
    description = state.changeDescription;
}

} // namespace cli
