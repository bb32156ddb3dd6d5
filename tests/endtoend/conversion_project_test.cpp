// "project2csv" through the module's exports: list expansion, qualification, planning
// volume, reference names, the notices for unreadable and empty workbooks.
#include <gtest/gtest.h>

#include <regex>

#include "endtoend/conversion_fixtures.h"
#include "endtoend/host_driver.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

const std::vector<std::string> kProjectHeader = {
    "QEVA Project Name", "*开始日", "*结束日", "*活动机制", "ProductCode",
    "CustomerCode", "Roles", "InvestmentType", "InvestmentAmount"};
const std::vector<std::string> kCsvHeader = {
    "UploadReferenceNumber", "ProjectName", "ProjectType", "StartDate", "EndDate",
    "ProjectQualification", "MarketingObjective", "ProjectObjective", "ProjectMechanics",
    "CustomerCode", "ProductCode", "InvestmentType", "InvestmentAmount", "SalesOrg",
    "AutoSubmitFlag", "Roles", "Note", "PlanningUOM", "PlanningVolume"};
// The CSV columns plus six name columns, each placed directly before its code, so 25 columns
// against 19.
const std::vector<std::string> kCheckHeader = {
    "UploadReferenceNumber", "ProjectName", "ProjectType", "StartDate", "EndDate",
    "ProjectQualification", "MarketingObjectiveName", "MarketingObjective",
    "ProjectObjectiveName", "ProjectObjective", "ProjectMechanicsName", "ProjectMechanics",
    "CustomerName", "CustomerCode", "ProductName", "ProductCode", "InvestmentTypeName",
    "InvestmentType", "InvestmentAmount", "SalesOrg", "AutoSubmitFlag", "Roles", "Note",
    "PlanningUOM", "PlanningVolume"};

// Filled by position: the identifier, three codes, then their three names, as in a mapping row
// without its leading type name.
struct Mapping {
  std::string id, marketing, objective, mechanic, marketingName, objectiveName, mechanicName;
};
// 折扣 stands twice in the mapping workbook; the expected values are those of the later row, IT05,
// not IT03.
const Mapping kDiscount = {"IT05", "MO15", "PO25", "ME35", "销量", "促销", "折让"};
const Mapping kDisplay = {"IT01", "MO10", "PO20", "ME30", "提升品牌", "扩大陈列", "堆头陈列"};
// For an investment type that the mapping workbook lacks: every code and name is expected empty.
const Mapping kNone = {};

// One expected output row, holding what the CSV file and the check workbook show between them.
// Several lines share an inputRow when lists in that row expand.
struct Line {
  int inputRow;  // 0-based input row: the upload reference number's suffix is this + 1
  std::string project, start, end, qualification;
  Mapping m;
  std::string customerName, customer, productName, product, typeName, amount, salesOrg, role,
      volume;
};

// Builds the expected content of either file from the same lines, so the two can differ only in
// their columns. The order of values in each branch must follow its header.
Rows Expand(const std::string& stamp, const std::vector<Line>& lines, bool check) {
  Rows rows = {check ? kCheckHeader : kCsvHeader};
  char ref[32];
  for (const Line& l : lines) {
    // An inputRow of 2 gives the suffix 003. Rows expanded from one input row therefore carry the
    // same reference number, and skipped input rows leave a gap.
    std::snprintf(ref, sizeof ref, "%s%03d", stamp.c_str(), l.inputRow + 1);
    if (check)
      rows.push_back({ref, l.project, "360 Activation", l.start, l.end, l.qualification,
                      l.m.marketingName, l.m.marketing, l.m.objectiveName, l.m.objective,
                      l.m.mechanicName, l.m.mechanic, l.customerName, l.customer,
                      l.productName, l.product, l.typeName, l.m.id, l.amount, l.salesOrg, "Y",
                      l.role, "", "CS", l.volume});
    else
      rows.push_back({ref, l.project, "360 Activation", l.start, l.end, l.qualification,
                      l.m.marketing, l.m.objective, l.m.mechanic, l.customer, l.product, l.m.id,
                      l.amount, l.salesOrg, "Y", l.role, "", "CS", l.volume});
  }
  return rows;
}

