#include "excel/macro_run.h"

#include <vector>

#include "automation/dispids.h"
#include "excel/failure_cause.h"
#include "table/text_conversion.h"

namespace quillet::excel {

namespace dispid = automation::dispid;

MacroOutcome RunMacro(ExcelSession& session, const std::string& macro) {
  try {
    session.excelSheet.Call(dispid::kWorksheetActivate, {});
    // The macro's name and thirty omitted arguments.
    std::vector<Variant> args(31, session.omittedArg.value);
    args[0] = table::TextToVariant(macro);
    Variant result;
    session.excelApp.Call(dispid::kApplicationRun, std::move(args), &result);
    return {Result::Ok(), table::NarrowToWide(table::VariantToText(result))};
  } catch (...) {
    // A missing macro, a failure inside it, or a result that is no text.
    return {Result::Fail(ResultCode::Failed, table::WideText(),
                         Because("The macro " + Quoted(macro) + " failed")),
            table::WideText()};
  }
}

}  // namespace quillet::excel
