#include "component/commands/commands.h"

namespace quillet::component {

void RunWriteCommand(CommandContext& /*context*/) {}

}  // namespace quillet::component
