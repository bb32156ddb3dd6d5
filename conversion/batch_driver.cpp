#include "conversion/batch_driver.h"

#include <vector>

#include "platform/platform.h"

namespace quillet::conversion {
namespace {

excel::ResultCode ConvertFolder(excel::ExcelSession& session, table::WideText& jobMessage,
                                ConversionMode mode) {
  const std::string folder = session.options.Get("filedir");
  const std::string pattern = session.options.Get("file2match");
  table::DataTable files("Column_");
  if (!ListFiles(folder, pattern, files)) return excel::ResultCode::NoInputFile;
  return ConvertWorkbooks(session, &files, jobMessage, mode);
}

}  // namespace

bool ListFiles(const std::string& folder, const std::string& pattern, table::DataTable& files) {
  std::string prefix = folder;
  if (prefix.empty() || (prefix.back() != '\\' && prefix.back() != '/')) prefix += '\\';
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::FindFiles(prefix + pattern, entries)) return false;
  bool listed = false;
  for (const platform::DirectoryEntry& entry : entries) {
    if (entry.name == "." || entry.name == ".." || entry.isFolder) continue;
    files.SetCellByName("filepath", files.RowCount(), prefix + entry.name, true);
    listed = true;
  }
  return listed;
}

excel::ResultCode ProjectToCsv(excel::ExcelSession& session, table::WideText& jobMessage) {
  return ConvertFolder(session, jobMessage, ConversionMode::Project);
}

excel::ResultCode PromotionToCsv(excel::ExcelSession& session, table::WideText& jobMessage) {
  return ConvertFolder(session, jobMessage, ConversionMode::Promotion);
}

}  // namespace quillet::conversion
