/*
 * Moves a project's files between folders and zip archives: it deletes or copies the flat set of
 * files in a directory, packs a work directory into an archive and unpacks an archive into a new
 * work directory. Export and import both build their result under a scratch name beside the target
 * and rename it into place only once it is complete, so a failure or a cancel leaves the old file
 * or directory standing. Import checks every entry's name, size and packing ratio before it writes
 * anything. It then extracts the work files to a staging folder, swaps that folder in and parses
 * the archive comment, the inverse of archiveComment. A Progress is updated throughout, and its
 * cancel flag ends the work with platform::Cancelled.
 */
#include "file_manager.h"

#include "app_state.h"
#include "catalogue.h"

#include "db/schema.h"

#include "platform/files.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace store {

namespace {

// ZipProject sets this deflate level on every file entry it adds.
constexpr std::uint32_t kDeflateLevel = 7;
// UnzipProject cuts the archive comment with this limit before splitComment parses it.
constexpr int kCommentLimit = 255;

// Called before each unit of work, so a cancel stops the work between files or buffers, never
// inside one.
void checkCancelled(const platform::Progress& progress)
{
    if (progress.cancelled())
        throw platform::Cancelled{};
}

// Adds the platform separator unless the path already ends in either kind of slash. Where the
// separator is '/', "work" gives "work/", and an empty path gives just the separator. The result
// is only used to build error texts.
std::string withSeparator(const fs::path& dir)
{
    std::string s = dir.string();
    if (s.empty() || (s.back() != '/' && s.back() != '\\'))
        s += static_cast<char>(fs::path::preferred_separator);
    return s;
}

// Names of the regular files directly in dir, sorted so the work is repeatable.
std::vector<std::string> regularFiles(const fs::path& dir, const AppState& state)
{
    std::vector<std::string> names;
    std::error_code ec;
    // An error while listing ends the loop and throws below. An entry whose type cannot be read is
    // simply skipped, because is_regular_file then returns false.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc))
            names.push_back(it->path().filename().string());
    }
    if (ec)
        throw std::runtime_error(state.format("Unable to read the directory %s.", dir.string()));
    std::sort(names.begin(), names.end());
    return names;
}

// A name beside target that no table uses; the caller renames it over target.
fs::path scratchBeside(const fs::path& target, const char* purpose)
{
    // The counter is shared by every call in the process, so two operations on one target get
    // different names, and the loop moves on only when a name is taken. For target "out/p.zip" and
    // purpose "export", a name looks like "out/.p.zip.export-1".
    static std::atomic<unsigned> counter{0};
    for (;;) {
        fs::path p = target.parent_path() / ("." + target.filename().string() + "." + purpose + "-" +
                                            std::to_string(++counter));
        std::error_code ec;
        // symlink_status also treats a dangling link as taken, which exists on a followed status
        // would not.
        if (!fs::exists(fs::symlink_status(p, ec)))
            return p;
    }
}

// A work directory written as "dir/" is the directory itself.
fs::path directoryPath(const fs::path& dir)
{
    fs::path p = dir;
    // For "data/work/", has_filename is false and the result is "data/work"; "data/work" comes
    // back unchanged.
    if (!p.empty() && !p.has_filename())
        p = p.parent_path();
    return p;
}

struct ZipCloser {
    // The archive is discarded rather than closed, so one dropped on an error path writes nothing.
    // After a successful zip_close, ZipProject releases the pointer instead.
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// zip_open fails before there is an archive handle, so its error code is turned into text here.
std::string zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Removes a directory tree when the work that made it ends, however it ends.
class ScratchDir {
public:
    explicit ScratchDir(fs::path p) : path_(std::move(p)) {}
    // Errors are swallowed because a destructor may run during unwinding and must not throw.
    ~ScratchDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// libzip reports progress and asks about cancelling from inside zip_close, a C
// caller: nothing may be thrown through it.
struct ZipProgress {
    platform::Progress& progress;
    int position = 0;
    bool failed = false;

