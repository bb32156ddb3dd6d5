#include "automation/dispids.h"
#include "automation/date_serial.h"
#include "engine/numfmt/display_text.h"
#include "engine/object_model/objects.h"
#include "engine/object_model/range_find.h"
#include "engine/object_model/range_formulas.h"
#include "engine/object_model/range_values.h"

namespace quillet::engine::object_model {

namespace dispid = automation::dispid;
using automation::VarType;

namespace {

namespace xl = automation::xl;


bool AllMissing(const Args& args) {
  for (const auto& a : args)
    if (!a.IsOmitted()) return false;
  return true;
}

// A column given as a number or as letters ("AB").
int32_t ColumnArg(const Args& args, size_t index) {
  if (index < args.size() && args[index].type() == VarType::BStr) {
    const std::u16string_view letters = args[index].text();
    int64_t column = 0;
    for (char16_t c : letters) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if (c < u'A' || c > u'Z' || column > kMaxColumns) ThrowTypeMismatch();
      column = column * 26 + (c - u'A' + 1);
    }
    if (letters.empty()) ThrowTypeMismatch();
    return static_cast<int32_t>(std::min<int64_t>(column, INT32_MAX));
  }
  return IntArg(args, index, 1);
}

void CheckWithinSheet(int64_t row, int64_t column) {
  if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
    automation::ThrowExcelError("Application-defined or object-defined error");
}

// What's text: a number is searched as it is displayed in General format.
std::u16string WhatText(const Args& args) {
  if (IsMissing(args, 0)) ThrowTypeMismatch();
  const Variant& what = args[0];
  switch (what.type()) {
    case VarType::BStr:
      return std::u16string(what.text());
    case VarType::Bool:
      return what.boolValue() ? u"TRUE" : u"FALSE";
    case VarType::I2:
    case VarType::I4:
    case VarType::Int:
    case VarType::R8:
    case VarType::Currency: {
      double d = 0;
      what.ToDouble(d);
      return numfmt::FormatNumber(d, u"General");
    }
    case VarType::Date:
      return numfmt::FormatNumber(automation::OleDateToSerial(what.realValue()), u"m/d/yyyy");
    default:
      ThrowTypeMismatch();
  }
}
}  // namespace

Variant RangeObject::Make(const CellRect& rect, RangeShape shape) const {
  return Variant::Object(std::make_shared<RangeObject>(document_, sheet_, rect, shape));
}

Variant RangeObject::Invoke(DispId member, InvokeKind kind, Args args) {
  return GuardInvoke([&] { return Answer(member, kind, args); });
}

Variant RangeObject::Answer(DispId member, InvokeKind kind, Args args) {
  RequireOpen(*document_);
  if (document_->deferredCells) {
    // Clearing every cell of a sheet whose cells are unread: they need no reading.
    const bool clearsAll = member == dispid::kRangeClear && kind == InvokeKind::Call && args.empty() &&
                           CellsDeferred(*document_, *sheet_) && [&] {
                             const formats::TextExtent& e = document_->deferredCells->extent;
                             return rect_.Contains(e.firstRow, e.firstColumn) &&
                                    rect_.Contains(e.lastRow, e.lastColumn);
                           }();
    if (clearsAll)
      document_->deferredCells.reset();
    else
      ReadDeferredCells(*document_);
  }
  switch (member) {
    case dispid::kValue:
      // The default member: the value, or with indexes the cell at that offset.
      if (kind == InvokeKind::Get && !AllMissing(args)) return Item(args);
      return Value(kind, args, false);
    case dispid::kRangeValue:
      return Value(kind, args, false);
    case dispid::kRangeValue2:
      return Value(kind, args, true);
    case dispid::kRangeFormula:
      if (kind == InvokeKind::Get) {
        CheckArgCount(args, 0, 0);
        return ReadFormulas(*document_, *sheet_, rect_);
      }
      RequireKind(kind, InvokeKind::Put);
      CheckArgCount(args, 1, 1);
      WriteFormulas(*document_, *sheet_, rect_, args.back());
      return Variant();
    case dispid::kRangeText:
      RequireGetter(kind, args);
      return ReadText(*document_, *sheet_, rect_);
    case dispid::kRangeRow:
      RequireGetter(kind, args);
      return Variant::I4(rect_.firstRow);
    case dispid::kRangeColumn:
      RequireGetter(kind, args);
      return Variant::I4(rect_.firstColumn);
    case dispid::kRangeRows:
    case dispid::kRangeColumns: {
      RequireKind(kind, InvokeKind::Get);
      CheckArgCount(args, 0, 1);
      RangeShape shape = member == dispid::kRangeRows ? RangeShape::Rows : RangeShape::Columns;
      if (IsMissing(args, 0)) {
        return shaped_.Get(
            [&](const RangeObject& o) { return o.shape() == shape; },
            [&] { return std::make_shared<RangeObject>(document_, sheet_, rect_, shape); });
      }
      return RangeObject(document_, sheet_, rect_, shape).Item(args);
    }
    case dispid::kRangeCount:
      RequireGetter(kind, args);
      return Count();
    case dispid::kRangeResize:
      RequireKind(kind, InvokeKind::Get);
      return Resize(args);
    case dispid::kRangeFind:
      RequireKind(kind, InvokeKind::Call);
      return Find(args);
    case dispid::kRangeClear:
    case dispid::kRangeClearContents:
      RequireKind(kind, InvokeKind::Call);
      CheckArgCount(args, 0, 0);
      ClearCells(*document_, *sheet_, rect_, member == dispid::kRangeClearContents);
      return Variant();
    case dispid::kRangeItem:
      RequireKind(kind, InvokeKind::Get);
      return Item(args);
    case dispid::kRangeCells:
      RequireKind(kind, InvokeKind::Get);
      if (AllMissing(args)) return Make(rect_);
      return RangeObject(document_, sheet_, rect_).Item(args);
    case dispid::kRangeAddress:
      RequireKind(kind, InvokeKind::Get);
      CheckArgCount(args, 0, 5);
      return Variant::Text(AbsoluteAddress(rect_));
    default:
      ThrowMemberNotFound();
  }
}

