#pragma once

// The main of the benchmarks of the build and the project files: the memory
// allocator is set up as the programs set it up (see keepFreedMemory).
#include "platform/memory.h"

#include <benchmark/benchmark.h>

namespace bench {

inline int runLikeThePrograms(int argc, char** argv)
{
    platform::keepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
