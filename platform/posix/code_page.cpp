#include "platform/posix/code_page.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/platform_settings.h"

namespace quillet::platform::posix {

namespace {

// A character whose encoding is not the inverse of the decoding table.
struct CodePageFit {
  uint16_t unit;
  uint16_t bytes;  // one byte, or lead << 8 | trail
};

#include "platform/posix/cp1252_table.inc"
#include "platform/posix/cp932_table.inc"
#include "platform/posix/cp936_table.inc"
#include "platform/posix/cp949_table.inc"
#include "platform/posix/cp950_table.inc"

// A double-byte code page that is only decoded (texts of old files).
struct DbcsDecoding {
  const uint16_t* single;
  const uint8_t* leadRow;
  const uint16_t* rows;
};
constexpr DbcsDecoding kCp932{kCp932Single, kCp932LeadRow, kCp932Double};
constexpr DbcsDecoding kCp949{kCp949Single, kCp949LeadRow, kCp949Double};
constexpr DbcsDecoding kCp950{kCp950Single, kCp950LeadRow, kCp950Double};

const DbcsDecoding* DecodingOnly(unsigned codePage) {
  switch (codePage) {
    case 932: return &kCp932;
    case 949: return &kCp949;
    case 950: return &kCp950;
    default: return nullptr;
  }
}

constexpr char16_t kQuestion = u'?';
constexpr uint16_t kUnmapped = 0x003F;  // encoding table: '?'

// Encoding tables: one entry per UTF-16 unit, bytes as in CodePageFit.
std::vector<uint16_t> BuildEncoding(const uint16_t* single, bool dbcs) {
  std::vector<uint16_t> table(0x10000, kUnmapped);
  std::vector<bool> seen(0x10000, false);
  auto add = [&](uint16_t unit, uint16_t bytes) {
    if (!seen[unit]) {
      seen[unit] = true;
      table[unit] = bytes;
    }
  };
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t unit = single[b];
    if (unit != kQuestion || b == '?') add(unit, static_cast<uint16_t>(b));
  }
  if (dbcs) {
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        uint16_t unit = kCp936Double[(lead - 0x81) * 191 + (trail - 0x40)];
        if (unit != kQuestion) add(unit, static_cast<uint16_t>(lead << 8 | trail));
      }
  }
  const CodePageFit* fits = dbcs ? kCp936BestFit : kCp1252BestFit;
  size_t count = dbcs ? sizeof kCp936BestFit / sizeof *kCp936BestFit
                      : sizeof kCp1252BestFit / sizeof *kCp1252BestFit;
  for (size_t i = 0; i < count; ++i) table[fits[i].unit] = fits[i].bytes;
  return table;
}

// Single bytes of 936: ASCII, 0x80 the euro sign, 0xFF U+F8F5; lead bytes alone are '?'.
const uint16_t* Cp936Single() {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(256, kQuestion);
    for (unsigned b = 0; b < 0x80; ++b) t[b] = static_cast<uint16_t>(b);
    t[0x80] = 0x20AC;
    t[0xFF] = 0xF8F5;
    return t;
  }();
  return table.data();
}

const std::vector<uint16_t>& Cp936Encoding() {
  static const std::vector<uint16_t> table = BuildEncoding(Cp936Single(), true);
  return table;
}
const std::vector<uint16_t>& Cp1252Encoding() {
  static const std::vector<uint16_t> table = BuildEncoding(kCp1252Single, false);
  return table;
}

void Decode936(std::string_view bytes, std::u16string& out) {
  out.resize(bytes.size());
  char16_t* o = out.data();
  // ASCII, the whole of most cells' texts (numbers, dates), is the same in UTF-16.
  size_t i = 0;
  const unsigned char* ascii = reinterpret_cast<const unsigned char*>(bytes.data());
  while (i < bytes.size() && ascii[i] < 0x80) {
    *o++ = static_cast<char16_t>(ascii[i]);
    ++i;
  }
  if (i == bytes.size()) return;
  const uint16_t* single = Cp936Single();
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x81 || b == 0xFF) {
      *o++ = static_cast<char16_t>(single[b]);
      ++i;
      continue;
    }
    // A lead byte: at the end or before a NUL it stands alone; any other next byte is
    // consumed with it, giving '?' when the pair is not a character.
    if (i + 1 == bytes.size() || bytes[i + 1] == '\0') {
      *o++ = kQuestion;
      ++i;
      continue;
    }
    unsigned char trail = static_cast<unsigned char>(bytes[i + 1]);
    if (trail >= 0x40 && trail <= 0xFE)
      *o++ = static_cast<char16_t>(kCp936Double[(b - 0x81) * 191 + (trail - 0x40)]);
    else
      *o++ = kQuestion;
    i += 2;
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

