#include "engine/xls/xls_cell_scan.h"

#include <cstring>

#include "engine/bytes/little_endian.h"

namespace quillet::engine::formats {

namespace {

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;

struct Record {
  uint16_t type;
  const unsigned char* data;
  size_t length;
};

class RecordCursor {
 public:
  RecordCursor(const std::string& stream, size_t offset) : stream_(stream), offset_(offset) {}
  bool Next(Record& record) {
    if (offset_ + 4 > stream_.size()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(stream_.data()) + offset_;
    record.type = bytes::LoadU16(p);
    record.length = bytes::LoadU16(p + 2);
    if (offset_ + 4 + record.length > stream_.size()) return false;
    record.data = p + 4;
    offset_ += 4 + record.length;
    return true;
  }

 private:
  const std::string& stream_;
  size_t offset_;
};

double RkValue(uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 1) ? value / 100 : value;
}

// Characters of a string whose flags byte is at data[at]; false when they run past the
// record (a string continued in the next record is cut there).
bool ReadChars(const Record& r, size_t at, size_t count, std::u16string& text) {
  if (at >= r.length) return false;
  uint8_t flags = r.data[at++];
  if (flags & 0x08) at += 2;  // rich text run count
  if (flags & 0x04) at += 4;  // phonetic data size
  size_t width = (flags & 1) ? 2 : 1;
  if (at > r.length) return false;
  count = std::min(count, (r.length - at) / width);
  text.clear();
  for (size_t i = 0; i < count; ++i, at += width)
    text += width == 2 ? static_cast<char16_t>(bytes::LoadU16(r.data + at)) : r.data[at];
  return true;
}

uint64_t Key(uint16_t row, uint16_t column) { return (static_cast<uint64_t>(row) << 16) | column; }

bool ScanGlobals(const std::string& stream, XlsScan& scan, std::vector<uint32_t>& offsets) {
  RecordCursor cursor(stream, 0);
  Record r;
  if (!cursor.Next(r) || r.type != kBof || r.length < 4 || bytes::LoadU16(r.data) != 0x0600 ||
      bytes::LoadU16(r.data + 2) != 0x0005)
    return false;
  while (cursor.Next(r)) {
    switch (r.type) {
      case kEof:
        return true;
      case kDateMode:
        if (r.length >= 2) scan.date1904 = bytes::LoadU16(r.data) != 0;
        break;
      case kXf:
        if (r.length >= 4) scan.xfFormats.push_back(bytes::LoadU16(r.data + 2));
        break;
      case kFormat: {
        std::u16string code;
        if (r.length >= 5 && ReadChars(r, 4, bytes::LoadU16(r.data + 2), code))
          scan.formatCodes[bytes::LoadU16(r.data)] = code;
        break;
      }
      case kBoundSheet: {
        if (r.length < 8 || r.data[5] != 0) break;  // worksheets only
        ScannedSheet sheet;
        if (!ReadChars(r, 7, r.data[6], sheet.name)) break;
        offsets.push_back(bytes::LoadU32(r.data));
        scan.sheets.push_back(std::move(sheet));
        break;
      }
      default:
        break;
    }
  }
  return false;
}

void ScanSheet(const std::string& stream, uint32_t offset, ScannedSheet& sheet) {
  RecordCursor cursor(stream, offset);
  Record r;
  if (!cursor.Next(r) || r.type != kBof || r.length < 4 || bytes::LoadU16(r.data + 2) != 0x0010) return;
  ScannedCell* pendingString = nullptr;  // a formula whose text result follows
  while (cursor.Next(r)) {
    if (r.type == kEof || r.type == kBof) return;
    if (r.type == kString) {
      if (pendingString && r.length >= 3) {
        std::u16string text;
        if (ReadChars(r, 2, bytes::LoadU16(r.data), text)) {
          pendingString->value.kind = CellKind::Text;
          pendingString->text = std::move(text);
        }
      }
      pendingString = nullptr;
      continue;
    }
    if (r.type == kMulRk) {
      if (r.length < 6) continue;
      uint16_t row = bytes::LoadU16(r.data);
      uint16_t column = bytes::LoadU16(r.data + 2);
      size_t count = (r.length - 6) / 6;
      for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = r.data + 4 + 6 * i;
        ScannedCell& cell = sheet.cells[Key(row, static_cast<uint16_t>(column + i))];
        cell = ScannedCell();
        cell.xf = bytes::LoadU16(p);
        cell.value.kind = CellKind::Number;
        cell.value.number = RkValue(bytes::LoadU32(p + 2));
      }
      continue;
    }
    bool cellRecord = r.type == kNumber || r.type == kRk || r.type == kBoolErr ||
                      r.type == kLabelSst || r.type == kLabel || r.type == kBlank ||
                      r.type == kFormula;
    if (!cellRecord || r.length < 6) continue;
    ScannedCell& cell = sheet.cells[Key(bytes::LoadU16(r.data), bytes::LoadU16(r.data + 2))];
    cell = ScannedCell();
    cell.xf = bytes::LoadU16(r.data + 4);
    if (r.type == kNumber && r.length >= 14) {
      cell.value.kind = CellKind::Number;
      cell.value.number = bytes::LoadF64(r.data + 6);
    } else if (r.type == kRk && r.length >= 10) {
      cell.value.kind = CellKind::Number;
      cell.value.number = RkValue(bytes::LoadU32(r.data + 6));
    } else if (r.type == kBoolErr && r.length >= 8) {
      cell.value.kind = r.data[7] ? CellKind::Error : CellKind::Boolean;
      cell.value.number = r.data[7] ? 2000 + r.data[6] : (r.data[6] ? 1 : 0);
    } else if (r.type == kFormula && r.length >= 14) {
      cell.fromFormula = true;
      const unsigned char* result = r.data + 6;
      if (bytes::LoadU16(result + 6) != 0xFFFF) {
        cell.value.kind = CellKind::Number;
        cell.value.number = bytes::LoadF64(result);
      } else if (result[0] == 0) {
        pendingString = &cell;
        continue;
      } else if (result[0] == 1) {
        cell.value.kind = CellKind::Boolean;
        cell.value.number = result[2] ? 1 : 0;
      } else if (result[0] == 2) {
        cell.value.kind = CellKind::Error;
        cell.value.number = 2000 + result[2];
      }
    }
    if (r.type != kFormula) pendingString = nullptr;
  }
}

}  // namespace

bool ScanBiff8Workbook(const std::string& stream, XlsScan& scan) {
  std::vector<uint32_t> offsets;
  if (!ScanGlobals(stream, scan, offsets)) return false;
  for (size_t i = 0; i < scan.sheets.size(); ++i) ScanSheet(stream, offsets[i], scan.sheets[i]);
  return true;
}

}  // namespace quillet::engine::formats
