#include "excel/range_counts.h"

#include "automation/dispids.h"

namespace quillet::excel {

namespace dispid = automation::dispid;

int IntProperty(const ExcelObject& object, DispId member) {
  Variant value;
  object.Get(member, value);
  int32_t n = 0;
  value.ToInt32(n);
  return n;
}

int RangeCount(const ExcelObject& range, DispId rowsOrColumns) {
  Variant part;
  range.Get(rowsOrColumns, part);
  ExcelRange partRange;
  partRange.AttachVariant(part);
  return IntProperty(partRange, dispid::kRangeCount);
}

int RowBelowUsedRange(const ExcelWorksheet& sheet) {
  Variant used;
  sheet.Get(dispid::kWorksheetUsedRange, used);
  ExcelRange usedRange;
  usedRange.AttachVariant(used);
  Variant first;
  usedRange.Get(dispid::kRangeRow, first);
  int32_t firstRow = 1;
  if (!first.ToInt32(firstRow) || firstRow < 1) firstRow = 1;
  return firstRow + RangeCount(usedRange, dispid::kRangeRows);
}

}  // namespace quillet::excel
