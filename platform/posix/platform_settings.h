// Settings of the Linux platform layer that stand in for the Windows system settings.
//
// Environment variables, read once, on first use:
//   QUILLET_CODEPAGE  the system ANSI code page: "936" (default; GBK as Windows defines
//                     it) or "1252" (Western European).
//   QUILLET_LOCALE    the user's default locale, which shapes the texts of dates made by
//                     the coercion of values to strings: "zh-CN" (default) or "en-US".
// Any other value (or an unset variable) gives the default. Tests change both through
// the ...ForTesting functions below instead.
#pragma once

#include <string_view>

namespace quillet::platform::posix {

enum class Locale { ZhCN, EnUS };

// The settings in force (a test override, else the environment's).
unsigned CodePage();
Locale UserLocale();

// How a value of the variables reads; null or unknown values give the defaults.
unsigned CodePageFromSetting(const char* value);
Locale LocaleFromSetting(const char* value);
// "zh-CN" / "en-US" (ASCII case ignored, '_' accepted for '-'); false for other names.
bool ParseLocaleName(std::string_view name, Locale& locale);

// Overrides for tests. SetCodePageForTesting accepts 936 and 1252 (false for others,
// leaving the setting unchanged); 0 returns to the environment's code page.
bool SetCodePageForTesting(unsigned codePage);
void SetLocaleForTesting(Locale locale);
// By name ("zh-CN", "en-US"); false (setting unchanged) for other names.
bool SetLocaleForTesting(std::string_view name);
void ClearLocaleForTesting();

// OleInit calls minus OleUninit calls so far (OLE needs no set-up on Linux).
int OleInitDepth();

}  // namespace quillet::platform::posix
