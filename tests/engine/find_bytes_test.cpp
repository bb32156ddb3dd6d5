// The byte and tag searches of the XML readers against std::string_view::find and a byte
// loop, on texts of few letters where first and last bytes match often.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

// A text of its own allocation, ending where the allocation ends (a read past it is
// caught by the address sanitizer), starting at a given distance from a 16-byte boundary.
class PlacedText {
 public:
  PlacedText(size_t alignment, size_t size) : bytes_(new char[alignment + size]), at_(alignment), size_(size) {}
  char* data() { return bytes_.get() + at_; }
  std::string_view view() { return std::string_view(data(), size_); }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t at_, size_;
};

size_t FirstOf(std::string_view text, size_t from, char a, char b) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] == a || text[i] == b) return i;
  return std::string_view::npos;
}

// Every length to a few blocks, every start within a block, every place of the byte and
// every place to search from: the found place is the one a byte loop finds.
TEST(FindByte, FindsWhatAByteLoopFindsAtEveryAlignmentAndLength) {
  for (size_t alignment = 0; alignment < 16; ++alignment) {
    for (size_t size = 0; size <= 70; ++size) {
      for (size_t place = 0; place <= size; ++place) {
        PlacedText text(alignment, size);
        std::memset(text.data(), 'x', size);
        if (place < size) text.data()[place] = '\xE9';
        if (place + 5 < size) text.data()[place + 5] = '<';
        for (size_t from = 0; from <= size + 1; ++from) {
          ASSERT_EQ(FindByte(text.view(), from, '\xE9'), FirstOf(text.view(), from, '\xE9', '\xE9'))
              << alignment << " " << size << " " << place << " " << from;
          ASSERT_EQ(FindEitherByte(text.view(), from, '<', '\xE9'), FirstOf(text.view(), from, '<', '\xE9'))
              << alignment << " " << size << " " << place << " " << from;
          ASSERT_EQ(FindEitherByte(text.view(), from, '<', '&'), FirstOf(text.view(), from, '<', '&'))
              << alignment << " " << size << " " << place << " " << from;
        }
      }
    }
  }
}

TEST(FindBytes, FindsTheTagAtEveryAlignmentAndLength) {
  const std::string tag = "</sheetData";
  for (size_t alignment = 0; alignment < 16; ++alignment) {
    for (size_t size = 0; size <= 60; ++size) {
      for (size_t place = 0; place <= size; ++place) {
        PlacedText text(alignment, size);
        for (size_t i = 0; i < size; ++i) text.data()[i] = "<a/</s"[i % 6];
        if (place + tag.size() <= size) std::memcpy(text.data() + place, tag.data(), tag.size());
        ASSERT_EQ(FindBytes(text.view(), tag), text.view().find(tag)) << alignment << " " << size << " " << place;
        ASSERT_EQ(FindBytes(text.view(), "</"), text.view().find("</")) << alignment << " " << size << " " << place;
      }
    }
  }
}

}  // namespace
}  // namespace quillet::engine::bytes
