// A whole .xlsx package from the fuzzer's bytes: the zip container, relationships and
// every part; what reads is saved again and re-read.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillet::fuzz::ReadSaveReread(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
