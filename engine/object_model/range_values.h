// Range.Value / Value2 / Text over the rows of the model.
#pragma once

#include "automation/variant.h"
#include "engine/object_model/cell_reference.h"
#include "engine/object_model/document.h"

namespace quillet::engine::object_model {

// The most cells one Value get or put moves (beyond it: E_OUTOFMEMORY, as Excel fails
// when a whole sheet's values are asked for).
constexpr int64_t kMaxTransferCells = int64_t{1} << 25;

// A scalar for one cell, else a 1-based rows x columns array. Value gives VT_DATE for
// date-formatted numbers and VT_CY for currency-formatted ones; Value2 never does.
automation::Variant ReadValues(Document& document, const Worksheet& sheet, const CellRect& rect,
                               bool value2);

// Puts a scalar into every cell, or a 2-D array (any lower bounds) over the rectangle:
// a dimension of size one repeats, cells beyond the array get #N/A, and array elements
// beyond the rectangle are left out. Each cell keeps its style; texts stay texts.
void WriteValues(Document& document, Worksheet& sheet, const CellRect& rect,
                 const automation::Variant& value);

// The displayed text of one cell; for several cells, the common text or VT_NULL.
automation::Variant ReadText(const Document& document, const Worksheet& sheet,
                             const CellRect& rect);

// Clear (contents and formats) and ClearContents (values only).
void ClearCells(Document& document, Worksheet& sheet, const CellRect& rect, bool keepFormats);

}  // namespace quillet::engine::object_model
