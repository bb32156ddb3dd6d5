// Object creation on Linux: "Excel.Application" is the embedded engine.
#include "automation/automation_error.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace quillet::platform {

namespace {

// Folds only A to Z on both sides, so the result does not depend on the C locale and bytes outside
// ASCII must match exactly.
bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // Both texts must end together: a name that merely begins with b leaves i below a.size() and is
  // refused.
  return i == a.size() && b[i] == '\0';
}

}  // namespace

automation::DispatchPtr CreatePlatformObject(const std::string& progId) {
  if (EqualsIgnoringAsciiCase(progId, "Excel.Application")) return engine::CreateApplication();
  // Any other name, the empty one included, ends in this exception, not in a null pointer.
  throw automation::AutomationError(automation::kCoEClassString, "no class registered for " + progId);
}

automation::DispatchPtr CreateEmbeddedObject() { return engine::CreateApplication(); }

}  // namespace quillet::platform
