#include "automation/dispids.h"
#include "automation/utf8.h"
#include "engine/files/workbook_file.h"
#include "engine/object_model/objects.h"
#include "engine/object_model/text_match.h"

namespace quillet::engine::object_model {

namespace dispid = automation::dispid;

namespace {
std::u16string Number(int32_t n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}
}  // namespace

Variant WorkbooksObject::Invoke(DispId member, InvokeKind kind, Args args) {
  return GuardInvoke([&] { return Answer(member, kind, args); });
}

Variant WorkbooksObject::Answer(DispId member, InvokeKind kind, Args args) {
  auto& books = state_->workbooks;
  switch (member) {
    case dispid::kWorkbooksOpen:
      RequireKind(kind, InvokeKind::Call);
      return Open(args);
    case dispid::kWorkbooksAdd:
      RequireKind(kind, InvokeKind::Call);
      return Add(args);
    case dispid::kCollectionCount:
      RequireGetter(kind, args);
      return Variant::I4(static_cast<int32_t>(books.size()));
    case dispid::kCollectionItem:
    case dispid::kValue: {
      RequireKind(kind, InvokeKind::Get);
      CheckArgCount(args, 1, 1);
      if (args[0].type() == automation::VarType::BStr) {
        for (const auto& book : books)
          if (EqualsIgnoringCase(book->name, args[0].text()))
            return Variant::Object(std::make_shared<WorkbookObject>(book, state_));
        throw automation::AutomationError(automation::kDispEBadIndex, "Invalid index");
      }
      int32_t index = IntArg(args, 0, 0);
      if (index < 1 || index > static_cast<int32_t>(books.size()))
        throw automation::AutomationError(automation::kDispEBadIndex, "Invalid index");
      return Variant::Object(std::make_shared<WorkbookObject>(books[index - 1], state_));
    }
    default:
      ThrowMemberNotFound();
  }
}

Variant WorkbooksObject::Open(const Args& args) {
  CheckArgCount(args, 1, 15);
  std::string path = automation::ToUtf8(TextArg(args, 0));
  // A workbook that is open already is handed out again rather than read twice, unless
  // its file has changed since: an unchanged copy is then read again, and a changed one
  // is handed out as it is (a save over the newer file is refused).
  auto& books = state_->workbooks;
  size_t reopened = books.size();
  for (size_t i = 0; i < books.size(); ++i) {
    const auto& book = books[i];
    if (book->model->path().empty() || book->model->path() != path) continue;
    if (!book->model->saved() ||
        platform::StampOfFile(platform::NativePath(path)) == book->diskStamp)
      return Variant::Object(std::make_shared<WorkbookObject>(book, state_));
    reopened = i;
    break;
  }
  auto document = std::make_shared<Document>();
  // Taken before reading: a change while the file is read shows as a change later.
  document->diskStamp = platform::StampOfFile(platform::NativePath(path));
  document->model = formats::OpenWorkbookFile(path, document->deferredCells);  // throws AutomationError
  if (!document->model || document->model->sheets().empty())
    automation::ThrowExcelError("'" + path + "' could not be opened.");
  if (document->model->path().empty()) document->model->path() = path;
  document->model->SetSaved(true);
  document->name = FileNameOf(document->model->path());
  document->lastSheetNumber = HighestSheetNumber(*document->model);
  // Formulas are calculated as the workbook asks when it is opened.
  Calculator(*document);
  // Objects of the old copy keep it alive; the collection holds the new one in its place.
  if (reopened < books.size())
    books[reopened] = document;
  else
    books.push_back(document);
  return Variant::Object(std::make_shared<WorkbookObject>(document, state_));
}

Variant WorkbooksObject::Add(const Args& args) {
  CheckArgCount(args, 0, 1);
  if (!IsMissing(args, 0)) automation::ThrowExcelError("Templates are not supported.");
  auto document = std::make_shared<Document>();
  document->model = std::make_unique<Workbook>();
  document->model->sheets().push_back(std::make_unique<Worksheet>(u"Sheet1"));
  document->model->SetActiveSheet(0);
  document->model->SetSaved(true);
  document->lastSheetNumber = 1;
  document->name = u"Book" + Number(++state_->lastBookNumber);
  state_->workbooks.push_back(document);
  return Variant::Object(std::make_shared<WorkbookObject>(document, state_));
}

}  // namespace quillet::engine::object_model
