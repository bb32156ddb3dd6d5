// A conversion run without input workbooks: 16 before anything else happens, so Excel
// is not even started and the job message keeps its text.
#include <gtest/gtest.h>

#include "conversion/batch_driver.h"
#include "excel/excel_session.h"

namespace quillet::conversion {
namespace {

TEST(ConvertWorkbooks, NoFileListOrAnEmptyOneGivesSixteen) {
  table::OptionMap options;
  options.SetValue("dbmapsheet", "map.xlsx", false);
  const std::string workingDir;
  HostNotifier* const notifier = nullptr;
  const table::DataTable empty("Column_");
  for (const table::DataTable* files : {static_cast<const table::DataTable*>(nullptr), &empty}) {
    for (ConversionMode mode : {ConversionMode::Project, ConversionMode::Promotion}) {
      excel::ExcelSession session(options, workingDir, notifier);
      table::WideText message = u"earlier text";
      EXPECT_EQ(static_cast<int>(ConvertWorkbooks(session, files, message, mode)), 16);
      EXPECT_EQ(message, u"earlier text");
      EXPECT_TRUE(session.excelApp.IsEmpty());
      EXPECT_TRUE(session.excelWorkbook.IsEmpty());
    }
  }
}

}  // namespace
}  // namespace quillet::conversion
