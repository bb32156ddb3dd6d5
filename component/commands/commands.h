// The commands that Execute runs, one per "function" name.
#pragma once

#include "component/command_context.h"

namespace quillet::component {

void RunWriteCommand(CommandContext& context);
void RunReadCommand(CommandContext& context);
void RunProjectToCsvCommand(CommandContext& context);
void RunPromotionToCsvCommand(CommandContext& context);
void RunMacroCommand(CommandContext& context);
void RunGetValueCommand(CommandContext& context);

}  // namespace quillet::component
