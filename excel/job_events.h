// What the operations of a job tell the host while it runs. The component implements it
// over the host's notifier; excel/ and conversion/ report only through it.
#pragma once

#include "excel/result.h"
#include "table/text_conversion.h"

namespace quillet::excel {

class JobEvents {
 public:
  // One value of a delivery: its column's name, its text and where it stands.
  virtual void OnValue(const table::WideText& name, const table::WideText& value,
                       ValuePosition position) = 0;
  // A notice about one step that the job reports and passes over (one workbook of a
  // conversion that failed or held no data), with that step's code.
  virtual void OnNotice(ResultCode code, const table::WideText& text) = 0;
  // A progress text.
  virtual void OnProgress(const table::WideText& text) = 0;

 protected:
  ~JobEvents() = default;
};

}  // namespace quillet::excel
