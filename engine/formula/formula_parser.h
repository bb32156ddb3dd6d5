// Parses formulas as .xlsx packages store them (A1 references, English function names,
// the _xlfn. prefix of newer functions) and writes them back as text.
#pragma once

#include <functional>
#include <string>

#include "engine/formula/formula_ast.h"

namespace quillet::engine::formula {

struct ParseResult {
  FormulaPtr formula;   // null when the text is no formula the engine can read
  std::u16string error; // why not
};

// Sheet names to sheet ids (the calculator's); -1 refuses the name.
using SheetResolver = std::function<int32_t(const std::u16string& name)>;
// Sheet ids back to names ("" for a sheet that no longer exists).
using SheetNamer = std::function<std::u16string(int32_t sheet)>;

// text may start with '='. row and column are the formula's cell (relative references
// are kept as offsets from it).
ParseResult ParseFormula(const std::u16string& text, int32_t row, int32_t column,
                         const SheetResolver& sheets);

// How function names are written: as written in the formula, as a package stores
// them (newer functions with "_xlfn."), or as Excel shows them (without it).
enum class TextStyle { AsWritten, Stored, Display };

// The formula's text for the cell at (row, column), without '='. References to a sheet
// that no longer exists are written #REF!.
std::u16string FormulaText(const Formula& formula, int32_t row, int32_t column,
                           const SheetNamer& sheets, TextStyle style = TextStyle::AsWritten);

// A sheet name as a reference writes it: quoted when it needs to be.
std::u16string QuotedSheetName(const std::u16string& name);

}  // namespace quillet::engine::formula
