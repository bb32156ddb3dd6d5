#include "conversion/conversion_run.h"

#include "automation/automation_error.h"
#include "conversion/project_rows.h"
#include "conversion/promotion_rows.h"
#include "excel/failure_cause.h"
#include "excel/message_texts.h"
#include "excel/range_reading.h"
#include "excel/range_writing.h"
#include "excel/workbook_operations.h"
#include "platform/platform.h"
#include "table/text_compare.h"

namespace quillet::conversion {
namespace {

using excel::ResultCode;
using excel::texts::kSaveFailed;

// The notice of a workbook that failed, after its cause (when there is one).
void Notify(ConversionRun& run, ResultCode code, const table::WideText& text) {
  if (!run.cause.empty()) run.events.OnCause(code, run.cause);
  run.cause.clear();
  run.events.OnNotice(code, text);
}

// The code of result, whose text (when it has one) becomes the run's message and whose
// cause the run's cause.
ResultCode Take(ConversionRun& run, const excel::Result& result) {
  if (!result.ok() && !result.cause.empty()) run.cause = result.cause;
  // A success may carry a note (how the engine read a workbook): it goes at once.
  if (result.ok() && !result.cause.empty()) run.events.OnCause(result.code, result.cause);
  return excel::TakeResult(result, run.jobMessage);
}

// Two paths naming the same file as far as their texts tell: separators alike, letters
// in either case (as Windows file names compare).
bool SamePathText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  std::string x = a, y = b;
  for (char& c : x) if (c == '\\') c = '/';
  for (char& c : y) if (c == '\\') c = '/';
  return table::EqualsIgnoreCaseMultibyte(x, y);
}

bool IsReferenceOfTheRun(const ConversionRun& run, const std::string& path) {
  for (const std::string* reference : {&run.mapPath, &run.refs.customerPath,
                                       &run.refs.productPath, &run.refs.projectPath})
    if (!reference->empty() && SamePathText(path, *reference)) return true;
  return false;
}

bool IsInputOfTheRun(const ConversionRun& run, const std::string& path) {
  for (const std::string& input : run.inputs)
    if (SamePathText(path, input)) return true;
  return false;
}

// Opens (or creates) the output workbook, prepares its first sheet, writes the table from
// A1 and saves it. Success when the file was saved.
ResultCode WriteOutputFile(ConversionRun& run, const std::string& path,
                           const table::DataTable& rows, int sheetMode) {
  excel::ExcelSession& session = run.session;
  // Saving over a workbook the run reads would destroy the user's input.
  if (IsInputOfTheRun(run, path)) {
    run.jobMessage = excel::texts::kOutputIsInput + table::NarrowToWide(path);
    run.cause = excel::Because("The output file " + excel::Quoted(path) +
                                   " would replace a workbook the conversion reads",
                               table::WideText());
    Notify(run, ResultCode::Failed, run.jobMessage);
    return ResultCode::Failed;
  }
  ResultCode rc = ResultCode::Failed;
  bool opened = false;
  bool reportFailure = true;
  try {
    rc = Take(run, excel::Open(session, session.excelWorkbook, path, 1).result);
    opened = rc == ResultCode::Success;
    if (rc == ResultCode::Success) {
      rc = Take(run, excel::SelectSheet(session, session.excelWorkbook, session.excelSheet, "",
                                        sheetMode)
                         .result);
    }
    if (rc == ResultCode::Success) {
      rc = Take(run, excel::Write(session, &rows, false, true, "", &run.events));
      // An empty table is no file to write: the workbook simply gets no output.
      if (rc != ResultCode::Success && (rows.RowCount() == 0 || rows.ColumnCount() == 0))
        reportFailure = false;
    }
    if (rc == ResultCode::Success) {
      const excel::Result saved = excel::Save(session, session.excelWorkbook, path);
      rc = saved.code;
      if (rc != ResultCode::Success) {
        run.jobMessage = kSaveFailed + table::NarrowToWide(path);
        run.cause = saved.cause;
      }
    }
  } catch (const automation::AutomationError&) {
    rc = ResultCode::Failed;
    run.jobMessage = kSaveFailed + table::NarrowToWide(path);
    run.cause = excel::Because("The output file " + excel::Quoted(path) + " cannot be written");
  }
  if (!reportFailure) run.cause.clear();
  if (!opened) {
    if (reportFailure) Notify(run, rc, run.jobMessage);
    return rc;
  }
  try {
    excel::MarkSaved(session.excelWorkbook);
  } catch (const automation::AutomationError&) {
  }
  // Done with it: a folder of any size costs the memory of one workbook at a time.
  excel::CloseWorkbook(session);
  if (rc != ResultCode::Success && reportFailure) Notify(run, rc, run.jobMessage);
  return rc;
}

// Open, first sheet, used range into inputTable.
ResultCode ReadInput(ConversionRun& run, const std::string& path) {
  excel::ExcelSession& session = run.session;
  ResultCode rc = Take(run, excel::Open(session, session.excelWorkbook, path, 0).result);
  if (rc != ResultCode::Success) return rc;
  rc = Take(run,
            excel::SelectSheet(session, session.excelWorkbook, session.excelSheet, "", 0).result);
  if (rc != ResultCode::Success) return rc;
  return Take(run, excel::Read(session, &run.inputTable, false, false, "", "", &run.events));
}

void AddRows(ConversionRun& run) {
  const int rows = run.inputTable.RowCount();
  if (run.mode == ConversionMode::Project) {
    for (int r = 0; r < rows; ++r) AddProjectRows(run, r);
  } else if (run.mode == ConversionMode::Promotion) {
    const PromotionChoices choices = ChoosePromotionColumns(run.inputPath, run.inputTable);
    for (int r = 0; r < rows; ++r) {
      AddPromotionRow(run, choices, r);
      // The first row has made the output columns: they get room for every row at once.
      if (r == 0) {
        run.csvTable.ReserveRows(rows);
        run.checkTable.ReserveRows(rows);
      }
    }
    // The next workbook opens these two again; products stay attached for the run.
    run.refs.customerBook.Release();
    run.refs.projectBook.Release();
  }
}

// number counts from 1 among count workbooks.
void ConvertOne(ConversionRun& run, const std::string& path, int number, int count) {
  if (run.prefixLength == std::string::npos) run.prefixLength = FolderPrefixLength(path);
  const std::string name = path.size() > run.prefixLength ? path.substr(run.prefixLength) : "";
  const std::string stem = WithoutExtension(name);
  const std::string csvPath = run.destDir + stem + ".csv";
  const std::string checkPath = run.destDir + stem + "_Check.xlsx";

  run.inputPath = path;
  run.inputTable = table::DataTable("Column_");
  run.csvTable = table::DataTable("Column_");
  run.checkTable = table::DataTable("Column_");
  run.csvColumns.clear();
  run.checkColumns.clear();
  run.outputRow = 0;

  run.events.OnStepProgress(table::NarrowToWide("Converting " + std::to_string(number) + " of " +
                                                std::to_string(count) + ": " +
                                                excel::Quoted(path)));
  // The wrapper lets go of the previous workbook (the mapping workbook stays open), so
  // that after the read it holds the input only when the input was opened.
  run.session.excelWorkbook.Release();
  ResultCode rc = ResultCode::Failed;
  try {
    rc = ReadInput(run, path);
  } catch (const automation::AutomationError&) {
    rc = ResultCode::Failed;  // an input Excel cannot read is reported like any other unreadable one
    run.cause = excel::Because("The workbook " + excel::Quoted(path) + " cannot be read");
  }
  // The input is in inputTable now. A reference workbook that is also an input stays
  // open for its lookups.
  if (!IsReferenceOfTheRun(run, path)) excel::CloseWorkbook(run.session);
  if (rc != ResultCode::Success) {
    Notify(run, rc, run.jobMessage);
    run.jobMessage.clear();
    return;
  }
  if (run.inputTable.RowCount() == 0) {
    run.cause = excel::Because("The first sheet of " + excel::Quoted(path) +
                                   " has no rows below its header row",
                               table::WideText());
    Notify(run, ResultCode::NotSaved,
           run.jobMessage + table::NarrowToWide(path) + excel::texts::kNoData);
    run.jobMessage.clear();
    return;
  }
  run.stamp = platform::FormatLocalTime("%Y%m%d_%H%M%S");
  AddRows(run);

  if (WriteOutputFile(run, csvPath, run.csvTable, 2) == ResultCode::Success)
    run.savedFiles.SetCellByName("filepath", run.savedFiles.RowCount(), csvPath, true);
  WriteOutputFile(run, checkPath, run.checkTable, 1);
}

}  // namespace

