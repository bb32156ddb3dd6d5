/*
 * Resolves the code page and the locale from two layers: a test override, looked at on every call,
 * then the environment's value, cached by the first call that finds no override. A later change of
 * a variable therefore goes unseen, while an override can come and go at any time. The overrides
 * carry no lock, so set them while no other thread reads the settings. The count of OLE
 * initialisations is separate and kept per thread.
 */
#include "platform/posix/platform_settings.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace quillet::platform::posix {

namespace {

constexpr unsigned kDefaultCodePage = 936;
constexpr Locale kDefaultLocale = Locale::ZhCN;

// 0 means no override.
unsigned& CodePageOverride() {
  static unsigned value = 0;
  return value;
}
// A flag of its own, since both Locale values are real settings and neither can mean "not set".
bool& HasLocaleOverride() {
  static bool value = false;
  return value;
}
Locale& LocaleOverride() {
  static Locale value = kDefaultLocale;
  return value;
}
int& OleDepth() {
  // OLE is initialised per thread.
  static thread_local int depth = 0;
  return depth;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    // Only a has its underscores folded, so the outside name goes first and the literal second:
    // "zh_CN" matches "zh-cn", but not with the arguments swapped.
    if (x == '_') x = '-';
    if (x != y) return false;
  }
  return true;
}

}  // namespace

unsigned CodePageFromSetting(const char* value) {
  if (value == nullptr) return kDefaultCodePage;
  if (std::strcmp(value, "936") == 0) return 936;
  if (std::strcmp(value, "1252") == 0) return 1252;
  return kDefaultCodePage;
}

bool ParseLocaleName(std::string_view name, Locale& locale) {
  if (EqualsIgnoringAsciiCase(name, "zh-cn")) {
    locale = Locale::ZhCN;
    return true;
  }
  if (EqualsIgnoringAsciiCase(name, "en-us")) {
    locale = Locale::EnUS;
    return true;
  }
  return false;
}

Locale LocaleFromSetting(const char* value) {
  Locale locale = kDefaultLocale;
  // Null is tested first because a string_view cannot be built from a null pointer.
  if (value != nullptr && ParseLocaleName(value, locale)) return locale;
  return kDefaultLocale;
}

unsigned CodePage() {
  if (CodePageOverride() != 0) return CodePageOverride();
  static const unsigned fromEnvironment = CodePageFromSetting(std::getenv("QUILLET_CODEPAGE"));
  return fromEnvironment;
}

Locale UserLocale() {
  if (HasLocaleOverride()) return LocaleOverride();
  static const Locale fromEnvironment = LocaleFromSetting(std::getenv("QUILLET_LOCALE"));
  return fromEnvironment;
}

bool SetCodePageForTesting(unsigned codePage) {
  if (codePage != 0 && codePage != 936 && codePage != 1252) return false;
  CodePageOverride() = codePage;
  return true;
}

void SetLocaleForTesting(Locale locale) {
  LocaleOverride() = locale;
  HasLocaleOverride() = true;
}

bool SetLocaleForTesting(std::string_view name) {
  Locale locale;
  // Parsed into a local, so an unknown name leaves the override as it was.
  if (!ParseLocaleName(name, locale)) return false;
  SetLocaleForTesting(locale);
  return true;
}

void ClearLocaleForTesting() { HasLocaleOverride() = false; }

int OleInitDepth() { return OleDepth(); }

}  // namespace quillet::platform::posix

namespace quillet::platform {

void OleInit() { ++posix::OleDepth(); }
void OleUninit() { --posix::OleDepth(); }

}  // namespace quillet::platform
