// Worksheet names as Excel allows them.
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::object_model {

// Empty when name is a valid new name for sheet (1-31 characters, none of : \ / ? * [ ],
// no apostrophe at either end, not "History", no other sheet of that name without
// regard to case); otherwise the reason.
std::string SheetNameProblem(const Workbook& workbook, const Worksheet* sheet,
                             const std::u16string& name);

}  // namespace quillet::engine::object_model
