#include "component/commands/commands.h"
#include "conversion/batch_driver.h"

namespace quillet::component {
namespace {

// The conversion framed by two progress texts; the dispatcher sends the closing message.
void RunConversion(CommandContext& context, const char16_t* start, const char16_t* finish,
                   int (*convert)(excel::ExcelSession&, table::WideText&)) {
  if (context.notifier) context.Message(1, 1, start);
  context.resultCode = convert(context.session, context.jobMessage);
  if (context.notifier) context.Message(1, 1, finish);
}

}  // namespace

void RunProjectToCsvCommand(CommandContext& context) {
  RunConversion(context, u"Start Project to CSV...", u"Finish Project to CSV...",
                conversion::ProjectToCsv);
}

void RunPromotionToCsvCommand(CommandContext& context) {
  RunConversion(context, u"Start Promotion to CSV...", u"Finish Promotion to CSV...",
                conversion::PromotionToCsv);
}

}  // namespace quillet::component
