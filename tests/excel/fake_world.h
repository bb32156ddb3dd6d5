// A small Excel made of fake objects: an application with one workbook collection, an
// openable workbook of named worksheets, and a session over it, for the unit tests of
// the excel/ operations.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation/dispids.h"
#include "excel/excel_session.h"
#include "excel/result.h"
#include "fake_excel.h"

namespace quillet::testing {

// The code of an operation's result as the host receives it; its text, when it has one,
// replaces message as it replaces the job's message.
inline int CodeOf(const excel::Result& result, table::WideText& message) {
  return static_cast<int>(excel::TakeResult(result, message));
}
inline int CodeOf(const excel::Result& result) { return static_cast<int>(result.code); }

// A wrapper (ExcelWorkbook, ExcelWorksheet, ...) holding object.
template <class Wrapper>
Wrapper Wrap(const std::shared_ptr<FakeObject>& object) {
  Wrapper wrapper;
  wrapper.Attach(object);
  return wrapper;
}

class FakeWorld {
 public:
  // A workbook "book" holding worksheets named as given; Workbooks.Open opens only the
  // paths in openable.
  explicit FakeWorld(std::vector<std::string> sheetNames = {"Sheet1"},
                     std::set<std::string> openable = {"in.xlsx"});
  ~FakeWorld();

  // Routes automation::CreateObject to this world's application.
  void InstallFactory();

  std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
  std::shared_ptr<FakeObject> app, workbooks, book, newBook, worksheets;
  std::vector<std::shared_ptr<FakeObject>> sheets;  // in tab order; names sheet0, sheet1...
  std::vector<std::string> names;                   // their Name texts
  int createCount = 0;

  excel::ExcelSession session;

  // Attaches the workbook and the sheet with index i to the session.
  void SelectDirectly(size_t i);
  std::shared_ptr<FakeObject> AddSheetObject(const std::string& name);
};

}  // namespace quillet::testing
