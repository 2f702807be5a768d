#pragma once

#include "cli/command_context.h"

namespace cli {

// new, open, save, save-as, list, delete, import, export
int newProject(CommandContext& cmd);
int openProject(CommandContext& cmd);
int saveProject(CommandContext& cmd);
int saveProjectAs(CommandContext& cmd);
int listProjects(CommandContext& cmd);
int deleteProject(CommandContext& cmd);
int importProject(CommandContext& cmd);
int exportProject(CommandContext& cmd);

} // namespace cli
