// Validation and image build of the largest project, beside the floor for any
// build that reads its tables: every row of the tables it reads, read through
// the SQLite C API with nothing done to them.
#include "bench_main.h"
#include "largest_project.h"

#include "image/transmit_build.h"
#include "validate/validation_data_module.h"
#include "platform/prompter.h"
#include "platform/task_runner.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void BM_Build_ValidateAndBuild(benchmark::State& st)
{
    auto& project = bench::LargestProject::instance();
    auto session = project.session();
    store::AppState& state = project.state;
    for (auto _ : st) {
        // As the send command does: the tables stay open from the validation
        // to the last image. One session throughout, as in the program: from
        // one build to the next the files stay connected, not their rows.
        db::KeepOpen keepOpen(*session);
        validate::TValidationDataModule validation(*session, state, 1);
        validation.Validate();
        benchmark::DoNotOptimize(validation.ErrorCount());
        platform::ScriptedPrompter prompter;
        platform::DirectRunner runner;
        image::TTransmitBuild transmit(*session, state, prompter, 1, false);
        if (!transmit.BuildTransmitFiles(runner))
            st.SkipWithError("the build failed");
    }
}

// OSTREL_BENCH_ITERATIONS=N runs exactly N iterations (for profiling under
// callgrind, where one iteration would otherwise be all there is).
benchmark::internal::Benchmark* timed(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("OSTREL_BENCH_ITERATIONS"))
        return b->Iterations(std::max(1, std::atoi(n)));
    return b->MinTime(1.0);
}
[[maybe_unused]] const auto* validateAndBuild =
    timed(benchmark::RegisterBenchmark("BM_Build_ValidateAndBuild", BM_Build_ValidateAndBuild));

// The tables the validation and the build read: every project and lookup
// table they open (as strace lists them for this project), not the scratch
// copies they make and the images they write.
std::vector<fs::path> tablesRead(const fs::path& root)
{
    static const char* const work[] = {
        "Accounts", "ActualModule", "ActualSensor", "And", "AnnCard", "Cabinet", "Cards", "Dalvo",
        "DalvoModules", "DalvoSensors", "Debug", "Dialer", "Filters", "Leds", "MardoCabinet", "Matrix",
        "Module", "Object", "ObjectCmd", "ObjectDev", "ObjectOz", "OutputGroup", "Project", "Routing",
        "Sensor", "Service", "Switches", "Time", "Vexa", "WexelLeds", "Zone",
    };
    static const char* const lookups[] = {
        "Cabinets", "CompLevel", "DalvoModels", "DalvoSensy", "DevTypes",
        "DialerPriority", "MarketData", "TradDevConfig", "VexaModels",
    };
    std::vector<fs::path> files;
    for (const char* t : work)
        files.push_back(root / "WORK" / (std::string(t) + ".db"));
    for (const char* t : lookups)
        files.push_back(root / "STATIC" / (std::string(t) + ".db"));
    for (const fs::path& f : files)
        if (!fs::exists(f))
            throw std::runtime_error("The floor's table " + f.string() + " does not exist");
    return files;
}

void BM_Build_ReadRowsFloor(benchmark::State& st)
{
    const auto files = tablesRead(bench::LargestProject::instance().root());
    long long rows = 0;
    for (auto _ : st) {
        rows = 0;
        for (const fs::path& f : files) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(f.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db));
            const std::string sql = "select * from \"" + f.stem().string() + "\"";
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    const int n = sqlite3_column_count(stmt);
                    for (int i = 0; i < n; ++i) {
                        if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER)
                            benchmark::DoNotOptimize(sqlite3_column_int64(stmt, i));
                        else
                            benchmark::DoNotOptimize(sqlite3_column_blob(stmt, i));
                    }
                    ++rows;
                }
            }
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }
    }
    st.counters["rows"] = double(rows);
}
BENCHMARK(BM_Build_ReadRowsFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    return bench::runLikeThePrograms(argc, argv);
}
