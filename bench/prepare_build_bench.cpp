// PrepareBuildTables on the largest project the panels accept: 9 cabinets and
// 4186 objects, most of them owning commands, so that every step has work.
#include "db/session.h"
#include "db/table.h"
#include "platform/prompter.h"
#include "store/app_state.h"
#include "store/db_cleanup_data.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct LargestProject {
    fs::path root = fs::temp_directory_path() / ("ostrel-prepare-bench-" + std::to_string(::getpid()));
    db::Session session;
    store::AppState state;
    platform::ScriptedPrompter prompter;
    int objects = 0;

    LargestProject()
    {
        fs::remove_all(root);
        for (const char* d : {"WORK", "STATIC", "TEMP"})
            fs::create_directories(root / d);
        fs::path shipped = OSTREL_SHIPPED_DIR;
        for (const auto& e : fs::directory_iterator(shipped / "STATIC" / "SKELETON"))
            fs::copy_file(e.path(), root / "WORK" / e.path().filename());
        for (const auto& e : fs::directory_iterator(shipped / "STATIC"))
            if (e.is_regular_file())
                fs::copy_file(e.path(), root / "STATIC" / e.path().filename());
        session.addAlias("Tivel_Work", root / "WORK");
        session.addAlias("Tivel_Static", root / "STATIC");
        session.addAlias("Tivel_Temp", root / "TEMP");

        db::Table object(session, "Tivel_Work", "Object");
        db::Table cmd(session, "Tivel_Work", "ObjectCmd");
        object.open();
        cmd.open();
        db::Transaction to(object.file());
        db::Transaction tc(cmd.file());
        // 9 panels x 15 cards x 31 points = 4185, plus one: the object limit.
        int owners = 0;
        for (int p = 1; p <= 9; ++p)
            for (int c = 1; c <= 15; ++c)
                for (int a = 1; a <= 31 && objects < 4186; ++a) {
                    object.append();
                    object["Panel"].setInteger(p);
                    object["Card"].setInteger(c);
                    object["Address"].setInteger(a);
                    object["Type"].setInteger(a % 2 ? 10 : 50);
                    object["Text1"].setString("Point");
                    object.post();
                    ++objects;
                    // Up to 240 owners of commands: each becomes an output group.
                    if (a == 1 && owners < 240) {
                        ++owners;
                        for (int k = 0; k < 4; ++k) {
                            cmd.append();
                            cmd["Panel"].setInteger(p);
                            cmd["Card"].setInteger(c);
                            cmd["Address"].setInteger(a);
                            cmd["Response"].setInteger(k % 2);
                            cmd["Command"].setInteger(1);
                            cmd["CmdPanel"].setInteger(p);
                            cmd["CmdCard"].setInteger(c);
                            cmd["Device"].setInteger(2 + k);
                            cmd.post();
                        }
                    }
                }
        tc.commit();
        to.commit();
    }
    ~LargestProject() { fs::remove_all(root); }
};

void BM_PrepareBuildTables_LargestProject(benchmark::State& st)
{
    static LargestProject project;
    for (auto _ : st) {
        store::TDBCleanupData cleanup(project.session, project.state, project.prompter, 1);
        cleanup.PrepareBuildTables();
        benchmark::DoNotOptimize(cleanup.BuildObjectCount());
    }
    st.counters["objects"] = project.objects;
}
BENCHMARK(BM_PrepareBuildTables_LargestProject)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