Variant RangeObject::Value(InvokeKind kind, Args args, bool value2) {
  if (kind == InvokeKind::Get) {
    // Value takes an optional data type argument; only the default one is known.
    CheckArgCount(args, 0, value2 ? 0 : 1);
    return ReadValues(*document_, *sheet_, rect_, value2);
  }
  RequireKind(kind, InvokeKind::Put);
  CheckArgCount(args, 1, value2 ? 1 : 2);
  WriteValues(*document_, *sheet_, rect_, args.back());
  return Variant();
}

Variant RangeObject::Count() const {
  int64_t n = shape_ == RangeShape::Rows      ? rect_.rows()
              : shape_ == RangeShape::Columns ? rect_.columns()
                                              : rect_.rows() * rect_.columns();
  if (n > INT32_MAX)
    throw automation::AutomationError(automation::kDispEException, "Overflow",
                                      static_cast<automation::HResult>(0x800A0006u));
  return Variant::I4(static_cast<int32_t>(n));
}

// Item(row, column) counts from the range's top-left cell and may reach outside it;
// Item(i) alone runs through the cells row by row (or picks a row or column).
Variant RangeObject::Item(const Args& args) {
  CheckArgCount(args, 1, 2);
  if (IsMissing(args, 0)) ThrowTypeMismatch();
  int64_t row, column;
  if (!IsMissing(args, 1)) {
    row = int64_t{rect_.firstRow} + IntArg(args, 0, 1) - 1;
    column = int64_t{rect_.firstColumn} + ColumnArg(args, 1) - 1;
  } else {
    int64_t index = IntArg(args, 0, 1) - 1;
    if (shape_ == RangeShape::Rows) {
      row = rect_.firstRow + index;
      CheckWithinSheet(row, rect_.firstColumn);
      return Make(CellRect{static_cast<int32_t>(row), rect_.firstColumn,
                           static_cast<int32_t>(row), rect_.lastColumn});
    }
    if (shape_ == RangeShape::Columns) {
      column = rect_.firstColumn + index;
      CheckWithinSheet(rect_.firstRow, column);
      return Make(CellRect{rect_.firstRow, static_cast<int32_t>(column), rect_.lastRow,
                           static_cast<int32_t>(column)});
    }
    const int64_t columns = rect_.columns();
    row = rect_.firstRow + (index >= 0 ? index / columns : -1);
    column = rect_.firstColumn + (index >= 0 ? index % columns : 0);
  }
  CheckWithinSheet(row, column);
  int32_t r = static_cast<int32_t>(row), c = static_cast<int32_t>(column);
  return Make(CellRect{r, c, r, c});
}

Variant RangeObject::Resize(const Args& args) {
  CheckArgCount(args, 0, 2);
  int64_t rows = IsMissing(args, 0) ? rect_.rows() : IntArg(args, 0, 1);
  int64_t columns = IsMissing(args, 1) ? rect_.columns() : IntArg(args, 1, 1);
  if (rows < 1 || columns < 1 || rect_.firstRow + rows - 1 > kMaxRows ||
      rect_.firstColumn + columns - 1 > kMaxColumns)
    automation::ThrowExcelError("Application-defined or object-defined error");
  return Make(CellRect{rect_.firstRow, rect_.firstColumn,
                       static_cast<int32_t>(rect_.firstRow + rows - 1),
                       static_cast<int32_t>(rect_.firstColumn + columns - 1)});
}

// Find(What, After, LookIn, LookAt, SearchOrder, SearchDirection, MatchCase, MatchByte,
// SearchFormat).
Variant RangeObject::Find(const Args& args) {
  CheckArgCount(args, 1, 9);
  FindRequest request;
  request.what = WhatText(args);
  if (!IsMissing(args, 1)) {
    RangeObject* after = AsRange(args[1]);
    if (!after) ThrowTypeMismatch();
    request.hasAfter = true;
    request.afterRow = after->rect().firstRow;
    request.afterColumn = after->rect().firstColumn;
  }
  int32_t lookIn = IntArg(args, 2, xl::kValues);
  int32_t lookAt = IntArg(args, 3, xl::kPart);
  int32_t order = IntArg(args, 4, xl::kByRows);
  int32_t direction = IntArg(args, 5, xl::kNext);
  if ((lookIn != xl::kValues && lookIn != xl::kFormulas) || (lookAt != xl::kWhole && lookAt != xl::kPart) ||
      (order != xl::kByRows && order != xl::kByColumns) ||
      (direction != xl::kNext && direction != xl::kPrevious))
    automation::ThrowExcelError("Unable to get the Find property of the Range class");
  request.formulas = lookIn == xl::kFormulas;
  request.whole = lookAt == xl::kWhole;
  request.byColumns = order == xl::kByColumns;
  request.previous = direction == xl::kPrevious;
  request.matchCase = BoolArg(args, 6, false);
  request.matchByte = BoolArg(args, 7, false);
  // SearchFormat has no effect: the engine has no search formats.
  FoundCell found;
  if (!FindInSheet(*document_, *sheet_, rect_, request, found))
    return Variant::Object(nullptr);
  return Make(CellRect{found.row, found.column, found.row, found.column});
}

}  // namespace quillet::engine::object_model
