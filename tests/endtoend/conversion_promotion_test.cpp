// "promotion2csv" through the module's exports: every output file read back whole by
// independent readers, the notices and the delivered paths.
#include <gtest/gtest.h>

#include <regex>

#include "endtoend/conversion_fixtures.h"
#include "endtoend/host_driver.h"

namespace quillet::testing {
namespace {

// Three pairs of start and end dates compete for the sell-in dates; the tag in the file name
// decides which pair is used. FullRow must keep this column order.
const std::vector<std::string> kFullHeader = {
    "QEVA Project Name", "QEVA Project ID", "Promotion Name", "开始日", "结束日", "*开始日",
    "*结束日", "*进货开始", "*进货结束", "SellOutStartDate", "SellOutEndDate",
    "sold to account code（Level5）", "sold to account name（Level5）", "product code",
    "InvestmentType", "*总配额", "*点数", "计划总额"};
// Without the optional "QEVA Project ID" and "sold to account name（Level5）" columns, in
// another order.
const std::vector<std::string> kPlainHeader = {
    "product code", "QEVA Project Name", "Promotion Name", "*进货开始", "*进货结束", "开始日",
    "结束日", "*开始日", "*结束日", "SellOutStartDate", "SellOutEndDate",
    "sold to account code（Level5）", "InvestmentType", "*总配额", "*点数", "计划总额"};

const std::vector<std::string> kCsvHeader = {
    "UploadReferenceNumber", "ProjectID", "PromotionName", "SellInStartDate", "SellInEndDate",
    "SelloutStartDate", "SelloutEndDate", "CustomerCode", "ProductCode", "InvestmentType",
    "PlanQuantity", "PlanningUOM", "Discount", "InvestmentAmount", "Note", "SalesOrg",
    "AutoSubmitFlag", "Uplift"};
// The CSV columns plus four name columns, for project, customer, product and investment type, each
// directly before its code or identifier.
const std::vector<std::string> kCheckHeader = {
    "UploadReferenceNumber", "ProjectName", "ProjectID", "PromotionName", "SellInStartDate",
    "SellInEndDate", "SelloutStartDate", "SelloutEndDate", "CustomerName", "CustomerCode",
    "ProductName", "ProductCode", "InvestmentTypeName", "InvestmentType", "PlanQuantity",
    "PlanningUOM", "Discount", "InvestmentAmount", "Note", "SalesOrg", "AutoSubmitFlag",
    "Uplift"};

// One expected output line: what both files show for one input row.
struct Expected {
  // Filled by position, so the order matters: each name comes before its code. The sell-out dates
  // are not here because they are the same in all test rows.
  std::string projectName, projectId, promotion, sellInStart, sellInEnd, customerName,
      customerCode, productName, productCode, typeName, typeId, quantity, discount, amount,
      salesOrg;
};

// Leaves out the four names. The fixed sell-out dates must match those that FullRow and PlainRow
// write; Note and Uplift are expected empty.
std::vector<std::string> CsvRow(const std::string& ref, const Expected& e) {
  return {ref, e.projectId, e.promotion, e.sellInStart, e.sellInEnd, "2024-03-01", "2024-03-31",
          e.customerCode, e.productCode, e.typeId, e.quantity, "CS", e.discount, e.amount, "",
          e.salesOrg, "Y", ""};
}
// Must stay in step with CsvRow: the same values, with each name put in before its code.
std::vector<std::string> CheckRow(const std::string& ref, const Expected& e) {
  return {ref, e.projectName, e.projectId, e.promotion, e.sellInStart, e.sellInEnd,
          "2024-03-01", "2024-03-31", e.customerName, e.customerCode, e.productName,
          e.productCode, e.typeName, e.typeId, e.quantity, "CS", e.discount, e.amount, "",
          e.salesOrg, "Y", ""};
}

// The stamp the run took for a file, checked for its form: yyyymmdd_hhmmss.
std::string StampOf(const Rows& csv) {
  // Returns an empty text when there is no data row, which also keeps the access to csv[1][0] in
  // range.
  if (csv.size() < 2 || csv[1].empty()) return "";
  const std::string ref = csv[1][0];
  // The pattern also demands the suffix 001, so each file must begin its own numbering at its
  // first data row.
  if (!std::regex_match(ref, std::regex("[0-9]{8}_[0-9]{6}001"))) return "";
  return ref.substr(0, 15);
}

// Checks a CSV file and its check workbook whole against the expected rows.
void ExpectOutputs(const std::string& csvPath, const std::string& checkPath,
                   const std::vector<Expected>& rows) {
  bool ok = false;
  const Rows csv = ReadCsv(csvPath, ok);
  EXPECT_TRUE(ok) << csvPath << " is not code page 936 CSV with CR LF records";
  const std::string stamp = StampOf(csv);
  // Ends only this function, not the test that called it, so the remaining files are still
  // checked. Without a stamp no expected row could be built.
  ASSERT_FALSE(stamp.empty()) << csvPath;
  Rows wantCsv = {kCsvHeader}, wantCheck = {kCheckHeader};
  char number[24];
  for (size_t r = 0; r < rows.size(); ++r) {
    // The suffix counts from 1, so r = 0 gives 001. Every input row yields exactly one output row
    // here, so r is also the input row.
    std::snprintf(number, sizeof number, "%03zu", r + 1);
    wantCsv.push_back(CsvRow(stamp + number, rows[r]));
    wantCheck.push_back(CheckRow(stamp + number, rows[r]));
  }
  EXPECT_EQ(csv, wantCsv) << csvPath;
  // Checked even if the CSV comparison failed, so one run shows the faults of both files.
  EXPECT_EQ(ReadXlsx(checkPath), wantCheck) << checkPath;
}

// Gives each test its own folder tree and the common option set. Options reads tree_ when called,
// so a test that wants another tree must assign it first.
class PromotionConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = MakeConversionTree("promo");
    // A fatal failure in SetUp makes googletest skip the test body, which may therefore rely on a
    // filled root.
    ASSERT_FALSE(tree_.root.empty()) << "openpyxl could not write the fixtures";
  }
  void Options(TestHost& host, const std::string& function = "promotion2csv") {
    host.Option("function", function);
    host.Option("filedir", tree_.in + "/");
    // Takes every workbook in the input folder. The check workbooks are also .xlsx files but go to
    // the output folder, so they are not picked up as input.
    host.Option("file2match", "*.xlsx");
    host.Option("dbmapsheet", tree_.mapping);
    host.Option("dbproduct", tree_.products);
    host.Option("dbcustomer", tree_.customers);
    host.Option("dbproject", tree_.projects);
    host.Option("destDir", tree_.out);  // without separator: one is added
  }
  ConversionTree tree_;
};

