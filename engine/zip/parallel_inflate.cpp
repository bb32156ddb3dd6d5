#include "engine/zip/parallel_inflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/zip/deflate.h"
#include "engine/zip/deflate_decoder.h"
#include "engine/zip/deflate_tables.h"
#include "platform/parallel.h"

namespace quillet::engine::zip {
namespace {

using namespace inflate_tables;
using Reader = BitReader<size_t>;

// A symbol of a chunk decoded without the window before it: a byte below 256, else
// kMarker + w, byte w of the 32 KiB that came before the chunk.
constexpr uint32_t kMarker = 256;
// Room a match needs: its longest length, and the words its copy may write past it.
constexpr size_t kMatchRoom = 258 + 8;
// After this many batches in a row with no chunk taken over, the rest is decoded in order.
constexpr int kMostFruitless = 3;

uint64_t LoadBits64(const uint8_t* p) { return BitReader<uint64_t>::LoadWord(p); }

}  // namespace

// One chunk, decoded from the first block start found in it.
struct SpeculativeChunk {
  bool valid = false;
  bool ended = false;  // its last block ends the stream
  uint64_t start = 0;  // bits: where its first block starts
  uint64_t end = 0;    // and where its last one ends
  std::unique_ptr<uint16_t[]> symbols;
  size_t count = 0;
  size_t capacity = 0;
  size_t lowestMarker = kWindow;  // the lowest window byte referred to
  std::string window;             // the bytes before it, once known
  InflatedPiece bytes;            // its symbols with the window filled in
};

namespace {

// Makes room for at least `size` bytes in piece, keeping what it holds.
void Reserve(InflatedPiece& piece, size_t size) {
  if (size <= piece.capacity) return;
  const size_t capacity = std::max(size, piece.capacity * 2);
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (piece.size) std::memcpy(grown.get(), piece.data.get(), piece.size);
  piece.data = std::move(grown);
  piece.capacity = capacity;
}

class ChunkDecoder {
 public:
  ChunkDecoder(std::string_view compressed, size_t most)
      : begin_(reinterpret_cast<const uint8_t*>(compressed.data())),
        end_(begin_ + compressed.size()),
        most_(most) {}

  // Looks for the first bit in [from, to) where a block chain decodes, and decodes from
  // there to the first block end at or after `stop` (or the stream's end).
  void FindAndDecode(uint64_t from, uint64_t to, uint64_t stop, SpeculativeChunk& f) {
    to = std::min<uint64_t>(to, 8 * static_cast<uint64_t>(end_ - begin_));
    for (uint64_t bit = from; bit < to; ++bit) {
      // A false start that decodes for a while fails soon after (a code or distance
      // that cannot be, a block type 3, stored lengths that disagree).
      if (!LooksLikeDynamicHeader(bit) || !DecodeFrom(bit, stop, f)) continue;
      f.valid = true;
      f.start = bit;
      return;
    }
  }

 private:
  // A dynamic block that is not the last, with counts in range and a complete code
  // length code: the cheap tests, on the bits at `bit`.
  bool LooksLikeDynamicHeader(uint64_t bit) const {
    const uint8_t* p = begin_ + bit / 8;
    if (end_ - p < 16) return true;  // near the end: the full reading decides
    const uint64_t w = LoadBits64(p) >> (bit % 8);
    if ((w & 7) != 4) return false;  // last-block bit 0, type 2
    if (((w >> 3) & 31) > 29 || ((w >> 8) & 31) > 29) return false;
    const unsigned codes = static_cast<unsigned>((w >> 13) & 15) + 4;
    const uint8_t* q = begin_ + (bit + 17) / 8;
    const uint64_t lengths = LoadBits64(q) >> ((bit + 17) % 8);
    unsigned kraft = 0;
    for (unsigned i = 0; i < codes; ++i) {
      const unsigned len = static_cast<unsigned>((lengths >> (3 * i)) & 7);
      if (len) kraft += 128u >> len;
    }
    return kraft == 128;
  }

