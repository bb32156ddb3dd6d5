// Range.Formula: the formulas of cells (or their constants as typed), and putting
// formulas and typed input into cells.
#pragma once

#include "automation/variant.h"
#include "engine/object_model/cell_reference.h"
#include "engine/object_model/document.h"

namespace quillet::engine::object_model {

// "=SUM(A1:A3)" for a formula cell, the constant as the formula bar shows it otherwise
// ("" for an empty cell); a 1-based array for several cells.
automation::Variant ReadFormulas(Document& document, const Worksheet& sheet, const CellRect& rect);

// Puts a scalar into every cell of the rectangle, or an array over it, each value taken
// as Excel takes typed input: "=..." is a formula (relative references move with the
// cell), numbers, percentages, dates, booleans and errors are typed, and a cell
// formatted as Text keeps the text. A text starting with '=' that is no formula fails
// with an Excel error naming the cause; nothing is changed then.
void WriteFormulas(Document& document, Worksheet& sheet, const CellRect& rect, const automation::Variant& value);

}  // namespace quillet::engine::object_model
