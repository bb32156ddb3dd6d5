// What a conversion run needs of the component's options: where the planning workbooks
// are, the mapping and reference workbooks, and where the CSV files go.
#pragma once

#include <string>

namespace quillet::conversion {

struct ConversionOptions {
  std::string folder;        // the folder of the planning workbooks
  std::string pattern;       // which of its files to convert ('*' and '?')
  std::string mapPath;       // the mapping workbook of investment types
  std::string customerPath;  // the reference workbooks
  std::string productPath;
  std::string projectPath;
  std::string destDir;  // the folder of the output files
};

}  // namespace quillet::conversion
