/*
 * Wires fake objects into a small Excel tree: an application, its workbooks collection, two
 * workbooks and one sheet collection, all writing to one log. Code under test reaches the tree
 * through the object factory after InstallFactory, or through session after SelectDirectly.
 * Handlers capture this and read sheets and names when called, so sheets added or renamed later
 * are seen, and the world must stay in place while its objects are in use.
 */
#include "fake_world.h"

#include "automation/create_object.h"
#include "table/text_conversion.h"

namespace quillet::testing {

namespace dispid = automation::dispid;

FakeWorld::FakeWorld(std::vector<std::string> sheetNames, std::set<std::string> openable) {
  app = std::make_shared<FakeObject>("app", log);
  workbooks = std::make_shared<FakeObject>("workbooks", log);
  book = std::make_shared<FakeObject>("book", log);
  newBook = std::make_shared<FakeObject>("newBook", log);
  worksheets = std::make_shared<FakeObject>("worksheets", log);

  app->Returns(dispid::kApplicationWorkbooks, InvokeKind::Get, Object(workbooks));
  app->Accepts(dispid::kApplicationVisible, InvokeKind::Put);
  app->Accepts(dispid::kApplicationUserControl, InvokeKind::Put);
  app->Accepts(dispid::kApplicationDisplayAlerts, InvokeKind::Put);

  workbooks->On(dispid::kWorkbooksOpen, InvokeKind::Call,
                [this, openable](const std::vector<Variant>& args) {
                  // The path must equal an entry of openable exactly; every accepted path gives
                  // the same book object.
                  if (args.empty() || !openable.count(Ascii(args[0]))) {
                    automation::ThrowExcelError("no such file");
                  }
                  return Object(book);
                });
  workbooks->Returns(dispid::kWorkbooksAdd, InvokeKind::Call, Object(newBook));

  // Both workbooks share one sheet collection, so a sheet added through either is seen in both.
  for (auto* workbook : {book.get(), newBook.get()}) {
    workbook->Returns(dispid::kWorkbookWorksheets, InvokeKind::Get, Object(worksheets));
    workbook->Returns(dispid::kWorkbookSheets, InvokeKind::Get, Object(worksheets));
    workbook->Accepts(dispid::kWorkbookSaveAs, InvokeKind::Call);
    workbook->Accepts(dispid::kWorkbookSaved, InvokeKind::Put);
  }

  worksheets->On(dispid::kCollectionCount, InvokeKind::Get, [this](const std::vector<Variant>&) {
    return Variant::I4(static_cast<int>(sheets.size()));
  });
  worksheets->On(dispid::kCollectionItem, InvokeKind::Get,
                 [this](const std::vector<Variant>& args) {
                   int32_t i = 0;
                   // Items count from 1: with two sheets, 1 gives sheets[0], while 0, 3 or an
                   // argument that is no integer raises a bad index.
                   if (args.empty() || !args[0].ToInt32(i) || i < 1 ||
                       i > static_cast<int>(sheets.size())) {
                     throw automation::AutomationError(automation::kDispEBadIndex);
                   }
                   return Object(sheets[static_cast<size_t>(i - 1)]);
                 });
  worksheets->On(dispid::kWorksheetsAdd, InvokeKind::Call, [this](const std::vector<Variant>&) {
    return Object(AddSheetObject("Sheet" + std::to_string(sheets.size() + 1)));
  });
  for (const std::string& name : sheetNames) AddSheetObject(name);
}

// The installed factory captures this, so it must not outlive the world.
FakeWorld::~FakeWorld() { automation::SetObjectFactoryForTesting(nullptr); }

std::shared_ptr<FakeObject> FakeWorld::AddSheetObject(const std::string& name) {
  // Taken before either vector grows, so names[index] and sheets[index] belong together. The log
  // name counts from 0: the first sheet is "sheet0", though its item number is 1.
  const size_t index = sheets.size();
  auto sheet = std::make_shared<FakeObject>("sheet" + std::to_string(index), log);
  names.push_back(name);
  // Captures the index rather than a reference, since a growing names vector may move its strings.
  sheet->On(dispid::kWorksheetName, InvokeKind::Get,
            [this, index](const std::vector<Variant>&) { return Text(names[index]); });
  sheet->On(dispid::kWorksheetName, InvokeKind::Put,
            [this, index](const std::vector<Variant>& args) {
              names[index] = Ascii(args.back());
              return Variant();
            });
  sheets.push_back(sheet);
  return sheet;
}

void FakeWorld::InstallFactory() {
  automation::SetObjectFactoryForTesting([this](const std::string& progId) {
    // Counted before the progId check, so refused requests count too.
    ++createCount;
    if (progId != "Excel.Application") throw automation::AutomationError(automation::kCoEClassString);
    return automation::DispatchPtr(app);
  });
}

// Fills session without the factory, leaving createCount alone; i counts from 0 and must be below
// sheets.size().
void FakeWorld::SelectDirectly(size_t i) {
  session.excelApp.Attach(app);
  session.excelWorkbooks.Attach(workbooks);
  session.excelWorkbook.Attach(book);
  session.excelSheet.Attach(sheets[i]);
}

}  // namespace quillet::testing
