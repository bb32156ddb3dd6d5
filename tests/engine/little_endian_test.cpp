// The byte reader and writer of the binary formats, against byte strings Python's
// struct.pack('<...') gives for the same values.
#include <gtest/gtest.h>

#include <string>

#include "engine/bytes/little_endian.h"

namespace quillet::engine::bytes {
namespace {

TEST(LittleEndian, WritesAndReadsTheLowByteFirst) {
  std::string out;
  AppendU8(out, 0x7F);
  AppendU16(out, 0xFFFE);
  AppendU32(out, 0x04034B50);
  AppendU64(out, 0x0102030405060708ull);
  AppendF64(out, -1.5);
  const std::string expected(
      "\x7F\xFE\xFF"
      "PK\x03\x04"
      "\x08\x07\x06\x05\x04\x03\x02\x01"
      "\x00\x00\x00\x00\x00\x00\xF8\xBF",
      23);
  ASSERT_EQ(out, expected);
  EXPECT_EQ(LoadU16(out.data() + 1), 0xFFFE);
  EXPECT_EQ(LoadU32(out.data() + 3), 0x04034B50u);
  EXPECT_EQ(LoadU64(out.data() + 7), 0x0102030405060708ull);
  EXPECT_EQ(LoadF64(out.data() + 15), -1.5);
}

TEST(LittleEndian, OverwritesInPlace) {
  std::string out(8, '\0');
  StoreU16(out, 1, 0xABCD);
  StoreU32(out, 4, 0xFFFFFFFE);
  EXPECT_EQ(out, std::string("\x00\xCD\xAB\x00\xFE\xFF\xFF\xFF", 8));
}

}  // namespace
}  // namespace quillet::engine::bytes
