#include "file_manager.h"

#include "app_state.h"

#include "db/schema.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace store {

namespace {

constexpr std::uint32_t kDeflateLevel = 7;
constexpr int kCommentLimit = 255;

void checkCancelled(const platform::Progress& progress)
{
    if (progress.cancelled())
        throw platform::Cancelled{};
}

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
    static std::atomic<unsigned> counter{0};
    for (;;) {
        fs::path p = target.parent_path() / ("." + target.filename().string() + "." + purpose + "-" +
                                            std::to_string(++counter));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec)))
            return p;
    }
}

// A work directory written as "dir/" is the directory itself.
fs::path directoryPath(const fs::path& dir)
{
    fs::path p = dir;
    if (!p.empty() && !p.has_filename())
        p = p.parent_path();
    return p;
}

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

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
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    constexpr zip_uint32_t kTypeMask = 0170000, kLink = 0120000;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kTypeMask) == kLink;
}

} // namespace

void TFileManager::DeleteFiles(const fs::path& dir, platform::Progress& progress)
{
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return;
    const auto files = regularFiles(dir, state_);
    progress.setRange(static_cast<int>(files.size()));
    progress.setPosition(0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        checkCancelled(progress);
        std::error_code removeEc;
        fs::remove(dir / files[i], removeEc);
        if (removeEc)
            throw std::runtime_error(
                state_.format("File Error, Unable to delete file %s\\%s.", dir.string(), files[i]));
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
        // A half-written copy must never stand where a table is expected.
        const fs::path scratch = scratchBeside(target, "copy");
        std::error_code copyEc;
        fs::copy_file(source / name, scratch, fs::copy_options::overwrite_existing, copyEc);
        if (!copyEc)
            fs::rename(scratch, target, copyEc);
        if (copyEc) {
            std::error_code ignored;
            fs::remove(scratch, ignored);
            throw fail();
        }
        // Table names ignore letter case: the copy replaces "OBJECT.DB" as well
        // as "Object.db". Where the disk ignores case too, they are one file.
        for (const auto& other : existing) {
            if (other == name || !db::iequals(other, name))
                continue;
            std::error_code otherEc;
            if (fs::equivalent(destination / other, target, otherEc) || otherEc)
                continue;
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
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (it->is_directory(typeEc) && !it->is_symlink(typeEc))
            directories.push_back(relative + "/");
        else if (it->is_regular_file(typeEc))
            files.push_back(relative);
    }
    if (ec)
        throw std::runtime_error(state_.format("Unable to read the directory %s.", root.string()));
    if (files.empty())
        throw std::runtime_error(state_.format("There are no project files to export in %s.", root.string()));
    std::sort(directories.begin(), directories.end());
    std::sort(files.begin(), files.end());
    if (comment.size() > 0xFFFF)
        throw fail(state_.Translate("the comment is too long"));

    const fs::path scratch = scratchBeside(archiveFile, "export");
    int error = 0;
    ZipPtr za(zip_open(scratch.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!za)
        throw fail(zipErrorText(error));

    for (const auto& dir : directories)
        if (zip_dir_add(za.get(), dir.c_str(), ZIP_FL_ENC_GUESS) < 0)
            throw fail(zip_strerror(za.get()));
    for (const auto& file : files) {
        zip_source_t* source = zip_source_file(za.get(), (root / file).string().c_str(), 0, -1);
        if (!source)
            throw fail(zip_strerror(za.get()));
        zip_int64_t index = zip_file_add(za.get(), file.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(source);
            throw fail(zip_strerror(za.get()));
        }
        if (zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0)
            throw fail(zip_strerror(za.get()));
    }
    if (zip_set_archive_comment(za.get(), comment.empty() ? nullptr : comment.data(),
                                static_cast<zip_uint16_t>(comment.size())) != 0)
        throw fail(zip_strerror(za.get()));

    progress.setRange(100);
    progress.setPosition(0);
    ZipProgress watcher{progress};
    zip_register_progress_callback_with_state(za.get(), 0.01, &ZipProgress::onProgress, nullptr, &watcher);
    zip_register_cancel_callback_with_state(za.get(), &ZipProgress::onCancel, nullptr, &watcher);

    if (zip_close(za.get()) != 0) {
        const int code = zip_error_code_zip(zip_get_error(za.get()));
        const std::string detail = zip_strerror(za.get());
        za.reset();
        std::error_code ignored;
        fs::remove(scratch, ignored);
        if (code == ZIP_ER_CANCELLED && progress.cancelled())
            throw platform::Cancelled{};
        throw fail(detail);
    }
    za.release(); // zip_close freed it

    // Only a finished archive replaces the one the user picked.
    fs::rename(scratch, archiveFile, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(scratch, ignored);
        throw fail(ec.message());
    }
    if (watcher.position != 100)
        progress.setPosition(100);
}

void TFileManager::UnzipProject(const fs::path& archiveFile, const fs::path& workDir, platform::Progress& progress)
{
    commentName_.clear();
    commentVersion_.clear();
    commentDescription_.clear();
    const std::string archiveText = archiveFile.string();
    auto invalid = [&]() {
        return std::runtime_error(state_.format("The file %s is not a valid project archive.", archiveText));
    };

    int error = 0;
    ZipPtr za(zip_open(archiveText.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!za) {
        if (error == ZIP_ER_NOENT || error == ZIP_ER_OPEN)
            throw std::runtime_error(state_.format("Unable to open the file %s.", archiveText));
        throw invalid();
    }

    int commentLength = 0;
    const char* rawComment = zip_get_archive_comment(za.get(), &commentLength, 0);
    std::string comment = rawComment ? std::string(rawComment, static_cast<std::size_t>(commentLength)) : "";
    comment = db::cutText(comment, kCommentLimit);

    // Every entry is checked before a single byte is written.
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count <= 0)
        throw invalid();
    std::vector<PlannedEntry> plan;
    zip_uint64_t totalBytes = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw invalid();
        const std::string name = st.name;
        PlannedEntry entry;
        entry.index = i;
        if (!safeRelativePath(name, entry.relative, entry.directory) || isSymbolicLink(za.get(), i))
            throw std::runtime_error(
                state_.format("The archive %s holds the unsafe entry %s; nothing was imported.", archiveText, name));
        if (entry.relative.empty())
            continue; // the archive's own top directory
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        totalBytes += entry.size;
        plan.push_back(std::move(entry));
    }

    const fs::path work = directoryPath(workDir);
    std::error_code ec;
    if (!work.parent_path().empty())
        fs::create_directories(work.parent_path(), ec);
    const fs::path stagingPath = scratchBeside(work, "import");
    if (!fs::create_directory(stagingPath, ec) || ec)
        throw std::runtime_error(state_.format("Unable to create the directory %s.", stagingPath.string()));
    ScratchDir staging(stagingPath);

    progress.setRange(100);
    progress.setPosition(0);
    int position = 0;
    zip_uint64_t doneBytes = 0;
    auto advance = [&](zip_uint64_t bytes) {
        doneBytes += bytes;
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
        for (;;) {
            // zip_fread checks the entry's CRC at its end: damage shows here.
            zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
            if (n < 0)
                throw invalid();
            if (n == 0)
                break;
            out.write(buffer.data(), static_cast<std::streamsize>(n));
            if (!out)
                throw cannotWrite();
            advance(static_cast<zip_uint64_t>(n));
        }
        out.close();
        if (!out)
            throw cannotWrite();
    }
    za.reset();

    // Everything is out: now the work directory gets the new files.
    replaceContents(staging.path(), work);
    if (position != 100)
        progress.setPosition(100);
    splitComment(comment);
}

void TFileManager::replaceContents(const fs::path& staged, const fs::path& work)
{
    auto fail = [&]() {
        return std::runtime_error(state_.format("Unable to replace the files of %s.", work.string()));
    };
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec)
        throw fail();
    for (const auto& name : regularFiles(work, state_)) {
        fs::remove(work / name, ec);
        if (ec)
            throw fail();
    }
    std::vector<fs::path> incoming;
    for (fs::directory_iterator it(staged, ec), end; !ec && it != end; it.increment(ec))
        incoming.push_back(it->path().filename());
    if (ec)
        throw fail();
    for (const auto& name : incoming) {
        // A directory of the same name is replaced whole, so the archive's
        // contents arrive exactly; other directories are left alone.
        fs::remove_all(work / name, ec);
        if (!ec)
            fs::rename(staged / name, work / name, ec);
        if (ec)
            throw fail();
    }
}

void TFileManager::splitComment(const std::string& comment)
{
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
    if (name.empty())
        return "Exported\\01_00_00\\";
    std::string n = name, v = version;
    std::replace(n.begin(), n.end(), '.', '_');
    std::replace(v.begin(), v.end(), '.', '_');
    return n + "\\" + v + "\\" + description;
}

} // namespace store
