#include "conversion/batch_driver.h"

#include <vector>

#include "platform/platform.h"

namespace quillet::conversion {
namespace {

int ConvertFolder(excel::ExcelSession& session, table::WideText& jobMessage,
                  ConversionMode mode) {
  const std::string folder = session.options.Get("filedir");
  const std::string pattern = session.options.Get("file2match");
  table::DataTable files("Column_");
  if (!ListFiles(folder, pattern, files, &session.unspelledTexts)) return 18;
  return ConvertWorkbooks(session, &files, jobMessage, mode);
}

}  // namespace

bool ListFiles(const std::string& folder, const std::string& pattern, table::DataTable& files,
               std::map<std::string, std::string>* unspelled) {
  std::string prefix = folder;
  if (prefix.empty() || (prefix.back() != '\\' && prefix.back() != '/')) prefix += '\\';
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::FindFiles(prefix + pattern, entries)) return false;
  bool listed = false;
  for (const platform::DirectoryEntry& entry : entries) {
    if (entry.name == "." || entry.name == ".." || entry.isFolder) continue;
    const std::string path = prefix + entry.name;
    files.SetCellByName("filepath", files.RowCount(), path, true);
    // Listed all the same, so that the run reports it as a workbook it cannot open.
    if (!entry.spelled && unspelled) (*unspelled)["listed:" + path] = path;
    listed = true;
  }
  return listed;
}

int ProjectToCsv(excel::ExcelSession& session, table::WideText& jobMessage) {
  return ConvertFolder(session, jobMessage, ConversionMode::Project);
}

int PromotionToCsv(excel::ExcelSession& session, table::WideText& jobMessage) {
  return ConvertFolder(session, jobMessage, ConversionMode::Promotion);
}

}  // namespace quillet::conversion