    // done runs from 0.0 to 1.0, so 0.456 becomes position 45. Only changes are passed on, and
    // once the Progress has thrown, nothing more is reported.
    static void onProgress(zip_t*, double done, void* self)
    {
        auto* p = static_cast<ZipProgress*>(self);
        int position = std::clamp(static_cast<int>(done * 100.0), 0, 100);
        if (position == p->position || p->failed)
            return;
        p->position = position;
        try {
            p->progress.setPosition(position);
        } catch (...) {
            p->failed = true;
        }
    }
    // A non-zero return makes libzip abort zip_close. A Progress that threw earlier also counts as
    // a cancel, so its failure surfaces as a failed close instead of an exception crossing C code.
    static int onCancel(zip_t*, void* self)
    {
        auto* p = static_cast<ZipProgress*>(self);
        try {
            return p->failed || p->progress.cancelled() ? 1 : 0;
        } catch (...) {
            return 1;
        }
    }
};

// One entry of an archive, checked and ready to extract.
struct PlannedEntry {
    zip_uint64_t index = 0;
    fs::path relative;
    bool directory = false;
    zip_uint64_t size = 0;
};

// The entry's path below the work directory, or nothing when the name could
// reach outside it (absolute, a drive, a "..", a stream name).
bool safeRelativePath(const std::string& name, fs::path& relative, bool& directory)
{
    // Rejects a leading slash or any colon, then splits on both kinds of slash and drops empty and
    // "." parts. "proj/./Object.db" gives "proj/Object.db"; "proj/" gives "proj" with directory
    // true; "a/../b" is refused; "./" gives an empty path.
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.find(':') != std::string::npos)
        return false;
    relative.clear();
    directory = name.back() == '/' || name.back() == '\\';
    std::string part;
    auto flush = [&]() {
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            relative /= part;
        part.clear();
        return true;
    };
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!flush())
                return false;
        } else {
            part += c;
        }
    }
    return flush();
}

bool isSymbolicLink(zip_t* za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Attributes that cannot be read count as not a link.
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    constexpr zip_uint32_t kTypeMask = 0170000, kLink = 0120000;
    // Only an entry made on Unix carries a mode in the upper 16 bits of its external attributes,
    // and those file-type bits are compared with the link type.
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kTypeMask) == kLink;
}

// What an archive may hold and still be a project, with a wide margin. The
// largest project the panels accept (9 cabinets, 4186 objects, 7 panel images)
// is 43 files of 4.1 MiB together, the largest 1.3 MiB (Binary.db). Deflated,
// its files shrink 3 to 45 times; a table emptied of its rows keeps its pages,
// zeroed, and shrinks up to 660 times.
constexpr zip_int64_t kMaxArchiveEntries = 1000;                 // over 20 times its files
constexpr zip_uint64_t kMaxEntryBytes = zip_uint64_t{32} << 20;  // 24 times its largest file
constexpr zip_uint64_t kMaxExpandedBytes = zip_uint64_t{64} << 20; // 15 times the whole project
// Deflate itself ends near 1030 to 1, reached only by a run of one byte value:
// no table or image is that, and no project needs a method that packs tighter.
constexpr double kMaxEntryRatio = 1000.0;
// Smaller entries are not judged by their ratio: they cannot fill a disk.
constexpr zip_uint64_t kRatioFloorBytes = zip_uint64_t{1} << 20;

// Table and Image entries are extracted; None entries are reported as left out.
enum class WorkFile { None, Table, Image };

bool endsWithNoCase(std::string_view text, std::string_view suffix)
{
    // The text must be strictly longer than the suffix, so a bare ".db" is not a table name.
    return text.size() > suffix.size() && db::iequals(text.substr(text.size() - suffix.size()), suffix);
}

