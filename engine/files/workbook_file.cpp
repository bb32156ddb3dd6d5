#include "engine/files/workbook_file.h"

#include <cstring>
#include <filesystem>

#include "automation/automation_error.h"
#include "automation/utf8.h"
#include "engine/csv/csv_reader.h"
#include "engine/csv/csv_text_decoding.h"
#include "engine/csv/csv_writer.h"
#include "engine/files/atomic_file.h"
#include "engine/html/html_table_reader.h"
#include "engine/html/html_writer.h"
#include "engine/xls/xls_reader.h"
#include "engine/xls/xls_source.h"
#include "engine/xls/xls_writer.h"
#include "engine/xlsx/xlsx_reader.h"
#include "engine/xlsx/xlsx_sheet_bytes.h"
#include "engine/xlsx/xlsx_writer.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

namespace {

// Larger files are refused rather than read into memory.
constexpr uint64_t kMaxFileSize = uint64_t{1} << 30;
// How much of a file without a byte order mark is looked at to tell text from binary.
constexpr size_t kTextProbeLength = 64 * 1024;
// The stream an encrypted Open XML workbook keeps its package in, as its compound file
// names it (UTF-16LE).
const std::string kEncryptedPackage(u8"E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
// The longest sheet name Excel allows.
constexpr size_t kMaxSheetNameLength = 31;

[[noreturn]] void CannotOpen(const std::string& path, const std::string& why) {
  automation::ThrowExcelError("'" + path + "' could not be found or opened: " + why);
}

std::string ReadWorkbookBytes(const std::string& path, const std::string& shownPath) {
  std::string bytes;
  platform::FileProblem problem;
  if (platform::ReadWholeFile(path, kMaxFileSize, bytes, problem)) return bytes;
  switch (problem) {
    case platform::FileProblem::TooLarge:
      CannotOpen(shownPath, "the file is too large");
    case platform::FileProblem::Unreadable:
      CannotOpen(shownPath, "read error");
    case platform::FileProblem::IsFolder:
      CannotOpen(shownPath, "it is a folder, not a file");
    default:
      CannotOpen(shownPath, "no such file");
  }
}

// The part of the path after its last folder separator.
std::string FileName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the name ends in "." + extension (lower-case ASCII), without regard to case.
bool HasExtension(const std::string& name, const char* extension) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return ext == extension;
}

bool HasCsvExtension(const std::string& name) { return HasExtension(name, "csv"); }

bool HasOpenXmlExtension(const std::string& name) {
  for (const char* ext : {"xlsx", "xlsm", "xltx", "xltm"})
    if (HasExtension(name, ext)) return true;
  return false;
}

// Text has byte order mark, or no NUL byte near its start.
bool LooksLikeText(const std::string& bytes) {
  size_t bom;
  if (DetectEncoding(bytes, bom) != TextEncoding::Ansi) return true;
  size_t probe = std::min(bytes.size(), kTextProbeLength);
  return std::memchr(bytes.data(), 0, probe) == nullptr;
}

std::u16string SheetNameForCsv(const std::string& path) {
  std::string name = FileName(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  std::u16string wide = automation::ToUtf16(name);
  if (wide.size() > kMaxSheetNameLength) {
    size_t cut = kMaxSheetNameLength;
    if (wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;  // keep pairs whole
    wide.resize(cut);
  }
  return wide.empty() ? u"Sheet1" : wide;
}

// What else an .xls file may hold: a bare workbook stream, an Excel 4.0 or older file, a
// web page (a common export of business systems) or tab-separated text, which Excel
// opens split at tabs. It is never read as comma-separated text.
std::unique_ptr<Workbook> ReadOtherXlsContent(const std::string& bytes, const std::string& path) {
  if (LooksLikeOldExcelFile(bytes))
    CannotOpen(path, "an Excel 4.0 or older workbook (BIFF2 to BIFF4), which is not read; "
                     "save it as an Excel 97-2003 workbook first");
  if (LooksLikeBareWorkbookStream(bytes)) {
    std::string cause;
    auto workbook = ReadXlsStream(bytes, false, cause);
    if (!workbook) CannotOpen(path, cause);
    return workbook;
  }
  if (LooksLikeHtmlTable(bytes)) return ReadHtmlTable(bytes, SheetNameForCsv(path));
  if (LooksLikeText(bytes)) return ReadDelimitedText(bytes, SheetNameForCsv(path), u'\t');
  CannotOpen(path, "not an Excel workbook");
}

// Whether two paths name one file (the same text, or the same existing file).
bool SameFile(const std::string& a, const std::string& b) {
  std::string nativeA = platform::NativePath(a), nativeB = platform::NativePath(b);
  if (nativeA == nativeB) return true;
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::u8path(nativeA),
                                     std::filesystem::u8path(nativeB), error);
}

// A workbook read from an .xls file, saved as one over that file, would lose what the
// writer does not write: that save fails.
void RefuseLossOfXlsContent(const Workbook& workbook, const std::string& path) {
  std::string unwritten = UnwrittenContent(workbook);
  if (unwritten.empty() || workbook.path().empty() || !SameFile(workbook.path(), path)) return;
  automation::ThrowExcelError("'" + path + "' was not saved: it holds " + unwritten +
                              ", which an Excel 97-2003 file saved here would lose (save it "
                              "under another name, or as an .xlsx workbook)");
}

}  // namespace

bool LooksLikeCompoundFile(const std::string& bytes) {
  static const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

namespace {

// Reading a file of this many bytes or more frees buffers worth giving back.
constexpr size_t kLargeFileBytes = size_t{1} << 20;

// Opens the file; deferred, when given, may receive the cells of a CSV file unread.
std::unique_ptr<Workbook> OpenFile(const std::string& path, std::unique_ptr<DeferredCells>* deferred) {
  std::string native = platform::NativePath(path);
  if (native.empty()) CannotOpen(path, "no file name");
  const platform::FileStamp stamp = platform::StampOfFile(native);
  std::string bytes = ReadWorkbookBytes(native, path);
  const size_t fileBytes = bytes.size();
  std::unique_ptr<Workbook> workbook;
  // As Excel does, a name that says Open XML must hold a package: an empty or text file
  // under such a name is no workbook, whatever a CSV reader would make of it.
  if (HasOpenXmlExtension(FileName(path)) && !zip::LooksLikeZip(bytes)) {
    if (LooksLikeCompoundFile(bytes) && bytes.find(kEncryptedPackage) != std::string::npos)
      CannotOpen(path, "the workbook is encrypted with a password");
    CannotOpen(path, bytes.empty() ? "the file is empty, not an Open XML workbook"
                                   : "the file is not an Open XML workbook (no zip package)");
  }
  if (zip::LooksLikeZip(bytes)) {
    workbook = ReadXlsx(std::move(bytes));
    LetGoOfSheetBytes(*workbook, native, stamp);
  } else if (LooksLikeCompoundFile(bytes)) {
    std::string cause;
    workbook = ReadXls(bytes, cause);
    if (!workbook) CannotOpen(path, cause);
  } else if (HasExtension(FileName(path), "xls")) {
    workbook = ReadOtherXlsContent(bytes, path);
  } else if (HasCsvExtension(FileName(path)) || LooksLikeText(bytes)) {
    // A file opened only to be cleared and written again (an output of an earlier run)
    // need not have its fields typed: its cells are read when something needs them.
    // Formulas are calculated on opening, so a file with any is read at once.
    TextExtent extent;
    if (deferred) extent = ScanDelimitedText(bytes, u',');
    if (deferred && extent.any && !extent.formulas) {
      workbook = NewTextWorkbook(SheetNameForCsv(path));
      *deferred = std::make_unique<DeferredCells>(DeferredCells{std::move(bytes), extent});
    } else {
      workbook = ReadCsv(bytes, SheetNameForCsv(path));
    }
  } else {
    CannotOpen(path, "not a workbook");
  }
  if (!workbook || workbook->sheets().empty()) CannotOpen(path, "no sheets");
  // The buffers a large file was read through are gone; their memory goes back too.
  if (fileBytes >= kLargeFileBytes) platform::ReturnFreedMemory();
  workbook->path() = path;
  workbook->SetSaved(true);
  return workbook;
}

}  // namespace

std::unique_ptr<Workbook> OpenWorkbookFile(const std::string& path) { return OpenFile(path, nullptr); }

std::unique_ptr<Workbook> OpenWorkbookFile(const std::string& path,
                                           std::unique_ptr<DeferredCells>& deferred) {
  deferred.reset();
  return OpenFile(path, &deferred);
}

void SaveWorkbookFile(Workbook& workbook, const std::string& path, int fileFormat) {
  std::string bytes;
  switch (fileFormat) {
    case kFormatOpenXml: {
      // A macro-enabled package keeps its macros only under an .xlsm or .xltm name; under
      // any other name Excel would refuse to open a package with a macro content type.
      XlsxWriteOptions options;
      const std::string name = FileName(path);
      const bool macros = HasExtension(name, "xlsm") || HasExtension(name, "xltm");
      options.macroFree = !macros;
      // Excel refuses a package whose main content type is not that of its extension.
      if (HasExtension(name, "xlsm")) options.mainContentType = kMacroWorkbookContentType;
      else if (HasExtension(name, "xltm")) options.mainContentType = kMacroTemplateContentType;
      else if (HasExtension(name, "xltx")) options.mainContentType = kTemplateContentType;
      else options.mainContentType = kWorkbookContentType;
      RecoverSheetBytes(workbook, kMaxFileSize);
      bytes = WriteXlsxWithOptions(workbook, options);
      break;
    }
    case kFormatCsv:
      bytes = WriteCsv(workbook);
      break;
    case kFormatHtml:
      bytes = WriteHtml(workbook);
      break;
    case kFormatExcel8:
      RefuseLossOfXlsContent(workbook, path);
      bytes = WriteXls(workbook);
      break;
    default:
      automation::ThrowExcelError("File format " + std::to_string(fileFormat) +
                                  " cannot be saved");
  }
  WriteFileAtomically(path, bytes);
  workbook.path() = path;
  workbook.SetSaved(true);
}

}  // namespace quillet::engine::formats
