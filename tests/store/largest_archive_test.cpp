// The limits on an imported archive leave room for the largest project the
// panels accept, with its images built: its export comes back whole.
#include "image/transmit_build.h"
#include "validate/validation_data_module.h"
#include "db/session.h"
#include "db/temp_dir.h"
#include "tools/generator/project_generator.h"
#include "tools/generator/scratch_root.h"
#include "platform/prompter.h"
#include "platform/task_runner.h"
#include "store/app_state.h"
#include "store/file_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Maps each entry under dir, by its path relative to dir with forward slashes, to its raw bytes,
// so two trees compare equal only when their names and contents match, whatever the iteration
// order.
std::map<std::string, std::string> filesIn(const fs::path& dir)
{
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        m[e.path().lexically_relative(dir).generic_string()] = bytes.str();
    }
    return m;
}

TEST(LargestProjectArchive, ImportsWhole)
{
    TempDir root;
    store::AppState state;
    state.projectName = "LARGEST";
    state.projectVersion = "01.00.00";
    {
        // The block ends the session and its helpers before WORK is read and zipped.
        db::Session session;
        gen::LayOutRoot(root.path(), gen::DefaultShippedDir());
        gen::BindAliases(session, root.path());
        gen::GenerateProject(session, state, {gen::Size::Largest, 1, 1});
        db::KeepOpen keepOpen(session);
        validate::TValidationDataModule validation(session, state, 1);
        validation.Validate();
        platform::ScriptedPrompter prompter;
        platform::DirectRunner runner;
        image::TTransmitBuild transmit(session, state, prompter, 1, false);
        // Stop here if the images fail to build, since the export would then lack them.
        ASSERT_TRUE(transmit.BuildTransmitFiles(runner));
    }
    const fs::path work = root / "WORK", archive = root / "LARGEST.OVX", other = root / "OTHER";
    const auto exported = filesIn(work);
    // Requiring the built image and the database keeps an empty or partial WORK from passing the
    // round trip.
    ASSERT_TRUE(exported.count("KCAB1.BIN"));
    ASSERT_TRUE(exported.count("Binary.db"));

    store::TFileManager files(state);
    platform::RecordingProgress p;
    files.ZipProject(archive, work, store::TFileManager::archiveComment("LARGEST", "01.00.00", ""), p);
    files.UnzipProject(archive, other, p);
    // The import must rebuild every file with identical bytes.
    EXPECT_EQ(filesIn(other), exported);
    // No entry may have been held back by the archive limits.
    EXPECT_TRUE(files.leftOut().empty());
    // The project name written into the archive comment must be read back.
    EXPECT_EQ(files.commentName(), "LARGEST");
}

} // namespace
