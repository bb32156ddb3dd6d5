// A renamed sheet: the formulas that name it (defined names, cell formulas, conditional
// formats, validations, chart series) follow the new name, as they do in Excel; a
// reference to a sheet that is no longer there makes Excel repair the file.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xlsx/xlsx_edits.h"

namespace quillet::engine::formats {

// Old sheet name -> new sheet name (UTF-8).
using SheetRenames = std::map<std::string, std::string>;

// The formula with every reference to a renamed sheet ("Old!A1", "'Old name'!A1")
// naming the new sheet. String literals and external references are left alone.
std::string RenameSheetsInFormula(std::string_view formula, const SheetRenames& renames);
// Edits of a part's formula elements (f, formula, formula1, formula2, and definedName)
// for the renames; none when no formula names a renamed sheet.
std::vector<TextEdit> RenameSheetsInPart(const std::string& xml, const SheetRenames& renames);
// Edits of a pivot cache definition whose source range lies on a renamed sheet.
std::vector<TextEdit> RenameSheetsInPivotCache(const std::string& xml, const SheetRenames& renames);

}  // namespace quillet::engine::formats