  Reader At(uint64_t bit) const {
    Reader br;
    br.in = begin_ + bit / 8;
    br.end = end_;
    br.Fill();
    br.Drop(static_cast<unsigned>(bit % 8));
    return br;
  }
  uint64_t Position(const Reader& br) const {
    return 8 * static_cast<uint64_t>(br.in - begin_) - br.left;
  }

  bool DecodeFrom(uint64_t bit, uint64_t stop, SpeculativeChunk& f) {
    Reader br = At(bit);
    f.count = 0;
    f.lowestMarker = kWindow;
    for (;;) {
      constexpr bool failed = false;
      br.Fill();
      if (br.left < 3) return failed;
      const bool last = br.Take(1) != 0;
      const unsigned type = br.Take(2);
      if (type == 0) {
        br.ToByteBoundary();
        if (br.end - br.in < 4) return failed;
        const size_t length = br.in[0] | br.in[1] << 8;
        if (length != (~(br.in[2] | br.in[3] << 8) & 0xffffu)) return failed;
        br.in += 4;
        if (static_cast<size_t>(br.end - br.in) < length || !Room(f, length + kMatchRoom)) return failed;
        for (size_t i = 0; i < length; ++i) f.symbols[f.count++] = br.in[i];
        br.in += length;
      } else if (type == 1) {
        BuildFixedTables(litlen_, dist_);
        if (!Codes(br, f)) return failed;
      } else if (type == 2) {
        bool truncated = false;
        if (!ReadDynamicTables(br, litlen_, dist_, truncated) || !Codes(br, f)) return failed;
      } else {
        return failed;
      }
      const uint64_t at = Position(br);
      if (last || at >= stop) {
        f.ended = last;
        f.end = at;
        return true;
      }
    }
  }

  // Room for n more symbols, within the chunk's bound.
  bool Room(SpeculativeChunk& f, size_t n) {
    if (f.count + n <= f.capacity) return true;
    if (f.count + n > most_) return false;
    // Room for a ratio of 8 at first (untouched memory costs nothing), twice as much on.
    const size_t capacity =
        std::min(most_, std::max<size_t>(f.capacity ? f.capacity * 2 : most_ / 2, f.count + n));
    std::unique_ptr<uint16_t[]> grown(new uint16_t[capacity]);
    if (f.count) std::memcpy(grown.get(), f.symbols.get(), f.count * sizeof(uint16_t));
    f.symbols = std::move(grown);
    f.capacity = capacity;
    return true;
  }

