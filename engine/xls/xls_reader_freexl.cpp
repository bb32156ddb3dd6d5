#include "engine/xls/xls_reader.h"

#include <freexl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "automation/automation_error.h"
#include "automation/date_serial.h"
#include "automation/utf8.h"
#include "engine/numfmt/display_text.h"
#include "engine/xls/cfb_reader.h"
#include "engine/xls/xls_cell_scan.h"

// libfreexl is not hardened against damaged files (crafted ones can make it read out of
// bounds or crash), so it runs in a child process that sends the cells back through a
// pipe; a crash, a hang or a memory blow-up there only makes the file unreadable.

namespace quillet::engine::formats {

namespace {

constexpr int kReadTimeoutSeconds = 120;
constexpr rlim_t kChildAddressSpace = rlim_t{6} << 30;

// AddressSanitizer reserves terabytes of shadow memory up front, so an address space
// limit would make every later mapping fail. GCC and clang announce it differently.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLET_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLET_ADDRESS_SANITIZER 1
#endif
#endif

// What the child sends: a sequence of items, each a tag byte and its fields.
enum Tag : uint8_t {
  kTagSheet = 'S',     // u32 length, UTF-8 name
  kTagNumber = 'N',    // u32 row, u16 column, f64
  kTagText = 'T',      // u32 row, u16 column, u32 length, UTF-8 text
  kTagDate = 'D',      // u32 row, u16 column, u8 freexl type, u32 length, ISO text
  kTagEnd = 'E',
};

class Writer {
 public:
  void U8(uint8_t v) { bytes_ += static_cast<char>(v); }
  void U16(uint16_t v) { Raw(&v, sizeof v); }
  void U32(uint32_t v) { Raw(&v, sizeof v); }
  void F64(double v) { Raw(&v, sizeof v); }
  void Text(const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    U32(static_cast<uint32_t>(length));
    bytes_.append(text ? text : "", length);
  }
  std::string& bytes() { return bytes_; }

 private:
  void Raw(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  std::string bytes_;
};

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool U8(uint8_t& v) { return Raw(&v, sizeof v); }
  bool U16(uint16_t& v) { return Raw(&v, sizeof v); }
  bool U32(uint32_t& v) { return Raw(&v, sizeof v); }
  bool F64(double& v) { return Raw(&v, sizeof v); }
  bool Text(std::string& text) {
    uint32_t length;
    if (!U32(length) || length > bytes_.size() - offset_) return false;
    text.assign(bytes_, offset_, length);
    offset_ += length;
    return true;
  }

 private:
  bool Raw(void* p, size_t n) {
    if (n > bytes_.size() - offset_) return false;
    std::memcpy(p, bytes_.data() + offset_, n);
    offset_ += n;
    return true;
  }
  const std::string& bytes_;
  size_t offset_ = 0;
};

// In the child: every sheet and cell of the file, or false when freexl refuses it.
bool ReadWithFreexl(const char* path, Writer& out) {
  const void* handle = nullptr;
  if (freexl_open(path, &handle) != FREEXL_OK) return false;
  unsigned int password = 0, count = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) != FREEXL_OK ||
      password != FREEXL_BIFF_PLAIN)
    return false;
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0 ||
      count > 0xFFFF)
    return false;
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    auto index = static_cast<unsigned short>(i);
    if (freexl_get_worksheet_name(handle, index, &name) != FREEXL_OK) return false;
    if (freexl_select_active_worksheet(handle, index) != FREEXL_OK) return false;
    out.U8(kTagSheet);
    out.Text(name);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) return false;
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue value;
        if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK) return false;
        switch (value.type) {
          case FREEXL_CELL_INT:
          case FREEXL_CELL_DOUBLE:
            out.U8(kTagNumber);
            out.U32(r);
            out.U16(c);
            out.F64(value.type == FREEXL_CELL_INT ? value.value.int_value
                                                  : value.value.double_value);
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
            out.U8(kTagText);
            out.U32(r);
            out.U16(c);
            out.Text(value.value.text_value);
            break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            out.U8(kTagDate);
            out.U32(r);
            out.U16(c);
            out.U8(value.type);
            out.Text(value.value.text_value);
            break;
          default:
            break;
        }
      }
    }
  }
  out.U8(kTagEnd);
  return true;  // the handle dies with the process
}

