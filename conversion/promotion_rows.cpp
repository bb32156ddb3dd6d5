#include "conversion/promotion_rows.h"

#include "automation/ascii_case.h"
#include "conversion/chinese_headers.h"
#include "platform/platform.h"

namespace quillet::conversion {
namespace {

// Position of the first occurrence of marker starting at a character boundary, so that
// the trail byte of a double-byte character never counts as a marker.
size_t FindAtCharacter(const std::string& text, const std::string& marker) {
  if (marker.empty()) return std::string::npos;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, marker.size(), marker) == 0) return i;
    i += platform::IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return std::string::npos;
}

}  // namespace

std::string TextBetween(const std::string& text, const std::string& open,
                        const std::string& close) {
  if (text.empty()) return "";
  const size_t s = FindAtCharacter(text, open);
  if (s == std::string::npos) return "";
  const size_t e = FindAtCharacter(text, close);
  if (e == std::string::npos || s >= e) return "";
  const size_t from = s + open.size();
  return from < e ? text.substr(from, e - from) : "";
}

PromotionChoices ChoosePromotionColumns(const std::string& inputPath,
                                        const table::DataTable& inputTable) {
  PromotionChoices c;
  const std::string fileTag = TextBetween(inputPath, "-", ".");
  c.startColumn = headers::kSellInStart;
  c.endColumn = headers::kSellInEnd;
  if (automation::EqualsIgnoreAsciiCase(fileTag, "ETRM")) {
    c.startColumn = headers::kStartDay;
    c.endColumn = headers::kEndDay;
  } else if (automation::EqualsIgnoreAsciiCase(fileTag, "SOUTH") ||
             automation::EqualsIgnoreAsciiCase(fileTag, "WEST")) {
    c.startColumn = headers::kStarStartDay;
    c.endColumn = headers::kStarEndDay;
  }
  c.hasProjectId = inputTable.FindColumn("QEVA Project ID") >= 0;
  c.hasCustomerName = inputTable.FindColumn(headers::kSoldToName) >= 0;
  return c;
}

void AddPromotionRow(ConversionRun& run, const PromotionChoices& choices, int r) {
  const table::DataTable& in = run.inputTable;
  const std::string ref = MakeUploadReference(run.stamp, r);
  const std::string typeName = in.GetCellByName("InvestmentType", r);
  const TypeMapping m = MapInvestmentType(run.mapTable, typeName);

  const std::string projectName = in.GetCellByName("QEVA Project Name", r);
  std::string projectId;
  if (choices.hasProjectId)
    projectId = in.GetCellByName("QEVA Project ID", r);
  else
    run.refs.LookupProjectId(projectName, projectId);

  const std::string productCode = PadProductCode(in.GetCellByName("product code", r));
  std::string customerName;
  std::string productName;
  const std::string customerCode = in.GetCellByName(headers::kSoldToCode, r);
  if (choices.hasCustomerName)
    customerName = in.GetCellByName(headers::kSoldToName, r);
  else
    run.refs.LookupCustomerName(customerCode, customerName);
  run.refs.LookupProductName(productCode, productName);
  const std::string salesOrg = run.refs.lookupSheet == "8011" ? "1" : "2";

  const std::string promotionName = in.GetCellByName("Promotion Name", r);
  const std::string sellInStart = in.GetCellByName(choices.startColumn, r);
  const std::string sellInEnd = in.GetCellByName(choices.endColumn, r);
  const std::string sellOutStart = in.GetCellByName("SellOutStartDate", r);
  const std::string sellOutEnd = in.GetCellByName("SellOutEndDate", r);
  const std::string quantity = in.GetCellByName(headers::kPlanQuantity, r);
  const std::string discount = in.GetCellByName(headers::kDiscount, r);
  const std::string amount = in.GetCellByName(headers::kPlannedTotal, r);

  const auto csv = [&](const char* column, const std::string& value) {
    run.csvTable.SetCellByName(column, r, value, true);
  };
  csv("UploadReferenceNumber", ref);
  csv("ProjectID", projectId);
  csv("PromotionName", promotionName);
  csv("SellInStartDate", sellInStart);
  csv("SellInEndDate", sellInEnd);
  csv("SelloutStartDate", sellOutStart);
  csv("SelloutEndDate", sellOutEnd);
  csv("CustomerCode", customerCode);
  csv("ProductCode", productCode);
  csv("InvestmentType", m.investmentTypeId);
  csv("PlanQuantity", quantity);
  csv("PlanningUOM", "CS");
  csv("Discount", discount);
  csv("InvestmentAmount", amount);
  csv("Note", "");
  csv("SalesOrg", salesOrg);
  csv("AutoSubmitFlag", "Y");
  csv("Uplift", "");

  const auto check = [&](const char* column, const std::string& value) {
    run.checkTable.SetCellByName(column, r, value, true);
  };
  check("UploadReferenceNumber", ref);
  check("ProjectName", projectName);
  check("ProjectID", projectId);
  check("PromotionName", promotionName);
  check("SellInStartDate", sellInStart);
  check("SellInEndDate", sellInEnd);
  check("SelloutStartDate", sellOutStart);
  check("SelloutEndDate", sellOutEnd);
  check("CustomerName", customerName);
  check("CustomerCode", customerCode);
  check("ProductName", productName);
  check("ProductCode", productCode);
  check("InvestmentTypeName", typeName);
  check("InvestmentType", m.investmentTypeId);
  check("PlanQuantity", quantity);
  check("PlanningUOM", "CS");
  check("Discount", discount);
  check("InvestmentAmount", amount);
  check("Note", "");
  check("SalesOrg", salesOrg);
  check("AutoSubmitFlag", "Y");
  check("Uplift", "");
}

}  // namespace quillet::conversion