// One run over five workbooks: P0 cannot be opened, P1 holds the list cases, P2 has only a header,
// P3 has no role and P4 shows that state from earlier files does not spoil a later one. Events are
// checked first, then the contents of the files, then the absence of files for P0, P2 and P3.
TEST(ProjectConversion, ExpandsListsAndReportsUnreadableAndEmptyWorkbooks) {
  const ConversionTree t = MakeConversionTree("project");
  ASSERT_FALSE(t.root.empty()) << "openpyxl could not write the fixtures";
  const std::string p1 = t.in + "/P1.xlsx";
  ASSERT_TRUE(WriteWorkbooks({
      {p1,
       {{"项目",
         {kProjectHeader,
          {"春节堆头", "2024-01-15", "2024-02-25", "24K", "10000001,P-77", "C100001,C100002",
           "KAM", "堆头费", "250"},
          // No role: no output row.
          {"无角色", "2024-01-01", "2024-01-02", "24K", "10000002", "C100001", "", "折扣", "9"},
          {"开学季", "2024-08-20", "2024-09-15", "18k", ",20000001,,", "C999999", "R1,,R2",
           "折扣", "1,000"},
          // A customer not found shows the name found before it in the same input row.
          {"新品", "", "", "22K", "10000002", "C100001,C999999", "KAM", "未知", ""}}}}},
      {t.in + "/P2.xlsx", {{"项目", {kProjectHeader}}}},                   // header only
      {t.in + "/P3.xlsx",                                                  // no row has a role
       {{"项目", {kProjectHeader, {"x", "", "", "", "10000001", "C100001", "", "折扣", "1"}}}}},
      // A later workbook's output rows start again at the first row of its own files.
      {t.in + "/P4.xlsx",
       {{"项目", {kProjectHeader, {"第二", "", "", "", "10000001", "C100001", "KAM", "堆头费",
                                   "5"}}}}},
  }));
  // Begins with the signature of a zip entry, so the first bytes look like a workbook and the
  // failure must come from reading the archive.
  const std::string p0 = t.in + "/P0.xlsx";
  WriteFile(p0, std::string("PK\x03\x04", 4) + "no zip archive follows");

  TestHost host;
  ASSERT_EQ(host.error(), "");
  host.Option("function", "project2csv");
  host.Option("filedir", t.in);  // without separator: one is added
  // The question mark stands for one character, so P0 to P4 all match.
  host.Option("file2match", "P?.xlsx");
  host.Option("dbmapsheet", t.mapping);
  host.Option("dbproduct", t.products);
  host.Option("dbcustomer", t.customers);
  host.Option("dbproject", t.projects);
  host.Option("destDir", t.out + "/");
  const std::vector<HostEvent> events = host.Execute();

  const std::string in = t.in + "/";  // the separator the Linux build adds
  const std::string out = t.out + "/";
  // The whole list is compared, so an extra, missing or reordered event fails. P0 and P2 each
  // bring a notice, while P3, which has a data row but no role, brings no event at all.
  EXPECT_EQ(events, (std::vector<HostEvent>{
                        MessageEvent(1, 1, "Start Project to CSV..."),
                        MessageEvent(1, 19, "[Quillet::Open]Failed! File:" + in + "P0.xlsx"),
                        MessageEvent(1, 1, in + "P2.xlsxNo Data!"),
                        ValueEvent("filepath", out + "P1.csv", 0),
                        ValueEvent("filepath", out + "P4.csv", 2),
                        MessageEvent(1, 1, "Finish Project to CSV..."),
                        MessageEvent(1, 0, ""),
                    }));

  bool ok = false;
  const Rows csv = ReadCsv(out + "P1.csv", ok);
  EXPECT_TRUE(ok) << "not code page 936 CSV with CR LF records";
  // Row 0 is the header; this guards the access to the first data row below.
  ASSERT_GE(csv.size(), 2u);
  ASSERT_TRUE(std::regex_match(csv[1][0], std::regex("[0-9]{8}_[0-9]{6}001"))) << csv[1][0];
  // The time of the run cannot be known beforehand, so the stamp is taken from the output once its
  // form is checked: 8 digits, an underscore and 6 digits make 15 characters.
  const std::string stamp = csv[1][0].substr(0, 15);
  // Numeric product codes are expected padded with zeros to 18 characters, so 10000001 gets ten of
  // them. P-77 stays as it is.
  const std::string p1pad = "000000000010000001", p2pad = "000000000010000002";
  // Products form the outer loop and customers the inner one: two of each in the first input row
  // give four lines. Empty list entries vanish, so ",20000001,," is one product and "R1,,R2" two
  // roles. The second input row has no role, hence the jump from 001 to 003. The last field is the
  // amount divided by 100: 250 gives 2.50, an empty amount 0.00, and "1,000" gives 0.01 because
  // only the part before the comma counts. 24K maps to Gold, 18k to Big Silver and 22K to nothing.
  const std::vector<Line> lines = {
      {0, "春节堆头", "2024-01-15", "2024-02-25", "Gold", kDisplay, "华润万家", "C100001",
       "清风纸巾", p1pad, "堆头费", "250", "8011", "KAM", "2.50"},
      {0, "春节堆头", "2024-01-15", "2024-02-25", "Gold", kDisplay, "永辉超市", "C100002",
       "清风纸巾", p1pad, "堆头费", "250", "8011", "KAM", "2.50"},
      {0, "春节堆头", "2024-01-15", "2024-02-25", "Gold", kDisplay, "华润万家", "C100001",
       "短码产品", "P-77", "堆头费", "250", "8011", "KAM", "2.50"},
      {0, "春节堆头", "2024-01-15", "2024-02-25", "Gold", kDisplay, "永辉超市", "C100002",
       "短码产品", "P-77", "堆头费", "250", "8011", "KAM", "2.50"},
      // 20000001 stands only on sheet 8021, which the run no longer searches.
      {2, "开学季", "2024-08-20", "2024-09-15", "Big Silver", kDiscount, "", "C999999", "",
       "000000000020000001", "折扣", "1,000", "8011", "R1", "0.01"},
      {2, "开学季", "2024-08-20", "2024-09-15", "Big Silver", kDiscount, "", "C999999", "",
       "000000000020000001", "折扣", "1,000", "8011", "R2", "0.01"},
      {3, "新品", "", "", "", kNone, "华润万家", "C100001", "清风湿巾", p2pad, "未知", "",
       "8011", "KAM", "0.00"},
      {3, "新品", "", "", "", kNone, "华润万家", "C999999", "清风湿巾", p2pad, "未知", "",
       "8011", "KAM", "0.00"},
  };
  EXPECT_EQ(csv, Expand(stamp, lines, false));
  // Only the check workbook shows the looked-up names, so this comparison is the one that proves
  // them.
  EXPECT_EQ(ReadXlsx(out + "P1_Check.xlsx"), Expand(stamp, lines, true));

  // ok can be reused, since ReadCsv sets it anew and P1's result does not carry over.
  const Rows csv4 = ReadCsv(out + "P4.csv", ok);
  EXPECT_TRUE(ok);
  ASSERT_GE(csv4.size(), 2u);
  // P4 supplies its own stamp, so the test holds even when the clock moves on between two files.
  const std::string stamp4 = csv4[1][0].substr(0, 15);
  // The suffix is 001 again although P1 to P3 came before, and the amount 5 gives the volume 0.05.
  const std::vector<Line> lines4 = {{0, "第二", "", "", "", kDisplay, "华润万家", "C100001",
                                     "清风纸巾", p1pad, "堆头费", "5", "8011", "KAM", "0.05"}};
  EXPECT_EQ(csv4, Expand(stamp4, lines4, false));
  EXPECT_EQ(ReadXlsx(out + "P4_Check.xlsx"), Expand(stamp4, lines4, true));

  // Neither the unreadable, the empty nor the role-less workbook has output files.
  for (const char* name : {"P0.csv", "P0_Check.xlsx", "P2.csv", "P2_Check.xlsx", "P3.csv",
                           "P3_Check.xlsx"})
    EXPECT_NE(RunCommand("test -e '" + out + name + "'"), 0) << name;
}

}  // namespace
}  // namespace quillet::testing
