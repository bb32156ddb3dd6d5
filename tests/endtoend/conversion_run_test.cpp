// The frame of a conversion run: result codes, what is reported when nothing or not
// everything can be saved, runs without a notifier, and check workbooks of earlier runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "endtoend/conversion_fixtures.h"
#include "endtoend/host_driver.h"
#include "support/test_support.h"

namespace quillet::testing {
namespace {

const std::vector<std::string> kHeader = {
    "QEVA Project Name", "QEVA Project ID", "Promotion Name", "sold to account code（Level5）",
    "sold to account name（Level5）", "product code", "InvestmentType"};

std::vector<std::string> Row(const std::string& promo) {
  return {"春节堆头", "QP-1", promo, "C100001", "华润万家", "10000001", "折扣"};
}

class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = MakeConversionTree("run");
    ASSERT_FALSE(tree_.root.empty()) << "openpyxl could not write the fixtures";
  }
  void Options(TestHost& host, const std::string& destDir) {
    host.Option("function", "promotion2csv");
    host.Option("filedir", tree_.in + "/");
    host.Option("file2match", "*.xlsx");
    host.Option("dbmapsheet", tree_.mapping);
    host.Option("dbproduct", tree_.products);
    host.Option("destDir", destDir);
  }
  bool Exists(const std::string& path) { return RunCommand("test -e '" + path + "'") == 0; }
  ConversionTree tree_;
};

TEST_F(ConversionRunTest, ResultCodesWhenNothingIsConverted) {
  ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/A.xlsx", {{"S", {kHeader, Row("p")}}}}}));
  struct Case {
    const char* name;
    const char* option;  // option changed from the working set
    std::string value;
    HostEvent closing;
  } cases[] = {
      // The mapping workbook is opened before any input: 19 and no output at all.
      {"empty mapping path", "dbmapsheet", "", MessageEvent(1, 19, "[Quillet::Open]Failed! File:")},
      {"no file matches", "file2match", "*.csv", MessageEvent(1, 18, "")},
      {"no such folder", "filedir", tree_.in + "/missing/", MessageEvent(1, 18, "")},
      // Empty folders would mean the root of the file system: refused with their cause.
      {"empty filedir", "filedir", "",
       MessageEvent(1, 18, "[Quillet::ListFiles]Failed! No folder to search: the option "
                           "\"filedir\" is empty")},
      {"empty destDir", "destDir", "",
       MessageEvent(1, 1, "[Quillet::Save]Failed! No folder for the output files: the "
                          "option \"destDir\" is empty")},
  };
  struct Function {
    const char* name;
    const char* start;
    const char* finish;
  } functions[] = {{"promotion2csv", "Start Promotion to CSV...", "Finish Promotion to CSV..."},
                   {"project2csv", "Start Project to CSV...", "Finish Project to CSV..."}};
  for (const Function& f : functions) {
    for (const Case& c : cases) {
      TestHost host;
      Options(host, tree_.out + "/");
      host.Option("function", f.name);
      host.Option(c.option, c.value);
      EXPECT_EQ(host.Execute(), (std::vector<HostEvent>{
                                    MessageEvent(1, 1, f.start),
                                    MessageEvent(1, 1, f.finish),
                                    c.closing,
                                }))
          << f.name << ": " << c.name;
      EXPECT_FALSE(Exists(tree_.out + "/A.csv")) << c.name;
      EXPECT_FALSE(Exists(tree_.out + "/A_Check.xlsx")) << c.name;
    }
  }
}

TEST_F(ConversionRunTest, NoCsvSavedGivesOneAndDeliversNothing) {
  ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/Empty.xlsx", {{"S", {kHeader}}}}}));
  TestHost host;
  Options(host, tree_.out + "/");
  EXPECT_EQ(host.Execute(), (std::vector<HostEvent>{
                                MessageEvent(1, 1, "Start Promotion to CSV..."),
                                MessageEvent(1, 1, tree_.in + "/Empty.xlsxNo Data!"),
                                MessageEvent(1, 1, "Finish Promotion to CSV..."),
                                MessageEvent(1, 1, ""),
                            }));
}

TEST_F(ConversionRunTest, FilesAreWrittenWithoutANotifier) {
  ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/A.xlsx", {{"S", {kHeader, Row("p")}}}}}));
  TestHost host(/*registerNotifier=*/false);
  Options(host, tree_.out + "/");
  EXPECT_TRUE(host.Execute().empty());
  bool ok = false;
  const Rows csv = ReadCsv(tree_.out + "/A.csv", ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[1][2], "p");
  EXPECT_EQ(ReadXlsx(tree_.out + "/A_Check.xlsx").size(), 2u);
}