// What a work directory holds: the project's tables ("<Table>.db") and the
// images the build writes beside them ("KCAB<panel>.BIN"), in any letter case.
WorkFile workFileKind(std::string_view name)
{
    // The stem must equal, ignoring case, the name of a catalogue table placed in the work
    // directory. "OBJECT.DB" matches when Object is such a table; "notes.db" does not.
    if (endsWithNoCase(name, ".db")) {
        const std::string_view table = name.substr(0, name.size() - 3);
        for (const CatalogueEntry* entry : Catalogue::builtIn().inPlace(Place::Work))
            if (db::iequals(entry->def.name, table))
                return WorkFile::Table;
        return WorkFile::None;
    }
    constexpr std::string_view prefix = "KCAB", suffix = ".BIN";
    if (name.size() > prefix.size() + suffix.size() && db::iequals(name.substr(0, prefix.size()), prefix) &&
        endsWithNoCase(name, suffix)) {
        const std::string_view panel = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // The panel part must be one to three digits without a leading zero. "KCAB7.BIN" and
        // "kcab12.bin" are images, while "KCAB07.BIN" and "KCAB1234.BIN" are not. The size test
        // above keeps the part non-empty before front is read.
        const bool number = panel.size() <= 3 && panel.front() != '0' &&
                            std::all_of(panel.begin(), panel.end(), [](char c) { return c >= '0' && c <= '9'; });
        return number ? WorkFile::Image : WorkFile::None;
    }
    return WorkFile::None;
}

std::string foldCase(std::string text)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127 where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

void TFileManager::DeleteFiles(const fs::path& dir, platform::Progress& progress)
{
    std::error_code ec;
    // A missing path or a non-directory means nothing to delete, not an error.
    if (!fs::is_directory(dir, ec))
        return;
    // Only files directly in dir are removed, and subdirectories stay. The range is the file count
    // and advances after each removal, so a cancel leaves the later files in place.
    const auto files = regularFiles(dir, state_);
    progress.setRange(static_cast<int>(files.size()));
    progress.setPosition(0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        checkCancelled(progress);
        try {
            platform::Files::remove(dir / files[i]);
        } catch (const platform::FileError&) {
            throw std::runtime_error(
                state_.format("File Error, Unable to delete file %s\\%s.", dir.string(), files[i]));
        }
        progress.setPosition(static_cast<int>(i + 1));
    }
}

void TFileManager::CopyFiles(const fs::path& source, const fs::path& destination, platform::Progress& progress)
{
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec)
        throw std::runtime_error(state_.format("Unable to create the directory %s.", destination.string()));
    const auto files = regularFiles(source, state_);
    // This list is taken before copying, so the case check below sees only files that were there
    // beforehand, never the copies just made.
    const auto existing = regularFiles(destination, state_);
    const std::string sourceText = withSeparator(source);
    const std::string destinationText = withSeparator(destination);

    progress.setRange(static_cast<int>(files.size()));
    progress.setPosition(0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        checkCancelled(progress);
        const std::string& name = files[i];
        auto fail = [&]() {
            return std::runtime_error(state_.format("File Error, Unable to copy file %s%s to %s%s.", sourceText,
                                                    name, destinationText, name));
        };
        const fs::path target = destination / name;
        // A half-written copy must never stand where a table is expected: each
        // is written beside, synced and renamed into place.
        try {
            platform::Files::copyFile(source / name, target);
        } catch (const platform::FileError&) {
            throw fail();
        }
        // Table names ignore letter case: the copy replaces "OBJECT.DB" as well
        // as "Object.db". Where the disk ignores case too, they are one file.
        for (const auto& other : existing) {
            // Skips the exact name and any name that differs by more than case. If the destination
            // held "OBJECT.DB" and the copy wrote "Object.db" on a case-sensitive disk, the old
            // file is removed. When equivalent says the two are one file, or cannot tell, the file
            // is kept.
            if (other == name || !db::iequals(other, name))
                continue;
            std::error_code otherEc;
            if (fs::equivalent(destination / other, target, otherEc) || otherEc)
                continue;
            // remove returns false without an error when the file is already gone; only a real
            // error fails the copy.
            if (!fs::remove(destination / other, otherEc) && otherEc)
                throw fail();
        }
        progress.setPosition(static_cast<int>(i + 1));
    }
}

