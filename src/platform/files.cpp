/*
 * Carries out the file layer's operations and throws each failure as a FileError naming the step,
 * the path and an English reason. A write or copy goes to a scratch name beside the target, is
 * synced, then renamed over it, so a reader sees either the old file or the whole new one;
 * replaceDirectory does the same for folders through .ready and .replaced names that
 * recoverDirectory settles after a stop. Most operations first pass their step and path to the
 * fault hook, and a throw from it fails that step.
 */
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

// Guards only faultHook, which every thread shares.
std::mutex hookMutex;
Files::FaultHook faultHook;

// The hook is copied under the lock and called outside it, so a hook may itself call setFaultHook
// without deadlocking; whatever it throws leaves the operation before any change.
void step(FileStep s, const fs::path& p)
{
    Files::FaultHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = faultHook;
    }
    if (hook)
        hook(s, p);
}

[[noreturn]] void fail(FileStep s, const fs::path& p, std::error_code ec)
{
    throw FileError(s, p, ec);
}

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

#ifndef _WIN32
void syncPath(const fs::path& p, bool directory)
{
    // A folder is opened read-only with O_DIRECTORY; a file is opened for writing so fsync may
    // flush it.
    int fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        fail(FileStep::Sync, p, lastError());
    int rc = ::fsync(fd);
    // The error is taken before close, which could otherwise change errno.
    std::error_code ec = rc == 0 ? std::error_code() : lastError();
    ::close(fd);
    // Some file systems cannot sync a folder; the renames in it are then as
    // safe as that file system makes them.
    if (ec && !(directory && (ec == std::errc::invalid_argument || ec == std::errc::not_supported)))
        fail(FileStep::Sync, p, ec);
}
#else
void syncPath(const fs::path& p, bool directory)
{
    if (directory)
        return; // Windows publishes a rename with its folder
    // FlushFileBuffers needs a handle with write access.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail(FileStep::Sync, p, std::error_code(int(GetLastError()), std::system_category()));
    BOOL ok = FlushFileBuffers(h);
    // Read before CloseHandle so the flush's error is the one reported.
    DWORD error = GetLastError();
    CloseHandle(h);
    if (!ok)
        fail(FileStep::Sync, p, std::error_code(int(error), std::system_category()));
}
#endif

// A bare name such as "a.txt" lives in ".", which is what the folder sync then opens.
fs::path folderOf(const fs::path& p)
{
    fs::path parent = p.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// A folder path written as "dir/" is the folder itself.
fs::path withoutSeparator(const fs::path& p)
{
    return !p.empty() && !p.has_filename() ? p.parent_path() : p;
}

// Once a rename has put the new file in place it is the file: syncing its
// folder makes the rename last through a power cut, and a failure there is
// no reason to report the work as undone.
void syncFolderAfterRename(const fs::path& folder)
{
    try {
        Files::syncDirectory(folder);
    } catch (const FileError&) {
    }
}

} // namespace