void OutputRowWriter::operator()(const char* column, const std::string& value) {
  const size_t k = call_++;
  if (k >= columns_.size()) {
    const std::string name = column;
    if (table_.FindColumn(name) == -1) table_.AddColumn(name, std::string());
    columns_.push_back(table_.FindColumn(name));
  }
  table_.SetCell(table::ColumnIndex(columns_[k]), table::RowIndex(row_), value, true);
}

const TypeMapping& MappedInvestmentType(ConversionRun& run, const std::string& typeName) {
  auto found = run.typeMappings.find(typeName);
  if (found == run.typeMappings.end())
    found = run.typeMappings.emplace(typeName, MapInvestmentType(run.mapTable, typeName)).first;
  return found->second;
}

std::string WithoutExtension(const std::string& name) {
  const size_t separator = table::FindLastSeparator(name);
  const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = name.rfind('.');
  // A leading dot starts a hidden file's name, not its extension.
  if (dot == std::string::npos || dot <= nameStart) return name;
  return name.substr(0, dot);
}

size_t FolderPrefixLength(const std::string& path) {
  const size_t separator = table::FindLastSeparator(path);
  return separator == std::string::npos ? 0 : separator + 1;
}

excel::Result ConvertWorkbooks(excel::ExcelSession& session, excel::JobEvents& events,
                               const ConversionOptions& options, const table::DataTable* files,
                               ConversionMode mode) {
  if (!files || files->RowCount() == 0) {
    return excel::Result::Fail(
        ResultCode::Failed, table::WideText(),
        excel::Because("There is no workbook to convert", table::WideText()));
  }
  ConversionRun run(session, events, mode);
  table::WideText& jobMessage = run.jobMessage;
  run.mapPath = options.mapPath;
  run.refs.customerPath = options.customerPath;
  run.refs.productPath = options.productPath;
  run.refs.projectPath = options.projectPath;
  // An empty destDir would put the output files into the root of the file system (or
  // the current folder): nothing is converted.
  if (options.destDir.empty()) {
    return excel::Result::Fail(ResultCode::NotSaved, excel::texts::kNoOutputFolder,
                               excel::Because("The option \"destDir\" names no output folder",
                                              table::WideText()));
  }
  run.destDir = options.destDir;
  if (run.destDir.back() != '\\' && run.destDir.back() != '/')
    run.destDir += platform::FolderSeparator();
  for (int row = 0; row < files->RowCount(); ++row) {
    run.inputs.push_back(files->GetCell(table::ColumnIndex(0), table::RowIndex(row)));
  }
  for (const std::string* path : {&options.mapPath, &options.customerPath, &options.productPath,
                                  &options.projectPath})
    if (!path->empty()) run.inputs.push_back(*path);

  // A failure of the mapping workbook ends the run before any input is read.
  auto mappingFailed = [&](ResultCode code) {
    return excel::Result{code, jobMessage,
                         excel::Because("The mapping workbook (option \"dbmapsheet\") cannot be "
                                        "used",
                                        run.cause)};
  };
  ResultCode rc = Take(run, excel::Open(session, session.excelWorkbook, run.mapPath, 0).result);
  if (rc != ResultCode::Success) return mappingFailed(rc);
  rc = Take(run,
            excel::SelectSheet(session, session.excelWorkbook, session.excelSheet, "", 0).result);
  if (rc != ResultCode::Success) return mappingFailed(rc);
  rc = Take(run, excel::Read(session, &run.mapTable, false, false, "", "", &run.events));
  if (rc != ResultCode::Success) return mappingFailed(rc);

  run.savedFiles = table::DataTable("Column_");
  const int count = files->RowCount();
  for (int i = 0; i < count; ++i) {
    ConvertOne(run, files->GetCell(table::ColumnIndex(0), table::RowIndex(i)), i + 1, count);
  }

  run.refs.ReleaseAll();
  excel::DeliverTable(events, &run.savedFiles);
  if (run.savedFiles.RowCount() > 0) return {ResultCode::Success, run.jobMessage, {}};
  return {ResultCode::NotSaved, run.jobMessage,
          excel::Because("None of the " + std::to_string(files->RowCount()) +
                             " workbooks gave a CSV file",
                         table::WideText())};
}

}  // namespace quillet::conversion
