// Where the identifiers and names of the output rows come from: the mapping table of
// investment types and the product, customer and project reference workbooks, plus the
// two small text rules both row layouts share.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "excel/job_events.h"
#include "table/data_table.h"
#include "table/text_conversion.h"

namespace quillet::conversion {

// The mapping row of one investment type; all empty when no row matches.
struct TypeMapping {
  std::string investmentTypeId;
  std::string marketingObjectiveId;
  std::string projectObjectiveId;
  std::string mechanicId;
  std::string marketingObjectiveName;
  std::string projectObjectiveName;
  std::string mechanicName;
};

// Scans every row of mapTable; the last row whose "Investment type name" equals
// typeName without regard to ASCII letter case wins.
TypeMapping MapInvestmentType(const table::DataTable& mapTable, const std::string& typeName);

// An 8-character code gets ten leading zeros; any other code is returned as it is.
std::string PadProductCode(const std::string& code);

// stamp followed by row + 1 printed with at least three digits.
std::string MakeUploadReference(const std::string& stamp, int row);

// The reference workbooks of one run. Each workbook is opened by the first lookup that
// needs it and stays attached; one sheet name is shared by every lookup of the run: the
// first key found anywhere fixes the sheet that all later lookups search.
class ReferenceData {
 public:
  ReferenceData(excel::ExcelSession& session, excel::JobEvents& events,
                table::WideText& jobMessage)
      : session_(session), events_(events), jobMessage_(jobMessage) {}

  std::string customerPath;
  std::string productPath;
  std::string projectPath;

  excel::ExcelWorkbook customerBook;
  excel::ExcelWorkbook productBook;
  excel::ExcelWorkbook projectBook;
  std::string lookupSheet;

  // Each sets its out text only when the key is found; a failure leaves its text in the
  // job message and never stops the run.
  void LookupProductName(const std::string& productCode, std::string& name);
  void LookupCustomerName(const std::string& customerCode, std::string& name);
  void LookupProjectId(const std::string& projectName, std::string& projectId);

  void ReleaseAll();

 private:
  // option names the workbook in the cause of a workbook that cannot be opened.
  void Lookup(const char* option, const std::string& path, excel::ExcelWorkbook& book,
              const std::string& key, const char* valueColumn, std::string& value);

  excel::ExcelSession& session_;
  excel::JobEvents& events_;
  table::WideText& jobMessage_;
};

}  // namespace quillet::conversion
