// What a cell shows: its value rendered with its number format, as Excel displays it in
// a column wide enough for it (never "####").
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::numfmt {

std::u16string DisplayText(const Workbook& workbook, const Cell& cell);
// Renders a number with a format code ("General", "0.00", "yyyy-mm-dd", ...).
std::u16string FormatNumber(double value, const std::u16string& formatCode);
// Whether values of this format are dates or times (Range.Value gives VT_DATE) or
// currency (VT_CY).
bool IsDateFormat(const std::u16string& formatCode);
bool IsCurrencyFormat(const std::u16string& formatCode);
// The format code of a built-in number format id ("" when unknown).
std::u16string BuiltinFormatCode(uint32_t numberFormatId);
// The code a workbook package means by a built-in id it names without a <numFmt> of its
// own: as BuiltinFormatCode, except the short-date ids 14 and 22, which packages and the
// tools that write them (openpyxl, LibreOffice) know as "mm-dd-yy" and "m/d/yy h:mm".
std::u16string PackageFormatCode(uint32_t numberFormatId);

}  // namespace quillet::engine::numfmt
