#pragma once

#include "platform/files.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// What tells one state of a file from another without reading it: which file
// it is, its size, and when its content and its status last changed. A file
// written, replaced, renamed over or touched has another stamp.
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // nanoseconds from an origin of the system's
    std::int64_t changed = 0;  // the same, for the file's status
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file path names, links followed; nothing when it cannot be
// examined. The file is not opened where closing a second handle would drop
// the locks another handle holds on it. Looking changes nothing, so the file
// layer's fault hook is not asked.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

} // namespace platform