[[noreturn]] void RunChild(const char* path, int fd) {
  struct rlimit limit{kChildAddressSpace, kChildAddressSpace};
#if !defined(QUILLET_ADDRESS_SANITIZER)
  setrlimit(RLIMIT_AS, &limit);
#else
  (void)limit;
#endif
  signal(SIGALRM, SIG_DFL);  // the host may have set its own handling
  signal(SIGPIPE, SIG_DFL);
  alarm(kReadTimeoutSeconds);
  Writer out;
  bool ok = false;
  try {
    ok = ReadWithFreexl(path, out);
  } catch (...) {
    ok = false;
  }
  if (ok) {
    const char* p = out.bytes().data();
    size_t left = out.bytes().size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(3);
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  _exit(ok ? 0 : 2);
}

[[noreturn]] void Fail(const std::string& why) {
  automation::ThrowExcelError("Cannot read the workbook: " + why);
}

// Runs the child and collects what it sent; throws when it did not finish cleanly.
std::string ReadInChild(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) Fail("no pipe");
  pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    Fail("cannot start the reader");
  }
  if (child == 0) {
    ::close(fds[0]);
    RunChild(path.c_str(), fds[1]);
  }
  ::close(fds[1]);
  std::string bytes;
  char buffer[1 << 16];
  bool timedOut = false;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = now.tv_sec - start.tv_sec;
    if (elapsed > kReadTimeoutSeconds) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) Fail("the reader took too long");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("damaged or unsupported file");
  return bytes;
}

// "YYYY-MM-DD" at the start of text, as a serial; false when it is not a date.
bool ParseIsoDate(const std::string& text, double& serial) {
  int year, month, day;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3) return false;
  return automation::SerialOfDate(year, month, day, serial);
}

