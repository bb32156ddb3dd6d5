// A conversion run without input workbooks: 16 before anything else happens, so Excel
// is not even started and the job message keeps its text.
#include <gtest/gtest.h>

#include "conversion/batch_driver.h"
#include "excel/excel_session.h"
#include "support/recording_events.h"

namespace quillet::conversion {
namespace {

TEST(ConvertWorkbooks, NoFileListOrAnEmptyOneGivesSixteen) {
  ConversionOptions options;
  options.mapPath = "map.xlsx";
  testing::RecordingEvents events;
  const table::DataTable empty("Column_");
  for (const table::DataTable* files : {static_cast<const table::DataTable*>(nullptr), &empty}) {
    for (ConversionMode mode : {ConversionMode::Project, ConversionMode::Promotion}) {
      excel::ExcelSession session;
      table::WideText message = u"earlier text";
      EXPECT_EQ(static_cast<int>(excel::TakeResult(
                    ConvertWorkbooks(session, events, options, files, mode), message)),
                16);
      EXPECT_EQ(message, u"earlier text");
      EXPECT_TRUE(events.calls.empty());
      EXPECT_TRUE(session.excelApp.IsEmpty());
      EXPECT_TRUE(session.excelWorkbook.IsEmpty());
    }
  }
}

}  // namespace
}  // namespace quillet::conversion
