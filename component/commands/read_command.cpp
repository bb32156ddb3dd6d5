#include <cstdint>

#include "component/commands/commands.h"
#include "excel/message_texts.h"
#include "excel/range_reading.h"
#include "excel/workbook_operations.h"
#include "platform/parallel.h"

namespace quillet::component {

namespace {

// Tables of at least this many cells are freed apart once delivered.
constexpr int64_t kReleasedApartCells = 65536;

// Opens the workbook, selects the sheet and delivers the block; the read's code becomes
// the job's.
void ReadAndDeliver(CommandContext& context) {
  excel::ExcelSession& session = context.session;
  const std::string topLeft = context.options.Get("TL");
  const std::string bottomRight = context.options.Get("BR");
  if (!context.Take(excel::Open(session, session.excelWorkbook, context.filename, 0).result) ||
      !context.Take(excel::SelectSheet(session, session.excelWorkbook, session.excelSheet,
                                       context.sheet, 0)
                        .result)) {
    return;
  }
  context.Progress(excel::texts::kReadingFrom + table::NarrowToWide(context.filename));
  table::DataTable block("Column_");
  if (context.Take(
          excel::Read(session, &block, false, false, topLeft, bottomRight, &context.events))) {
    excel::DeliverTable(context.events, &block);
    context.jobMessage = excel::texts::kReadSucceeded;
  }
  // Every value has been delivered: a large table goes while the job ends (a small one
  // here: freeing it apart would gain nothing).
  if (int64_t{block.RowCount()} * block.ColumnCount() >= kReleasedApartCells) {
    try {
      platform::ReleaseLater([delivered = std::make_shared<table::DataTable>(std::move(block))] {});
    } catch (...) {
      // Out of memory: freed here.
    }
  }
}

}  // namespace

void RunReadCommand(CommandContext& context) {
  try {
    ReadAndDeliver(context);
  } catch (...) {
    // A failure no operation caught still leaves the workbook marked saved; the
    // dispatcher reports it.
    excel::MarkSaved(context.session.excelWorkbook);
    throw;
  }
  // Marked saved on every path, so that quitting Excel later does not ask.
  excel::MarkSaved(context.session.excelWorkbook);
}

}  // namespace quillet::component
