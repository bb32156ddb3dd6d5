// The folded CRC-32 against zlib's: sizes around the 64- and 16-byte steps, bytes at every
// alignment, CRCs continued from others.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "engine/zip/crc32_fold.h"

namespace quillet::engine::zip {
namespace {

uint32_t ZlibCrc(uint32_t crc, const char* data, size_t size) {
  return static_cast<uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

TEST(Crc32Fold, AgreesWithZlib) {
  if (!CanFoldCrc32()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  std::mt19937 random(3);
  std::string bytes(70000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (size_t size : {64, 65, 79, 80, 127, 128, 129, 191, 192, 1000, 4109, 65536, 69990})
    for (size_t offset : {0, 1, 7, 10})
      for (uint32_t crc : {0u, 0xdeadbeefu, 0xffffffffu}) {
        const char* data = bytes.data() + offset;
        uint8_t folded[16];
        const size_t taken = FoldCrc32(crc, data, size, folded);
        ASSERT_LE(taken, size);
        EXPECT_EQ(taken % 16, 0u);
        EXPECT_LT(size - taken, 16u);
        const uint32_t ours =
            ZlibCrc(ZlibCrc(0xffffffffu, reinterpret_cast<const char*>(folded), 16), data + taken,
                    size - taken);
        EXPECT_EQ(ours, ZlibCrc(crc, data, size))
            << size << " bytes at " << offset << " from " << crc;
      }
}

}  // namespace
}  // namespace quillet::engine::zip
