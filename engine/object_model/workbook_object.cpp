/*
 * Answers automation calls on one open workbook. Invoke runs Answer inside GuardInvoke, and Answer
 * calls RequireOpen before it dereferences the model, which Close resets to null. The document is
 * shared with the sheet objects and the application's list, so what SaveAs and Close change in it
 * is seen by all of them. SaveAs keeps path, disk stamp, saved flag and name in step, and
 * WorkbooksObject::Open reads the first three to choose between handing out the open copy and
 * reading the file again.
 */
#include "automation/dispids.h"
#include "automation/utf8.h"
#include "engine/files/workbook_file.h"
#include "engine/object_model/objects.h"
#include "engine/xls/xls_source.h"

namespace quillet::engine::object_model {

namespace dispid = automation::dispid;

Variant WorkbookObject::Invoke(DispId member, InvokeKind kind, Args args) {
  return GuardInvoke([&] { return Answer(member, kind, args); });
}

Variant WorkbookObject::Answer(DispId member, InvokeKind kind, Args args) {
  RequireOpen(*document_);
  // Saving needs the cells; the workbook's other members not.
  if (member == dispid::kWorkbookSaveAs) ReadDeferredCells(*document_);
  Workbook& book = *document_->model;
  switch (member) {
    case dispid::kWorkbookWorksheets:
    case dispid::kWorkbookSheets:
      RequireGetter(kind, args);
      // Made at the first request and then kept, so Worksheets and Sheets give the same object and
      // its store of recent sheets lasts between calls.
      if (sheets_.IsEmpty()) sheets_ = Variant::Object(std::make_shared<SheetsObject>(document_));
      return sheets_;
    case dispid::kWorkbookSaveAs:
      RequireKind(kind, InvokeKind::Call);
      SaveAs(args);
      return Variant();
    case dispid::kWorkbookClose:
      RequireKind(kind, InvokeKind::Call);
      Close(args);
      return Variant();
    case dispid::kWorkbookSaved:
      if (kind == InvokeKind::Get) {
        CheckArgCount(args, 0, 0);
        return Variant::Bool(book.saved());
      }
      RequireKind(kind, InvokeKind::Put);
      CheckArgCount(args, 1, 1);
      // Setting this to true writes nothing, yet it matters to WorkbooksObject::Open: a workbook
      // marked saved is replaced by a fresh read when its file has changed on disk.
      book.SetSaved(BoolArg(args, 0, book.saved()));
      return Variant();
    case dispid::kWorkbookName:
      RequireGetter(kind, args);
      return Variant::Text(document_->name);
    case dispid::kWorkbookFullName:
      RequireGetter(kind, args);
      // A workbook from Add has no path until it is saved, so its full name is just its name, such
      // as Book1.
      return Variant::Text(book.path().empty() ? document_->name : automation::ToUtf16(book.path()));
    case dispid::kWorkbookReadingNotes:
      RequireGetter(kind, args);
      return Variant::Text(automation::ToUtf16(formats::ReadingNotes(book)));
    case dispid::kWorkbookPath: {
      RequireGetter(kind, args);
      // Either separator counts and the last one is dropped: "/data/a.xls" gives "/data". A path
      // without a separator gives empty text.
      size_t slash = book.path().find_last_of("/\\");
      return Variant::Text(slash == std::string::npos ? std::u16string()
                                                      : automation::ToUtf16(book.path().substr(0, slash)));
    }
    default:
      ThrowMemberNotFound();
  }
}

void WorkbookObject::SaveAs(const Args& args) {
  CheckArgCount(args, 0, 12);
  if (IsMissing(args, 0)) automation::ThrowExcelError("SaveAs needs a file name.");
  std::string path = automation::ToUtf8(TextArg(args, 0));
  if (path.empty()) automation::ThrowExcelError("SaveAs needs a file name.");
  int32_t format = IntArg(args, 1, formats::kFormatOpenXml);
  // Password, reservation, read-only, backup, access mode, conflict resolution, recent
  // files, code page, layout and Local are accepted and have no effect here.
  Workbook& book = *document_->model;
  const std::string native = platform::NativePath(path);
  // The check applies only when saving to the same path, compared as exact text, with a stamp on
  // record. A file deleted since then does not block the save, and another target path is not
  // checked for changes.
  if (document_->diskStamp.exists && book.path() == path) {
    const platform::FileStamp now = platform::StampOfFile(native);
    if (now.exists && now != document_->diskStamp)
      automation::ThrowExcelError("'" + path +
                                  "' has changed on disk since it was opened; the copy in "
                                  "memory is not saved over it (open the file again)");
  }
  Calculator(*document_).BeforeSave();
  formats::SaveWorkbookFile(book, path, format);  // throws AutomationError on failure
  // These updates come after the write, so a save that throws skips them. The stamp must be taken
  // anew, or the next save to this path would mistake this write for an outside change.
  document_->diskStamp = platform::StampOfFile(native);
  book.path() = path;
  book.SetSaved(true);
  // WorkbooksObject finds books by this name, so from here on the workbook answers to its new file
  // name.
  document_->name = FileNameOf(path);
}

void WorkbookObject::Close(const Args& args) {
  CheckArgCount(args, 0, 3);
  // SaveChanges true would save under the workbook's name; the system saves with SaveAs
  // before it closes, so that is not offered. FileName and RouteWorkbook have no effect.
  if (!IsMissing(args, 0) && BoolArg(args, 0, false))
    automation::ThrowExcelError("Close does not save here: save the workbook with SaveAs first.");
  auto& books = application_->workbooks;
  // The search is by identity, not by name. A document that Open has already replaced with a newer
  // read is no longer listed; nothing is erased then, but its contents are still released below.
  for (auto it = books.begin(); it != books.end(); ++it) {
    if (*it == document_) {
      // Erasing drops only the list's share; document_ keeps the document itself alive for the
      // lines below.
      books.erase(it);
      break;
    }
  }
  // The cells go now, even while other objects still refer to the workbook.
  document_->closed = true;
  document_->calculator.reset();
  document_->findCaches.clear();
  document_->valueStyles.clear();
  document_->model.reset();
}

}  // namespace quillet::engine::object_model
