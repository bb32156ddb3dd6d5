#include "component/commands/commands.h"

namespace quillet::component {

void RunProjectToCsvCommand(CommandContext& /*context*/) {}
void RunPromotionToCsvCommand(CommandContext& /*context*/) {}

}  // namespace quillet::component
