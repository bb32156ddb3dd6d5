// Opening an .xls file: the compound file, its workbook stream and the BIFF records.
#include "engine/xls/xls_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine;
  std::string cause;
  std::unique_ptr<Workbook> workbook =
      formats::ReadXls(std::string(reinterpret_cast<const char*>(data), size), cause);
  if (workbook) {
    QUILLET_FUZZ_CHECK(!workbook->sheets().empty());
    quillet::fuzz::CheckWorkbook(*workbook);
  } else {
    QUILLET_FUZZ_CHECK(!cause.empty());
  }
  return 0;
}