namespace {

// Each step's name, and the English text of its failure: the path, then the reason.
struct StepText {
    const char* name;
    const char* format;
};

// The trailing return covers a value outside the enum.
StepText textOf(FileStep step)
{
    switch (step) {
    case FileStep::Write:
        return {"write", "Unable to write the file %s: %s."};
    case FileStep::Sync:
        return {"sync", "Unable to write the file %s to the disk: %s."};
    case FileStep::Rename:
        return {"rename", "Unable to rename %s: %s."};
    case FileStep::Remove:
        return {"remove", "Unable to delete %s: %s."};
    case FileStep::CreateDirectory:
        return {"create directory", "Unable to create the directory %s: %s."};
    case FileStep::List:
        return {"list", "Unable to read the directory %s: %s."};
    case FileStep::Read:
        return {"read", "Unable to read the file %s: %s."};
    }
    return {"?", "Unable to use the file %s: %s."};
}

const char* formatOf(FileStep step)
{
    return textOf(step).format;
}

// Matched by error condition, so POSIX errno values and Windows system codes reach the same
// phrase; invalid_argument is the code regularFileSize uses for a path that is not a regular file,
// and an empty code gives "refused".
std::string reasonOf(std::error_code code)
{
    const std::error_condition c = code.default_error_condition();
    if (c == std::errc::no_space_on_device)
        return "the disk is full";
    if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
        return "access is denied";
    if (c == std::errc::read_only_file_system)
        return "the disk is read-only";
    if (c == std::errc::no_such_file_or_directory)
        return "it does not exist";
    if (c == std::errc::file_exists || c == std::errc::directory_not_empty)
        return "something of that name is in the way";
    if (c == std::errc::device_or_resource_busy || c == std::errc::text_file_busy)
        return "it is in use by another program";
    if (c == std::errc::io_error)
        return "the disk reported an error";
    if (c == std::errc::is_a_directory)
        return "it is a directory";
    if (c == std::errc::not_a_directory)
        return "a part of the path is not a directory";
    if (c == std::errc::filename_too_long)
        return "the name is too long";
    if (c == std::errc::file_too_large)
        return "the file is too large";
    if (c == std::errc::invalid_argument)
        return "it is not a regular file";
    if (!code)
        return "the operation was refused";
    return "error " + std::to_string(code.value());
}

// The first %s takes the path and the second the reason.
std::string englishText(FileStep step, const fs::path& path, std::error_code code)
{
    std::string text = formatOf(step);
    for (const std::string& value : {path.string(), reasonOf(code)}) {
        auto at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, value);
    }
    return text;
}

} // namespace

const char* stepName(FileStep step)
{
    return textOf(step).name;
}

FileError::FileError(FileStep step, fs::path path, std::error_code code)
    : std::runtime_error(englishText(step, path, code)), step_(step), path_(std::move(path)), code_(code)
{
}

const char* FileError::englishFormat() const
{
    return formatOf(step_);
}

std::string FileError::reason() const
{
    return reasonOf(code_);
}
// ---------------------------------------------------------------------------

void Files::setFaultHook(FaultHook hook)
{
    std::lock_guard lock(hookMutex);
    faultHook = std::move(hook);
}

// The scratch name sits in the target's own folder, so the later rename stays within one file
// system. With target "out/KCAB1.BIN", purpose "new" and the counter at 3 it is
// "out/.KCAB1.BIN.new-3". The counter is shared by the whole process, and the loop skips any name
// already taken, a dangling link included.
fs::path Files::besideTarget(const fs::path& target, std::string_view purpose)
{
    static std::atomic<unsigned> counter{0};
    const fs::path t = withoutSeparator(target);
    for (;;) {
        fs::path p = folderOf(t) / ("." + t.filename().string() + "." + std::string(purpose) + "-" +
                                    std::to_string(++counter));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec)))
            return p;
    }
}