void TFileManager::ZipProject(const fs::path& archiveFile, const fs::path& workDir, const std::string& comment,
                              platform::Progress& progress)
{
    const std::string archiveText = archiveFile.string();
    auto fail = [&](const std::string& detail) {
        return std::runtime_error(
            state_.format("Unable to export the project to %s (%s).", archiveText, detail));
    };

    // Directories go in as entries of their own so that empty ones survive.
    std::vector<std::string> directories, files;
    std::error_code ec;
    const fs::path root = directoryPath(workDir);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // Paths are made relative to root and use '/' separators, the form that zip entry names
        // take.
        const std::string relative = it->path().lexically_relative(root).generic_string();
        // A link to a directory is not listed as a directory, and a link to a regular file passes
        // is_regular_file and is packed as that file's content.
        if (it->is_directory(typeEc) && !it->is_symlink(typeEc))
            directories.push_back(relative + "/");
        else if (it->is_regular_file(typeEc))
            files.push_back(relative);
    }
    if (ec)
        throw std::runtime_error(state_.format("Unable to read the directory %s.", root.string()));
    // Empty directories alone do not make an export.
    if (files.empty())
        throw std::runtime_error(state_.format("There are no project files to export in %s.", root.string()));
    // Sorting gives the archive the same entry order on every run.
    std::sort(directories.begin(), directories.end());
    std::sort(files.begin(), files.end());
    // The zip format stores the archive comment's length in 16 bits, so a longer comment is
    // refused before anything is written.
    if (comment.size() > 0xFFFF)
        throw fail(state_.Translate("the comment is too long"));

    // The archive is written under a scratch name in the target's own directory, so the final
    // rename stays within one directory.
    const fs::path scratch = scratchBeside(archiveFile, "export");
    int error = 0;
    ZipPtr za(zip_open(scratch.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!za)
        throw fail(zipErrorText(error));

    for (const auto& dir : directories)
        if (zip_dir_add(za.get(), dir.c_str(), ZIP_FL_ENC_GUESS) < 0)
            throw fail(zip_strerror(za.get()));
    for (const auto& file : files) {
        // Nothing is read or compressed yet; that happens in zip_close below.
        zip_source_t* source = zip_source_file(za.get(), (root / file).string().c_str(), 0, -1);
        if (!source)
            throw fail(zip_strerror(za.get()));
        zip_int64_t index = zip_file_add(za.get(), file.c_str(), source, ZIP_FL_ENC_GUESS);
        // On failure the source still belongs to the caller and is freed here; on success the
        // archive owns it.
        if (index < 0) {
            zip_source_free(source);
            throw fail(zip_strerror(za.get()));
        }
        if (zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0)
            throw fail(zip_strerror(za.get()));
    }
    // A null pointer with length 0 leaves the archive without a comment.
    if (zip_set_archive_comment(za.get(), comment.empty() ? nullptr : comment.data(),
                                static_cast<zip_uint16_t>(comment.size())) != 0)
        throw fail(zip_strerror(za.get()));

    progress.setRange(100);
    progress.setPosition(0);
    ZipProgress watcher{progress};
    // The 0.01 step asks for a report about every hundredth of the work, which matches the range
    // of 100 set above.
    zip_register_progress_callback_with_state(za.get(), 0.01, &ZipProgress::onProgress, nullptr, &watcher);
    zip_register_cancel_callback_with_state(za.get(), &ZipProgress::onCancel, nullptr, &watcher);

    // zip_close is where the files are read, compressed and written, and where both callbacks
    // fire. On failure the handle stays open, so its error is read first; then reset discards the
    // handle and the scratch file is removed.
    if (zip_close(za.get()) != 0) {
        const int code = zip_error_code_zip(zip_get_error(za.get()));
        const std::string detail = zip_strerror(za.get());
        za.reset();
        std::error_code ignored;
        fs::remove(scratch, ignored);
        // A cancel code becomes Cancelled only when the Progress itself reports a cancel. A cancel
        // forced by a throwing Progress reports libzip's text instead.
        if (code == ZIP_ER_CANCELLED && progress.cancelled())
            throw platform::Cancelled{};
        throw fail(detail);
    }
    za.release(); // zip_close freed it

    // Only a finished archive, on the disk, replaces the one the user picked.
    try {
        // The file is synced before the rename so the name never points at unwritten data. If
        // either step fails, the scratch file is removed and the old archive stays.
        platform::Files::syncFile(scratch);
        platform::Files::rename(scratch, archiveFile);
    } catch (const platform::FileError& e) {
        std::error_code ignored;
        fs::remove(scratch, ignored);
        throw fail(state_.Translate(e.reason()));
    }
    try {
        platform::Files::syncDirectory(archiveFile.parent_path().empty() ? fs::path(".") : archiveFile.parent_path());
    } catch (const platform::FileError&) {
        // The archive is in place; only the folder entry's flush is in doubt.
    }
    // Makes the bar end at 100 whatever the callbacks last reported.
    if (watcher.position != 100)
        progress.setPosition(100);
}

