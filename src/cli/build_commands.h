#pragma once

#include "cli/command_context.h"

namespace cli {

// validate, build, image
int validateProject(CommandContext& cmd);
int buildImages(CommandContext& cmd);
int showImage(CommandContext& cmd);

} // namespace cli
