#include "engine/formats/xls_reader.h"

#include <freexl.h>

#include <cstdio>

#include "automation/automation_error.h"
#include "engine/formats/csv_text_decoding.h"
#include "engine/formats/csv_typed_input.h"

namespace quillet::engine::formats {

namespace {

class FreexlHandle {
 public:
  ~FreexlHandle() {
    if (handle_) freexl_close(handle_);
  }
  const void** out() { return &handle_; }
  const void* get() const { return handle_; }

 private:
  const void* handle_ = nullptr;
};

[[noreturn]] void Fail(const std::string& what, int code) {
  automation::ThrowExcelError("Cannot read the workbook (" + what + ", code " +
                              std::to_string(code) + ")");
}

// "YYYY-MM-DD" at the start of text, as a serial; false when it is not a date.
bool ParseIsoDate(const char* text, double& serial) {
  int year, month, day;
  if (std::sscanf(text, "%4d-%2d-%2d", &year, &month, &day) != 3) return false;
  return DateSerial(year, month, day, serial);
}

bool ParseIsoTime(const char* text, double& fraction) {
  int hour, minute, second;
  if (std::sscanf(text, "%2d:%2d:%2d", &hour, &minute, &second) != 3) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
  return true;
}

void ReadSheet(const void* handle, Workbook& workbook, Worksheet& sheet) {
  unsigned int rows = 0;
  unsigned short columns = 0;
  int rc = freexl_worksheet_dimensions(handle, &rows, &columns);
  if (rc != FREEXL_OK) Fail("sheet size", rc);
  const uint32_t dateStyle = workbook.StyleForFormat(14, u"m/d/yyyy");
  const uint32_t dateTimeStyle = workbook.StyleForFormat(22, u"m/d/yyyy h:mm");
  const uint32_t timeStyle = workbook.StyleForFormat(21, u"h:mm:ss");
  for (unsigned int r = 0; r < rows && r < static_cast<unsigned>(kMaxRows); ++r) {
    Row* row = nullptr;
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue value;
      rc = freexl_get_cell_value(handle, r, c, &value);
      if (rc != FREEXL_OK) Fail("cell", rc);
      Cell cell;
      double serial = 0, fraction = 0;
      switch (value.type) {
        case FREEXL_CELL_INT:
          cell.kind = CellKind::Number;
          cell.number = value.value.int_value;
          break;
        case FREEXL_CELL_DOUBLE:
          cell.kind = CellKind::Number;
          cell.number = value.value.double_value;
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          if (!value.value.text_value || !*value.value.text_value) break;
          cell.kind = CellKind::Text;
          cell.text = workbook.InternText(Utf8ToUtf16(value.value.text_value));
          break;
        case FREEXL_CELL_DATE:
          if (value.value.text_value && ParseIsoDate(value.value.text_value, serial)) {
            cell.kind = CellKind::Number;
            cell.number = serial;
            cell.style = dateStyle;
          }
          break;
        case FREEXL_CELL_DATETIME:
          if (value.value.text_value && ParseIsoDate(value.value.text_value, serial) &&
              ParseIsoTime(value.value.text_value + 11, fraction)) {
            cell.kind = CellKind::Number;
            cell.number = serial + fraction;
            cell.style = dateTimeStyle;
          }
          break;
        case FREEXL_CELL_TIME:
          if (value.value.text_value && ParseIsoTime(value.value.text_value, fraction)) {
            cell.kind = CellKind::Number;
            cell.number = fraction;
            cell.style = timeStyle;
          }
          break;
        default:
          break;
      }
      if (cell.kind == CellKind::Empty) continue;
      if (!row) row = &sheet.AppendRow(static_cast<int32_t>(r) + 1);
      row->cells.push_back(CellEntry{static_cast<int32_t>(c) + 1, cell});
    }
  }
}

}  // namespace

std::unique_ptr<Workbook> ReadXlsFile(const std::string& nativePath) {
  FreexlHandle handle;
  int rc = freexl_open(nativePath.c_str(), handle.out());
  if (rc != FREEXL_OK) Fail("open", rc);
  unsigned int password = 0;
  if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
      password != FREEXL_BIFF_PLAIN)
    Fail("password protected", static_cast<int>(password));
  unsigned int count = 0;
  rc = freexl_get_info(handle.get(), FREEXL_BIFF_SHEET_COUNT, &count);
  if (rc != FREEXL_OK) Fail("sheet count", rc);
  if (count == 0 || count > 0xFFFF) Fail("no sheets", 0);

  auto workbook = std::make_unique<Workbook>();
  workbook->sheets().clear();
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    rc = freexl_get_worksheet_name(handle.get(), static_cast<unsigned short>(i), &name);
    if (rc != FREEXL_OK) Fail("sheet name", rc);
    std::u16string sheetName = name && *name ? Utf8ToUtf16(name)
                                             : u"Sheet" + Utf8ToUtf16(std::to_string(i + 1));
    workbook->sheets().push_back(std::make_unique<Worksheet>(sheetName));
    rc = freexl_select_active_worksheet(handle.get(), static_cast<unsigned short>(i));
    if (rc != FREEXL_OK) Fail("sheet", rc);
    ReadSheet(handle.get(), *workbook, *workbook->sheets().back());
  }
  workbook->SetActiveSheet(0);
  for (auto& sheet : workbook->sheets()) sheet->SetModified(false);
  return workbook;
}

}  // namespace quillet::engine::formats
