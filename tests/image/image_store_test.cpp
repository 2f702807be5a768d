// Binary.db and the KCAB files hold the images of one build, whatever stops a
// rebuild: any of its file steps failing, the tables' commit failing, or the
// process stopping at any step (the next build settles what it left).
#include "image/transmit_build.h"

#include "image/project_fixture.h"
#include "db/sqlite.h"
#include "platform/files.h"
#include "platform/task_runner.h"
#include "store/project_objects.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using image::BuildDateTime;
using fixture::Bytes;
using platform::FileStep;
using platform::Files;

namespace {

const BuildDateTime kOld{2005, 12, 31, 23, 59, 7};
const BuildDateTime kNew{2006, 1, 2, 8, 30, 0};
const BuildDateTime kLater{2006, 2, 3, 9, 45, 0};
// Panels 1 and 2 are built by the first build; panel 3 gets its first image in the rebuild.
const int kPanels[] = {1, 2, 3};

// The file layer's fault hook, for one scope.
class Hook {
public:
    explicit Hook(Files::FaultHook hook) { Files::setFaultHook(std::move(hook)); }
    ~Hook() { Files::setFaultHook({}); }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
};

// Each panel's KCAB file and its image in Binary.db (empty when missing).
struct Images {
    std::map<int, Bytes> files, rows;
    bool operator==(const Images&) const = default;
};

class ImageStore : public fixture::Project {
protected:
    ImageStore()
    {
        state.translator = &marked;
        state.projectVersion = "01.02.03";
        state.requiresConversion = 1;
        store::CreateNewProjectObjects(session, state, 0);
        cabinet(2, 7);
    }

    // The failure's message; nothing when the build succeeded.
    std::optional<std::string> build(BuildDateTime at)
    {
        image::TTransmitBuild b(session, state, prompter, 0, false);
        b.clock = [at] { return at; };
        try {
            b.BuildTransmitFiles(runner);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }
    Images images()
    {
        Images now;
        db::Table binary(session, "Tivel_Work", "Binary");
        binary.open();
        for (int panel : kPanels) {
            std::ifstream in(work() / ("KCAB" + std::to_string(panel) + ".BIN"), std::ios::binary);
            now.files[panel] = Bytes(std::istreambuf_iterator<char>(in), {});
            now.rows[panel] = binary.findKey({panel, 0, 1}) ? binary.field("Data").asBlob() : Bytes{};
        }
        return now;
    }
    static bool ofImages(const std::string& name)
    {
        return name.find("KCAB") != std::string::npos;
    }
    // The names in the work folder that belong to the image files.
    std::set<std::string> imageNames()
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(work()))
            if (ofImages(e.path().filename().string()))
                names.insert(e.path().filename().string());
        return names;
    }
    fs::path work() const { return dir / "WORK"; }
    // The work folder as it is now, to come back to.
    void save(const fs::path& to)
    {
        session.release(work());
        fixture::copyFiles(work(), to);
    }
    void restore(const fs::path& from)
    {
        session.release(work());
        fs::remove_all(work());
        fixture::copyFiles(from, work());
    }
    // The first build, and panel 3 for the rebuild.
    void buildOld()
    {
        ASSERT_EQ(build(kOld), std::nullopt);
        cabinet(3, 7);
    }

    platform::DirectRunner runner;
};

platform::FileError refused(FileStep step, const fs::path& path)
{
    return platform::FileError(step, path, std::make_error_code(std::errc::io_error));
}

