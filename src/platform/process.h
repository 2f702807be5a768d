#pragma once

#include <cstdio>

namespace platform {

// Whether the stream is a terminal, on which a progress bar may redraw its line.
bool isTerminal(std::FILE* stream);

// This process's id: names in shared folders that another run must not clash with.
long long processId();

} // namespace platform
