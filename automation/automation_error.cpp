#include "automation/automation_error.h"

#include <cstdio>

namespace quillet::automation {

namespace {
std::string Describe(HResult hr, const std::string& description) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return description.empty() ? std::string("Automation error ") + code
                             : std::string("Automation error ") + code + ": " + description;
}
}  // namespace

AutomationError::AutomationError(HResult hr, const std::string& description, HResult scode)
    : std::runtime_error(Describe(scode ? scode : hr, description)),
      hresult_(hr),
      scode_(scode ? scode : hr),
      description_(description) {}

void ThrowExcelError(const std::string& description) {
  throw AutomationError(kDispEException, description, kExcelError1004);
}

}  // namespace quillet::automation
