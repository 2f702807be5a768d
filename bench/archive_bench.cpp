// Export and import of the largest project as an archive, beside the standard
// zip -7 and unzip on the same directory.
#include "bench_main.h"
#include "largest_project.h"

#include "platform/progress.h"
#include "store/file_manager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

// Times exporting and importing the largest project's work directory, once through TFileManager's
// archive calls and once through the shell's zip -7 and unzip for comparison. Each benchmark
// writes under its own folder below the project root's BENCH directory, which scratch creates. The
// import benchmarks build their archive once before timing, so only extraction is timed.
fs::path scratch(const char* name)
{
    const fs::path d = bench::LargestProject::instance().root() / "BENCH" / name;
    fs::create_directories(d);
    return d;
}

void run(const std::string& command, benchmark::State& st)
{
    // A nonzero result from std::system, whether the shell or the command failed, marks the
    // benchmark as errored instead of timing it.
    if (std::system(command.c_str()) != 0)
        st.SkipWithError(("failed: " + command).c_str());
}

// Single quotes keep a path with spaces as one shell word.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

void BM_Export_Archive(benchmark::State& st)
{
    auto& project = bench::LargestProject::instance();
    store::TFileManager files(project.state);
    platform::NullProgress progress;
    const fs::path archive = scratch("export") / "largest.ovx";
    for (auto _ : st)
        files.ZipProject(archive, project.work(), store::TFileManager::archiveComment("LARGEST", "01.00.00", ""),
                         progress);
    // This is the size of the archive written by the last iteration.
    st.counters["bytes"] = double(fs::file_size(archive));
}
BENCHMARK(BM_Export_Archive)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Export_Zip7(benchmark::State& st)
{
    const fs::path archive = scratch("zip") / "largest.zip";
    // rm -f makes zip write a fresh archive on each iteration instead of updating the previous
    // one. cd makes the stored paths relative to the work directory.
    const std::string command = "cd " + quoted(bench::LargestProject::instance().work()) + " && rm -f " +
                                quoted(archive) + " && zip -7 -q -r " + quoted(archive) + " .";
    for (auto _ : st)
        run(command, st);
    st.counters["bytes"] = double(fs::file_size(archive));
}
BENCHMARK(BM_Export_Zip7)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Import_Archive(benchmark::State& st)
{
    auto& project = bench::LargestProject::instance();
    store::TFileManager files(project.state);
    platform::NullProgress progress;
    const fs::path archive = scratch("import") / "largest.ovx";
    // The archive is built once, outside the timed loop, so only UnzipProject is timed.
    files.ZipProject(archive, project.work(), store::TFileManager::archiveComment("LARGEST", "01.00.00", ""),
                     progress);
    const fs::path target = scratch("import-work");
    for (auto _ : st)
        files.UnzipProject(archive, target, progress);
}
BENCHMARK(BM_Import_Archive)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Import_Unzip(benchmark::State& st)
{
    const fs::path archive = scratch("unzip") / "largest.zip";
    run("cd " + quoted(bench::LargestProject::instance().work()) + " && rm -f " + quoted(archive) +
            " && zip -7 -q -r " + quoted(archive) + " .",
        st);
    const fs::path target = scratch("unzip-work");
    // -o overwrites the files left by the previous iteration without prompting.
    const std::string command = "unzip -q -o " + quoted(archive) + " -d " + quoted(target);
    for (auto _ : st)
        run(command, st);
}
BENCHMARK(BM_Import_Unzip)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    return bench::runLikeThePrograms(argc, argv);
}
