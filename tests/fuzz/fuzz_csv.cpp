// Opening a .csv file: any bytes give a workbook within the sheet's bounds, or a refusal
// (a file larger than a sheet).
#include "automation/automation_error.h"
#include "engine/csv/csv_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<Workbook> workbook;
  bool refused = false;
  try {
    workbook = formats::ReadCsv(bytes, u"fuzz");
  } catch (const quillet::automation::AutomationError&) {
    refused = true;
  }
  // Finding where the cells lie agrees with reading them: the same refusal, formulas
  // seen alike, and an extent around every cell (fields that make no cell may widen it).
  formats::TextExtent extent;
  bool scanRefused = false;
  try {
    extent = formats::ScanDelimitedText(bytes, u',');
  } catch (const quillet::automation::AutomationError&) {
    scanRefused = true;
  }
  QUILLET_FUZZ_CHECK(refused == scanRefused);
  if (refused) return 0;
  QUILLET_FUZZ_CHECK(workbook && workbook->sheets().size() == 1);
  quillet::fuzz::CheckWorkbook(*workbook);
  const Worksheet& sheet = *workbook->sheets().front();
  QUILLET_FUZZ_CHECK(extent.formulas == !sheet.formulas().empty());
  int32_t firstRow, firstColumn, lastRow, lastColumn;
  if (sheet.UsedBounds(firstRow, firstColumn, lastRow, lastColumn)) {
    QUILLET_FUZZ_CHECK(extent.any);
    QUILLET_FUZZ_CHECK(extent.firstRow <= firstRow && extent.firstColumn <= firstColumn);
    QUILLET_FUZZ_CHECK(extent.lastRow >= lastRow && extent.lastColumn >= lastColumn);
  }
  return 0;
}
