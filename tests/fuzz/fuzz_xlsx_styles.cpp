// The styles part of an otherwise valid package: read, saved again and re-read.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view part(reinterpret_cast<const char*>(data), size);
  quillet::fuzz::ReadSaveReread(quillet::fuzz::PackageAround(quillet::fuzz::FuzzedPart::Styles, part));
  return 0;
}
