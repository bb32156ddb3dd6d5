// The causes that failures carry to the host: plain sentences naming what failed and
// why, completed with the description that Excel (or the embedded engine) gave.
//
//   catch (...) {
//     return Result::Fail(ResultCode::CannotOpen, texts::kOpenFailed + wide(path),
//                         Because("The workbook " + Quoted(path) + " cannot be opened"));
//   }
#pragma once

#include <string>

#include "table/text_conversion.h"

namespace quillet::excel {

// Inside a catch block: the description of the failure being handled (an Automation
// failure's own text, "not enough memory", or what another failure says); empty when it
// has none.
table::WideText CaughtDescription();

// what (narrow, ANSI code page) followed by ": " and the description, or by "." when
// the description is empty.
table::WideText Because(const std::string& what, const table::WideText& description);
// Inside a catch block: what, with the description of the failure being handled.
table::WideText Because(const std::string& what);

// The text in single quotes: 'D:\plans\east.xlsx'.
std::string Quoted(const std::string& text);

}  // namespace quillet::excel
