// Reading the first table of an HTML page as one sheet: what business systems often
// export under an .xls name. Each cell holds the text the page shows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// True when the bytes begin (after a byte order mark and white space) like an HTML page
// or fragment and hold a table.
bool LooksLikeHtmlTable(std::string_view bytes);

// The cells of the first <table> (rows from <tr>, cells from <td> and <th>, spans kept
// apart) as texts in one sheet of that name. Never fails: a page without a table gives
// an empty sheet.
std::unique_ptr<Workbook> ReadHtmlTable(std::string_view bytes, const std::u16string& sheetName);

}  // namespace quillet::engine::formats
