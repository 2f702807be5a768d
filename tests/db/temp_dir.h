/*
 * Gives each test its own directory under the system temp directory, named by process id and a
 * counter. The directory is created empty on construction and removed with all its contents on
 * destruction.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include <unistd.h>

// A directory of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        // One counter serves every TempDir in the process; because it is atomic, objects built on
        // different threads still get different names.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("ostrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
