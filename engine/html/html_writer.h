// Writing the active sheet as a web page: one HTML table of the displayed texts, in the
// ANSI code page, which the page declares.
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// The bytes of the page. Characters the code page lacks are written as character
// references, so no text is lost.
std::string WriteHtml(const Workbook& workbook);

// The name a page declares for a Windows code page ("gbk" for 936, "windows-1252", ...).
std::string CharsetName(unsigned codePage);

}  // namespace quillet::engine::formats
