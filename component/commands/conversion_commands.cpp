#include "component/commands/commands.h"
#include "conversion/batch_driver.h"
#include "excel/message_texts.h"

namespace quillet::component {
namespace {

// The conversion framed by two progress texts; the dispatcher sends the closing message.
void RunConversion(CommandContext& context, const char16_t* start, const char16_t* finish,
                   excel::ResultCode (*convert)(excel::ExcelSession&, table::WideText&)) {
  context.Progress(start);
  context.resultCode = convert(context.session, context.jobMessage);
  context.Progress(finish);
}

}  // namespace

void RunProjectToCsvCommand(CommandContext& context) {
  RunConversion(context, excel::texts::kProjectStarts, excel::texts::kProjectFinished,
                conversion::ProjectToCsv);
}

void RunPromotionToCsvCommand(CommandContext& context) {
  RunConversion(context, excel::texts::kPromotionStarts, excel::texts::kPromotionFinished,
                conversion::PromotionToCsv);
}

}  // namespace quillet::component
