// The BIFF records of an .xls workbook stream, fuzzed without the compound file around
// them; the first byte chooses the stream's name (Excel 95's "Book" or "Workbook").
#include "engine/xls/xls_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillet::engine;
  if (size == 0) return 0;
  std::string cause;
  std::unique_ptr<Workbook> workbook = formats::ReadXlsStream(
      std::string(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] & 1, cause);
  if (workbook) {
    QUILLET_FUZZ_CHECK(!workbook->sheets().empty());
    quillet::fuzz::CheckWorkbook(*workbook);
  } else {
    QUILLET_FUZZ_CHECK(!cause.empty());
  }
  return 0;
}
