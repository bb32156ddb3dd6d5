#include "component/commands/commands.h"

namespace quillet::component {

void RunGetValueCommand(CommandContext& /*context*/) {}

}  // namespace quillet::component
