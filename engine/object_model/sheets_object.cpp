#include <algorithm>

#include "automation/dispids.h"
#include "engine/object_model/objects.h"
#include "engine/object_model/protection.h"
#include "engine/object_model/sheet_naming.h"
#include "engine/object_model/text_match.h"

namespace quillet::engine::object_model {

namespace dispid = automation::dispid;

namespace {
constexpr int32_t kXlWorksheet = -4167;

[[noreturn]] void ThrowBadIndex() {
  throw automation::AutomationError(automation::kDispEBadIndex, "Invalid index");
}

// Index in tab order of a sheet given as a Worksheet object of this workbook.
int SheetPosition(const Workbook& book, const Variant& value) {
  WorksheetObject* ws = AsWorksheet(value);
  if (!ws) ThrowTypeMismatch();
  const auto& sheets = book.sheets();
  for (size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i].get() == ws->sheet()) return static_cast<int>(i);
  automation::ThrowExcelError("The sheet does not belong to this workbook.");
}

std::u16string SheetName(int32_t n) {
  std::string digits = std::to_string(n);
  return u"Sheet" + std::u16string(digits.begin(), digits.end());
}
}  // namespace

Variant SheetsObject::Invoke(DispId member, InvokeKind kind, Args args) {
  return GuardInvoke([&] { return Answer(member, kind, args); });
}

Variant SheetsObject::Answer(DispId member, InvokeKind kind, Args args) {
  RequireOpen(*document_);
  // Counting and picking sheets needs no cells; everything else reads them first.
  if (member != dispid::kCollectionCount && member != dispid::kCollectionItem)
    ReadDeferredCells(*document_);
  Workbook& book = *document_->model;
  auto& sheets = book.sheets();
  switch (member) {
    case dispid::kCollectionCount:
      RequireGetter(kind, args);
      return Variant::I4(static_cast<int32_t>(sheets.size()));
    case dispid::kCollectionItem:
    case dispid::kValue: {
      RequireKind(kind, InvokeKind::Get);
      CheckArgCount(args, 1, 1);
      if (args[0].type() == automation::VarType::BStr) {
        for (const auto& sheet : sheets)
          if (EqualsIgnoringCase(sheet->name(), args[0].text()))
            return ObjectOf(sheet.get());
        ThrowBadIndex();
      }
      int32_t index = IntArg(args, 0, 0);
      if (index < 1 || index > static_cast<int32_t>(sheets.size())) ThrowBadIndex();
      return ObjectOf(sheets[index - 1].get());
    }
    case dispid::kWorksheetsAdd:
      RequireKind(kind, InvokeKind::Call);
      return Add(args);
    default:
      ThrowMemberNotFound();
  }
}

// Add(Before, After, Count, Type): new sheets go before Before, after After, or before
// the active sheet; each is named with the next free "SheetN" and becomes active.
Variant SheetsObject::Add(const Args& args) {
  CheckArgCount(args, 0, 4);
  RequireChangeableStructure(*document_);
  Workbook& book = *document_->model;
  auto& sheets = book.sheets();
  bool hasBefore = !IsMissing(args, 0), hasAfter = !IsMissing(args, 1);
  if (hasBefore && hasAfter) automation::ThrowExcelError("Add takes Before or After, not both.");
  int32_t count = IntArg(args, 2, 1);
  if (count < 1 || count > 255) automation::ThrowExcelError("Add method of Sheets class failed");
  int32_t type = IntArg(args, 3, kXlWorksheet);
  if (type != kXlWorksheet) automation::ThrowExcelError("Only worksheets can be added.");

  int position = hasBefore  ? SheetPosition(book, args[0])
                 : hasAfter ? SheetPosition(book, args[1]) + 1
                            : std::clamp(book.activeSheet(), 0, static_cast<int>(sheets.size()));
  Worksheet* added = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    std::u16string name;
    do {
      name = SheetName(++document_->lastSheetNumber);
    } while (!SheetNameProblem(book, nullptr, name).empty());
    auto sheet = std::make_unique<Worksheet>(name);
    sheet->SetModified(true);
    added = sheet.get();
    sheets.insert(sheets.begin() + position, std::move(sheet));
  }
  // With several sheets the last one made stands at position and is active.
  book.SetActiveSheet(position);
  // Three-dimensional references may now span the new sheets.
  Calculator(*document_).SheetsChanged(true);
  MarkChanged(*document_);
  return ObjectOf(added);
}

Variant SheetsObject::ObjectOf(Worksheet* sheet) {
  return recent_.Get([&](const WorksheetObject& o) { return o.sheet() == sheet; },
                     [&] { return std::make_shared<WorksheetObject>(document_, sheet); });
}

}  // namespace quillet::engine::object_model
