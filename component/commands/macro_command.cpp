#include "component/commands/commands.h"

namespace quillet::component {

void RunMacroCommand(CommandContext& /*context*/) {}

}  // namespace quillet::component
