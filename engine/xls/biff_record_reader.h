// Reading the records of a BIFF stream (the workbook stream of an .xls file): record
// headers with their data, and data that goes on in CONTINUE records read as one run of
// bytes. Every read is checked against the bytes there are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::engine::formats {

namespace biff {
constexpr uint16_t kContinue = 0x003C;
}  // namespace biff

struct BiffRecord {
  uint16_t type = 0;
  std::string_view data;
  size_t offset = 0;  // of the record's header in the stream
};

class BiffCursor {
 public:
  explicit BiffCursor(std::string_view stream, size_t offset = 0)
      : stream_(stream), offset_(offset) {}
  // The next record; false at the end of the stream, or when the next header or its
  // data runs past the end (truncated() then tells).
  bool Next(BiffRecord& record);
  // The data of the CONTINUE records that follow, each appended as a segment; the
  // cursor moves past them.
  void TakeContinues(std::vector<std::string_view>& segments);
  bool truncated() const { return truncated_; }
  size_t offset() const { return offset_; }

 private:
  std::string_view stream_;
  size_t offset_;
  bool truncated_ = false;
};

// Little-endian fields of a record's data, which may go on in further segments (its
// CONTINUE records). A read past the last segment fails and leaves the reader failed.
class BiffData {
 public:
  explicit BiffData(std::string_view data) : segments_{data} {}
  explicit BiffData(std::vector<std::string_view> segments) : segments_(std::move(segments)) {}

  bool U8(uint8_t& v);
  bool U16(uint16_t& v);
  bool U32(uint32_t& v);
  bool F64(double& v);
  bool Skip(size_t count);
  // count bytes as they stand.
  bool Bytes(size_t count, std::string& out);
  // The rest of an Excel 97 text after its character count: the flags byte, the counts
  // of rich-text runs and phonetic data when the flags announce them, count characters
  // (one or two bytes each as the flags say; where a segment begins among them, it
  // starts with a flags byte of its own), then the runs and phonetic data, skipped.
  bool UnicodeChars(size_t count, std::u16string& out);
  bool failed() const { return failed_; }
  // The bytes left in the current segment.
  size_t LeftInSegment() const { return segments_[segment_].size() - at_; }

 private:
  bool Raw(void* out, size_t count);
  // Moves to the next segment when the current one is used up; false at the end.
  bool NextSegment();

  std::vector<std::string_view> segments_;
  size_t segment_ = 0;
  size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace quillet::engine::formats
