#include "automation/dispids.h"
#include "engine/object_model/objects.h"
#include "engine/object_model/protection.h"
#include "engine/object_model/sheet_naming.h"

namespace quillet::engine::object_model {

namespace dispid = automation::dispid;

namespace {
constexpr CellRect kWholeSheet{1, 1, kMaxRows, kMaxColumns};

// A Range argument: a reference text or one of our Range objects.
CellRect RectArg(const Args& args, size_t index) {
  if (RangeObject* range = AsRange(args[index])) return range->rect();
  const std::u16string_view text = TextArg(args, index);
  CellRect rect;
  if (!ParseReference(text, rect))
    automation::ThrowExcelError("Method 'Range' of object '_Worksheet' failed");
  return rect;
}
}  // namespace

WorksheetObject* AsWorksheet(const Variant& value) {
  return dynamic_cast<WorksheetObject*>(value.object().get());
}

RangeObject* AsRange(const Variant& value) {
  return dynamic_cast<RangeObject*>(value.object().get());
}

Variant WorksheetObject::Invoke(DispId member, InvokeKind kind, Args args) {
  return GuardInvoke([&] { return Answer(member, kind, args); });
}

Variant WorksheetObject::Answer(DispId member, InvokeKind kind, Args args) {
  RequireOpen(*document_);
  // The name and the used range need no cells; everything else reads them first.
  if (member != dispid::kWorksheetUsedRange && !(member == dispid::kWorksheetName && kind == InvokeKind::Get))
    ReadDeferredCells(*document_);
  Workbook& book = *document_->model;
  switch (member) {
    case dispid::kWorksheetName:
      if (kind == InvokeKind::Get) {
        CheckArgCount(args, 0, 0);
        // Asked for on every lookup: the same text is handed out while the name holds.
        if (name_.type() != automation::VarType::BStr || name_.text() != sheet_->name())
          name_ = Variant::Text(sheet_->name());
        return name_;
      } else {
        RequireKind(kind, InvokeKind::Put);
        CheckArgCount(args, 1, 1);
        const std::u16string name(TextArg(args, 0));
        if (name == sheet_->name()) return Variant();
        RequireChangeableStructure(*document_);
        std::string problem = SheetNameProblem(book, sheet_, name);
        if (!problem.empty()) automation::ThrowExcelError(problem);
        sheet_->SetName(name);
        sheet_->SetModified(true);
        Calculator(*document_).SheetsChanged(false);
        MarkChanged(*document_);
        return Variant();
      }
    case dispid::kWorksheetActivate: {
      RequireKind(kind, InvokeKind::Call);
      CheckArgCount(args, 0, 0);
      const auto& sheets = book.sheets();
      for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].get() == sheet_) book.SetActiveSheet(static_cast<int>(i));
      return Variant();
    }
    case dispid::kWorksheetUsedRange: {
      RequireGetter(kind, args);
      CellRect rect;
      if (CellsDeferred(*document_, *sheet_)) {
        const formats::TextExtent& e = document_->deferredCells->extent;
        rect = CellRect{e.firstRow, e.firstColumn, e.lastRow, e.lastColumn};
      } else if (!sheet_->UsedBounds(rect.firstRow, rect.firstColumn, rect.lastRow, rect.lastColumn)) {
        rect = CellRect{};
      }
      return RangeObjectOf(rect, RangeShape::Cells);
    }
    case dispid::kWorksheetRange:
      RequireKind(kind, InvokeKind::Get);
      return RangeOf(args);
    case dispid::kWorksheetCells: {
      RequireKind(kind, InvokeKind::Get);
      CheckArgCount(args, 0, 2);
      if (IsMissing(args, 0) && IsMissing(args, 1)) return RangeObjectOf(kWholeSheet, RangeShape::Cells);
      // Cells(row, column) is the cell at that position.
      return RangeObject(document_, sheet_, kWholeSheet)
          .Invoke(dispid::kCollectionItem, InvokeKind::Get, args);
    }
    case dispid::kRangeRows:
    case dispid::kRangeColumns:
      RequireGetter(kind, args);
      return RangeObjectOf(kWholeSheet,
                           member == dispid::kRangeRows ? RangeShape::Rows : RangeShape::Columns);
    default:
      ThrowMemberNotFound();
  }
}

Variant WorksheetObject::RangeOf(const Args& args) {
  CheckArgCount(args, 1, 2);
  if (IsMissing(args, 0)) ThrowTypeMismatch();
  CellRect rect = RectArg(args, 0);
  if (!IsMissing(args, 1)) rect = Span(rect, RectArg(args, 1));
  return RangeObjectOf(rect, RangeShape::Cells);
}

Variant WorksheetObject::RangeObjectOf(const CellRect& rect, RangeShape shape) {
  return recent_.Get(
      [&](const RangeObject& o) { return o.rect() == rect && o.shape() == shape; },
      [&] { return std::make_shared<RangeObject>(document_, sheet_, rect, shape); });
}

}  // namespace quillet::engine::object_model
