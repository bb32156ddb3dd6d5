#include "component/commands/commands.h"

namespace quillet::component {

void RunReadCommand(CommandContext& /*context*/) {}

}  // namespace quillet::component
