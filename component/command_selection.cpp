#include "component/command_selection.h"

#include "component/commands/commands.h"
#include "table/text_compare.h"

namespace quillet::component {

namespace {
struct NamedCommand {
  const char* name;
  CommandFunction run;
};

// In the order the names are tested.
const NamedCommand kCommands[] = {
    {"write", &RunWriteCommand},
    {"read", &RunReadCommand},
    {"project2csv", &RunProjectToCsvCommand},
    {"promotion2csv", &RunPromotionToCsvCommand},
    {"execmacro", &RunMacroCommand},
    {"GetValue", &RunGetValueCommand},
};
}  // namespace

CommandFunction SelectCommand(const std::string& name) {
  for (const NamedCommand& command : kCommands) {
    if (table::EqualsIgnoreCaseMultibyte(name, command.name)) return command.run;
  }
  return nullptr;
}

}  // namespace quillet::component
