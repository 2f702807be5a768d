#pragma once

// The main of the benchmarks of the build and the project files: SQLite is
// set up as the programs set it up (see configureSqlite).
#include "db/sqlite.h"

#include <benchmark/benchmark.h>

namespace bench {

inline int runLikeThePrograms(int argc, char** argv)
{
    // The floors call SQLite directly: it runs as the programs run it.
    db::configureSqlite();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
