// The styles part: a new one for a new package, or the cell styles a job added
// appended to a package's own part (everything already there kept as it was).
#pragma once

#include <string>

#include "engine/xlsx/xlsx_package.h"
#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

std::string NewStylesXml(const Workbook& workbook);
// styles.xml of the package with workbook styles cellXfsCount.. appended.
std::string ExtendedStylesXml(const std::string& stylesXml, const XlsxPackage& package, const Workbook& workbook);

}  // namespace quillet::engine::formats
