// A workbook protected by openpyxl: what Excel refuses on a protected sheet and in a
// protected structure the object model refuses too, with Excel's error; what Excel
// allows (unlocked cells, reading, other sheets) works.
#include <gtest/gtest.h>

#include <functional>

#include "automation/automation_error.h"
#include "object_model_support.h"

namespace quillet::engine::testing {
namespace {

TEST(ObjectModelProtection, LockedCellsClearingAndStructureAreRefused) {
  TempDir dir("protection");
  const std::string path = dir.path + "/protected.xlsx";
  ASSERT_EQ(quillet::testing::RunCommand(quillet::testing::Python() + " '" +
                                         quillet::testing::SourceDir() +
                                         "/tests/fixtures/commands_fixtures.py' make protected '" +
                                         path + "'"),
            0);
  DispatchPtr app = CreateApplication();
  DispatchPtr workbooks = GetObject(app, dispid::kApplicationWorkbooks);
  const std::u16string widePath(path.begin(), path.end());  // an ASCII path
  DispatchPtr book = Call(workbooks, dispid::kWorkbooksOpen, {Text(widePath)}).object();
  DispatchPtr sheets = GetObject(book, dispid::kWorkbookWorksheets);
  DispatchPtr form = GetObject(sheets, dispid::kCollectionItem, {Variant::I2(1)});
  DispatchPtr free = GetObject(sheets, dispid::kCollectionItem, {Variant::I2(2)});
  auto range = [&](const DispatchPtr& sheet, const std::u16string& ref) {
    return GetObject(sheet, dispid::kWorksheetRange, {Text(ref), Variant::Omitted()});
  };
  const automation::HResult refused = automation::kExcelError1004;
  const struct {
    const char* what;
    std::function<void()> action;
    automation::HResult result;
  } cases[] = {
      {"value into a locked cell", [&] { Put(range(form, u"A1"), dispid::kRangeValue2, Text(u"x")); }, refused},
      {"block over a locked cell", [&] { Put(range(form, u"B2:B3"), dispid::kRangeValue2, Text(u"x")); }, refused},
      {"empty locked cell", [&] { Put(range(form, u"D9"), dispid::kRangeValue2, Text(u"x")); }, refused},
      {"formula into a locked cell", [&] { Put(range(form, u"A3"), dispid::kRangeFormula, Text(u"=1+1")); }, refused},
      {"clear the used range", [&] { Call(GetObject(form, dispid::kWorksheetUsedRange), dispid::kRangeClear); }, refused},
      {"clear contents of locked cells", [&] { Call(range(form, u"A1:A3"), dispid::kRangeClearContents); }, refused},
      {"add a sheet", [&] { Call(sheets, dispid::kWorksheetsAdd, {Variant::Omitted(), Variant::Omitted(), Variant::I4(1), Variant::Omitted()}); }, refused},
      {"rename a sheet", [&] { Put(free, dispid::kWorksheetName, Text(u"Other")); }, refused},
      // Allowed, as in Excel.
      {"value into the unlocked cell", [&] { Put(range(form, u"B2"), dispid::kRangeValue2, Text(u"42")); }, 0},
      {"contents of the unlocked cell", [&] { Call(range(form, u"B2"), dispid::kRangeClearContents); }, 0},
      {"a sheet that is not protected", [&] { Put(range(free, u"C3"), dispid::kRangeValue2, Text(u"y")); }, 0},
      {"its used range cleared", [&] { Call(GetObject(free, dispid::kWorksheetUsedRange), dispid::kRangeClear); }, 0},
      {"reading a locked cell", [&] { Get(range(form, u"A1"), dispid::kRangeValue2); }, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.action), c.result) << c.what;
  EXPECT_EQ(Get(range(form, u"A1"), dispid::kRangeValue2).text(), u"Title");
  EXPECT_EQ(Count(sheets), 2);
}

}  // namespace
}  // namespace quillet::engine::testing
