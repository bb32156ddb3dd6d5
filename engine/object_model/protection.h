// Excel's refusals on a protected sheet (its locked cells may not change, the sheet may
// not be cleared) and on a workbook whose structure is protected (no sheet added or
// renamed). Each throws the Automation failure Excel raises, with Excel's description.
#pragma once

#include "engine/object_model/cell_reference.h"
#include "engine/object_model/document.h"

namespace quillet::engine::object_model {

// Before cells of rect change (a value put, ClearContents).
void RequireUnlockedCells(const Document& document, const Worksheet& sheet, const CellRect& rect);
// Before Clear, which takes formats too.
void RequireClearableSheet(const Document& document, const Worksheet& sheet, const CellRect& rect,
                           bool contentsOnly);
// Before a sheet is added or renamed.
void RequireChangeableStructure(const Document& document);

}  // namespace quillet::engine::object_model