// On any failure the scratch file is removed and the target stays as it was; the folder sync comes
// only after the rename succeeded.
void Files::writeFile(const fs::path& target, std::string_view bytes)
{
    const fs::path scratch = besideTarget(target, "new");
    try {
        // The hook sees the scratch path, not the target.
        step(FileStep::Write, scratch);
        {
            std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
            if (!out)
                fail(FileStep::Write, scratch, lastError());
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // Closing flushes the buffer, so a full disk shows up in this second check.
            out.close();
            if (!out)
                fail(FileStep::Write, scratch, lastError());
        }
        syncFile(scratch);
        rename(scratch, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(scratch, ignored);
        throw;
    }
    syncFolderAfterRename(folderOf(target));
}

void Files::writeFile(const fs::path& target, const std::vector<std::uint8_t>& bytes)
{
    writeFile(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Same scratch, sync and rename sequence as writeFile, with the copy made by the library.
void Files::copyFile(const fs::path& source, const fs::path& target)
{
    const fs::path scratch = besideTarget(target, "copy");
    try {
        step(FileStep::Write, scratch);
        std::error_code ec;
        fs::copy_file(source, scratch, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            // Say which side failed: the source that cannot be read, or the copy.
            std::error_code readEc;
            // A source that is not a readable regular file is reported as a read failure on the
            // source rather than a write failure on the copy.
            if (!fs::is_regular_file(source, readEc))
                fail(FileStep::Read, source, readEc ? readEc : ec);
            fail(FileStep::Write, scratch, ec);
        }
        syncFile(scratch);
        rename(scratch, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(scratch, ignored);
        throw;
    }
    syncFolderAfterRename(folderOf(target));
}

void Files::rename(const fs::path& from, const fs::path& to)
{
    step(FileStep::Rename, from);
    std::error_code ec;
    // Both names lose a trailing separator, so "dir/" renames the folder itself.
    fs::rename(withoutSeparator(from), withoutSeparator(to), ec);
    if (ec)
        fail(FileStep::Rename, from, ec);
}

void Files::remove(const fs::path& path)
{
    step(FileStep::Remove, path);
    std::error_code ec;
    fs::remove(path, ec);
    // A path that is already gone counts as removed.
    if (ec && ec != std::errc::no_such_file_or_directory)
        fail(FileStep::Remove, path, ec);
}

void Files::removeAll(const fs::path& path)
{
    step(FileStep::Remove, path);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        fail(FileStep::Remove, path, ec);
}

void Files::createDirectories(const fs::path& dir)
{
    step(FileStep::CreateDirectory, dir);
    std::error_code ec;
    fs::create_directories(withoutSeparator(dir), ec);
    if (ec)
        fail(FileStep::CreateDirectory, dir, ec);
    // Checked after creation so that a file standing at that name is reported as not_a_directory.
    if (!fs::is_directory(dir, ec))
        fail(FileStep::CreateDirectory, dir, ec ? ec : std::make_error_code(std::errc::not_a_directory));
}

void Files::syncFile(const fs::path& file)
{
    step(FileStep::Sync, file);
    syncPath(file, false);
}

void Files::syncDirectory(const fs::path& dir)
{
    step(FileStep::Sync, dir);
    syncPath(withoutSeparator(dir), true);
}

bool Files::exists(const fs::path& path)
{
    step(FileStep::Read, path);
    std::error_code ec;
    // symlink_status reports a link itself, dangling or not; a missing path or a non-directory
    // part of it means false rather than an error.
    fs::file_status st = fs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        fail(FileStep::Read, path, ec);
    return fs::exists(st);
}

std::vector<std::string> Files::list(const fs::path& dir)
{
    step(FileStep::List, dir);
    std::vector<std::string> names;
    std::error_code ec;
    // Every kind of entry is listed; an error while iterating fails the whole listing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec)
        fail(FileStep::List, dir, ec);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Files::listFiles(const fs::path& dir)
{
    step(FileStep::List, dir);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // Links are followed here; an entry whose type cannot be read fails with that entry's
        // path.
        if (it->is_regular_file(typeEc))
            names.push_back(it->path().filename().string());
        else if (typeEc)
            fail(FileStep::List, it->path(), typeEc);
    }
    if (ec)
        fail(FileStep::List, dir, ec);
    std::sort(names.begin(), names.end());
    return names;
}

std::uintmax_t Files::regularFileSize(const fs::path& file)
{
    step(FileStep::Read, file);
    std::error_code ec;
    // status follows links, so a link to a regular file gives the file's size.
    fs::file_status st = fs::status(file, ec);
    if (ec)
        fail(FileStep::Read, file, ec);
    if (fs::is_directory(st))
        fail(FileStep::Read, file, std::make_error_code(std::errc::is_a_directory));
    if (!fs::is_regular_file(st))
        fail(FileStep::Read, file, std::make_error_code(std::errc::invalid_argument));
    const auto size = fs::file_size(file, ec);
    if (ec)
        fail(FileStep::Read, file, ec);
    return size;
}

FileIdentity Files::identity(const fs::path& path)
{
    step(FileStep::Read, path);
#ifndef _WIN32
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        fail(FileStep::Read, path, lastError());
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
#else
    // Opened without access rights, as in fileStamp, so other handles' locks are untouched.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail(FileStep::Read, path, std::error_code(int(GetLastError()), std::system_category()));
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        fail(FileStep::Read, path, std::error_code(int(GetLastError()), std::system_category()));
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
#endif
}

// ---------------------------------------------------------------------------

fs::path Files::readyName(const fs::path& target)
{
    fs::path p = withoutSeparator(target);
    p += ".ready";
    return p;
}

fs::path Files::replacedName(const fs::path& target)
{
    fs::path p = withoutSeparator(target);
    p += ".replaced";
    return p;
}

// The order is: settle earlier leftovers, rename staged to .ready, sync the folder, move any old
// target to .replaced, then rename .ready to the target. At any stop the disk holds either the old
// folder or a complete new one under a name recoverDirectory can resolve.
void Files::replaceDirectory(const fs::path& stagedIn, const fs::path& targetIn)
{
    const fs::path staged = withoutSeparator(stagedIn);
    const fs::path target = withoutSeparator(targetIn);
    const fs::path ready = readyName(target);
    const fs::path replaced = replacedName(target);
    const fs::path folder = folderOf(target);
    // Leftovers of an earlier stop are settled first, so the names below are free.
    recoverDirectory(target);

    // The staged folder is complete: its name says so from now on.
    rename(staged, ready);
    // The flags let the rollback undo exactly the renames that took place.
    bool hadOld = false, oldMoved = false;
    try {
        syncDirectory(folder);
        hadOld = exists(target);
        if (hadOld) {
            rename(target, replaced);
            oldMoved = true;
        }
        rename(ready, target);
    } catch (...) {
        // Everything back where it was: the old folder in place, the new one
        // under the caller's name for it to clear away.
        std::error_code ec;
        // Rollback errors are ignored so the original exception is the one thrown.
        if (oldMoved)
            fs::rename(replaced, target, ec);
        fs::rename(ready, staged, ec);
        throw;
    }
    syncFolderAfterRename(folder);
    if (hadOld) {
        // The new folder is in place: failing to clear the old one away loses nothing.
        try {
            removeAll(replaced);
        } catch (const FileError&) {
        }
    }
}

// Returns false when neither leftover name exists. A missing target is filled by .ready, or
// failing that by .replaced, which puts the old folder back; every leftover name is then removed.
bool Files::recoverDirectory(const fs::path& targetIn)
{
    const fs::path target = withoutSeparator(targetIn);
    const fs::path ready = readyName(target);
    const fs::path replaced = replacedName(target);
    const bool hasTarget = exists(target), hasReady = exists(ready), hasReplaced = exists(replaced);
    if (!hasReady && !hasReplaced)
        return false;
    if (!hasTarget) {
        // Stopped between the two renames: the new folder was complete.
        rename(hasReady ? ready : replaced, target);
        syncDirectory(folderOf(target));
    }
    // Whatever else is left is a folder the target no longer needs: a ready one
    // that never took the place (its save was never reported done), or an old
    // one already replaced.
    if (exists(ready))
        removeAll(ready);
    if (exists(replaced))
        removeAll(replaced);
    return true;
}

// Strict containment after links are resolved: dir itself is not inside dir, and any error means
// false.
bool Files::isInside(const fs::path& dir, const fs::path& path)
{
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (ec)
        return false;
    const fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        return false;
    // Paths on different roots give an empty relative path, so they count as outside.
    const fs::path relative = full.lexically_relative(base);
    if (relative.empty() || relative == ".")
        return false;
    const fs::path first = *relative.begin();
    // A first component of ".." means path climbs out of dir.
    return first != ".." && !relative.is_absolute();
}

} // namespace platform