// Input row with every date column told apart by its prefix.
std::vector<std::string> FullRow(const std::string& project, const std::string& id,
                                 const std::string& promo, int n, const std::string& customer,
                                 const std::string& customerName, const std::string& product,
                                 const std::string& type, const std::string& qty,
                                 const std::string& disc, const std::string& amount) {
  // The number tells the rows apart and the letter the column pair: E for 开始日, S for *开始日, D for
  // *进货开始. With n = 1 the first pair reads E-s1 and E-e1, so an expected value shows which column
  // it came from.
  const std::string k = std::to_string(n);
  return {project, id, promo, "E-s" + k, "E-e" + k, "S-s" + k, "S-e" + k, "D-s" + k, "D-e" + k,
          "2024-03-01", "2024-03-31", customer, customerName, product, type, qty, disc, amount};
}
// Follows kPlainHeader: the letters mean the same columns as in FullRow, but the pairs stand in
// the order D, E, S. There is no project identifier or customer name, so both must come from the
// reference workbooks.
std::vector<std::string> PlainRow(const std::string& project, const std::string& promo, int n,
                                  const std::string& customer, const std::string& product,
                                  const std::string& type, const std::string& qty,
                                  const std::string& disc, const std::string& amount) {
  const std::string k = std::to_string(n);
  return {product, project, promo, "D-s" + k, "D-e" + k, "E-s" + k, "E-e" + k, "S-s" + k,
          "S-e" + k, "2024-03-01", "2024-03-31", customer, type, qty, disc, amount};
}

