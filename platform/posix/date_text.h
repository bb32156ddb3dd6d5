// Texts of OLE dates as the coercion to a string writes them in the user's locale.
#pragma once

#include <string>

#include "automation/variant.h"
#include "platform/posix/platform_settings.h"

namespace quillet::platform::posix {

// An OLE date (days since 1899-12-30; the fraction, taken as an absolute value, is the
// time of day) as short date, long time, or both: zh-CN "2024/3/15 09:30:12", en-US
// "3/15/2024 9:30:12 AM". No date part when the whole days are 0, no time part when the
// value has no fraction; the time is rounded to the nearest second. S_OK, or
// E_INVALIDARG outside 100-01-01 .. 9999-12-31.
// The zh-CN time is the 24-hour "HH:mm:ss" of Wine's locale data; Chinese Windows
// versions differ among themselves here, and Wine is the form that can be checked.
automation::HResult DateText(double oleDate, Locale locale, std::string& text);

}  // namespace quillet::platform::posix
