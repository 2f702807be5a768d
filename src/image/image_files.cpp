#include "image/image_files.h"

#include "platform/files.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

namespace image {

namespace fs = std::filesystem;
using platform::Files;

namespace {

fs::path folderOf(const fs::path& target)
{
    const fs::path parent = target.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Files names what is on its way to or from a target after the target, the
// purpose and a number: the names a stopped run may have left all start so.
std::string namesFor(const fs::path& target, std::string_view purpose)
{
    std::string name = Files::besideTarget(target, purpose).filename().string();
    return name.substr(0, name.rfind('-') + 1);
}

std::optional<std::vector<std::uint8_t>> readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// Removes what nothing needs any more; one that cannot go now is removed by the next build.
void removeLeftover(const fs::path& file)
{
    try {
        Files::remove(file);
    } catch (const platform::FileError&) {
    }
}

} // namespace

ImageFileWriter::~ImageFileWriter()
{
    if (!committed_)
        rollback();
}

void ImageFileWriter::add(fs::path target, std::vector<std::uint8_t> bytes, HeldImage held)
{
    files_.push_back(File{std::move(target), std::move(bytes), std::move(held), {}, {}, {}, false});
}

void ImageFileWriter::write()
{
    // Every target first holds what the tables hold: a build that fails from
    // here on leaves files and tables agreeing, whatever a stopped run left.
    std::map<fs::path, std::vector<std::string>> names;
    for (const File& f : files_) {
        const fs::path folder = folderOf(f.target);
        if (!names.count(folder))
            names[folder] = Files::list(folder);
        recover(f, names[folder]);
    }
    for (File& f : files_) {
        const fs::path copy = Files::besideTarget(f.target, "new");
        Files::writeFile(copy, f.bytes);
        f.copy = copy;
    }
}

// A run stopped between renaming an old file aside and committing the tables
// leaves the old file under its second name; stopped after the commit, it
// leaves the second name of a file the tables no longer hold. The tables say
// which: the target takes back the second name that holds their image, or any
// second name when the target is missing. A target marked as having had no old
// file goes again while the tables hold no image for it. Copies never put in
// place go.
void ImageFileWriter::recover(const File& file, const std::vector<std::string>& names)
{
    const fs::path folder = folderOf(file.target);
    const std::string copyNames = namesFor(file.target, "new");
    const std::string secondNames = namesFor(file.target, "old");
    const std::string markNames = namesFor(file.target, "absent");
    std::vector<fs::path> copies, seconds, marks;
    for (const std::string& name : names) {
        // A copy, or a write stopped half-way beside a copy or a mark (one more dot).
        if (name.starts_with(copyNames) || name.starts_with("." + copyNames) || name.starts_with("." + markNames))
            copies.push_back(folder / name);
        else if (name.starts_with(secondNames))
            seconds.push_back(folder / name);
        else if (name.starts_with(markNames))
            marks.push_back(folder / name);
    }
    if (copies.empty() && seconds.empty() && marks.empty())
        return;

    std::optional<fs::path> back;
    bool drop = false;
    if (!seconds.empty() || !marks.empty()) {
        const bool present = Files::exists(file.target);
        const auto held = file.held ? file.held() : std::nullopt;
        if (!(present && held && readAll(file.target) == *held)) {
            for (const fs::path& second : seconds)
                if (held && readAll(second) == *held)
                    back = second;
            if (!back && !held && present && !marks.empty())
                drop = true;
            else if (!back && !present && !seconds.empty())
                back = seconds.back();
        }
    }
    if (back)
        Files::rename(*back, file.target);
    if (drop)
        Files::remove(file.target);
    for (const fs::path& second : seconds)
        if (second != back)
            removeLeftover(second);
    for (const fs::path& leftover : marks)
        removeLeftover(leftover);
    for (const fs::path& copy : copies)
        removeLeftover(copy);
    if (back || drop)
        Files::syncDirectory(folder);
}

void ImageFileWriter::putInPlace()
{
    std::set<fs::path> folders;
    for (File& f : files_) {
        if (Files::exists(f.target)) {
            const fs::path second = Files::besideTarget(f.target, "old");
            Files::rename(f.target, second);
            f.second = second;
        } else {
            // Without it, a run stopped before the commit would leave a file
            // that nothing tells from one the tables hold.
            const fs::path mark = Files::besideTarget(f.target, "absent");
            Files::writeFile(mark, std::string_view());
            f.absent = mark;
        }
        Files::rename(f.copy, f.target);
        f.placed = true;
        folders.insert(folderOf(f.target));
    }
    // The renames are on the disk before the tables commit.
    for (const fs::path& folder : folders)
        Files::syncDirectory(folder);
}

void ImageFileWriter::commit()
{
    committed_ = true;
    for (const File& f : files_) {
        if (!f.second.empty())
            removeLeftover(f.second);
        if (!f.absent.empty())
            removeLeftover(f.absent);
    }
}

// Puts back as much as it can; what it cannot, the next build's write() puts
// back from the second names.
void ImageFileWriter::rollback() noexcept
{
    std::set<fs::path> changed;
    for (auto f = files_.rbegin(); f != files_.rend(); ++f) {
        try {
            if (!f->second.empty()) {
                Files::rename(f->second, f->target);
                changed.insert(folderOf(f->target));
            } else if (f->placed) {
                Files::remove(f->target); // there was no old file
                changed.insert(folderOf(f->target));
            }
            // Kept while the target could not go, for the next build to remove it.
            if (!f->absent.empty())
                Files::remove(f->absent);
        } catch (...) {
        }
        if (!f->placed && !f->copy.empty()) {
            try {
                Files::remove(f->copy);
            } catch (...) {
            }
        }
    }
    for (const fs::path& folder : changed) {
        try {
            Files::syncDirectory(folder);
        } catch (...) {
        }
    }
}

} // namespace image
