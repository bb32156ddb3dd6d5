#include "component/command_context.h"

namespace quillet::component {

bool CommandContext::Take(const excel::Result& result) {
  resultCode = excel::TakeResult(result, jobMessage);
  return result.ok();
}

}  // namespace quillet::component