// Three files in one run, each with a different tag: ETRM, south and none. As they share one run,
// the sheet settled by the first file also governs the other two.
TEST_F(PromotionConversion, FileTagsOptionalColumnsSharedSheetAndNotices) {
  // The tag is the part between the first '-' and the first '.', here ETRM.
  const std::string etrm = tree_.in + "/Promo-ETRM.xlsx";
  const std::string south = tree_.in + "/Promo-south.xlsx";
  const std::string plain = tree_.in + "/促销计划.xlsx";  // a Chinese file name, no tag
  ASSERT_TRUE(WriteWorkbooks({
      {etrm,
       {{"促销",
         {kFullHeader,
          // Found on sheet 8011: from here on every lookup of the run searches "8011".
          FullRow("春节堆头", "QP-X1", "春节特惠", 0, "C100001", "输入的客户名", "10000001",
                  "折扣", "1200", "0.15", "36000"),
          // Only on sheet 8021, so not found any more; unmatched investment type.
          FullRow("春节堆头", "QP-X1", "维达特价", 1, "C200001", "沃尔玛", "20000001",
                  "未知类型", "5", "0", "100")}}}},
      {south,
       {{"促销",
         {kPlainHeader,
          PlainRow("春节堆头", "湿巾买赠", 0, "C100002", "P-77", "堆头费", "300", "0.1",
                   "4500"),
          // Nothing found: names and identifier empty again (reset per row).
          PlainRow("不存在的项目", "新客", 1, "C999999", "12345678", "折扣", "1", "0", "1")}}}},
      {plain,
       {{"促销", {kPlainHeader, PlainRow("春节堆头", "卷纸", 0, "C100001", "10000002", "折扣",
                                        "2000", "0.12", "48000")}}}},
  }));

  TestHost host;
  ASSERT_EQ(host.error(), "");
  Options(host);
  const std::vector<HostEvent> events = host.Execute();
  const std::string out = tree_.out + "/";  // the separator the Linux build adds
  const std::string disk = tree_.out + "/";
  // Compared whole and in order. Keys or types that are not found bring no notice; only the start,
  // the three delivered CSV paths and the finish are expected.
  EXPECT_EQ(events, (std::vector<HostEvent>{
                        MessageEvent(1, 1, "Start Promotion to CSV..."),
                        ValueEvent("filepath", out + "Promo-ETRM.csv", 0),
                        ValueEvent("filepath", out + "Promo-south.csv", 2),
                        ValueEvent("filepath", out + "促销计划.csv", 2),
                        MessageEvent(1, 1, "Finish Promotion to CSV..."),
                        MessageEvent(1, 0, ""),
                    }));

  // The tag ETRM selects the E dates. Values given in the input win over the reference workbooks:
  // QP-X1 stays although the project is listed as QP-101, and the typed customer name stays too.
  // The product name is always looked up, so 20000001, absent from sheet 8011, has none. The
  // unknown type leaves the identifier empty but keeps its name.
  ExpectOutputs(disk + "Promo-ETRM.csv", disk + "Promo-ETRM_Check.xlsx",
                {{"春节堆头", "QP-X1", "春节特惠", "E-s0", "E-e0", "输入的客户名", "C100001",
                  "清风纸巾", "000000000010000001", "折扣", "IT05", "1200", "0.15", "36000", "1"},
                 {"春节堆头", "QP-X1", "维达特价", "E-s1", "E-e1", "沃尔玛", "C200001", "",
                  "000000000020000001", "未知类型", "", "5", "0", "100", "1"}});
  // The tag south selects the S dates. With the optional columns absent, QP-101 and 永辉超市 are
  // looked up. 12345678 is padded to 18 characters even though no product is found, while P-77 is
  // left alone.
  ExpectOutputs(disk + "Promo-south.csv", disk + "Promo-south_Check.xlsx",
                {{"春节堆头", "QP-101", "湿巾买赠", "S-s0", "S-e0", "永辉超市", "C100002",
                  "短码产品", "P-77", "堆头费", "IT01", "300", "0.1", "4500", "1"},
                 {"不存在的项目", "", "新客", "S-s1", "S-e1", "", "C999999", "",
                  "000000000012345678", "折扣", "IT05", "1", "0", "1", "1"}});
  // Without a tag the D dates are used. The Chinese file name must survive in both output names.
  ExpectOutputs(disk + "促销计划.csv", disk + "促销计划_Check.xlsx",
                {{"春节堆头", "QP-101", "卷纸", "D-s0", "D-e0", "华润万家", "C100001", "清风湿巾",
                  "000000000010000002", "折扣", "IT05", "2000", "0.12", "48000", "1"}});
}

TEST_F(PromotionConversion, SalesOrgFollowsTheSheetOfTheFirstKeyFound) {
  // Sheet 8011 leads to sales organisation 1; sheet 8021 leads to 2, and so does a run in which no
  // key is found.
  struct Case {
    const char* product;
    const char* productName;
    const char* salesOrg;
  } cases[] = {
      {"10000001", "清风纸巾", "1"},  // first found on "8011"
      {"20000001", "维达抽纸", "2"},  // first found on "8021"
      {"99999999", "", "2"},          // never found: lookupSheet stays empty
  };
  // Each case needs a run of its own, because the first key found fixes the sheet for all that
  // follow.
  for (const Case& c : cases) {
    ConversionTree tree = MakeConversionTree("salesorg");
    ASSERT_FALSE(tree.root.empty());
    // Replaces the tree from SetUp before Options reads it, so that the P.xlsx and outputs of one
    // case do not mix with another's.
    tree_ = tree;
    // Neither customer K1 nor project x stands in a reference workbook, so the product alone can
    // decide the sheet.
    ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/P.xlsx",
                                 {{"S", {kFullHeader, FullRow("x", "ID1", "p", 0, "K1", "KN",
                                                              c.product, "堆头费", "1", "2",
                                                              "3")}}}}}));
    TestHost host;
    // The function name in capitals must start the same conversion.
    Options(host, "PROMOTION2CSV");
    host.Execute();
    // P.xlsx has no tag, hence the D dates. Ten zeros before the eight digits make the
    // 18-character code, found or not, and ID1 and KN come straight from the input.
    ExpectOutputs(tree_.out + "/P.csv", tree_.out + "/P_Check.xlsx",
                  {{"x", "ID1", "p", "D-s0", "D-e0", "KN", "K1", c.productName,
                    std::string("0000000000") + c.product, "堆头费", "IT01", "1", "2", "3",
                    c.salesOrg}});
  }
}

}  // namespace
}  // namespace quillet::testing
