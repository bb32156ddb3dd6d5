#include "table/text_compare.h"

#include <gtest/gtest.h>

#include "automation/ascii_case.h"
#include "platform/posix/platform_settings.h"

namespace quillet::table {
namespace {

// Code page 936 texts: 0x81 0x5C is one character whose trail byte is '\'; 0x81 0x41 and
// 0x81 0x61 are two different characters whose trail bytes are 'A' and 'a'.
const std::string kTrailBackslash = "\x81\x5C";
const std::string kTrailUpperA = "\x81\x41";
const std::string kTrailLowerA = "\x81\x61";

class TextCompare : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::posix::SetCodePageForTesting(936)); }
  void TearDown() override { platform::posix::SetCodePageForTesting(0); }
};

TEST_F(TextCompare, AsciiCaseOnly) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Price", "PRICE", true},   {"", "", true},           {"abc", "abcd", false},
      {"a_b", "A_B", true},       {"[", "{", false},        {"\xC4", "\xE4", false},
      {kTrailUpperA, kTrailLowerA, true},  // bytes are folded one by one here
  };
  for (const Case& c : cases) EXPECT_EQ(automation::EqualsIgnoreAsciiCase(c.a, c.b), c.equal) << c.a;
}

TEST_F(TextCompare, MultibyteNeverFoldsTrailBytes) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"WRITE", "write", true},
      {"getvalue", "GetValue", true},
      {"write", "writ", false},
      {kTrailUpperA, kTrailLowerA, false},
      {kTrailUpperA + "X", kTrailUpperA + "x", true},
      {"\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4", true},
      {"\xD6\xD0" "a", "\xD6\xD0" "A", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualsIgnoreCaseMultibyte(c.a, c.b), c.equal) << c.a;
}

TEST_F(TextCompare, LastSeparator) {
  struct Case {
    std::string path;
    size_t position;
  };
  const Case cases[] = {
      {"E:/data\\in.xlsx", 7},
      {"D:\\a/b.xls", 4},
      {"b.xls", std::string::npos},
      {"", std::string::npos},
      {"C:\\" + kTrailBackslash + ".xlsx", 2},  // the trail byte is no separator
      {"C:\\" + kTrailBackslash + "\\x.xlsx", 5},
      {"/tmp/", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(FindLastSeparator(c.path), c.position) << c.path;
}

TEST_F(TextCompare, FirstCharacter) {
  EXPECT_EQ(FindCharMultibyte(kTrailBackslash + "\\", '\\'), 2u);
  EXPECT_EQ(FindCharMultibyte("a|b", '|'), 1u);
  EXPECT_EQ(FindCharMultibyte(kTrailBackslash, '\\'), std::string::npos);
  EXPECT_EQ(FindCharMultibyte("", 'x'), std::string::npos);
}

TEST_F(TextCompare, SingleByteCodePageHasNoLeadBytes) {
  ASSERT_TRUE(platform::posix::SetCodePageForTesting(1252));
  EXPECT_EQ(FindLastSeparator("C:\\" + kTrailBackslash), 4u);
  EXPECT_FALSE(EqualsIgnoreCaseMultibyte(kTrailUpperA, kTrailLowerA + "x"));
  EXPECT_TRUE(EqualsIgnoreCaseMultibyte(kTrailUpperA, kTrailLowerA));
}

}  // namespace
}  // namespace quillet::table
