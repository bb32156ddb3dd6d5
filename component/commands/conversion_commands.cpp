#include "component/commands/commands.h"
#include "conversion/batch_driver.h"
#include "excel/message_texts.h"

namespace quillet::component {
namespace {

using Conversion = excel::Result (*)(excel::ExcelSession&, excel::JobEvents&,
                                     const conversion::ConversionOptions&);

conversion::ConversionOptions ReadConversionOptions(const table::OptionMap& options) {
  conversion::ConversionOptions read;
  read.folder = options.Get("filedir");
  read.pattern = options.Get("file2match");
  read.mapPath = options.Get("dbmapsheet");
  read.customerPath = options.Get("dbcustomer");
  read.productPath = options.Get("dbproduct");
  read.projectPath = options.Get("dbproject");
  read.destDir = options.Get("destDir");
  return read;
}

// The conversion framed by two progress texts; the dispatcher sends the closing message.
void RunConversion(CommandContext& context, const char16_t* start, const char16_t* finish,
                   Conversion convert) {
  context.Progress(start);
  context.Take(convert(context.session, context.events, ReadConversionOptions(context.options)));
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
