#include "build/image_files.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace build {

namespace {

// The whole of bytes into a new file at path, on the disk before it returns:
// the copy that replaces an image is never one whose bytes a power cut could
// still lose. False when any of it failed.
bool writeWhole(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (ok && ::fdatasync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// Where the old file keeps a second name while its copy replaces it.
std::filesystem::path oldBeside(const std::filesystem::path& target)
{
    return target.parent_path() / (target.filename().string() + ".old");
}

// Removes old image files on a thread of its own. Renamed over, an old file
// would be freed by the rename itself, which costs the file system more than
// writing the new one; nobody needs to wait for it. What is still queued when
// the program ends is removed then.
class OldFiles {
public:
    static OldFiles& instance()
    {
        static OldFiles files;
        return files;
    }
    void remove(std::filesystem::path file)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(file));
        }
        wake_.notify_one();
    }
    void settle()
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }
    ~OldFiles()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    OldFiles() : thread_([this] { run(); }) {}
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty())
                return; // stopped, with everything removed
            const std::filesystem::path file = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            std::error_code ec;
            std::filesystem::remove(file, ec);
            lock.lock();
            busy_ = false;
            if (queue_.empty())
                done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::filesystem::path> queue_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

ImageFileWriter::ImageFileWriter() : thread_([this] { run(); }) {}

ImageFileWriter::~ImageFileWriter()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
    removeCopies(0);
}

std::filesystem::path ImageFileWriter::besideTarget(const std::filesystem::path& target)
{
    return target.parent_path() / (target.filename().string() + ".new");
}

void ImageFileWriter::write(const std::filesystem::path& target, std::vector<std::uint8_t> bytes)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Job{target, std::move(bytes)});
    }
    wake_.notify_one();
}

void ImageFileWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // One failure fails the lot: the files after it are not written.
        if (failed_.empty()) {
            busy_ = true;
            lock.unlock();
            const std::filesystem::path copy = besideTarget(job.target);
            const bool ok = writeWhole(copy, job.bytes);
            if (!ok) {
                std::error_code ec;
                std::filesystem::remove(copy, ec);
            }
            lock.lock();
            busy_ = false;
            if (ok)
                written_.push_back(job.target);
            else
                failed_ = job.target;
        }
        if (queue_.empty())
            idle_.notify_all();
    }
}

std::filesystem::path ImageFileWriter::finish()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    if (failed_.empty())
        return {};
    removeCopies(0);
    return failed_;
}

std::filesystem::path ImageFileWriter::putInPlace()
{
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < written_.size(); ++i) {
        const std::filesystem::path& target = written_[i];
        // The old file keeps a second name until its copy is in place, so the
        // rename only moves names; the old file goes afterwards. (A name left
        // by a run that stopped half-way goes first.)
        const std::filesystem::path old = oldBeside(target);
        std::error_code ec;
        std::filesystem::remove(old, ec);
        const bool linked = ::link(target.c_str(), old.c_str()) == 0;
        std::filesystem::rename(besideTarget(target), target, ec);
        if (ec) {
            const std::filesystem::path failed = target;
            if (linked)
                std::filesystem::remove(old, ec);
            removeCopies(i);
            return failed;
        }
        if (linked)
            OldFiles::instance().remove(old);
    }
    written_.clear();
    return {};
}

void ImageFileWriter::settle()
{
    OldFiles::instance().settle();
}

// With the lock held, or once the thread has stopped.
void ImageFileWriter::removeCopies(std::size_t from)
{
    for (std::size_t i = from; i < written_.size(); ++i) {
        std::error_code ec;
        std::filesystem::remove(besideTarget(written_[i]), ec);
    }
    written_.clear();
}

} // namespace build
