// The system ANSI code page through kernel32: the conversions a Windows program makes
// with CP_ACP and no flags, so invalid bytes and unmappable characters are substituted
// by the system, never rejected.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform {

namespace {

// ASCII is the same bytes in every ANSI code page and in UTF-8, one UTF-16 unit a byte:
// such texts need no call into the system (most texts of a read are).
bool IsAscii(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (; end - p >= 4; p += 4) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    if (word & 0x80808080u) return false;
  }
  for (; p < end; ++p)
    if (static_cast<unsigned char>(*p) & 0x80) return false;
  return true;
}

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; });
}

std::u16string MultiByteToWide(UINT codePage, std::string_view text) {
  if (text.empty()) return std::u16string();
  if (text.size() > INT_MAX) throw std::bad_alloc();
  const int inLength = static_cast<int>(text.size());
  // A byte gives at most one UTF-16 unit in nearly every code page: one call, as a rule.
  std::u16string out(text.size(), u'\0');
  int length = MultiByteToWideChar(codePage, 0, text.data(), inLength,
                                   reinterpret_cast<wchar_t*>(&out[0]), inLength);
  if (length > 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return out;
  }
  length = MultiByteToWideChar(codePage, 0, text.data(), inLength, nullptr, 0);
  if (length <= 0) return std::u16string();
  out.assign(static_cast<size_t>(length), u'\0');
  length = MultiByteToWideChar(codePage, 0, text.data(), inLength,
                               reinterpret_cast<wchar_t*>(&out[0]), length);
  out.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return out;
}

std::string WideToMultiByte(UINT codePage, std::u16string_view text) {
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) throw std::bad_alloc();
  const wchar_t* in = reinterpret_cast<const wchar_t*>(text.data());
  const int inLength = static_cast<int>(text.size());
  // Two bytes a unit hold every double-byte code page: one call, as a rule.
  if (text.size() <= INT_MAX / 2) {
    std::string out(text.size() * 2, '\0');
    const int length = WideCharToMultiByte(codePage, 0, in, inLength, &out[0],
                                           static_cast<int>(out.size()), nullptr, nullptr);
    if (length > 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      out.resize(length > 0 ? static_cast<size_t>(length) : 0);
      return out;
    }
  }
  int length = WideCharToMultiByte(codePage, 0, in, inLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length), '\0');
  length = WideCharToMultiByte(codePage, 0, in, inLength, &out[0], length, nullptr, nullptr);
  out.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return out;
}

}  // namespace

unsigned AnsiCodePage() { return GetACP(); }

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

std::u16string AnsiToWide(std::string_view text) {
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  return MultiByteToWide(CP_ACP, text);
}

void AnsiToWideInto(std::string_view text, std::u16string& out) {
  if (text.size() > INT_MAX) throw std::bad_alloc();
  out.resize(text.size());  // a byte never gives more than one UTF-16 unit
  if (text.empty()) return;
  if (IsAscii(text)) {
    std::copy(text.begin(), text.end(), out.begin());
    return;
  }
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         reinterpret_cast<wchar_t*>(&out[0]),
                                         static_cast<int>(out.size()));
  out.resize(length > 0 ? static_cast<size_t>(length) : 0);
}

std::string WideToAnsi(std::u16string_view text) {
  if (IsAscii(text)) return std::string(text.begin(), text.end());
  return WideToMultiByte(CP_ACP, text);
}

std::string WideToAnsi(std::u16string_view text, bool& lost) {
  lost = false;
  if (text.empty()) return std::string();
  // ASCII always reads back as it was.
  if (IsAscii(text)) return std::string(text.begin(), text.end());
  if (text.size() > INT_MAX) throw std::bad_alloc();
  const wchar_t* in = reinterpret_cast<const wchar_t*>(text.data());
  const int inLength = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  int length = WideCharToMultiByte(CP_ACP, 0, in, inLength, nullptr, 0, nullptr, &usedDefault);
  if (length <= 0) {
    lost = true;
    return std::string();
  }
  std::string out(static_cast<size_t>(length), '\0');
  length = WideCharToMultiByte(CP_ACP, 0, in, inLength, &out[0], length, nullptr, &usedDefault);
  out.resize(length > 0 ? static_cast<size_t>(length) : 0);
  // The default character shows a character the code page lacks; a best-fit substitute
  // (a for U+0101) shows only in the way back.
  lost = usedDefault != FALSE || MultiByteToWide(CP_ACP, out) != text;
  return out;
}

bool CodePageToWide(unsigned codePage, std::string_view bytes, std::u16string& out) {
  if (!IsValidCodePage(codePage)) return false;
  out = MultiByteToWide(codePage, bytes);
  return true;
}

namespace win32 {
std::string Utf8FromWide(std::u16string_view text) { return WideToMultiByte(CP_UTF8, text); }
std::u16string WideFromUtf8(std::string_view text) { return MultiByteToWide(CP_UTF8, text); }
}  // namespace win32

}  // namespace quillet::platform
