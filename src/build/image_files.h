#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace build {

// Writes image files on a thread of its own while the build goes on. Each
// file is written beside its target ("<name>.new"); only putInPlace() renames
// them over their targets, so a build that fails or is dropped before that
// leaves the files of the last build as they were and no written copy behind.
class ImageFileWriter {
public:
    ImageFileWriter();
    ~ImageFileWriter();
    ImageFileWriter(const ImageFileWriter&) = delete;
    ImageFileWriter& operator=(const ImageFileWriter&) = delete;

    // Queues the bytes for target; they are copied, the caller's stay its own.
    void write(const std::filesystem::path& target, std::vector<std::uint8_t> bytes);
    // Waits for every queued write. Returns the first file that could not be
    // written (empty when all were): the copies written so far are removed.
    std::filesystem::path finish();
    // After finish(): renames every written copy over its target, in the order
    // queued. Returns the first target that could not be replaced (empty when
    // all were); that copy and the ones after it are removed. The old files
    // are removed afterwards on a thread of their own (see settle()).
    std::filesystem::path putInPlace();

    static std::filesystem::path besideTarget(const std::filesystem::path& target);
    // Waits until the old files of every writer so far are removed.
    static void settle();

private:
    struct Job {
        std::filesystem::path target;
        std::vector<std::uint8_t> bytes;
    };
    void run();
    void removeCopies(std::size_t from);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    std::vector<std::filesystem::path> written_; // targets whose copy is on disk, in order
    std::filesystem::path failed_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace build