  // A block's codes up to its end: while a few words of input are left, from a full bit
  // buffer, then symbol by symbol with every fill checked.
  bool Codes(Reader& br, SpeculativeChunk& f) {
    constexpr unsigned kWordBits = 8 * sizeof(size_t);
    constexpr ptrdiff_t kInMargin = 4 * sizeof(size_t);
    for (;;) {
      if (f.count + kMatchRoom > f.capacity && !Room(f, kMatchRoom)) return false;
      uint32_t e;
      if (br.end - br.in >= kInMargin) {
        br.FillFast();
        e = litlen_[br.buf & Reader::LowBits(kLitlenRoot)];
        if (e & kSubtable) {
          br.Drop(kLitlenRoot);
          e = litlen_[Value(e) + (br.buf & Reader::LowBits(ExtraBits(e)))];
        }
      } else {
        br.Fill();
        if (!CheckedEntry(litlen_, kLitlenRoot, br, e)) return false;
      }
      if (e & kInvalid) return false;
      br.Drop(CodeBits(e));
      if (static_cast<int32_t>(e) < 0) {
        uint16_t* out = f.symbols.get() + f.count;
        *out++ = static_cast<uint16_t>((e >> 16) & 0xff);
        // Literals follow each other: another while the bits held cover its code.
        e = litlen_[br.buf & Reader::LowBits(kLitlenRoot)];
        while (static_cast<int32_t>(e) < 0 && CodeBits(e) <= br.left &&
               out < f.symbols.get() + f.capacity) {
          br.Drop(CodeBits(e));
          *out++ = static_cast<uint16_t>((e >> 16) & 0xff);
          e = litlen_[br.buf & Reader::LowBits(kLitlenRoot)];
        }
        f.count = static_cast<size_t>(out - f.symbols.get());
        continue;
      }
      if (e & kEndOfBlock) return true;
      unsigned length = Value(e);
      size_t distance;
      if (br.end - br.in >= kInMargin) {
        // A length's extra bits, a distance code and its extra bits take up to 33 bits.
        if (kWordBits < 64 && br.left < ExtraBits(e) + kMaxCodeBits) br.FillFast();
        length += br.Take(ExtraBits(e));
        if (kWordBits < 64 && br.left < kMaxCodeBits) br.FillFast();
        e = dist_[br.buf & Reader::LowBits(kDistRoot)];
        if (e & kSubtable) {
          br.Drop(kDistRoot);
          e = dist_[Value(e) + (br.buf & Reader::LowBits(ExtraBits(e)))];
        }
        if (e & kInvalid) return false;
        br.Drop(CodeBits(e));
        if (kWordBits < 64 && br.left < ExtraBits(e)) br.FillFast();
        distance = Value(e) + br.Take(ExtraBits(e));
      } else {
        if (ExtraBits(e)) {
          br.Fill();
          if (br.left < ExtraBits(e)) return false;
          length += br.Take(ExtraBits(e));
        }
        br.Fill();
        if (!CheckedEntry(dist_, kDistRoot, br, e) || (e & kInvalid)) return false;
        br.Drop(CodeBits(e));
        distance = Value(e);
        if (ExtraBits(e)) {
          br.Fill();
          if (br.left < ExtraBits(e)) return false;
          distance += br.Take(ExtraBits(e));
        }
      }
      if (!Copy(f, distance, length)) return false;
    }
  }

  // A match, into room for kMatchRoom symbols.
  static bool Copy(SpeculativeChunk& f, size_t distance, unsigned length) {
    uint16_t* const out = f.symbols.get();
    size_t at = f.count;
    if (distance > at) {
      // Reaches back before the chunk: references into the window there.
      const size_t back = distance - at;
      if (back > kWindow) return false;
      const size_t first = kWindow - back;
      f.lowestMarker = std::min(f.lowestMarker, first);
      const size_t n = std::min<size_t>(length, back);
      for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<uint16_t>(kMarker + first + i);
      at += n;
      length -= static_cast<unsigned>(n);
    }
    const uint16_t* from = out + at - distance;
    uint16_t* to = out + at;
    f.count = at + length;
    if (distance >= 8) {
      // Eight symbols at a time, each read from symbols written before it; the last may
      // reach past the match into the room.
      for (unsigned i = 0; i < length; i += 8) {
        std::memcpy(to + i, from + i, 8);
        std::memcpy(to + i + 4, from + i + 4, 8);
      }
    } else if (distance >= 4) {
      for (unsigned i = 0; i < length; i += 4) std::memcpy(to + i, from + i, 8);
    } else {
      for (unsigned i = 0; i < length; ++i) to[i] = from[i];
    }
    return true;
  }

