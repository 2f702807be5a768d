#pragma once

#include "cli/command_context.h"

namespace cli {

// report
int writeReport(CommandContext& cmd);

} // namespace cli
