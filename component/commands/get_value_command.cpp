#include "component/commands/commands.h"
#include "excel/failure_cause.h"
#include "excel/message_texts.h"
#include "excel/range_reading.h"
#include "excel/sheet_lookup.h"

namespace quillet::component {

namespace texts = excel::texts;

namespace {

// One lookup; a failure Excel raises on the way (a key column it does not accept as an
// address) goes on to the dispatcher with a cause naming the lookup.
excel::LookupOutcome Lookup(CommandContext& context, const excel::LookupRequest& request,
                            excel::LookupState& state, const std::string& valueColumn) {
  try {
    return excel::LookupValue(context.session, request, state, valueColumn);
  } catch (...) {
    context.NoteCause(excel::ResultCode::Failed,
                      excel::Because("The lookup of " + excel::Quoted(request.key) +
                                     " in the key column " + excel::Quoted(request.keyColumn) +
                                     " (option \"mapkeycol\") of " +
                                     excel::Quoted(request.path) + " failed"));
    throw;
  }
}

}  // namespace

void RunGetValueCommand(CommandContext& context) {
  const excel::LookupRequest request{context.filename, context.options.Get("mapkey"),
                                     context.options.Get("mapkeycol")};
  const std::string valueColumns = context.options.Get("mapvalcol");
  // One workbook, sheet and row for every value column of this call.
  excel::LookupState state;
  state.sheetName = context.sheet;

  if (valueColumns.find(',') == std::string::npos) {
    const excel::LookupOutcome outcome = Lookup(context, request, state, valueColumns);
    if (!context.Take(outcome.result)) {
      context.jobMessage = texts::kGetValueFailed;
      return;
    }
    context.Value(table::NarrowToWide(request.key),
                  table::NarrowToWide(outcome.value.value_or(std::string())),
                  excel::ValuePosition::FirstOfDelivery);
    context.jobMessage = texts::kGetValueSucceeded;
    return;
  }

  table::DataColumn columns;
  table::SplitToColumn(valueColumns, ',', columns);
  table::DataTable block("Column_");
  bool any = false;
  for (const std::string& column : columns.cells()) {
    const excel::LookupOutcome outcome = Lookup(context, request, state, column);
    if (context.Take(outcome.result)) {
      block.SetCellByName(column, 0, outcome.value.value_or(std::string()), true);
      any = true;
    }
  }
  excel::DeliverTable(context.events, &block);
  context.jobMessage = any ? texts::kGetValuesSucceeded : texts::kGetValuesFailed;
}

}  // namespace quillet::component
