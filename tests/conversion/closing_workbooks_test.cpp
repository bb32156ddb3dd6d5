// A conversion closes each input and output workbook when it is done with it, so a folder
// of any size keeps only the mapping and reference workbooks open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/create_object.h"
#include "automation/dispids.h"
#include "conversion/batch_driver.h"
#include "engine/engine.h"
#include "endtoend/conversion_fixtures.h"
#include "excel/excel_session.h"
#include "support/recording_events.h"
#include "support/test_support.h"

namespace quillet::conversion {
namespace {

namespace dispid = automation::dispid;
using automation::Variant;

// The full names of the workbooks open in the session's application.
std::vector<std::string> OpenWorkbooks(excel::ExcelSession& session) {
  std::vector<std::string> names;
  Variant count;
  session.excelWorkbooks.Get(dispid::kCollectionCount, count);
  // Excel collections count from 1, so the last item has the index count.
  for (int i = 1; i <= count.intValue(); ++i) {
    Variant item, name;
    // The index travels as a 16-bit integer, so this helper works for up to 32767 workbooks.
    session.excelWorkbooks.Get(dispid::kCollectionItem, item, {Variant::I2(static_cast<int16_t>(i))});
    excel::ExcelWorkbook book;
    book.AttachVariant(item);
    book.Get(dispid::kWorkbookFullName, name);
    // Narrowed so that the names can be compared with the fixture paths, which are plain strings.
    names.push_back(table::WideToNarrow(table::WideText(name.text())));
  }
  return names;
}

TEST(ClosingWorkbooks, OnlyTheMappingAndReferenceWorkbooksStayOpen) {
  const testing::ConversionTree tree = testing::MakeConversionTree("closing");
  ASSERT_FALSE(tree.root.empty()) << "openpyxl could not write the fixtures";
  const std::vector<std::string> header = {
      "QEVA Project Name", "QEVA Project ID", "Promotion Name", "sold to account code（Level5）",
      "sold to account name（Level5）", "product code", "InvestmentType"};
  // Values stand in the order of the header above, seven for seven; a column added to one list
  // needs its partner in the other.
  const std::vector<std::string> row = {"春节堆头", "QP-1", "p", "C100001", "华润万家", "10000001", "折扣"};
  for (const char* name : {"A", "B", "C"})
    ASSERT_TRUE(testing::WriteWorkbooks({{tree.in + "/" + name + ".xlsx", {{"S", {header, row}}}}}));

  ConversionOptions options;
  options.folder = tree.in;
  options.pattern = "*.xlsx";
  options.mapPath = tree.mapping;
  options.productPath = tree.products;
  options.customerPath = tree.customers;
  options.destDir = tree.out;
  // The embedded engine answers, as the module's composition root arranges it.
  automation::SetObjectFactories([](const std::string&) { return engine::CreateApplication(); },
                                 [] { return engine::CreateApplication(); });
  // The factories are set before the conversion runs, so that the session gets the embedded engine
  // and no installed Excel is needed.
  excel::ExcelSession session;
  session.settings.embedded = true;
  testing::RecordingEvents events;
  EXPECT_EQ(PromotionToCsv(session, events, options).code, excel::ResultCode::Success);

  const std::vector<std::string> open = OpenWorkbooks(session);
  // Without this check the loop below would pass on an empty list and prove nothing.
  EXPECT_FALSE(open.empty());
  // The comparison goes one way: each open workbook must be one of these three, but a reference
  // workbook that is not open is no failure. An input such as A.xlsx, or an output, would be
  // reported by name.
  const std::vector<std::string> references = {tree.mapping, tree.products, tree.customers};
  for (const std::string& name : open)
    EXPECT_NE(std::find(references.begin(), references.end(), name), references.end())
        << name << " is still open";
  // EXPECT failures do not end the test, so the folder is removed after those as well.
  quillet::testing::RunCommand("rm -rf '" + tree.root + "'");
}

}  // namespace
}  // namespace quillet::conversion
