#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace image {

// The image files of one build, put in place together with the tables that
// hold the same images, like a transaction: write() writes every new file
// beside its target, putInPlace() renames them over their targets while each
// old file keeps a second name (or a mark says there was none), and commit(),
// once the tables hold the new images, lets the old files go. Dropped before
// commit(), the writer puts the old files back and removes the copies, so the
// files stay those the tables hold. Every step goes through platform::Files
// and throws its FileError.
class ImageFileWriter {
public:
    // What the tables hold for a target now (nothing without a row); asked
    // only when a run that stopped half-way left names beside the target.
    using HeldImage = std::function<std::optional<std::vector<std::uint8_t>>()>;

    ImageFileWriter() = default;
    ~ImageFileWriter();
    ImageFileWriter(const ImageFileWriter&) = delete;
    ImageFileWriter& operator=(const ImageFileWriter&) = delete;

    // Nothing is written yet.
    void add(std::filesystem::path target, std::vector<std::uint8_t> bytes, HeldImage held);
    // First makes each target hold what the tables hold again where a stopped
    // run left copies or second names beside it; then writes and syncs every
    // copy beside its target. The targets keep their bytes.
    void write();
    // Renames every copy over its target, the old file keeping a second name,
    // and syncs the folder: the files are on the disk before the tables commit.
    void putInPlace();
    // The tables hold the new images: the second names go. A failure there
    // loses nothing and is ignored.
    void commit();

private:
    struct File {
        std::filesystem::path target;
        std::vector<std::uint8_t> bytes;
        HeldImage held;
        std::filesystem::path copy;   // the new bytes beside the target, once written
        std::filesystem::path second; // the old file's second name while the copy takes its place
        std::filesystem::path absent; // or the mark that there was no old file
        bool placed = false;
    };
    void recover(const File& file, const std::vector<std::string>& names);
    void rollback() noexcept;

    std::vector<File> files_;
    bool committed_ = false;
};

} // namespace image