TEST_F(ConversionRunTest, AnOutputNeverReplacesAnInputWorkbook) {
  // With destDir the input folder, the check workbook of A.xlsx would be saved over the
  // input A_Check.xlsx; it is refused with its cause, and the other outputs are saved.
  const std::string a = tree_.in + "/A.xlsx", check = tree_.in + "/A_Check.xlsx";
  ASSERT_TRUE(WriteWorkbooks({{a, {{"S", {kHeader, Row("p")}}}}, {check, {{"S", {kHeader, Row("q")}}}}}));
  const std::string before = ReadFile(check);
  TestHost host;
  Options(host, tree_.in + "/");
  const std::vector<HostEvent> events = host.Execute();
  const HostEvent refused =
      MessageEvent(1, 16, "[Quillet::Save]Failed! The output would replace an input workbook "
                          "of the conversion: " + check);
  EXPECT_EQ(std::count(events.begin(), events.end(), refused), 1) << ::testing::PrintToString(events);
  EXPECT_EQ(ReadFile(check), before);
  EXPECT_TRUE(Exists(tree_.in + "/A.csv"));
  EXPECT_TRUE(Exists(tree_.in + "/A_Check.csv"));
  EXPECT_TRUE(Exists(tree_.in + "/A_Check_Check.xlsx"));
}

TEST_F(ConversionRunTest, AFailedSaveIsReportedAndNotListed) {
  ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/A.xlsx", {{"S", {kHeader, Row("p")}}}},
                              {tree_.in + "/B.xlsx", {{"S", {kHeader, Row("q")}}}}}));
  // B's outputs cannot be saved: earlier ones stand there, read-only.
  ASSERT_TRUE(WriteWorkbooks({{tree_.out + "/B_Check.xlsx", {{"S", {kHeader}}}}}));
  WriteFile(tree_.out + "/B.csv", "old\n");
  ASSERT_EQ(RunCommand("chmod 0444 '" + tree_.out + "/B.csv' '" + tree_.out + "/B_Check.xlsx'"), 0);
  TestHost host;
  Options(host, tree_.out + "/");
  const std::string out = tree_.out + "/";
  EXPECT_EQ(host.Execute(),
            (std::vector<HostEvent>{
                MessageEvent(1, 1, "Start Promotion to CSV..."),
                MessageEvent(1, 16, "[Quillet::Save]Failed! Please Check File:" + out + "B.csv"),
                MessageEvent(1, 16,
                             "[Quillet::Save]Failed! Please Check File:" + out + "B_Check.xlsx"),
                ValueEvent("filepath", out + "A.csv", 0),
                MessageEvent(1, 1, "Finish Promotion to CSV..."),
                MessageEvent(1, 0, "[Quillet::Save]Failed! Please Check File:" + out + "B_Check.xlsx"),
            }));
}

TEST_F(ConversionRunTest, AnEarlierCheckWorkbookKeepsRowsBelowTheNewBlock) {
  const std::string input = tree_.in + "/A.xlsx";
  ASSERT_TRUE(WriteWorkbooks({{input, {{"S", {kHeader, Row("p1"), Row("p2"), Row("p3")}}}}}));
  {
    TestHost host;
    Options(host, tree_.out + "/");
    host.Execute();
  }
  ASSERT_TRUE(WriteWorkbooks({{input, {{"S", {kHeader, Row("n1")}}}}}));
  TestHost host;
  Options(host, tree_.out + "/");
  host.Execute();

  bool ok = false;
  const Rows csv = ReadCsv(tree_.out + "/A.csv", ok);
  ASSERT_EQ(csv.size(), 2u);  // the CSV sheet is cleared first
  EXPECT_EQ(csv[1][2], "n1");
  const Rows check = ReadXlsx(tree_.out + "/A_Check.xlsx");
  ASSERT_EQ(check.size(), 4u);  // the check sheet is not: rows 2 and 3 of the first run stay
  EXPECT_EQ(check[1][3], "n1");
  EXPECT_EQ(check[2][3], "p2");
  EXPECT_EQ(check[3][3], "p3");
}

