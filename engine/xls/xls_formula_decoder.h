// Formula tokens of an Excel 97-2003 workbook (the parsed expressions of FORMULA,
// SHRFMLA and ARRAY records) as the formula text an .xlsx file stores ("SUM(A1:B2)*2",
// without '='). Tokens it cannot decode make the decoding fail, so that the cell keeps
// only its cached result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::engine::formats {

// What references to names and to other sheets point at.
struct XlsFormulaNames {
  std::vector<std::u16string> sheets;  // every sheet of the workbook, in BOUNDSHEET order
  // EXTERNSHEET entries: the sheets a 3D reference names, -1 for a sheet of another
  // workbook (not decoded), -2 for a deleted sheet (#REF!).
  struct ExternSheet {
    int32_t firstSheet = -1;
    int32_t lastSheet = -1;
  };
  std::vector<ExternSheet> externSheets;
  std::vector<std::u16string> definedNames;  // NAME records, in order (tokens count from 1)
  // Names of EXTERNNAME records, by EXTERNSHEET index of their SUPBOOK (add-in functions).
  std::vector<std::vector<std::u16string>> externNames;
};

// Decodes tokens (cce bytes) followed by their extra data (array constants). row and
// column (0-based) are the cell's, the base of the relative references of a shared
// formula. False when a token is not known or the expression is damaged.
bool DecodeXlsFormula(std::string_view tokens, std::string_view extra, uint16_t row,
                      uint16_t column, const XlsFormulaNames& names, std::u16string& text);

}  // namespace quillet::engine::formats
