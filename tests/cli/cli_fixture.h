/*
 * Helpers and a gtest fixture that run the ostrel-cli executable as a child process against a
 * fresh TempDir, capturing its exit status, stdout, stderr and, when stdout is exactly one JSON
 * object, that object. Every run passes --root with the TempDir's "root" subdirectory ahead of the
 * test's own arguments, and points the XDG locations at other subdirectories of the same TempDir.
 * json() adds --json and checks the reported exitStatus against the real one, and expectErrorLine
 * checks the final message on stderr. newSavedProject sets up project state through the program
 * itself, while giveFindings edits the work tables directly.
 */
#pragma once

// ostrel-cli run as a process in a temporary Root, for the command-line tests.
#include "db/session.h"
#include "db/table.h"
#include "db/temp_dir.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace cli_fixture {

// Exit statuses the tests expect: kFindings when a validation or an image check reports something,
// kRefused when a question goes unanswered without --yes or --discard.
enum Status { kOk = 0, kFailed = 1, kUsage = 2, kFindings = 3, kRefused = 4 };

struct Result {
    // Stays -1 when the process times out or does not exit normally, so it never equals any Status
    // value.
    int status = -1;
    std::string out;
    std::string err;
    QJsonObject json; // stdout parsed, when it is one object

    // Appended to failing expectations so that a failure shows the whole exchange with the
    // program.
    std::string all() const { return "status " + std::to_string(status) + "\nstdout:\n" + out + "\nstderr:\n" + err; }
};

inline std::string readFile(const fs::path& p)
{
    // A missing or unreadable file makes the stream fail, and the result is then an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path& p, const std::string& bytes)
{
    // The default open mode truncates, so an empty string leaves an existing file empty.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every file of a directory tree with its bytes.
inline std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    // Keys are paths relative to dir, so two snapshots of the same tree compare equal only when
    // the same files hold the same bytes; empty directories add nothing.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).string()] = readFile(e.path());
    return files;
}

class Cli : public ::testing::Test {
protected:
    // Runs the program in the test's Root, with settings of its own.
    Result run(const QStringList& args)
    {
        // Starts from the test's own environment and then replaces the settings locations, so the
        // child's configuration and data paths all lie under this test's TempDir.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", q((dir / "config").string()));
        env.insert("XDG_CONFIG_DIRS", q((dir / "system").string()));
        env.insert("XDG_DATA_HOME", q((dir / "data").string()));
        // Without OSTREL_ROOT, only the --root argument chooses the Root; dropping the display
        // variables leaves the child no display settings inherited from the test's environment.
        env.remove("OSTREL_ROOT");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        QProcess p;
        p.setProcessEnvironment(env);
        // Relative paths the child resolves land inside the TempDir.
        p.setWorkingDirectory(q(dir.path().string()));
        // OSTREL_CLI_BINARY comes from the build. For example, args {"list"} runs the binary with
        // --root <dir>/root list.
        p.start(OSTREL_CLI_BINARY, QStringList{"--root", q(root.string())} + args);
        p.closeWriteChannel(); // a question must never wait for an answer
        Result r;
        // The timeout is two minutes. On expiry the child is killed and reaped, a failure is
        // recorded, and r goes back with status -1 and empty output.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "ostrel-cli " << args.join(' ').toStdString() << " did not finish";
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        // Only stdout that parses whole as one object fills r.json; plain text, an array or a
        // parse error leave it empty.
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            r.json = doc.object();
        return r;
    }
    Result json(QStringList args)
    {
        // Puts --json before the command, so {"save"} runs as --root R --json save.
        args.prepend("--json");
        Result r = run(args);
        EXPECT_FALSE(r.json.isEmpty()) << "no JSON object: " << r.all();
        // The JSON body must report the same status the process exited with.
        EXPECT_EQ(r.json["exitStatus"].toInt(), r.status) << r.all();
        return r;
    }
    // One line on stderr, naming what went wrong.
    void expectErrorLine(const Result& r, int status, const std::string& part)
    {
        EXPECT_EQ(r.status, status) << r.all();
        // Takes stderr from the last "ostrel-cli: " to its end, or all of it if the prefix is
        // absent. For stderr "note\nostrel-cli: no project DEPOT\n", last is "ostrel-cli: no
        // project DEPOT\n", holding exactly one newline, so the message is a single line with
        // nothing after it.
        const std::string last = r.err.substr(r.err.rfind("ostrel-cli: ") == std::string::npos ? 0 : r.err.rfind("ostrel-cli: "));
        EXPECT_NE(last.find("ostrel-cli: "), std::string::npos) << r.all();
        EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << r.all();
        EXPECT_NE(last.find(part), std::string::npos) << r.all();
    }
    void newSavedProject(const char* name = "Depot", const char* version = "1.0.0")
    {
        // new followed by save-as leaves a saved project open under name and version, described as
        // First issue.
        ASSERT_EQ(run({"--quiet", "new"}).status, kOk);
        ASSERT_EQ(run({"--quiet", "save-as", name, version, "--description", "First issue"}).status, kOk);
    }
    // An EN54 project with the AC trouble delay on: the validation has findings.
    void giveFindings()
    {
        // Opens WORK's Project table through its own session rather than through the program, and
        // sets Market and ACDelay on the first row.
        db::Session session;
        session.addAlias("Tivel_Work", root / "WORK");
        db::Table project(session, "Tivel_Work", "Project");
        project.open();
        project.first();
        project.edit();
        project["Market"].setInteger(4);
        project["ACDelay"].setInteger(1);
        project.post();
    }
    static QString q(const std::string& s) { return QString::fromStdString(s); }

    // dir is declared before root, and members are initialised in declaration order, so root can
    // be built from dir.
    TempDir dir;
    fs::path root = dir / "root";
};

} // namespace cli_fixture

using namespace cli_fixture;
