// What the operations of a job tell the host while it runs. The component implements it
// over the host's notifier; excel/ and conversion/ report only through it.
#pragma once

#include <cstdint>

#include "excel/result.h"
#include "table/text_conversion.h"

namespace quillet::excel {

// How many cells a read or write handles between two step progress events.
constexpr int64_t kProgressCells = 100000;

// "Reading: 200000 of 350000 cells" for verb "Reading".
table::WideText CellProgressText(const char* verb, int64_t done, int64_t total);

class JobEvents {
 public:
  // One value of a delivery: its column's name, its text (both ending at their first
  // NUL, as the host reads them) and where it stands.
  virtual void OnValue(const char16_t* name, const char16_t* value, ValuePosition position) = 0;
  // A notice about one step that the job reports and passes over (one workbook of a
  // conversion that failed or held no data), with that step's code.
  virtual void OnNotice(ResultCode code, const table::WideText& text) = 0;
  // A progress text.
  virtual void OnProgress(const table::WideText& text) = 0;
  // Why a step failed (result.h: a cause), with the code of that failure, or a note on a
  // step that succeeded (with code Success). The host hears it only when it asked for
  // causes, and each text only once in a job; a cause comes before the notice or closing
  // message it explains.
  virtual void OnCause(ResultCode code, const table::WideText& text) = 0;
  // How far a long step is (so many cells of a read or write, the workbook a conversion
  // starts). The host hears it only when it asked for progress.
  virtual void OnStepProgress(const table::WideText& text) = 0;

 protected:
  ~JobEvents() = default;
};

}  // namespace quillet::excel
