// Converting every planning workbook of a folder into CSV upload files.
#pragma once

#include <map>
#include <string>

#include "conversion/conversion_options.h"
#include "excel/excel_session.h"
#include "excel/job_events.h"
#include "excel/result.h"
#include "table/data_table.h"

namespace quillet::conversion {

enum class ConversionMode { Project = 0, Promotion = 1 };

// The run's code (NoInputFile when the folder holds no matching file) and the job message
// it leaves; per-workbook failures are notices of events.
excel::Result ProjectToCsv(excel::ExcelSession& session, excel::JobEvents& events,
                           const ConversionOptions& options);
excel::Result PromotionToCsv(excel::ExcelSession& session, excel::JobEvents& events,
                             const ConversionOptions& options);
// The files of folder matching pattern, one full path per row of files. A name the ANSI
// code page cannot spell is listed as the system spells it and entered in unspelled (when
// given), so that it is refused rather than taken for another file.
bool ListFiles(const std::string& folder, const std::string& pattern, table::DataTable& files,
               std::map<std::string, std::string>* unspelled = nullptr);
// The run over a file list (its first column); Failed at once when there is none.
excel::Result ConvertWorkbooks(excel::ExcelSession& session, excel::JobEvents& events,
                               const ConversionOptions& options, const table::DataTable* files,
                               ConversionMode mode);

}  // namespace quillet::conversion
