#include "excel/failure_cause.h"

#include <exception>
#include <new>

#include "automation/automation_error.h"
#include "automation/utf8.h"

namespace quillet::excel {

table::WideText CaughtDescription() {
  if (!std::current_exception()) return table::WideText();
  try {
    throw;
  } catch (const automation::AutomationError& e) {
    // The object's own words; the code alone when it gave none.
    return automation::ToUtf16(e.description().empty() ? e.what() : e.description());
  } catch (const std::bad_alloc&) {
    return u"not enough memory";
  } catch (const std::exception& e) {
    return automation::ToUtf16(e.what());
  } catch (...) {
    return table::WideText();
  }
}

table::WideText Because(const std::string& what, const table::WideText& description) {
  table::WideText cause = table::NarrowToWide(what);
  if (description.empty()) return cause + u".";
  return cause + u": " + description;
}

table::WideText Because(const std::string& what) { return Because(what, CaughtDescription()); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace quillet::excel
