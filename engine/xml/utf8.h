// The engine's names for the module's UTF-8 <-> UTF-16 conversion (automation/utf8.h).
#pragma once

#include "automation/utf8.h"

namespace quillet::engine::xml {

using automation::AppendCodePoint;
using automation::AppendUtf16;
using automation::AppendUtf8;
using automation::ToUtf16;
using automation::ToUtf8;

}  // namespace quillet::engine::xml
