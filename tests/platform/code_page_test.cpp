// Whole-table properties of the code page conversions, checked against glibc's iconv
// (an independent converter that agrees with Windows outside the private use area).
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/posix/code_page.h"
#include "platform/posix/platform_settings.h"
#include "support/test_support.h"

namespace {

namespace posix = quillet::platform::posix;

// One conversion through glibc's iconv to UTF-16LE; false where glibc rejects the input.
class Iconv {
 public:
  explicit Iconv(const char* from) : cd_(iconv_open("UTF-16LE", from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  bool Decode(std::string bytes, std::u16string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* in = bytes.data();
    size_t inLeft = bytes.size();
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft) return false;
    out.clear();
    for (char* p = buffer; p + 1 < outPtr; p += 2)
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8));
    return true;
  }

 private:
  iconv_t cd_;
};

bool IsPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

TEST(CodePage936, DoubleByteCodesAgreeWithGlibcOutsideThePrivateUseArea) {
  Iconv glibc("CP936");
  ASSERT_TRUE(glibc.ok());
  int privateUse = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string ours = posix::DecodeCodePage(936, pair);
      ASSERT_EQ(ours.size(), 1u) << std::hex << lead << trail;
      std::u16string theirs;
      if (glibc.Decode(pair, theirs)) {
        EXPECT_EQ(ours, theirs) << std::hex << lead << ' ' << trail;
      } else {
        // glibc rejects exactly the codes Windows gives to the private use area.
        EXPECT_TRUE(ours[0] >= 0xE000 && ours[0] <= 0xE864) << std::hex << lead << ' ' << trail;
        ++privateUse;
      }
    }
  }
  EXPECT_EQ(privateUse, 2149);
}

TEST(CodePage936, EveryDecodedCharacterEncodesBackToItself) {
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string unit = posix::DecodeCodePage(936, pair);
      if (unit == u"?") continue;
      EXPECT_EQ(posix::DecodeCodePage(936, posix::EncodeCodePage(936, unit)), unit)
          << std::hex << lead << ' ' << trail;
    }
  }
}

// Every UTF-16 unit encodes to '?' (not in the code page), to itself, or to a look-alike
// (best fit). The numbers of look-alikes are those of Windows' tables (as Wine has them).
TEST(CodePages, EveryUnitEncodesToItselfALookAlikeOrQuestionMark) {
  struct Case {
    unsigned codePage;
    int bestFit;
  };
  for (const Case& c : {Case{936, 412}, Case{1252, 441}}) {
    int bestFit = 0;
    for (unsigned u = 1; u < 0x10000; ++u) {
      const std::u16string unit(1, static_cast<char16_t>(u));
      const std::string bytes = posix::EncodeCodePage(c.codePage, unit);
      ASSERT_GE(bytes.size(), 1u);
      ASSERT_LE(bytes.size(), 2u);
      if (bytes == "?" && u != '?') continue;
      const std::u16string back = posix::DecodeCodePage(c.codePage, bytes);
      if (back != unit) {
        ++bestFit;
        EXPECT_FALSE(IsPrivateUse(static_cast<char16_t>(u))) << c.codePage << ' ' << std::hex << u;
      }
    }
    EXPECT_EQ(bestFit, c.bestFit) << c.codePage;
  }
}

TEST(CodePage1252, SingleBytesAgreeWithGlibcWhereGlibcDefinesThem) {
  Iconv glibc("CP1252");
  ASSERT_TRUE(glibc.ok());
  for (unsigned b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::u16string ours = posix::DecodeCodePage(1252, byte);
    std::u16string theirs;
    if (glibc.Decode(byte, theirs)) {
      EXPECT_EQ(ours, theirs) << b;
    } else {
      // Bytes glibc leaves undefined map to the C1 control of the same number.
      EXPECT_EQ(ours, std::u16string(1, static_cast<char16_t>(b))) << b;
    }
  }
}

TEST(CodePages, LeadBytes) {
  for (unsigned b = 0; b < 256; ++b) {
    EXPECT_EQ(posix::IsCodePageLeadByte(936, static_cast<unsigned char>(b)), b >= 0x81 && b <= 0xFE) << b;
    EXPECT_FALSE(posix::IsCodePageLeadByte(1252, static_cast<unsigned char>(b))) << b;
  }
}

}  // namespace

namespace {

// Every double-byte code of the decoding-only code pages, as Python's codecs (their own
// tables of Microsoft's code pages) decode them: the same character wherever Python
// accepts the code, but for the user-defined range of 950.
TEST(CodePageDecodingOnly, AgreesWithPythonsCodecs) {
  struct Case {
    unsigned codePage;
  };
  for (Case c : {Case{932}, Case{949}, Case{950}}) {
    const std::string dir = quillet::testing::MakeTempDir("cp-python");
    const std::string out = dir + "/codes.txt";
    // One line per code Python decodes strictly to one character: "LLTT UUUU" (hex).
    const std::string script =
        "import sys\n"
        "cp = sys.argv[1]\n"
        "for lead in range(0x81, 0x100):\n"
        "    for trail in range(0x01, 0x100):\n"
        "        try:\n"
        "            s = bytes([lead, trail]).decode('cp' + cp)\n"
        "        except UnicodeDecodeError:\n"
        "            continue\n"
        "        if len(s) == 1 and ord(s) < 0x10000:\n"
        "            print('%02X%02X %04X' % (lead, trail, ord(s)))\n";
    quillet::testing::WriteFile(dir + "/codes.py", script);
    ASSERT_EQ(quillet::testing::RunCommand(quillet::testing::Python() + " '" + dir + "/codes.py' " +
                                           std::to_string(c.codePage) + " > '" + out + "'"),
              0);
    const std::string lines = quillet::testing::ReadFile(out);
    int agreed = 0, differ = 0;
    for (size_t at = 0; at + 9 <= lines.size(); at += 10) {
      unsigned code = std::stoul(lines.substr(at, 4), nullptr, 16);
      char16_t theirs = static_cast<char16_t>(std::stoul(lines.substr(at + 5, 4), nullptr, 16));
      const std::string pair{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
      const std::u16string ours = posix::DecodeCodePage(c.codePage, pair);
      if (ours.size() == 1 && ours[0] == theirs) {
        ++agreed;
      } else if (c.codePage == 950 && code >= 0xC6A1 && code <= 0xC8FE && ours.size() == 1 &&
                 IsPrivateUse(ours[0])) {
        // Windows keeps these for user-defined characters; Python gives them the
        // characters of the ETEN extension of Big5.
      } else {
        ++differ;
        ADD_FAILURE() << c.codePage << ": " << std::hex << code << " ours " << ours[0];
      }
    }
    std::filesystem::remove_all(dir);
    EXPECT_GT(agreed, 9000) << c.codePage;
    EXPECT_EQ(differ, 0) << c.codePage;
    std::u16string wide;
    EXPECT_TRUE(quillet::platform::CodePageToWide(c.codePage, "", wide));
  }
}

}  // namespace
