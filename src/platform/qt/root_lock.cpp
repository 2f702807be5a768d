/*
 * Holds a QLockFile named ostrel.lock inside the root for as long as the RootLock lives, and frees
 * it when Impl is destroyed. When another process holds the lock, the holder's pid, host and
 * program, read from the lock file, become a RootInUse whose message fills the English format.
 */
#include "platform/qt/root_lock.h"

#include <QLockFile>
#include <QString>

namespace platform {

namespace {

std::string inUseText(const std::filesystem::path& root, const std::string& program, long long pid,
                      const std::string& host)
{
    // Each '%' and the letter after it are replaced by the next value in order: root, program,
    // pid, host.
    std::string text = RootInUse::englishFormat();
    const std::string values[] = {root.string(), program, std::to_string(pid), host};
    for (const auto& v : values) {
        auto at = text.find('%');
        if (at == std::string::npos)
            break;
        text.replace(at, 2, v);
    }
    return text;
}

} // namespace

RootInUse::RootInUse(std::filesystem::path root, std::string program, long long pid, std::string host)
    : std::runtime_error(inUseText(root, program, pid, host)), root_(std::move(root)), program_(std::move(program)),
      pid_(pid), host_(std::move(host))
{
}

struct RootLock::Impl {
    explicit Impl(const QString& file) : lock(file) {}
    QLockFile lock;
};

std::filesystem::path RootLock::fileIn(const std::filesystem::path& root)
{
    return root / "ostrel.lock";
}

RootLock::RootLock(const std::filesystem::path& root, std::chrono::milliseconds wait)
    : impl_(std::make_unique<Impl>(QString::fromStdString(fileIn(root).string())))
{
    // A lock older than this whose program is gone is stale; a live holder is
    // recognised by its process, however old its lock.
    impl_->lock.setStaleLockTime(0);
    if (impl_->lock.tryLock(static_cast<int>(wait.count())))
        return;
    // Any other error, such as a refused permission, means the lock file could not be made.
    if (impl_->lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, program;
        // If the lock's info cannot be read, pid stays 0 and an empty program name falls back to a
        // generic one.
        impl_->lock.getLockInfo(&pid, &host, &program);
        throw RootInUse(root, program.isEmpty() ? std::string("another program") : program.toStdString(), pid,
                        host.toStdString());
    }
    throw std::runtime_error("Unable to create the lock file " + fileIn(root).string() + ".");
}

RootLock::~RootLock() = default;

} // namespace platform