bool ParseIsoTime(const char* text, double& fraction) {
  int hour, minute, second;
  if (std::sscanf(text, "%2d:%2d:%2d", &hour, &minute, &second) != 3) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

// A date, date-and-time or time text of freexl as a serial with its format.
bool DateCell(Workbook& workbook, uint8_t type, const std::string& text, Cell& cell) {
  double serial = 0, fraction = 0;
  switch (type) {
    case FREEXL_CELL_DATE:
      if (!ParseIsoDate(text, serial)) return false;
      cell.style = workbook.StyleForFormat(14, u"m/d/yyyy");
      break;
    case FREEXL_CELL_DATETIME:
      if (text.size() < 19 || !ParseIsoDate(text, serial) ||
          !ParseIsoTime(text.c_str() + 11, fraction))
        return false;
      cell.style = workbook.StyleForFormat(22, u"m/d/yyyy h:mm");
      break;
    case FREEXL_CELL_TIME:
      if (!ParseIsoTime(text.c_str(), fraction)) return false;
      cell.style = workbook.StyleForFormat(21, u"h:mm:ss");
      break;
    default:
      return false;
  }
  cell.kind = CellKind::Number;
  cell.number = serial + fraction;
  return true;
}

std::unique_ptr<Workbook> BuildWorkbook(const std::string& bytes) {
  auto workbook = std::make_unique<Workbook>();
  auto& sheets = workbook->sheets();
  sheets.clear();
  Reader in(bytes);
  for (;;) {
    uint8_t tag;
    if (!in.U8(tag)) Fail("incomplete answer of the reader");
    if (tag == kTagEnd) break;
    if (tag == kTagSheet) {
      std::string name;
      if (!in.Text(name)) Fail("incomplete answer of the reader");
      std::u16string sheetName = automation::ToUtf16(name);
      if (sheetName.empty()) sheetName = u"Sheet" + automation::ToUtf16(std::to_string(sheets.size() + 1));
      sheets.push_back(std::make_unique<Worksheet>(sheetName));
      continue;
    }
    uint32_t row;
    uint16_t column;
    if (sheets.empty() || !in.U32(row) || !in.U16(column)) Fail("incomplete answer of the reader");
    Cell cell;
    std::string text;
    if (tag == kTagNumber) {
      if (!in.F64(cell.number)) Fail("incomplete answer of the reader");
      cell.kind = CellKind::Number;
    } else if (tag == kTagText) {
      if (!in.Text(text)) Fail("incomplete answer of the reader");
      if (text.empty()) continue;
      cell.kind = CellKind::Text;
      cell.text = workbook->InternText(automation::ToUtf16(text));
    } else if (tag == kTagDate) {
      uint8_t type;
      if (!in.U8(type) || !in.Text(text)) Fail("incomplete answer of the reader");
      if (!DateCell(*workbook, type, text, cell)) continue;
    } else {
      Fail("unexpected answer of the reader");
    }
    if (row >= static_cast<uint32_t>(kMaxRows) || column >= kMaxColumns) continue;
    Worksheet& sheet = *sheets.back();
    int32_t rowIndex = static_cast<int32_t>(row) + 1;
    if (sheet.rows().empty() || sheet.rows().back().index < rowIndex) {
      sheet.AppendRow(rowIndex);
    } else if (sheet.rows().back().index != rowIndex ||
               sheet.rows().back().cells.back().column >= column + 1) {
      Fail("cells out of order");
    }
    sheet.rows().back().cells.push_back(CellEntry{static_cast<int32_t>(column) + 1, cell});
  }
  if (sheets.empty()) Fail("no sheets");
  workbook->SetActiveSheet(0);
  for (auto& sheet : sheets) sheet->SetModified(false);
  return workbook;
}

// The number format of each XF as a model style (0 for General).
std::vector<uint32_t> StylesOfXfs(Workbook& workbook, const XlsScan& scan) {
  std::vector<uint32_t> styles;
  styles.reserve(scan.xfFormats.size());
  for (uint16_t id : scan.xfFormats) {
    auto custom = scan.formatCodes.find(id);
    std::u16string code = custom != scan.formatCodes.end() ? custom->second
                                                           : numfmt::BuiltinFormatCode(id);
    bool general = id == 0 || code.empty() || code == u"General";
    styles.push_back(general ? 0 : workbook.StyleForFormat(id, code));
  }
  return styles;
}

// Adds what freexl leaves out: formats, booleans, errors and formula results.
void ApplyScan(Workbook& workbook, const XlsScan& scan) {
  std::vector<uint32_t> styles = StylesOfXfs(workbook, scan);
  for (const ScannedSheet& scanned : scan.sheets) {
    Worksheet* sheet = nullptr;
    for (auto& candidate : workbook.sheets())
      if (candidate->name() == scanned.name) sheet = candidate.get();
    if (!sheet) continue;
    for (const auto& [key, found] : scanned.cells) {
      int32_t row = static_cast<int32_t>(key >> 16) + 1;
      int32_t column = static_cast<int32_t>(key & 0xFFFF) + 1;
      if (row > kMaxRows || column > kMaxColumns) continue;
      Cell cell = sheet->At(row, column);
      cell.style = found.xf < styles.size() ? styles[found.xf] : 0;
      const Cell& value = found.value;
      if (value.kind == CellKind::Number) {
        cell.kind = CellKind::Number;
        cell.number = value.number;
        if (scan.date1904 && numfmt::IsDateFormat(workbook.styles()[cell.style].formatCode))
          cell.number += automation::kDate1904Offset;
      } else if (value.kind == CellKind::Boolean || value.kind == CellKind::Error) {
        cell.kind = value.kind;
        cell.number = value.number;
      } else if (value.kind == CellKind::Text) {
        cell.kind = found.text.empty() ? CellKind::Empty : CellKind::Text;
        if (!found.text.empty()) cell.text = workbook.InternText(found.text);
      }
      if (cell.kind == CellKind::Empty && cell.style == 0) continue;
      sheet->Set(row, column, cell);
    }
  }
}

}  // namespace

std::unique_ptr<Workbook> ReadXlsFile(const std::string& nativePath, const std::string& bytes) {
  auto workbook = BuildWorkbook(ReadInChild(nativePath));
  std::string stream;
  XlsScan scan;
  if (ReadCompoundStream(bytes, u"Workbook", stream) && ScanBiff8Workbook(stream, scan))
    ApplyScan(*workbook, scan);
  for (auto& sheet : workbook->sheets()) sheet->SetModified(false);
  return workbook;
}

}  // namespace quillet::engine::formats
