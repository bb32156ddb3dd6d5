#include "conversion/project_rows.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "automation/ascii_case.h"
#include "conversion/chinese_headers.h"

namespace quillet::conversion {
namespace {

// The non-empty pieces of text between commas, untrimmed.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

size_t SkipDigits(const std::string& text, size_t i) {
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

double LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t begin = i;
  size_t end = SkipDigits(text, i);
  size_t digits = end - begin;
  if (end < text.size() && text[end] == '.') {
    const size_t fractionEnd = SkipDigits(text, end + 1);
    digits += fractionEnd - end - 1;
    end = fractionEnd;
  }
  if (digits == 0) return 0.0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t e = end + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    const size_t exponentEnd = SkipDigits(text, e);
    if (exponentEnd > e) end = exponentEnd;
  }
  double value = 0.0;
  // from_chars reads strtod's decimal grammar without depending on the C locale; only
  // for a value out of range does strtod supply its overflow and underflow results.
  const std::string number = text.substr(begin, end - begin);
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc())
    value = std::strtod(number.c_str(), nullptr);
  return negative ? -value : value;
}

std::string PlanningVolume(const std::string& amount) {
  return table::RealToText(LeadingNumber(amount) * 0.01, 2);
}

std::string ProjectQualification(const std::string& mechanism) {
  if (automation::EqualsIgnoreAsciiCase(mechanism, "24k")) return "Gold";
  if (automation::EqualsIgnoreAsciiCase(mechanism, "18K")) return "Big Silver";
  return "";
}

void AddProjectRows(ConversionRun& run, int r) {
  const table::DataTable& in = run.inputTable;
  const std::string ref = MakeUploadReference(run.stamp, r);
  const std::string typeName = in.GetCellByName("InvestmentType", r);
  const TypeMapping m = MapInvestmentType(run.mapTable, typeName);
  std::string productName;
  std::string customerName;
  const std::string projectName = in.GetCellByName("QEVA Project Name", r);
  const std::string startDate = in.GetCellByName(headers::kStarStartDay, r);
  const std::string endDate = in.GetCellByName(headers::kStarEndDay, r);
  const std::string qualification = ProjectQualification(in.GetCellByName(headers::kMechanism, r));
  const std::string amount = in.GetCellByName("InvestmentAmount", r);
  const std::string volume = PlanningVolume(amount);
  const std::vector<std::string> products = SplitList(in.GetCellByName("ProductCode", r));
  const std::vector<std::string> customers = SplitList(in.GetCellByName("CustomerCode", r));
  const std::vector<std::string> roles = SplitList(in.GetCellByName("Roles", r));

  for (const std::string& code : products) {
    const std::string product = PadProductCode(code);
    run.refs.LookupProductName(product, productName);
    const std::string salesOrg = run.refs.lookupSheet;
    for (const std::string& customer : customers) {
      for (const std::string& role : roles) {
        run.refs.LookupCustomerName(customer, customerName);
        const int row = run.outputRow++;
        const auto csv = [&](const char* column, const std::string& value) {
          run.csvTable.SetCellByName(column, row, value, true);
        };
        csv("UploadReferenceNumber", ref);
        csv("ProjectName", projectName);
        csv("ProjectType", "360 Activation");
        csv("StartDate", startDate);
        csv("EndDate", endDate);
        csv("ProjectQualification", qualification);
        csv("MarketingObjective", m.marketingObjectiveId);
        csv("ProjectObjective", m.projectObjectiveId);
        csv("ProjectMechanics", m.mechanicId);
        csv("CustomerCode", customer);
        csv("ProductCode", product);
        csv("InvestmentType", m.investmentTypeId);
        csv("InvestmentAmount", amount);
        csv("SalesOrg", salesOrg);
        csv("AutoSubmitFlag", "Y");
        csv("Roles", role);
        csv("Note", "");
        csv("PlanningUOM", "CS");
        csv("PlanningVolume", volume);

        const auto check = [&](const char* column, const std::string& value) {
          run.checkTable.SetCellByName(column, row, value, true);
        };
        check("UploadReferenceNumber", ref);
        check("ProjectName", projectName);
        check("ProjectType", "360 Activation");
        check("StartDate", startDate);
        check("EndDate", endDate);
        check("ProjectQualification", qualification);
        check("MarketingObjectiveName", m.marketingObjectiveName);
        check("MarketingObjective", m.marketingObjectiveId);
        check("ProjectObjectiveName", m.projectObjectiveName);
        check("ProjectObjective", m.projectObjectiveId);
        check("ProjectMechanicsName", m.mechanicName);
        check("ProjectMechanics", m.mechanicId);
        check("CustomerName", customerName);
        check("CustomerCode", customer);
        check("ProductName", productName);
        check("ProductCode", product);
        check("InvestmentTypeName", typeName);
        check("InvestmentType", m.investmentTypeId);
        check("InvestmentAmount", amount);
        check("SalesOrg", salesOrg);
        check("AutoSubmitFlag", "Y");
        check("Roles", role);
        check("Note", "");
        check("PlanningUOM", "CS");
        check("PlanningVolume", volume);
      }
    }
  }
}

}  // namespace quillet::conversion
