#include "conversion/batch_driver.h"

#include <vector>

#include "excel/failure_cause.h"
#include "excel/message_texts.h"
#include "platform/platform.h"

namespace quillet::conversion {
namespace {

excel::Result ConvertFolder(excel::ExcelSession& session, excel::JobEvents& events,
                            const ConversionOptions& options, ConversionMode mode) {
  table::DataTable files("Column_");
  // An empty folder would search the root of the file system.
  if (options.folder.empty()) {
    return excel::Result::Fail(excel::ResultCode::NoInputFile, excel::texts::kNoInputFolder,
                               excel::Because("The option \"filedir\" names no folder to convert",
                                              table::WideText()));
  }
  if (!ListFiles(options.folder, options.pattern, files, &session.unspelledTexts)) {
    return excel::Result::Fail(
        excel::ResultCode::NoInputFile, table::WideText(),
        excel::Because("No file matches " + excel::Quoted(options.pattern) + " in the folder " +
                           excel::Quoted(options.folder) +
                           " (options \"file2match\" and \"filedir\")",
                       table::WideText()));
  }
  return ConvertWorkbooks(session, events, options, &files, mode);
}

}  // namespace

bool ListFiles(const std::string& folder, const std::string& pattern, table::DataTable& files,
               std::map<std::string, std::string>* unspelled) {
  if (folder.empty()) return false;
  std::string prefix = folder;
  if (prefix.back() != '\\' && prefix.back() != '/') prefix += platform::FolderSeparator();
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

excel::Result ProjectToCsv(excel::ExcelSession& session, excel::JobEvents& events,
                           const ConversionOptions& options) {
  return ConvertFolder(session, events, options, ConversionMode::Project);
}

excel::Result PromotionToCsv(excel::ExcelSession& session, excel::JobEvents& events,
                             const ConversionOptions& options) {
  return ConvertFolder(session, events, options, ConversionMode::Promotion);
}

}  // namespace quillet::conversion
