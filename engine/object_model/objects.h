// The Automation objects of the embedded engine, each answering Excel's members by
// DISPID: Application, Workbooks, Workbook, Sheets/Worksheets, Worksheet and Range.
#pragma once

#include <memory>

#include "automation/dispatch.h"
#include "engine/object_model/cell_reference.h"
#include "engine/object_model/document.h"
#include "engine/object_model/invoke_args.h"
#include "engine/object_model/recent_objects.h"

namespace quillet::engine::object_model {

using automation::DispatchPtr;
using automation::DispId;

class SheetsObject;
class WorksheetObject;
class RangeObject;

// What Count and Item of a range work on: its cells, its rows (Range.Rows) or its
// columns (Range.Columns).
enum class RangeShape { Cells, Rows, Columns };

class ApplicationObject : public automation::Dispatch {
 public:
  ApplicationObject();
  Variant Invoke(DispId member, InvokeKind kind, Args args) override;
  Variant Answer(DispId member, InvokeKind kind, Args args);

 private:
  ApplicationStatePtr state_;
};

class WorkbooksObject : public automation::Dispatch {
 public:
  explicit WorkbooksObject(ApplicationStatePtr state) : state_(std::move(state)) {}
  Variant Invoke(DispId member, InvokeKind kind, Args args) override;
  Variant Answer(DispId member, InvokeKind kind, Args args);

 private:
  Variant Open(const Args& args);
  Variant Add(const Args& args);
  ApplicationStatePtr state_;
};

class WorkbookObject : public automation::Dispatch {
 public:
  WorkbookObject(DocumentPtr document, ApplicationStatePtr application)
      : document_(std::move(document)), application_(std::move(application)) {}
  Variant Invoke(DispId member, InvokeKind kind, Args args) override;
  Variant Answer(DispId member, InvokeKind kind, Args args);

 private:
  void SaveAs(const Args& args);
  void Close(const Args& args);
  DocumentPtr document_;
  ApplicationStatePtr application_;  // whose Workbooks lists it until Close
  Variant sheets_;  // the Sheets object handed out by Worksheets and Sheets
};

// Workbook.Worksheets and Workbook.Sheets (the engine has worksheets only).
class SheetsObject : public automation::Dispatch {
 public:
  explicit SheetsObject(DocumentPtr document) : document_(std::move(document)) {}
  Variant Invoke(DispId member, InvokeKind kind, Args args) override;
  Variant Answer(DispId member, InvokeKind kind, Args args);

 private:
  Variant Add(const Args& args);
  Variant ObjectOf(Worksheet* sheet);
  DocumentPtr document_;
  RecentObjects<WorksheetObject, 4> recent_;
};

class WorksheetObject : public automation::Dispatch {
 public:
  WorksheetObject(DocumentPtr document, Worksheet* sheet)
      : document_(std::move(document)), sheet_(sheet) {}
  Variant Invoke(DispId member, InvokeKind kind, Args args) override;
  Variant Answer(DispId member, InvokeKind kind, Args args);

  const DocumentPtr& document() const { return document_; }
  Worksheet* sheet() const { return sheet_; }

 private:
  Variant RangeOf(const Args& args);
  Variant RangeObjectOf(const CellRect& rect, RangeShape shape);
  DocumentPtr document_;
  Worksheet* sheet_;
  // The used range, the range searched and the cell read of a lookup, asked for again
  // and again.
  RecentObjects<RangeObject, 4> recent_;
  Variant name_;  // the sheet's name as last handed out
};

inline bool operator==(const CellRect& a, const CellRect& b) {
  return a.firstRow == b.firstRow && a.firstColumn == b.firstColumn && a.lastRow == b.lastRow &&
         a.lastColumn == b.lastColumn;
}

class RangeObject : public automation::Dispatch {
 public:
  RangeObject(DocumentPtr document, Worksheet* sheet, CellRect rect,
              RangeShape shape = RangeShape::Cells)
      : document_(std::move(document)), sheet_(sheet), rect_(rect), shape_(shape) {}
  Variant Invoke(DispId member, InvokeKind kind, Args args) override;
  Variant Answer(DispId member, InvokeKind kind, Args args);

  const DocumentPtr& document() const { return document_; }
  Worksheet* sheet() const { return sheet_; }
  const CellRect& rect() const { return rect_; }
  RangeShape shape() const { return shape_; }

 private:
  Variant Value(InvokeKind kind, Args args, bool value2);
  Variant Item(const Args& args);
  Variant Resize(const Args& args);
  Variant Count() const;
  Variant Text() const;
  Variant Find(const Args& args);
  Variant Make(const CellRect& rect, RangeShape shape = RangeShape::Cells) const;

  DocumentPtr document_;
  Worksheet* sheet_;
  CellRect rect_;
  RangeShape shape_;
  RecentObjects<RangeObject, 1> shaped_;  // its Rows or Columns
};

// The object a Variant holds when it is one of ours (null otherwise).
WorksheetObject* AsWorksheet(const Variant& value);
RangeObject* AsRange(const Variant& value);

}  // namespace quillet::engine::object_model
