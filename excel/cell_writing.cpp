#include "excel/cell_writing.h"

#include "automation/ascii_case.h"
#include "automation/dispids.h"
#include "excel/failure_cause.h"
#include "excel/message_texts.h"
#include "table/text_conversion.h"

namespace quillet::excel {

namespace dispid = automation::dispid;

namespace {

// A failure that names the cell, so the host never reads a success text with a failure
// code. Called inside the catch block: the cause adds Excel's description.
CellWriteOutcome CellFailed(const std::string& address, const std::string& why) {
  return {Result::Fail(ResultCode::Failed,
                       texts::kWriteFailed + table::NarrowToWide("Cell " + address + " " + why),
                       Because("The cell " + Quoted(address) + " " + why))};
}

}  // namespace

CellWriteOutcome WriteCell(ExcelSession& session, const std::string& address,
                           const std::string& value, bool extend, bool blankSkip) {
  try {
    Variant cell;
    session.excelSheet.Get(dispid::kWorksheetRange, cell,
                           {table::TextToVariant(address), table::TextToVariant(address)});
    session.excelRange.AttachVariant(cell);
  } catch (const automation::AutomationError&) {
    return CellFailed(address, "is not a cell reference");
  }
  if (blankSkip && value.empty()) return {};
  std::string current;
  try {
    Variant currentValue;
    session.excelRange.Get(dispid::kRangeValue2, currentValue);
    current = table::VariantToText(currentValue);
  } catch (const automation::AutomationError&) {
    return CellFailed(address, "holds a value that cannot be read as text");
  }
  if (automation::EqualsIgnoreAsciiCase(current, "/")) return {};  // protected
  const std::string text = extend ? current + "," + value : value;
  try {
    // Typed input goes in as a user types it: numbers, dates and formulas.
    session.excelRange.Put(session.settings.typed ? dispid::kRangeFormula : dispid::kRangeValue2,
                           table::TextToVariant(text));
  } catch (const automation::AutomationError&) {
    if (session.settings.typed && !text.empty() && text[0] == '=')
      return CellFailed(address, "does not take the formula " + Quoted(text));
    return CellFailed(address, "cannot be written");
  }
  return {Result::Ok(), true};
}

}  // namespace quillet::excel