void TFileManager::UnzipProject(const fs::path& archiveFile, const fs::path& workDir, platform::Progress& progress,
                                const std::function<void(const fs::path&)>& beforeReplace)
{
    // Cleared first so a failed import leaves no comment fields or left-out list from an earlier
    // import.
    commentName_.clear();
    leftOut_.clear();
    commentVersion_.clear();
    commentDescription_.clear();
    const std::string archiveText = archiveFile.string();
    auto invalid = [&]() {
        return std::runtime_error(state_.format("The file %s is not a valid project archive.", archiveText));
    };

    int error = 0;
    ZipPtr za(zip_open(archiveText.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!za) {
        // A missing or unopenable file is reported as such; any other open error means the file is
        // not a usable archive.
        if (error == ZIP_ER_NOENT || error == ZIP_ER_OPEN)
            throw std::runtime_error(state_.format("Unable to open the file %s.", archiveText));
        throw invalid();
    }

    int commentLength = 0;
    const char* rawComment = zip_get_archive_comment(za.get(), &commentLength, 0);
    std::string comment = rawComment ? std::string(rawComment, static_cast<std::size_t>(commentLength)) : "";
    comment = db::cutText(comment, kCommentLimit);

    // Every entry is checked before a single byte is written: the sizes the
    // archive declares here, and the extraction holds each entry to its own.
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    // zip_get_num_entries returns -1 on error, and an archive with no entries is refused as well.
    if (count <= 0)
        throw invalid();
    if (count > kMaxArchiveEntries)
        throw std::runtime_error(
            state_.format("The archive %s holds %d entries, more than any project (%d at most); nothing was imported.",
                          archiveText, count, kMaxArchiveEntries));
    std::vector<PlannedEntry> plan;
    std::vector<std::string> leftOut;
    std::map<std::string, std::string> namesByFolded; // file names ignore letter case
    zip_uint64_t declaredBytes = 0, totalBytes = 0;
    bool anyTable = false;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        constexpr zip_uint64_t kNeeded = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
        // An entry whose name or sizes are unknown cannot be checked, so the whole archive is
        // refused.
        if (zip_stat_index(za.get(), i, 0, &st) != 0 || (st.valid & kNeeded) != kNeeded)
            throw invalid();
        const std::string name = st.name;
        PlannedEntry entry;
        entry.index = i;
        // A single unsafe or link entry refuses the whole archive, even one that would have been
        // left out as not a work file.
        if (!safeRelativePath(name, entry.relative, entry.directory) || isSymbolicLink(za.get(), i))
            throw std::runtime_error(
                state_.format("The archive %s holds the unsafe entry %s; nothing was imported.", archiveText, name));
        // An entry made only of "." parts, such as "./", leaves an empty path and nothing to
        // extract.
        if (entry.relative.empty())
            continue; // the archive's own top directory
        const std::string relative = entry.relative.generic_string();
        // The key is the lower-cased normalized path, so "Object.db" and "OBJECT.DB", or "a/b" and
        // "a/./b", collide even on a case-sensitive disk.
        const auto [same, added] = namesByFolded.emplace(foldCase(relative), name);
        if (!added)
            throw std::runtime_error(state_.format(
                "The archive %s holds the entries %s and %s, which name the same file; nothing was imported.",
                archiveText, same->second, name));

        // Shifting kMaxEntryBytes right by 20 turns the byte limit into the 32 shown in the
        // message.
        if (st.size > kMaxEntryBytes)
            throw std::runtime_error(state_.format(
                "The entry %s of the archive %s expands beyond %d MB, larger than any project file; nothing was imported.",
                name, archiveText, kMaxEntryBytes >> 20));
        // An entry of 2 MiB packed into 1000 bytes is over 1000 to 1 and is refused, while a 512
        // KiB entry is never judged by ratio. The max with 1 makes a zero compressed size count as
        // one byte.
        if (st.size > kRatioFloorBytes &&
            static_cast<double>(st.size) > kMaxEntryRatio * static_cast<double>(std::max<zip_uint64_t>(st.comp_size, 1)))
            throw std::runtime_error(state_.format(
                "The entry %s of the archive %s is packed over %d to 1, tighter than any project file; nothing was imported.",
                name, archiveText, static_cast<long long>(kMaxEntryRatio)));
        // Every entry counts toward this total, including the ones left out below, because all are
        // checked before anything is written.
        declaredBytes += st.size;
        if (declaredBytes > kMaxExpandedBytes)
            throw std::runtime_error(
                state_.format("The archive %s expands beyond %d MB, larger than any project; nothing was imported.",
                              archiveText, kMaxExpandedBytes >> 20));

        // Only the work directory's own files go in; a subdirectory is named once.
        const bool inSubdirectory = entry.directory || std::next(entry.relative.begin()) != entry.relative.end();
        const WorkFile kind = inSubdirectory ? WorkFile::None : workFileKind(relative);
        if (kind == WorkFile::None) {
            const std::string shown = inSubdirectory ? entry.relative.begin()->string() + "/" : relative;
            // Each folder is listed once, however many entries it holds.
            if (std::find(leftOut.begin(), leftOut.end(), shown) == leftOut.end())
                leftOut.push_back(shown);
            continue;
        }
        // Images alone do not make a project; at least one table must be planned.
        anyTable = anyTable || kind == WorkFile::Table;
        entry.size = st.size;
        // totalBytes counts only planned entries and is the basis of the progress percentage.
        totalBytes += entry.size;
        plan.push_back(std::move(entry));
    }
    if (!anyTable)
        throw std::runtime_error(
            state_.format("The archive %s holds no project tables; nothing was imported.", archiveText));
    // Set before extraction, so the list stays filled even if extraction fails later.
    leftOut_ = std::move(leftOut);

    const fs::path work = directoryPath(workDir);
    std::error_code ec;
    // The parent is created so the staging folder can sit beside a work directory that does not
    // exist yet.
    if (!work.parent_path().empty())
        fs::create_directories(work.parent_path(), ec);
    const fs::path stagingPath = scratchBeside(work, "import");
    // create_directory returns false when the name was taken in the meantime, and that is refused
    // rather than extracting into an existing folder.
    if (!fs::create_directory(stagingPath, ec) || ec)
        throw std::runtime_error(state_.format("Unable to create the directory %s.", stagingPath.string()));
    // From here on, every exit, thrown or normal, removes whatever is left at the staging path.
    ScratchDir staging(stagingPath);

    progress.setRange(100);
    progress.setPosition(0);
    int position = 0;
    zip_uint64_t doneBytes = 0;
    auto advance = [&](zip_uint64_t bytes) {
        doneBytes += bytes;
        // With 4,000,000 planned bytes, 1,000,000 done gives 25. Only a change of position is
        // reported, but cancel is checked after every buffer.
        int now = totalBytes ? static_cast<int>(doneBytes * 100 / totalBytes) : 0;
        if (now != position) {
            position = now;
            progress.setPosition(position);
        }
        checkCancelled(progress);
    };
    checkCancelled(progress);

    std::vector<char> buffer(64 * 1024);
    for (const auto& entry : plan) {
        const fs::path target = staging.path() / entry.relative;
        auto cannotWrite = [&]() {
            return std::runtime_error(state_.format("Unable to extract %s from the archive %s.",
                                                    entry.relative.generic_string(), archiveText));
        };
        if (entry.directory) {
            fs::create_directories(target, ec);
            if (ec)
                throw cannotWrite();
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            throw cannotWrite();
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za.get(), entry.index, 0));
        if (!in)
            throw invalid();
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out)
            throw cannotWrite();
        zip_uint64_t entryBytes = 0;
        for (;;) {
            // zip_fread checks the entry's CRC at its end: damage shows here.
            // No more than one byte past the declared size is asked for: a
            // header that understates its entry stops before that is written.
            const auto wanted = std::min<zip_uint64_t>(buffer.size(), entry.size - entryBytes + 1);
            zip_int64_t n = zip_fread(in.get(), buffer.data(), wanted);
            if (n < 0)
                throw invalid();
            if (n == 0)
                break;
            entryBytes += static_cast<zip_uint64_t>(n);
            if (entryBytes > entry.size)
                throw std::runtime_error(state_.format(
                    "The entry %s of the archive %s holds more than its declared size; nothing was imported.",
                    entry.relative.generic_string(), archiveText));
            out.write(buffer.data(), static_cast<std::streamsize>(n));
            if (!out)
                throw cannotWrite();
            advance(static_cast<zip_uint64_t>(n));
        }
        // Closing flushes the stream, so a write error that only appears at flush is caught here.
        out.close();
        if (!out)
            throw cannotWrite();
    }
    // The archive is closed before the swap; nothing more is read from it.
    za.reset();

    // Everything is out and on the disk: now the folder takes the work
    // directory's place in one rename.
    for (const auto& entry : plan)
        if (!entry.directory)
            platform::Files::syncFile(staging.path() / entry.relative);
    platform::Files::syncDirectory(staging.path());
    // The callback sees the complete staging folder. If it throws, the work directory is untouched
    // and the staging folder is removed.
    if (beforeReplace)
        beforeReplace(staging.path());
    platform::Files::replaceDirectory(staging.path(), work);
    if (position != 100)
        progress.setPosition(100);
    // Parsed only after the swap, so the name, version and description stay empty unless the
    // import succeeded.
    splitComment(comment);
}

