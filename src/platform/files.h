#pragma once

// Every step that changes a file or a folder goes through here: the program's
// saved versions, archives, images and records are written beside their target,
// synced to the disk and renamed over it, so that a failure or a power cut
// leaves the old file or the new one, never a part. Tests set a fault hook that
// fails (or stops the process at) any step.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

enum class FileStep {
    Write,           // writing a file's bytes (a copy included)
    Sync,            // flushing a file or a folder to the disk
    Rename,          // renaming a file or a folder
    Remove,          // removing a file or a folder tree
    CreateDirectory, // making a folder (and its parents)
    List,            // reading a folder's entries
    Read,            // reading a file's bytes or status
};

const char* stepName(FileStep step);

// A file step that failed. what() is complete English text; englishFormat()
// and the arguments let a caller show it translated.
class FileError : public std::runtime_error {
public:
    FileError(FileStep step, std::filesystem::path path, std::error_code code);

    FileStep step() const { return step_; }
    const std::filesystem::path& path() const { return path_; }
    std::error_code code() const { return code_; }
    // "Unable to write the file %s: %s." and the like: the path, then reason().
    const char* englishFormat() const;
    // The system's reason in plain words ("the disk is full").
    std::string reason() const;

private:
    FileStep step_;
    std::filesystem::path path_;
    std::error_code code_;
};

// What identifies one file on its disk; two paths with the same identity are one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class Files {
public:
    // Called before every step with the step and its path; whatever it throws
    // fails the step (a FileError stands for the system's refusal). Tests only:
    // an empty hook turns it off.
    using FaultHook = std::function<void(FileStep, const std::filesystem::path&)>;
    static void setFaultHook(FaultHook hook);

    // Writes bytes beside target, syncs them, renames them over target and
    // syncs the folder: target holds the old bytes or the new, never a part.
    // A failure before the rename leaves the old file and is thrown; once
    // renamed, the new file is in place and the work is done.
    static void writeFile(const std::filesystem::path& target, std::string_view bytes);
    static void writeFile(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes);
    // The same for a copy of source.
    static void copyFile(const std::filesystem::path& source, const std::filesystem::path& target);

    // A name beside target that nothing uses yet, for a copy on its way there.
    static std::filesystem::path besideTarget(const std::filesystem::path& target, std::string_view purpose);

    static void rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Nothing to do when the path does not exist.
    static void remove(const std::filesystem::path& path);
    static void removeAll(const std::filesystem::path& path);
    static void createDirectories(const std::filesystem::path& dir);
    static void syncFile(const std::filesystem::path& file);
    static void syncDirectory(const std::filesystem::path& dir);

    // Whether the path exists. A status that cannot be read (no permission, an
    // I/O error) is an error, never taken for "absent".
    static bool exists(const std::filesystem::path& path);
    // The names in dir, sorted; an unreadable folder is an error.
    static std::vector<std::string> list(const std::filesystem::path& dir);
    // The names of the regular files in dir, sorted.
    static std::vector<std::string> listFiles(const std::filesystem::path& dir);
    // The size of a regular file; anything else (a device, a folder) is an error.
    static std::uintmax_t regularFileSize(const std::filesystem::path& file);
    static FileIdentity identity(const std::filesystem::path& path);

    // Puts the complete folder staged in the place of target (which may be
    // missing). Until the end the old folder is kept under a second name
    // (target + ".replaced"), and staged is first renamed to target + ".ready":
    // a stop at any moment leaves names from which recoverDirectory() restores
    // the old folder or, once the new one is complete, the new one.
    static void replaceDirectory(const std::filesystem::path& staged, const std::filesystem::path& target);
    // Undoes what a stopped replaceDirectory() left at target: a missing target
    // comes back from ".ready" (complete) or else ".replaced"; leftovers go.
    // Returns true when it had anything to do.
    static bool recoverDirectory(const std::filesystem::path& target);
    static std::filesystem::path readyName(const std::filesystem::path& target);
    static std::filesystem::path replacedName(const std::filesystem::path& target);

    // True when path, once "." and ".." and links are resolved, lies strictly
    // inside dir.
    static bool isInside(const std::filesystem::path& dir, const std::filesystem::path& path);
};

} // namespace platform