TEST_F(ConversionRunTest, EmptyCodesLookNothingUp) {
  // No project identifier, customer name or product name column: all three are looked
  // up, but an empty key names no row and finds nothing.
  ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/A.xlsx",
                               {{"S",
                                 {{"QEVA Project Name", "Promotion Name",
                                   "sold to account code（Level5）", "product code"},
                                  {"", "p", "", ""}}}}}}));
  TestHost host;
  Options(host, tree_.out + "/");
  host.Option("dbcustomer", tree_.customers);
  host.Option("dbproject", tree_.projects);
  host.Execute();
  const Rows check = ReadXlsx(tree_.out + "/A_Check.xlsx");
  ASSERT_EQ(check.size(), 2u);
  ASSERT_EQ(check[1].size(), 22u);
  EXPECT_EQ(check[1][2], "");    // ProjectID
  EXPECT_EQ(check[1][8], "");    // CustomerName
  EXPECT_EQ(check[1][10], "");   // ProductName
  EXPECT_EQ(check[1][19], "2");  // SalesOrg: no sheet was fixed
}

TEST_F(ConversionRunTest, AMissingReferenceWorkbookLeavesItsTextInTheJobMessage) {
  // The project and customer workbooks do not exist: each lookup in them fails, the rows
  // are still written, and the last failure's text stays in the job message until a
  // later workbook's notice carries it and clears it.
  const std::vector<std::string> header = {"QEVA Project Name", "Promotion Name",
                                           "sold to account code（Level5）", "product code"};
  ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/A.xlsx",
                               {{"S", {header, {"春节堆头", "p1", "C100001", "10000001"},
                                       {"春节堆头", "p2", "C100002", "10000002"}}}}}}));
  const std::string customers = tree_.root + "/no_customers.xlsx";
  const std::string failed = "[Quillet::Open]Failed! File:" + customers;
  for (const bool withEmptyWorkbook : {false, true}) {
    // The second run also converts B.xlsx, which has nothing but its header row.
    if (withEmptyWorkbook) {
      ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/B.xlsx", {{"S", {header}}}}}));
    }
    TestHost host;
    Options(host, tree_.out + "/");
    host.Option("dbproject", tree_.root + "/no_projects.xlsx");
    host.Option("dbcustomer", customers);
    std::vector<HostEvent> expected = {MessageEvent(1, 1, "Start Promotion to CSV...")};
    if (withEmptyWorkbook)
      expected.push_back(MessageEvent(1, 1, failed + tree_.in + "/B.xlsxNo Data!"));
    expected.push_back(ValueEvent("filepath", tree_.out + "/A.csv", 0));
    expected.push_back(MessageEvent(1, 1, "Finish Promotion to CSV..."));
    expected.push_back(MessageEvent(1, 0, withEmptyWorkbook ? "" : failed));
    EXPECT_EQ(host.Execute(), expected) << "with B.xlsx: " << withEmptyWorkbook;

    const Rows check = ReadXlsx(tree_.out + "/A_Check.xlsx");
    ASSERT_EQ(check.size(), 3u);
    for (int r = 1; r <= 2; ++r) {
      EXPECT_EQ(check[r][2], "");    // ProjectID
      EXPECT_EQ(check[r][8], "");    // CustomerName
      EXPECT_EQ(check[r][19], "1");  // SalesOrg: the products stand on sheet 8011
    }
    EXPECT_EQ(check[1][10], "清风纸巾");
    EXPECT_EQ(check[2][10], "清风湿巾");
  }
}

TEST_F(ConversionRunTest, AnEmptyMappingSheetIsNoFailure) {
  ASSERT_TRUE(WriteWorkbooks({{tree_.root + "/empty_map.xlsx", {{"Map", {}}}},
                              {tree_.in + "/A.xlsx", {{"S", {kHeader, Row("p")}}}}}));
  TestHost host;
  Options(host, tree_.out + "/");
  host.Option("dbmapsheet", tree_.root + "/empty_map.xlsx");
  const std::vector<HostEvent> events = host.Execute();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), MessageEvent(1, 0, ""));
  bool ok = false;
  const Rows csv = ReadCsv(tree_.out + "/A.csv", ok);
  ASSERT_EQ(csv.size(), 2u);
  ASSERT_EQ(csv[1].size(), 18u);
  EXPECT_EQ(csv[1][9], "");  // InvestmentType: no mapping row
}

TEST_F(ConversionRunTest, DataOffsetLeftByTheHostSkipsLeadingColumnsOfBothFiles) {
  ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/A.xlsx", {{"S", {kHeader, Row("p")}}}}}));
  TestHost host;
  Options(host, tree_.out + "/");
  host.Option("dataoffset", "2");
  EXPECT_EQ(host.Execute().back(), MessageEvent(1, 0, ""));
  bool ok = false;
  const Rows csv = ReadCsv(tree_.out + "/A.csv", ok);
  ASSERT_EQ(csv.size(), 2u);
  ASSERT_EQ(csv[0].size(), 16u);  // 18 columns less UploadReferenceNumber and ProjectID
  EXPECT_EQ(csv[0][0], "PromotionName");
  EXPECT_EQ(csv[1][0], "p");
  const Rows check = ReadXlsx(tree_.out + "/A_Check.xlsx");
  ASSERT_EQ(check.size(), 2u);
  ASSERT_EQ(check[0].size(), 20u);  // 22 less UploadReferenceNumber and ProjectName
  EXPECT_EQ(check[0][0], "ProjectID");
  EXPECT_EQ(check[1][0], "QP-1");
}

