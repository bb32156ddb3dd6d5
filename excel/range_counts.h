// Numbers read from Excel's objects: an integer property, a range's row or column
// count, where a sheet's used range ends.
#pragma once

#include "excel/excel_objects.h"

namespace quillet::excel {

// The member's value as an integer (0 when it is none, or the wrapper is empty).
int IntProperty(const ExcelObject& object, DispId member);
// Range.Rows.Count or Range.Columns.Count (rowsOrColumns is kRangeRows or kRangeColumns).
int RangeCount(const ExcelObject& range, DispId rowsOrColumns);
// The sheet row just below the used range: its first row plus its row count. Counting
// the rows alone would land inside a used range that begins below row 1.
int RowBelowUsedRange(const ExcelWorksheet& sheet);

}  // namespace quillet::excel
