#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// Another program holds the data directory: who, in English and in parts.
class RootInUse : public std::runtime_error {
public:
    RootInUse(std::filesystem::path root, std::string program, long long pid, std::string host);
    const std::filesystem::path& root() const { return root_; }
    const std::string& program() const { return program_; }
    long long pid() const { return pid_; }
    const std::string& host() const { return host_; }
    static const char* englishFormat() { return "The data directory %s is in use by %s (process %d on %s). Close it and try again."; }

private:
    std::filesystem::path root_;
    std::string program_;
    long long pid_;
    std::string host_;
};

// Keeps the tables under one Root to one program at a time: the window and
// each run of the command line take it for as long as they work there. A lock
// left by a program that ended without giving it back is taken over.
class RootLock {
public:
    // Waits up to `wait` for the lock. Throws RootInUse when another program
    // still holds it, std::runtime_error when the lock file cannot be made.
    RootLock(const std::filesystem::path& root, std::chrono::milliseconds wait);
    ~RootLock();
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

    static std::filesystem::path fileIn(const std::filesystem::path& root);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
