#pragma once

#include "platform/progress.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace store {

struct AppState;

// Whole-project file work: clearing and copying table directories, and the
// project archive (a standard ZIP whose comment carries name, version and
// change description). Every operation reports progress and fails with a
// translated std::runtime_error; a cancelled one throws platform::Cancelled.
class TFileManager {
public:
    explicit TFileManager(const AppState& state) : state_(state) {}

    // Deletes the regular files at the top of dir; a missing dir is nothing to do.
    void DeleteFiles(const std::filesystem::path& dir, platform::Progress& progress);

    // Copies the regular files at the top of source into destination (made if
    // missing), replacing files of the same name in any letter case.
    void CopyFiles(const std::filesystem::path& source, const std::filesystem::path& destination,
                   platform::Progress& progress);

    // Writes every file under workDir into archiveFile, replacing it only once
    // the new archive is complete.
    void ZipProject(const std::filesystem::path& archiveFile, const std::filesystem::path& workDir,
                    const std::string& comment, platform::Progress& progress);

    // Replaces workDir with a folder of the archive's files. Unsafe entries and
    // damaged archives are refused before anything in workDir changes; the
    // files are unpacked beside it, handed to beforeReplace (which may refuse
    // them by throwing), and the new folder takes workDir's place whole.
    void UnzipProject(const std::filesystem::path& archiveFile, const std::filesystem::path& workDir,
                      platform::Progress& progress,
                      const std::function<void(const std::filesystem::path&)>& beforeReplace = {});

    // The parts of the last unpacked archive's comment ("name\version\description").
    const std::string& commentName() const { return commentName_; }
    const std::string& commentVersion() const { return commentVersion_; }
    const std::string& commentDescription() const { return commentDescription_; }

    // The entries of the last unpacked archive that are no files of a project
    // and were left out, for the caller's warning: file names, and each
    // subdirectory once as "name/". Empty when the import was refused.
    const std::vector<std::string>& leftOut() const { return leftOut_; }

    // "name\version\description" with the dots of name and version written as "_".
    static std::string archiveComment(const std::string& name, const std::string& version,
                                      const std::string& description);

private:
    void splitComment(const std::string& comment);

    const AppState& state_;
    std::string commentName_;
    std::string commentVersion_;
    std::string commentDescription_;
    std::vector<std::string> leftOut_;
};

} // namespace store
