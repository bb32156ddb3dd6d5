#include "conversion/reference_data.h"

#include <cstdio>

#include "automation/ascii_case.h"
#include "automation/automation_error.h"
#include "excel/failure_cause.h"
#include "excel/sheet_lookup.h"

namespace quillet::conversion {

TypeMapping MapInvestmentType(const table::DataTable& mapTable, const std::string& typeName) {
  TypeMapping m;
  const int col = mapTable.FindColumn("Investment type name");
  const int rows = mapTable.RowCount();
  for (int h = 0; h < rows; ++h) {
    if (!automation::EqualsIgnoreAsciiCase(
            mapTable.GetCell(table::ColumnIndex(col), table::RowIndex(h)), typeName))
      continue;
    // No break: a later matching row replaces an earlier one.
    m.investmentTypeId = mapTable.GetCellByName("investmenttypeid", h);
    m.marketingObjectiveId = mapTable.GetCellByName("MarketingObjectiveId", h);
    m.projectObjectiveId = mapTable.GetCellByName("Project/Promotion ObjectiveId", h);
    m.mechanicId = mapTable.GetCellByName("MechanicId", h);
    m.marketingObjectiveName = mapTable.GetCellByName("Marketing Objective Name", h);
    m.projectObjectiveName = mapTable.GetCellByName("Project/Promotion Objective Name", h);
    m.mechanicName = mapTable.GetCellByName("Mechanic Name", h);
  }
  return m;
}

std::string PadProductCode(const std::string& code) {
  return code.size() == 8 ? "0000000000" + code : code;
}

std::string MakeUploadReference(const std::string& stamp, int row) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", row + 1);
  return stamp + digits;
}

void ReferenceData::Lookup(const char* option, const std::string& path,
                           excel::ExcelWorkbook& book, const std::string& key,
                           const char* valueColumn, std::string& value) {
  // An empty code names no row; searching for it would match an arbitrary cell.
  if (key.empty()) return;
  excel::LookupState state;  // a fresh sheet per lookup, so the shared sheet name decides
  state.workbook = book;
  state.sheetName = lookupSheet;
  // A miss or a failure leaves the value and the shared sheet name as they were; the
  // workbook stays attached either way.
  excel::LookupOutcome outcome;
  try {
    outcome = excel::LookupValue(session_, {path, key, "A"}, state, valueColumn);
  } catch (const automation::AutomationError&) {
    book = state.workbook;
    return;  // a sheet without cells met while searching: as a miss
  }
  book = state.workbook;
  const excel::ResultCode code = outcome.result.code;
  // A key that is missing is no failure of the run; a workbook that cannot be opened is.
  if (code != excel::ResultCode::Success && code != excel::ResultCode::Failed) {
    events_.OnCause(code, excel::Because(std::string("The reference workbook (option \"") +
                                             option + "\") cannot be used",
                                         outcome.result.cause));
  }
  if (excel::TakeResult(outcome.result, jobMessage_) != excel::ResultCode::Success) return;
  if (outcome.value) value = *outcome.value;
  lookupSheet = state.sheetName;
}

void ReferenceData::LookupProductName(const std::string& productCode, std::string& name) {
  Lookup("dbproduct", productPath, productBook, productCode, "B", name);
}

void ReferenceData::LookupCustomerName(const std::string& customerCode, std::string& name) {
  Lookup("dbcustomer", customerPath, customerBook, customerCode, "H", name);
}

void ReferenceData::LookupProjectId(const std::string& projectName, std::string& projectId) {
  Lookup("dbproject", projectPath, projectBook, projectName, "B", projectId);
}

void ReferenceData::ReleaseAll() {
  customerBook.Release();
  productBook.Release();
  projectBook.Release();
}

}  // namespace quillet::conversion
