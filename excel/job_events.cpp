#include "excel/job_events.h"

#include <string>

namespace quillet::excel {

table::WideText CellProgressText(const char* verb, int64_t done, int64_t total) {
  return table::NarrowToWide(std::string(verb) + ": " + std::to_string(done) + " of " +
                             std::to_string(total) + " cells");
}

}  // namespace quillet::excel
