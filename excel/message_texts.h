// The system's message texts, every one of them, exactly as the host receives them. A
// text ending in a separator (':', ' ') is followed by the path, name or cause it names.
#pragma once

namespace quillet::excel::texts {

// Execute called from inside a callback of a running Execute.
constexpr char16_t kNestedExecute[] =
    u"[Quillet::Execute]Failed! Execute was called from inside a callback while a command "
    u"was running; no command ran";

// Starting Excel, opening workbooks, selecting sheets.
constexpr char16_t kInitFailed[] = u"[Quillet::Init]Failed!";
constexpr char16_t kOpenFailed[] = u"[Quillet::Open]Failed! File:";
constexpr char16_t kSheetMissing[] = u"[Quillet::SelectSheet]Failed! Sheet:";
constexpr char16_t kNoSheet[] = u"[Quillet::SelectSheet]Failed! Unknown Error!";

// Reading and writing cells.
constexpr char16_t kReadingFrom[] = u"[Quillet::Open]Success! Reading data From: ";
constexpr char16_t kReadSucceeded[] = u"[Quillet::Read]Success!";
constexpr char16_t kReadFailed[] = u"[Quillet::Read]Failed! ";
constexpr char16_t kWritingTo[] = u"[Quillet::Open]Success! Writing data To: ";
constexpr char16_t kWriteSucceeded[] = u"[Quillet::Write]Success!";
constexpr char16_t kWriteFailed[] = u"[Quillet::Write]Failed! ";

// Saving.
constexpr char16_t kSaveSucceeded[] = u"[Quillet::Save]Success: ";
constexpr char16_t kSaveFailed[] = u"[Quillet::Save]Failed! Please Check File:";

// Conversions that cannot start or cannot save where they were asked to.
constexpr char16_t kNoInputFolder[] =
    u"[Quillet::ListFiles]Failed! No folder to search: the option \"filedir\" is empty";
constexpr char16_t kNoOutputFolder[] =
    u"[Quillet::Save]Failed! No folder for the output files: the option \"destDir\" is empty";
constexpr char16_t kOutputIsInput[] =
    u"[Quillet::Save]Failed! The output would replace an input workbook of the conversion: ";

// Lookups.
constexpr char16_t kGetValueSucceeded[] = u"[Quillet::GetValue]Success!";
constexpr char16_t kGetValueFailed[] = u"[Quillet::GetValue]Failed!";
constexpr char16_t kGetValuesSucceeded[] = u"[Quillet::GetValues]Success!";
constexpr char16_t kGetValuesFailed[] = u"[Quillet::GetValues]Failed!";

// Macros.
constexpr char16_t kRunningMacro[] = u"Open Success! Running Macro: ";

// Conversions.
constexpr char16_t kProjectStarts[] = u"Start Project to CSV...";
constexpr char16_t kProjectFinished[] = u"Finish Project to CSV...";
constexpr char16_t kPromotionStarts[] = u"Start Promotion to CSV...";
constexpr char16_t kPromotionFinished[] = u"Finish Promotion to CSV...";
constexpr char16_t kNoData[] = u"No Data!";

}  // namespace quillet::excel::texts
