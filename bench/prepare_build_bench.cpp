// PrepareBuildTables on the largest project the panels accept (the generated
// one: 9 cabinets, 4186 objects in the build, every output group number taken).
#include "bench_main.h"
#include "largest_project.h"

#include "platform/prompter.h"
#include "store/db_cleanup_data.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PrepareBuildTables_LargestProject(benchmark::State& st)
{
    auto& project = bench::LargestProject::instance();
    auto session = project.session();
    platform::ScriptedPrompter prompter;
    int objects = 0;
    for (auto _ : st) {
        store::TDBCleanupData cleanup(*session, project.state, prompter, 1);
        cleanup.PrepareBuildTables();
        objects = cleanup.BuildObjectCount();
        benchmark::DoNotOptimize(objects);
    }
    st.counters["objects"] = objects;
}
BENCHMARK(BM_PrepareBuildTables_LargestProject)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    return bench::runLikeThePrograms(argc, argv);
}
