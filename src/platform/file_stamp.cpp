/*
 * Reads a FileStamp through the platform's own calls: stat on POSIX, and on Windows a handle
 * opened with no access rights. Both give the file's identity (device and inode, or volume serial
 * and the 64-bit file index), its size, and its content and status change times in nanoseconds.
 */
#include "platform/file_stamp.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace platform {

#ifndef _WIN32

std::optional<FileStamp> fileStamp(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Seconds times 10^9 plus the nanosecond field give one count.
    constexpr std::int64_t kNano = 1'000'000'000;
    return FileStamp{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                     static_cast<std::uint64_t>(st.st_size),
                     std::int64_t(st.st_mtim.tv_sec) * kNano + st.st_mtim.tv_nsec,
                     std::int64_t(st.st_ctim.tv_sec) * kNano + st.st_ctim.tv_nsec};
}

#else

// A handle that asks for no access leaves the locks of other handles alone.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets the call open a directory as well as a file.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    const bool ok = GetFileInformationByHandle(h, &info) &&
                    GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
    // Closed before ok is tested, so the handle is released on both paths.
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return FileStamp{{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow},
                     (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     basic.LastWriteTime.QuadPart * 100, basic.ChangeTime.QuadPart * 100};
}

#endif

} // namespace platform
