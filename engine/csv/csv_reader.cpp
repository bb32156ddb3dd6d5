#include "engine/csv/csv_reader.h"

#include <algorithm>

#include "automation/automation_error.h"
#include "engine/csv/csv_text_decoding.h"
#include "engine/csv/csv_typed_input.h"

namespace quillet::engine::formats {

namespace {

// Splits decoded text into fields and records, carrying its state across pieces.
class CsvParser {
 public:
  CsvParser(Workbook& workbook, Worksheet& sheet, char16_t delimiter)
      : workbook_(&workbook), sheet_(&sheet), delimiter_(delimiter) {}
  // Only finds where the cells lie: no cell is made.
  CsvParser(TextExtent& extent, char16_t delimiter) : extent_(&extent), delimiter_(delimiter) {}

  void Feed(const std::u16string& piece) {
    for (char16_t c : piece) Take(c);
  }

  void Finish() {
    inQuotes_ = false;  // an unclosed quote ends with the file
    if (pendingCr_) {
      pendingCr_ = false;
      EndRecord();
    }
    if (fieldLength_ != 0 || fieldStarted_ || column_ > 1) EndRecord();
  }

 private:
  void Take(char16_t c) {
    if (pendingCr_) {
      pendingCr_ = false;
      EndRecord();
      if (c == u'\n') return;  // CR LF is one line end
    }
    if (inQuotes_) {
      if (c != u'\n') skipLf_ = false;
      if (quoteSeen_) {
        quoteSeen_ = false;
        if (c == u'"') {
          Append(c);  // a doubled quote
          return;
        }
        inQuotes_ = false;  // the closing quote; c is handled below
      } else if (c == u'"') {
        quoteSeen_ = true;
        return;
      } else if (c == u'\r') {
        Append(u'\n');  // a quoted CR LF or CR is the cell's own line break, LF
        skipLf_ = true;
        return;
      } else if (c == u'\n' && skipLf_) {
        skipLf_ = false;
        return;
      } else {
        skipLf_ = false;
        Append(c);
        return;
      }
    }
    if (c == delimiter_) {
      EndField();
      return;
    }
    switch (c) {
      case u'\r':
        pendingCr_ = true;
        break;
      case u'\n':
        EndRecord();
        break;
      case u'"':
        if (!fieldStarted_) {
          inQuotes_ = true;
          fieldStarted_ = true;
        } else {
          Append(c);  // a quote inside an unquoted field is an ordinary character
        }
        break;
      default:
        Append(c);
    }
  }

  void Append(char16_t c) {
    fieldStarted_ = true;
    if (extent_) {
      // Finding the extent needs only the field's length and its first character.
      if (fieldLength_ == 0) fieldFirst_ = c;
      ++fieldLength_;
      return;
    }
    field_ += c;
    ++fieldLength_;
  }

  void EndField() {
    if (fieldLength_ != 0 && row_ > kMaxRows)
      automation::ThrowExcelError("the CSV file has more rows than a sheet holds (1,048,576)");
    if (fieldLength_ != 0 && column_ > kMaxColumns)
      automation::ThrowExcelError("the CSV file has more columns than a sheet holds (16,384) in row " +
                                  std::to_string(row_));
    if (extent_) {
      if (fieldLength_ != 0) Extend();
    } else if (field_.size() > 1 && field_[0] == u'=') {
      // A formula, as Excel opens it; its text stands as the value until it is calculated
      // (and stays when it is no formula).
      CellFormula formula;
      formula.text = field_.substr(1);
      formula.fromText = true;
      sheet_->formulas()[CellKey(row_, column_)] = std::move(formula);
      Cell cell;
      cell.kind = CellKind::Text;
      cell.text = workbook_->InternText(field_);
      if (!currentRow_) currentRow_ = &sheet_->AppendRow(row_);
      currentRow_->cells.push_back(CellEntry{column_, cell});
    } else if (!field_.empty()) {
      Cell cell = TypedInputCell(*workbook_, field_);
      if (cell.kind != CellKind::Empty) {
        if (!currentRow_) currentRow_ = &sheet_->AppendRow(row_);
        currentRow_->cells.push_back(CellEntry{column_, cell});
      }
    }
    field_.clear();
    fieldLength_ = 0;
    fieldStarted_ = false;
    inQuotes_ = quoteSeen_ = false;
    ++column_;
  }

  // The field at (row_, column_) becomes a cell.
  void Extend() {
    TextExtent& e = *extent_;
    if (fieldLength_ > 1 && fieldFirst_ == u'=') e.formulas = true;
    if (!e.any) {
      e = {true, e.formulas, row_, column_, row_, column_};
      return;
    }
    e.firstRow = std::min(e.firstRow, row_);
    e.firstColumn = std::min(e.firstColumn, column_);
    e.lastRow = std::max(e.lastRow, row_);
    e.lastColumn = std::max(e.lastColumn, column_);
  }

  void EndRecord() {
    EndField();
    column_ = 1;
    ++row_;
    currentRow_ = nullptr;
  }

  Workbook* workbook_ = nullptr;
  Worksheet* sheet_ = nullptr;
  TextExtent* extent_ = nullptr;
  char16_t delimiter_;
  std::u16string field_;     // the field read so far (not kept while finding the extent)
  size_t fieldLength_ = 0;   // its length
  char16_t fieldFirst_ = 0;  // and its first character
  bool fieldStarted_ = false;
  bool inQuotes_ = false;
  bool quoteSeen_ = false;
  bool pendingCr_ = false;
  bool skipLf_ = false;
  int32_t row_ = 1;
  int32_t column_ = 1;
  Row* currentRow_ = nullptr;
};

}  // namespace

std::unique_ptr<Workbook> ReadCsv(std::string_view bytes, const std::u16string& sheetName) {
  return ReadDelimitedText(bytes, sheetName, u',');
}

namespace {

void Parse(std::string_view bytes, CsvParser& parser) {
  size_t bomLength = 0;
  TextEncoding encoding = DetectEncoding(bytes, bomLength);
  TextDecoder decoder(bytes.substr(bomLength), encoding);
  std::u16string piece;
  while (decoder.Next(piece)) parser.Feed(piece);
  parser.Finish();
}

}  // namespace

std::unique_ptr<Workbook> NewTextWorkbook(const std::u16string& sheetName) {
  auto workbook = std::make_unique<Workbook>();
  auto& sheets = workbook->sheets();
  sheets.clear();
  sheets.push_back(std::make_unique<Worksheet>(sheetName));
  workbook->SetActiveSheet(0);
  return workbook;
}

void FillDelimitedText(std::string_view bytes, char16_t delimiter, Workbook& workbook,
                       Worksheet& sheet) {
  CsvParser parser(workbook, sheet, delimiter);
  Parse(bytes, parser);
}

TextExtent ScanDelimitedText(std::string_view bytes, char16_t delimiter) {
  TextExtent extent;
  CsvParser parser(extent, delimiter);
  Parse(bytes, parser);
  return extent;
}

std::unique_ptr<Workbook> ReadDelimitedText(std::string_view bytes, const std::u16string& sheetName,
                                            char16_t delimiter) {
  auto workbook = NewTextWorkbook(sheetName);
  FillDelimitedText(bytes, delimiter, *workbook, *workbook->sheets().front());
  return workbook;
}

}  // namespace quillet::engine::formats
