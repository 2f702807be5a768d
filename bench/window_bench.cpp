// Opening the main window offscreen with the largest project in WORK, beside
// an empty Qt main window of the same size: created, shown, painted, closed.
#include "largest_project.h"

#include "app/forms/main_window.h"
#include "platform/prompter.h"
#include "platform/registry_backend.h"
#include "store/registry_manager.h"
#include "store/root_layout.h"

#include <QApplication>
#include <QMainWindow>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Prefix of the key in the in-memory settings; the constructor stores the window root below it as
// "Directories" value "Root".
const std::string kKey = "Software\\Kelmar\\Ostrel\\1.0\\";

// A separate root beside the shared largest project. It is laid out from the shipped files, gets a
// copy of the largest project's WORK files, and is named like the generated project so the caption
// shows it.
struct WindowRoot {
    fs::path root = bench::LargestProject::instance().root() / "BENCH" / "window-root";
    platform::MemoryRegistry settings;
    store::RegistryOptions options;
    db::Session session;
    store::AppState state;
    platform::ScriptedPrompter prompter;

    WindowRoot()
    {
        // Removing it first means no file from an earlier run is carried over.
        fs::remove_all(root);
        fs::create_directories(root);
        settings.writeValue(platform::Hive::Machine, kKey + "Directories", "Root", root.string());
        options.executablePath = root / "ostrel";
        {
            // This session and registry manager exist only to lay out the root and are destroyed
            // at the end of the block.
            db::Session s;
            store::TRegistryManager reg(settings, s, options);
            store::layOutRoot(reg, gen::DefaultShippedDir());
        }
        for (const auto& e : fs::directory_iterator(bench::LargestProject::instance().work()))
            fs::copy_file(e.path(), root / "WORK" / e.path().filename(), fs::copy_options::overwrite_existing);
        state.projectName = "LARGEST";
        state.projectVersion = "01.00.00";
    }
};

void BM_Window_MainWindowLargest(benchmark::State& st)
{
    // Being static, the root is prepared once, on the first call and before the timed loop.
    static WindowRoot r;
    for (auto _ : st) {
        // Building a full window in each iteration puts its constructor, menus and settings reads
        // into the measured time.
        auto w = std::make_unique<app::TForm1>(app::MainWindowContext{r.session, r.settings, r.options, r.state, r.prompter});
        w->setProjectLoaded(true);
        w->UpdateMenus();
        w->UpdateCaption();
        w->resize(1024, 768);
        w->show();
        // Delivers the pending show and paint events before grab; the later call delivers whatever
        // close and deletion left pending.
        QApplication::processEvents();
        benchmark::DoNotOptimize(w->grab());
        w->close();
        w.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Window_MainWindowLargest)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Window_EmptyWindow(benchmark::State& st)
{
    for (auto _ : st) {
        // Baseline with the same steps and size but no application code, so the difference is the
        // main window's own cost.
        auto w = std::make_unique<QMainWindow>();
        w->resize(1024, 768);
        w->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(w->grab());
        w->close();
        w.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Window_EmptyWindow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
