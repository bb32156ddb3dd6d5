// A whole .xlsx package from the fuzzer's bytes: the zip container, relationships and
// every part; what reads is saved again and re-read; cells and string items read
// straight from the XML read as the general reading reads them.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  quillet::fuzz::ReadSaveReread(bytes);
  quillet::fuzz::CheckPlainContentReadsAsGeneral(bytes);
  return 0;
}