// As Decode936: a lead byte at the end or before a NUL gives the code page's default
// character alone; with any other byte after it, the pair's character.
void DecodeDbcs(const DbcsDecoding& table, std::string_view bytes, std::u16string& out) {
  out.clear();
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    unsigned row = table.leadRow[b];
    if (row == 0 || i + 1 == bytes.size() || bytes[i + 1] == '\0') {
      out.push_back(static_cast<char16_t>(table.single[b]));
      ++i;
      continue;
    }
    unsigned char trail = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(table.rows[(row - 1) * 256 + trail]));
    i += 2;
  }
}

void Decode1252(std::string_view bytes, std::u16string& out) {
  out.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    out[i] = static_cast<char16_t>(kCp1252Single[static_cast<unsigned char>(bytes[i])]);
}

std::string Encode(const std::vector<uint16_t>& table, std::u16string_view text) {
  // ASCII is the same bytes in both code pages: one byte per unit, no table.
  if (std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; })) {
    std::string ascii(text.size(), '\0');
    std::transform(text.begin(), text.end(), ascii.begin(),
                   [](char16_t unit) { return static_cast<char>(unit); });
    return ascii;
  }
  std::string out(text.size() * 2, '\0');
  char* o = out.data();
  for (char16_t unit : text) {
    uint16_t bytes = table[unit];
    if (bytes > 0xFF) *o++ = static_cast<char>(bytes >> 8);
    *o++ = static_cast<char>(bytes & 0xFF);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace

void DecodeCodePageInto(unsigned codePage, std::string_view bytes, std::u16string& out) {
  if (const DbcsDecoding* table = DecodingOnly(codePage))
    DecodeDbcs(*table, bytes, out);
  else if (codePage == 1252)
    Decode1252(bytes, out);
  else
    Decode936(bytes, out);
}

std::u16string DecodeCodePage(unsigned codePage, std::string_view bytes) {
  std::u16string out;
  DecodeCodePageInto(codePage, bytes, out);
  return out;
}

std::string EncodeCodePage(unsigned codePage, std::u16string_view text) {
  return Encode(codePage == 1252 ? Cp1252Encoding() : Cp936Encoding(), text);
}

bool CanDecodeCodePage(unsigned codePage) {
  return codePage == 936 || codePage == 1252 || DecodingOnly(codePage) != nullptr;
}

bool IsCodePageLeadByte(unsigned codePage, unsigned char byte) {
  return codePage == 936 && byte >= 0x81 && byte <= 0xFE;
}

}  // namespace quillet::platform::posix

namespace quillet::platform {

unsigned AnsiCodePage() { return posix::CodePage(); }
bool IsLeadByte(unsigned char byte) { return posix::IsCodePageLeadByte(posix::CodePage(), byte); }
std::u16string AnsiToWide(std::string_view text) {
  return posix::DecodeCodePage(posix::CodePage(), text);
}
void AnsiToWideInto(std::string_view text, std::u16string& out) {
  posix::DecodeCodePageInto(posix::CodePage(), text, out);
}
std::string WideToAnsi(std::u16string_view text) {
  return posix::EncodeCodePage(posix::CodePage(), text);
}
std::string WideToAnsi(std::u16string_view text, bool& lost) {
  std::string narrow = WideToAnsi(text);
  // ASCII always reads back as it was.
  if (std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; })) {
    lost = false;
    return narrow;
  }
  // A missing character becomes '?' and a best-fit one another letter: either way the
  // narrow text no longer reads back as the wide one.
  lost = AnsiToWide(narrow) != text;
  return narrow;
}
bool CodePageToWide(unsigned codePage, std::string_view bytes, std::u16string& out) {
  if (!posix::CanDecodeCodePage(codePage)) return false;
  out = posix::DecodeCodePage(codePage, bytes);
  return true;
}

}  // namespace quillet::platform