void TFileManager::splitComment(const std::string& comment)
{
    // Splits at the first two backslashes: "Plant\01_02_03\Main hall" gives name "Plant", version
    // "01.02.03" and description "Main hall". Without a backslash the whole text is the name; with
    // only one, the rest becomes the version and the description stays empty.
    const auto first = comment.find('\\');
    commentName_ = comment.substr(0, first);
    if (first == std::string::npos)
        return;
    const auto second = comment.find('\\', first + 1);
    commentVersion_ = comment.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    std::replace(commentVersion_.begin(), commentVersion_.end(), '_', '.');
    if (second != std::string::npos)
        commentDescription_ = comment.substr(second + 1);
}

std::string TFileManager::archiveComment(const std::string& name, const std::string& version,
                                         const std::string& description)
{
    // Without a name, a default comment is written, which splitComment reads back as name
    // "Exported", version "01.00.00" and an empty description.
    if (name.empty())
        return "Exported\\01_00_00\\";
    // Dots become underscores in both name and version, but splitComment turns them back only in
    // the version, so a name "a.b" returns as "a_b".
    std::string n = name, v = version;
    std::replace(n.begin(), n.end(), '.', '_');
    std::replace(v.begin(), v.end(), '.', '_');
    return n + "\\" + v + "\\" + description;
}

} // namespace store