TEST_F(ImageStore, EveryFileStepOfARebuildThatFailsLeavesTheImagesOfOneBuild)
{
    buildOld();
    const fs::path before = dir / "before";
    save(before);
    const Images old = images();
    const std::set<std::string> oldNames = imageNames();

    struct Step {
        FileStep kind;
        bool mayBeIgnored; // removing what nothing needs any more, or syncing a folder
    };
    std::vector<Step> steps;
    {
        Hook hook([&](FileStep step, const fs::path& path) {
            // A folder is synced after a rename that has done the work: failing that loses nothing.
            steps.push_back({step, step == FileStep::Remove || (step == FileStep::Sync && fs::is_directory(path))});
        });
        ASSERT_EQ(build(kNew), std::nullopt);
    }
    const Images fresh = images();
    const std::set<std::string> freshNames = imageNames();
    EXPECT_EQ(fresh.files, fresh.rows);
    for (int panel : kPanels)
        EXPECT_NE(fresh.rows.at(panel), old.rows.at(panel)) << "panel " << panel;
    for (FileStep kind : {FileStep::Write, FileStep::Sync, FileStep::Rename, FileStep::Remove})
        EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](const Step& s) { return s.kind == kind; }))
            << platform::stepName(kind);

    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k) + ": " + platform::stepName(steps[k].kind));
        restore(before);
        std::size_t calls = 0;
        std::optional<FileStep> failedStep;
        fs::path failedPath;
        std::optional<std::string> failure;
        {
            Hook hook([&](FileStep step, const fs::path& path) {
                if (calls++ != k)
                    return;
                failedStep = step;
                failedPath = path;
                throw refused(step, path);
            });
            failure = build(kNew);
        }
        ASSERT_EQ(failedStep, steps[k].kind);
        const Images now = images();
        if (!failure) {
            // Nothing lost: the new images in both places, and what could not
            // be removed goes with the next build.
            EXPECT_TRUE(steps[k].mayBeIgnored);
            EXPECT_EQ(now, fresh);
            ASSERT_EQ(build(kNew), std::nullopt);
            EXPECT_EQ(imageNames(), freshNames);
            EXPECT_EQ(images(), fresh);
            continue;
        }
        EXPECT_EQ(now, old);
        EXPECT_EQ(imageNames(), oldNames);
        // Translated, naming the file.
        EXPECT_EQ(failure->front(), '<') << *failure;
        EXPECT_NE(failure->find(failedPath.filename().string()), std::string::npos) << *failure;
    }
}

TEST_F(ImageStore, ACommitThatFailsPutsTheOldFilesBack)
{
    buildOld();
    const Images old = images();
    const std::set<std::string> oldNames = imageNames();
    {
        // Another program reading Binary.db: the build cannot have the file to commit.
        auto binary = session.acquire("Tivel_Work", "Binary");
        binary->conn().exec("PRAGMA busy_timeout=0"); // refused at once rather than after a wait
        db::Connection reader(work() / "Binary.db", false);
        reader.exec("BEGIN");
        reader.exec("SELECT count(*) FROM Binary");
        const auto failure = build(kNew);
        reader.exec("COMMIT");
        ASSERT_NE(failure, std::nullopt);
        EXPECT_EQ(failure->front(), '<') << *failure;
        EXPECT_NE(failure->find("Binary.db"), std::string::npos) << *failure;
    }
    EXPECT_EQ(images(), old);
    EXPECT_EQ(imageNames(), oldNames);

    ASSERT_EQ(build(kNew), std::nullopt);
    const Images fresh = images();
    EXPECT_EQ(fresh.files, fresh.rows);
    EXPECT_NE(fresh.rows, old.rows);
}

// What the disk holds before each step of a rebuild is what a process stopped
// there leaves: the image files' names and Binary.db with its journal (which
// the next connection rolls back; copying it drops this process's locks on it,
// which nothing else contends for here). The next build settles it first, so that
// even a build failing right after leaves files and tables agreeing; the one
// after that leaves nothing behind.
TEST_F(ImageStore, ARunStoppedAtAnyStepIsNoObstacleToTheNext)
{
    buildOld();
    const fs::path before = dir / "before";
    save(before);

    std::vector<fs::path> stops;
    {
        Hook hook([&](FileStep, const fs::path&) {
            const fs::path stop = dir / ("stop" + std::to_string(stops.size()));
            fs::create_directories(stop);
            for (const auto& e : fs::directory_iterator(work())) {
                const std::string name = e.path().filename().string();
                if (ofImages(name) || name.starts_with("Binary.db"))
                    fs::copy_file(e.path(), stop / name);
            }
            stops.push_back(stop);
        });
        ASSERT_EQ(build(kNew), std::nullopt);
    }
    const std::set<std::string> freshNames = imageNames();

    for (std::size_t k = 0; k < stops.size(); ++k) {
        SCOPED_TRACE("stopped before step " + std::to_string(k));
        restore(before);
        for (const auto& e : fs::directory_iterator(work())) {
            const std::string name = e.path().filename().string();
            if (ofImages(name) || name.starts_with("Binary.db"))
                fs::remove(e.path());
        }
        for (const auto& e : fs::directory_iterator(stops[k]))
            fs::copy_file(e.path(), work() / e.path().filename(), fs::copy_options::overwrite_existing);
        {
            bool failed = false;
            Hook hook([&](FileStep step, const fs::path& path) {
                if (step == FileStep::Write && !failed) {
                    failed = true;
                    throw refused(step, path);
                }
            });
            EXPECT_NE(build(kLater), std::nullopt);
        }
        const Images settled = images();
        EXPECT_EQ(settled.files, settled.rows);

        ASSERT_EQ(build(kLater), std::nullopt);
        const Images later = images();
        EXPECT_EQ(later.files, later.rows);
        EXPECT_EQ(imageNames(), freshNames);
    }
}

} // namespace