TEST_F(ConversionRunTest, ANegativeDataOffsetGivesBothFilesTheirLeadingEmptyColumn) {
  // The CSV export starts at A1, as Excel's does, so the empty column A is kept.
  ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/A.xlsx", {{"S", {kHeader, Row("p")}}}}}));
  TestHost host;
  Options(host, tree_.out + "/");
  host.Option("dataoffset", "-1");
  EXPECT_EQ(host.Execute().back(), MessageEvent(1, 0, ""));
  bool ok = false;
  const Rows csv = ReadCsv(tree_.out + "/A.csv", ok);
  ASSERT_EQ(csv.size(), 2u);
  ASSERT_EQ(csv[0].size(), 19u);  // an empty column before the 18 of the upload file
  EXPECT_EQ(csv[0][0], "");
  EXPECT_EQ(csv[0][1], "UploadReferenceNumber");
  EXPECT_EQ(csv[1][0], "");
}

TEST_F(ConversionRunTest, OutputNamesReplaceTheExtensionAtTheEndOnly) {
  // The input's extension, in any letter case, gives way to ".csv" and "_Check.xlsx"; a
  // folder whose name holds ".xlsx" is kept as it is.
  const struct {
    const char* input;
    const char* pattern;
    const char* stem;
  } cases[] = {{"P1.xls", "*.xls", "P1"}, {"PLAN.XLSX", "*.XLSX", "PLAN"}, {"a.xlsx.xlsx", "a.*", "a.xlsx"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ConversionTree tree = MakeConversionTree("names");
    ASSERT_TRUE(WriteWorkbooks({{tree.in + "/source.xlsx", {{"S", {kHeader, Row("p")}}}}}));
    ASSERT_EQ(RunCommand("mv '" + tree.in + "/source.xlsx' '" + tree.in + "/" + c.input + "'"), 0);
    const std::string dest = tree.out + "/q1.xlsx.d/";
    ASSERT_EQ(RunCommand("mkdir '" + dest + "'"), 0);
    TestHost host;
    host.Option("function", "promotion2csv");
    host.Option("filedir", tree.in);
    host.Option("file2match", c.pattern);
    host.Option("dbmapsheet", tree.mapping);
    host.Option("dbproduct", tree.products);
    host.Option("destDir", dest);
    const std::vector<HostEvent> events = host.Execute();
    const std::string csv = dest + c.stem + ".csv";
    ASSERT_EQ(events.size(), 4u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[1], ValueEvent("filepath", csv, 0));
    EXPECT_EQ(events[3], MessageEvent(1, 0, ""));
    bool ok = false;
    EXPECT_EQ(ReadCsv(csv, ok).size(), 2u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadXlsx(dest + c.stem + "_Check.xlsx").size(), 2u);
  }
}

TEST_F(ConversionRunTest, AFileNameTheCodePageCannotSpellIsReportedNotConverted) {
  // Hangul is not in code page 936: listed as "?.xlsx", the name of another file here.
  const std::string hangul = tree_.in + "/\xEA\xB0\x80.xlsx";
  ASSERT_TRUE(WriteWorkbooks({{tree_.in + "/A.xlsx", {{"S", {kHeader, Row("p")}}}},
                              {hangul, {{"S", {kHeader, Row("q")}}}},
                              {tree_.in + "/?.xlsx", {{"S", {kHeader, Row("other")}}}}}));
  TestHost host;
  Options(host, tree_.out + "/");
  const std::string out = tree_.out + "/";
  EXPECT_EQ(host.Execute(),
            (std::vector<HostEvent>{
                MessageEvent(1, 1, "Start Promotion to CSV..."),
                MessageEvent(1, 19, "[Quillet::Open]Failed! File:" + tree_.in + "/?.xlsx"),
                MessageEvent(1, 19, "[Quillet::Open]Failed! File:" + tree_.in + "/?.xlsx"),
                ValueEvent("filepath", out + "A.csv", 0),
                MessageEvent(1, 1, "Finish Promotion to CSV..."),
                MessageEvent(1, 0, ""),
            }));
  EXPECT_FALSE(Exists(out + "?.csv"));
}

}  // namespace
}  // namespace quillet::testing
