// Which command a "function" name runs.
#pragma once

#include <string>

#include "component/command_context.h"

namespace quillet::component {

using CommandFunction = void (*)(CommandContext& context);

// The first command, in the order write, read, project2csv, promotion2csv, execmacro,
// GetValue, whose name equals the given one without regard to case (character by
// character in the ANSI code page); null when none does.
CommandFunction SelectCommand(const std::string& name);

}  // namespace quillet::component