  const uint8_t* const begin_;
  const uint8_t* const end_;
  const size_t most_;
  uint32_t litlen_[kLitlenTableSize];
  uint32_t dist_[kDistTableSize];
};

// The bytes of symbols [from, to) of a chunk, its window given.
void Resolve(const SpeculativeChunk& f, const std::string& window, size_t from, size_t to, char* out) {
  uint8_t byOf[kMarker + kWindow];
  for (uint32_t b = 0; b < kMarker; ++b) byOf[b] = static_cast<uint8_t>(b);
  std::memset(byOf + kMarker, 0, kWindow - window.size());
  std::memcpy(byOf + kMarker + kWindow - window.size(), window.data(), window.size());
  const uint16_t* symbols = f.symbols.get();
  for (size_t i = from; i < to; ++i) out[i - from] = static_cast<char>(byOf[symbols[i]]);
}

// Decodes in order into out up to the first block start at or after stop, the stream's
// end, or about `most` bytes; false on a fault (or no memory).
bool DecodeInOrder(DeflateDecoder& decoder, uint64_t stop, size_t most, InflatedPiece& out) {
  decoder.StopAtBlockFrom(stop);
  try {
    for (;;) {
      const size_t room = std::max<size_t>(64u << 10, out.size / 2);
      Reserve(out, out.size + room);
      size_t n = 0;
      const bool sound = decoder.Decode(out.data.get() + out.size, room, n);
      out.size += n;
      if (!sound) return false;
      if (decoder.stopped() || decoder.ended() || out.size >= most) return true;
      if (n < room) return false;
    }
  } catch (...) {
    return false;
  }
}

}  // namespace

ParallelInflater::ParallelInflater(std::string_view compressed, const ParallelInflateSettings& settings)
    : compressed_(compressed),
      settings_(settings),
      inOrder_(std::make_unique<DeflateDecoder>(compressed)) {
  settings_.chunk = std::max<size_t>(settings_.chunk, 64);
  settings_.mostRatio = std::max<size_t>(settings_.mostRatio, 2);
}

ParallelInflater::~ParallelInflater() = default;

void ParallelInflater::Remember(std::string_view bytes) {
  if (bytes.size() >= kWindow) {
    tail_.assign(bytes.substr(bytes.size() - kWindow));
    return;
  }
  const size_t keep = std::min(tail_.size(), kWindow - bytes.size());
  tail_.erase(0, tail_.size() - keep);
  tail_.append(bytes);
}

void ParallelInflater::Hand(InflatedPiece&& piece) {
  // An empty piece in ready_ would hide where the bytes decoded end.
  if (piece.size)
    ready_.push_back(std::move(piece));
  else if (piece.data)
    spare_.push_back(std::move(piece));
}

InflatedPiece ParallelInflater::SparePiece() {
  if (spare_.empty()) return InflatedPiece();
  InflatedPiece piece = std::move(spare_.back());
  spare_.pop_back();
  piece.size = 0;
  return piece;
}

bool ParallelInflater::DecodeBatch() {
  const uint64_t totalBits = 8 * static_cast<uint64_t>(compressed_.size());
  const uint64_t chunkBits = 8 * static_cast<uint64_t>(settings_.chunk);
  const uint64_t firstStart = inOrder_->position() / 8 * 8;
  const int threads = std::max(1, std::min(settings_.threads, platform::ProcessorCount()));
  // The chunks after the first: where each is looked for from.
  std::vector<uint64_t> starts;
  for (int i = 1; i < threads; ++i) {
    const uint64_t start = firstStart + static_cast<uint64_t>(i) * chunkBits;
    if (start >= totalBits) break;
    starts.push_back(start);
  }
  const size_t most = settings_.chunk * settings_.mostRatio;
  std::unique_ptr<DeflateDecoder> saved = inOrder_->Clone();
  InflatedPiece first = SparePiece();
  bool firstSound = true;
  while (chunks_.size() < starts.size()) chunks_.push_back(std::make_unique<SpeculativeChunk>());
  for (size_t i = 0; i < starts.size(); ++i) {
    SpeculativeChunk& f = *chunks_[i];
    f.valid = f.ended = false;
    f.count = 0;
    if (!f.bytes.data) f.bytes = SparePiece();
  }
  auto found = [&](size_t i) -> SpeculativeChunk& { return *chunks_[i]; };
  platform::RunTogether(static_cast<int>(starts.size()) + 1, [&](int task) {
    if (task == 0) {
      firstSound = DecodeInOrder(*inOrder_, starts.empty() ? UINT64_MAX : starts[0], most, first);
      return;
    }
    const size_t i = static_cast<size_t>(task - 1);
    const uint64_t stop = i + 1 < starts.size() ? starts[i + 1] : starts[i] + chunkBits;
    SpeculativeChunk& f = found(i);
    try {
      ChunkDecoder decoder(compressed_, most);
      decoder.FindAndDecode(starts[i], stop, stop, f);
    } catch (...) {
      f.valid = false;  // no memory: decoded in order instead
    }
  });
  if (!firstSound) {
    // From the batch's start every call goes to the decoder in order, which meets the
    // fault at the call where it lies.
    inOrder_ = std::move(saved);
    direct_ = true;
    return false;
  }
  Remember(std::string_view(first.data.get(), first.size));
  Hand(std::move(first));
  if (inOrder_->ended() || !inOrder_->stopped()) {
    inOrder_->StopAtBlockFrom(UINT64_MAX);
    if (!inOrder_->ended() && ++fruitless_ == kMostFruitless) direct_ = true;
    return true;
  }

  // The chunks that start where the decoding before them ended a block, in order; the
  // last 32 KiB of each (which the next one refers to) filled in here.
  uint64_t expected = inOrder_->position();
  size_t accepted = 0;
  bool endedThere = false;
  try {
    for (; accepted < starts.size() && !endedThere; ++accepted) {
      SpeculativeChunk& f = found(accepted);
      if (!f.valid || f.start != expected || f.lowestMarker < kWindow - tail_.size()) break;
      f.window = tail_;
      const size_t from = f.count > kWindow ? f.count - kWindow : 0;
      std::string last(f.count - from, '\0');
      Resolve(f, f.window, from, f.count, last.data());
      Remember(last);
      expected = f.end;
      endedThere = f.ended;
    }
  } catch (...) {
    accepted = 0;
  }
  if (accepted == 0) {
    inOrder_->StopAtBlockFrom(UINT64_MAX);
    // Blocks longer than the chunks (or data that is damaged): decoding in order
    // without looking ahead.
    if (++fruitless_ == kMostFruitless) direct_ = true;
    return true;
  }
  fruitless_ = 0;
  std::vector<char> resolved(accepted, 0);
  platform::RunTogether(static_cast<int>(accepted), [&](int task) {
    SpeculativeChunk& f = found(static_cast<size_t>(task));
    try {
      f.bytes.size = 0;
      Reserve(f.bytes, f.count);
      Resolve(f, f.window, 0, f.count, f.bytes.data.get());
      f.bytes.size = f.count;
      resolved[static_cast<size_t>(task)] = 1;
    } catch (...) {
    }
  });
  for (size_t i = 0; i < accepted; ++i) {
    if (!resolved[i]) {
      // No memory for it: the decoding in order takes up at its start.
      inOrder_ = std::make_unique<DeflateDecoder>(compressed_, DeflateDecoder::Resume{found(i).start, found(i).window});
      tail_ = found(i).window;
      return true;
    }
    Hand(std::move(found(i).bytes));
    ++takenOver_;
  }
  if (endedThere) {
    streamEnded_ = true;
    return true;
  }
  inOrder_ = std::make_unique<DeflateDecoder>(compressed_, DeflateDecoder::Resume{expected, tail_});
  return true;
}

bool ParallelInflater::Inflate(char* out, size_t room, size_t& produced) {
  produced = 0;
  bool sound = true;
  while (room) {
    while (produced < room && !ready_.empty()) {
      InflatedPiece& next = ready_.front();
      const size_t n = std::min(room - produced, next.size - readyTaken_);
      if (n) std::memcpy(out + produced, next.data.get() + readyTaken_, n);
      produced += n;
      readyTaken_ += n;
      if (readyTaken_ == next.size) {
        spare_.push_back(std::move(next));
        ready_.pop_front();
        readyTaken_ = 0;
      }
    }
    if (!ready_.empty()) break;
    if (streamEnded_ || inOrder_->ended()) {
      ended_ = true;
      break;
    }
    if (produced == room) {
      // What a call in order does once its room is full, where the bytes decoded end.
      sound = inOrder_->LookAhead();
      ended_ = inOrder_->ended();
      break;
    }
    if (direct_ || !DecodeBatch()) {
      size_t n = 0;
      sound = inOrder_->Decode(out + produced, room - produced, n);
      produced += n;
      ended_ = inOrder_->ended();
      break;
    }
  }
  crc_ = Crc32(crc_, out, produced);
  return sound;
}

}  // namespace quillet::engine::zip
