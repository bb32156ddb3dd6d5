#include "engine/xls/biff_record_reader.h"

#include <cstring>

#include "engine/bytes/little_endian.h"

namespace quillet::engine::formats {

namespace {
constexpr size_t kHeaderSize = 4;
}  // namespace

bool BiffCursor::Next(BiffRecord& record) {
  if (offset_ >= stream_.size()) return false;
  if (stream_.size() - offset_ < kHeaderSize) {
    truncated_ = true;
    return false;
  }
  const char* p = stream_.data() + offset_;
  size_t length = bytes::LoadU16(p + 2);
  if (stream_.size() - offset_ - kHeaderSize < length) {
    truncated_ = true;
    return false;
  }
  record.type = bytes::LoadU16(p);
  record.data = stream_.substr(offset_ + kHeaderSize, length);
  record.offset = offset_;
  offset_ += kHeaderSize + length;
  return true;
}

void BiffCursor::TakeContinues(std::vector<std::string_view>& segments) {
  for (;;) {
    BiffCursor ahead = *this;
    BiffRecord next;
    if (!ahead.Next(next) || next.type != biff::kContinue) return;
    segments.push_back(next.data);
    *this = ahead;
  }
}

bool BiffData::NextSegment() {
  while (at_ == segments_[segment_].size()) {
    if (segment_ + 1 == segments_.size()) return false;
    ++segment_;
    at_ = 0;
  }
  return true;
}

bool BiffData::Raw(void* out, size_t count) {
  auto* dest = static_cast<char*>(out);
  while (count > 0) {
    if (failed_ || !NextSegment()) {
      failed_ = true;
      return false;
    }
    size_t take = std::min(count, segments_[segment_].size() - at_);
    if (dest) {
      std::memcpy(dest, segments_[segment_].data() + at_, take);
      dest += take;
    }
    at_ += take;
    count -= take;
  }
  return !failed_;
}

bool BiffData::U8(uint8_t& v) { return Raw(&v, 1); }

bool BiffData::U16(uint16_t& v) {
  unsigned char b[2];
  if (!Raw(b, 2)) return false;
  v = bytes::LoadU16(b);
  return true;
}

bool BiffData::U32(uint32_t& v) {
  unsigned char b[4];
  if (!Raw(b, 4)) return false;
  v = bytes::LoadU32(b);
  return true;
}

bool BiffData::F64(double& v) {
  unsigned char b[8];
  if (!Raw(b, 8)) return false;
  v = bytes::LoadF64(b);
  return true;
}

bool BiffData::Skip(size_t count) { return Raw(nullptr, count); }

bool BiffData::Bytes(size_t count, std::string& out) {
  out.clear();
  while (count > 0) {
    if (failed_ || !NextSegment()) {
      failed_ = true;
      return false;
    }
    size_t take = std::min(count, segments_[segment_].size() - at_);
    out.append(segments_[segment_].data() + at_, take);
    at_ += take;
    count -= take;
  }
  return !failed_;
}

bool BiffData::UnicodeChars(size_t count, std::u16string& out) {
  out.clear();
  uint8_t flags;
  uint16_t runs = 0;
  uint32_t phonetic = 0;
  if (!U8(flags)) return false;
  if ((flags & 0x08) && !U16(runs)) return false;
  if ((flags & 0x04) && !U32(phonetic)) return false;
  bool wide = flags & 0x01;
  out.reserve(count);
  while (count > 0) {
    if (at_ == segments_[segment_].size()) {
      // The characters go on in the next segment, which repeats the flags byte (only
      // the width of its characters may change).
      if (segment_ + 1 == segments_.size()) {
        failed_ = true;
        return false;
      }
      ++segment_;
      at_ = 0;
      uint8_t again;
      if (!U8(again)) return false;
      wide = again & 0x01;
      continue;
    }
    std::string_view segment = segments_[segment_];
    size_t width = wide ? 2 : 1;
    size_t here = std::min(count, (segment.size() - at_) / width);
    if (here == 0) {  // half a character at the end of a segment: damaged
      failed_ = true;
      return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(segment.data() + at_);
    if (wide) {
      for (size_t i = 0; i < here; ++i) out.push_back(bytes::LoadU16(p + 2 * i));
    } else {
      for (size_t i = 0; i < here; ++i) out.push_back(static_cast<char16_t>(p[i]));
    }
    at_ += here * width;
    count -= here;
  }
  return Skip(size_t{runs} * 4) && Skip(phonetic);
}

}  // namespace quillet::engine::formats
