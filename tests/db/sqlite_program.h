#pragma once

// The sqlite3 command-line program as another program working on our table
// files: a second process, with its own locks, that we do not control.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace dbtest {

struct ProgramRun {
    int status = -1;    // the program's exit status; 0 when every statement succeeded
    std::string output; // what it printed, errors included
    bool ok() const { return status == 0; }
};

// Runs the statements (or dot commands) of script with the sqlite3 program on
// file (":memory:" for none) and waits for it. It stops at the first error,
// and waits for no lock: a table held by anyone fails at once.
inline ProgramRun runSqliteProgram(const std::filesystem::path& file, const std::string& script)
{
    static std::atomic<int> counter{0};
    const std::filesystem::path input = std::filesystem::temp_directory_path() /
                                        ("ostrel-sqlite-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(++counter) + ".sql");
    std::ofstream(input, std::ios::trunc) << script << "\n";
    const std::string command =
        "sqlite3 -bail -batch '" + file.string() + "' < '" + input.string() + "' 2>&1";
    ProgramRun run;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            run.output.append(buf, n);
        const int raw = ::pclose(p);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::error_code ec;
    std::filesystem::remove(input, ec);
    return run;
}

// Takes the file for writing and writes to it (its user version, which
// nothing here reads): possible only while nobody holds any lock on it.
inline ProgramRun writeWithSqliteProgram(const std::filesystem::path& file, int userVersion = 7)
{
    return runSqliteProgram(file, "BEGIN EXCLUSIVE;\nPRAGMA user_version = " + std::to_string(userVersion) +
                                      ";\nCOMMIT;\nPRAGMA user_version;");
}

} // namespace dbtest
