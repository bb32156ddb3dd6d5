// The tag search of the sheet reader against std::string_view::find, on texts of few
// letters where first and last bytes match often (and the borrow of one matching byte
// marks the byte above it).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/bytes/find_bytes.h"

namespace quillet::engine::bytes {
namespace {

TEST(FindBytes, FindsWhatFindFinds) {
  std::mt19937 random(7);
  const std::string letters("<</sa\x01\x00", 7);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 90, ' '), needle(1 + random() % 12, ' ');
    for (char& c : text) c = letters[random() % letters.size()];
    for (char& c : needle) c = letters[random() % letters.size()];
    if (round % 3 == 0 && needle.size() <= text.size())
      text.replace(random() % (text.size() - needle.size() + 1), needle.size(), needle);
    ASSERT_EQ(FindBytes(text, needle), std::string_view(text).find(needle)) << round;
  }
}

TEST(FindBytes, FindsTheTagAtEveryPlaceOfALongText) {
  const std::string tag = "</sheetData";
  for (size_t at : {size_t(0), size_t(5), size_t(31), size_t(32), size_t(33), size_t(1000), size_t(4082)}) {
    std::string text(4096, 'a');
    text.replace(at, tag.size(), tag);
    text.replace(4096 - 3, 3, "</s");  // a start of the tag that the end cuts short
    EXPECT_EQ(FindBytes(text, tag), at);
  }
  EXPECT_EQ(FindBytes(std::string(4096, '<'), tag), std::string_view::npos);
  EXPECT_EQ(FindBytes("</sheetDat", tag), std::string_view::npos);
}

}  // namespace
}  // namespace quillet::engine::bytes
