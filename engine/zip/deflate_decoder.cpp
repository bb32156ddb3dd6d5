#include "engine/zip/deflate_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/zip/deflate_tables.h"

namespace quillet::engine::zip {
namespace {

using namespace inflate_tables;

// A decoder whose bit buffer is a Word.
template <typename Word>
struct Decoder final : DeflateDecoder::Engine {
  static constexpr unsigned kWordBits = sizeof(Word) * 8;
  using BitReader = inflate_tables::BitReader<Word>;
  static Word LowBits(unsigned n) { return BitReader::LowBits(n); }

  enum Mode { kBlockStart, kStored, kCodes, kCopy, kEnded };
  enum Step { kRoomFull, kBlockDone, kFault };

  BitReader bits;
  Mode mode = kBlockStart;
  bool lastBlock = false;
  bool fixedTables = false;  // the tables hold the fixed codes
  size_t storedLeft = 0;
  unsigned copyLength = 0, copyDistance = 0;
  size_t windowLen = 0;
  const uint8_t* begin;  // of the compressed data
  uint64_t stopBit = UINT64_MAX;  // a block starting at or after this bit is not begun
  bool isStopped = false;
  uint32_t litlen[kLitlenTableSize];
  uint32_t dist[kDistTableSize];
  uint8_t window[kWindow];

  // Next block's header into the state. truncated: the input ended first (nothing taken).
  bool ReadBlockHeader(bool& truncated) {
    BitReader br = bits;
    br.Fill();
    if (br.left < 3) return !(truncated = true);
    const bool last = br.Take(1) != 0;
    const unsigned type = br.Take(2);
    if (type == 0) {
      br.ToByteBoundary();
      if (br.end - br.in < 4) return !(truncated = true);
      const unsigned length = br.in[0] | br.in[1] << 8;
      const unsigned complement = br.in[2] | br.in[3] << 8;
      if (length != (~complement & 0xffff)) return false;
      br.in += 4;
      storedLeft = length;
      mode = kStored;
    } else if (type == 1) {
      if (!fixedTables) {
        BuildFixedTables(litlen, dist);
        fixedTables = true;
      }
      mode = kCodes;
    } else if (type == 2) {
      // The code length code overwrites the distance table.
      fixedTables = false;
      if (!ReadDynamicTables(br, litlen, dist, truncated)) return false;
      mode = kCodes;
    } else {
      return false;
    }
    lastBlock = last;
    bits = br;
    return true;
  }

  // Copies a match whose start lies before out (checked against what came before).
  bool CopyMatch(uint8_t* outStart, uint8_t*& out, unsigned distance, unsigned length) {
    const size_t here = static_cast<size_t>(out - outStart);
    if (distance > here + windowLen) return false;  // further back than the stream began
    if (distance > here) {
      const size_t back = distance - here;
      const size_t n = std::min<size_t>(length, back);
      std::memcpy(out, window + windowLen - back, n);
      out += n;
      length -= static_cast<unsigned>(n);
    }
    const uint8_t* from = out - distance;
    while (length--) *out++ = *from++;
    return true;
  }

  // 16 bytes from before to, read whole before they are written.
  static void Copy16(uint8_t* to, const uint8_t* from) {
    uint8_t chunk[16];
    std::memcpy(chunk, from, 16);
    std::memcpy(to, chunk, 16);
  }

  // The fast loop: runs while every fill has a whole word of input and the room takes the
  // longest step (a match, written in whole words) with some to spare. Each step starts
  // with a full buffer and the entry of its first code, looked up from bits that were
  // counted; a match looks up the next one before it is copied.
  Step FastCodes(uint8_t* outStart, uint8_t*& outRef, uint8_t* outEnd) {
    constexpr size_t kOutMargin = 258 + 64;
    constexpr size_t kInMargin = 8 * sizeof(Word);
    if (outEnd - outRef < static_cast<ptrdiff_t>(kOutMargin) ||
        bits.end - bits.in < static_cast<ptrdiff_t>(kInMargin))
      return kRoomFull;
    uint8_t* out = outRef;
    uint8_t* const outFastEnd = outEnd - kOutMargin;
    BitReader br = bits;
    const uint8_t* const inFastEnd = br.end - kInMargin;
    const uint32_t* const lit = litlen;
    const uint32_t* const dis = dist;
    Step step = kRoomFull;
    br.FillFast();
    uint32_t e = lit[br.buf & LowBits(kLitlenRoot)];
    while (out < outFastEnd && br.in < inFastEnd) {
      if ((int32_t)e < 0) {
        // A run of literals: after a fill every lookup of two codes (four on 64 bits)
        // reads the input's own bits; each is taken only when its bits were counted. The
        // entry looked up last is kept through the fill when its code lay within the bits
        // counted: it then stands for the same code, and the next step need not wait for
        // the lookup to be made again.
        br.Drop(CodeBits(e));
        *out++ = static_cast<uint8_t>(e >> 16);
        e = lit[br.buf & LowBits(kLitlenRoot)];
        if ((int32_t)e < 0 && CodeBits(e) <= br.left) {
          br.Drop(CodeBits(e));
          *out++ = static_cast<uint8_t>(e >> 16);
          e = lit[br.buf & LowBits(kLitlenRoot)];
          if (kWordBits == 64 && (int32_t)e < 0 && CodeBits(e) <= br.left) {
            br.Drop(CodeBits(e));
            *out++ = static_cast<uint8_t>(e >> 16);
            e = lit[br.buf & LowBits(kLitlenRoot)];
            if ((int32_t)e < 0 && CodeBits(e) <= br.left) {
              br.Drop(CodeBits(e));
              *out++ = static_cast<uint8_t>(e >> 16);
              e = lit[br.buf & LowBits(kLitlenRoot)];
            }
          }
        }
        const bool whole = CodeBits(e) <= br.left;
        br.FillFast();
        if (!whole) e = lit[br.buf & LowBits(kLitlenRoot)];
        continue;
      }
      if (e & kSubtable) {
        br.Drop(kLitlenRoot);
        e = lit[Value(e) + (br.buf & LowBits(ExtraBits(e)))];
        if ((int32_t)e < 0) {
          br.Drop(CodeBits(e));
          *out++ = static_cast<uint8_t>(e >> 16);
          br.FillFast();
          e = lit[br.buf & LowBits(kLitlenRoot)];
          continue;
        }
      }
      if (e & (kEndOfBlock | kInvalid)) {
        if (e & kInvalid) {
          step = kFault;
          break;
        }
        br.Drop(CodeBits(e));
        step = kBlockDone;
        break;
      }
      // A length (at most 20 bits of the fill), then its distance.
      unsigned length = Value(e);
      if (ExtraBits(e)) {
        length += static_cast<unsigned>((br.buf >> CodeBits(e)) & LowBits(ExtraBits(e)));
        br.Drop(CodeBits(e) + ExtraBits(e));
      } else {
        br.Drop(CodeBits(e));
      }
      // 32 bits hold a distance's code or its extra bits, not always both: fills where
      // the bits counted fall short.
      if (kWordBits < 64 && br.left < kMaxCodeBits) br.FillFast();
      uint32_t d = dis[br.buf & LowBits(kDistRoot)];
      if (d & kSubtable) {
        br.Drop(kDistRoot);
        d = dis[Value(d) + (br.buf & LowBits(ExtraBits(d)))];
      }
      if (d & kInvalid) {
        step = kFault;
        break;
      }
      br.Drop(CodeBits(d));
      if (kWordBits < 64 && br.left < ExtraBits(d)) br.FillFast();
      const unsigned distance = Value(d) + br.Take(ExtraBits(d));
      br.FillFast();
      e = lit[br.buf & LowBits(kLitlenRoot)];
      if (distance > static_cast<size_t>(out - outStart)) {
        if (!CopyMatch(outStart, out, distance, length)) {
          step = kFault;
          break;
        }
        continue;
      }
      const uint8_t* from = out - distance;
      uint8_t* const stop = out + length;
      if (distance >= 16) {
        // 16 bytes at a time (SSE2 moves where the build has them), each read from bytes
        // written before it; two cover nearly every match. The last may reach past the
        // match into the room, to be overwritten by what follows.
        Copy16(out, from);
        Copy16(out + 16, from + 16);
        if (length > 32) {
          out += 32;
          from += 32;
          do {
            Copy16(out, from);
            out += 16;
            from += 16;
          } while (out < stop);
        }
      } else if (distance >= 8) {
        // Whole words, each read from bytes written before it; the last may reach past
        // the match into the room, to be overwritten by what follows.
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
        if (length > 16) {
          out += 16;
          from += 16;
          do {
            std::memcpy(out, from, 8);
            out += 8;
            from += 8;
          } while (out < stop);
        }
      } else if (distance == 1) {
        const uint64_t v = 0x0101010101010101ull * *from;
        do {
          std::memcpy(out, &v, 8);
          out += 8;
        } while (out < stop);
      } else {
        do *out++ = *from++;
        while (out < stop);
      }
      out = stop;
    }
    bits = br;
    outRef = out;
    return step;
  }

  // Symbol by symbol, every fill and write checked. Stops when a symbol needs room that is
  // not there (leaving it to be decoded again), at the block's end, or on a fault.
  Step CheckedCodes(uint8_t* outStart, uint8_t*& out, uint8_t* outEnd) {
    for (;;) {
      const Step fast = FastCodes(outStart, out, outEnd);
      if (fast != kRoomFull) return fast;
      BitReader br = bits;
      // The input ending within a symbol is a fault unless the room is full: then it shows
      // at the next call, which has room.
      const Step truncated = out == outEnd ? kRoomFull : kFault;
      br.Fill();
      uint32_t e;
      if (!CheckedEntry(litlen, kLitlenRoot, br, e)) return truncated;
      if (e & kInvalid) return kFault;
      if ((int32_t)e < 0) {
        if (out == outEnd) return kRoomFull;
        br.Drop(CodeBits(e));
        *out++ = static_cast<uint8_t>(e >> 16);
        bits = br;
        continue;
      }
      br.Drop(CodeBits(e));
      if (e & kEndOfBlock) {
        bits = br;
        return kBlockDone;
      }
      br.Fill();
      if (ExtraBits(e) > br.left) return truncated;
      const unsigned length = Value(e) + br.Take(ExtraBits(e));
      br.Fill();
      if (!CheckedEntry(dist, kDistRoot, br, e)) return truncated;
      if (e & kInvalid) return kFault;
      br.Drop(CodeBits(e));
      br.Fill();
      if (ExtraBits(e) > br.left) return truncated;
      const unsigned distance = Value(e) + br.Take(ExtraBits(e));
      if (out == outEnd) return kRoomFull;
      const unsigned n =
          static_cast<unsigned>(std::min<size_t>(length, static_cast<size_t>(outEnd - out)));
      if (!CopyMatch(outStart, out, distance, n)) return kFault;
      bits = br;
      if (n < length) {
        copyLength = length - n;
        copyDistance = distance;
        mode = kCopy;
        return kRoomFull;
      }
    }
  }

  // Keeps the last 32 KiB of everything that came out, for the matches of later calls.
  void Remember(const uint8_t* outStart, size_t produced) {
    if (produced >= kWindow) {
      std::memcpy(window, outStart + produced - kWindow, kWindow);
      windowLen = kWindow;
      return;
    }
    const size_t keep = std::min(windowLen, kWindow - produced);
    std::memmove(window, window + windowLen - keep, keep);
    std::memcpy(window + keep, outStart, produced);
    windowLen = keep + produced;
  }

  bool Decode(char* out, size_t room, size_t& produced) override {
    return DecodeInto(out, room, produced, false);
  }
  bool LookAhead() override {
    char none;
    size_t produced;
    return DecodeInto(&none, 0, produced, true);
  }

  // fullRoom: the work a call does once its room is full (room is then 0).
  bool DecodeInto(char* outChars, size_t room, size_t& produced, bool fullRoom) {
    Decoder& s = *this;
    auto* const outStart = reinterpret_cast<uint8_t*>(outChars);
    uint8_t* out = outStart;
    uint8_t* const outEnd = outStart + room;
    bool sound = true;
    // An empty room is left alone, as zlib leaves it.
    while ((room || fullRoom) && sound && !s.isStopped) {
      if (s.mode == kEnded) break;
      if (s.mode == kBlockStart) {
        if (s.lastBlock) {
          s.mode = kEnded;
          break;
        }
        if (s.Position() >= s.stopBit) {
          s.isStopped = true;
          break;
        }
        bool truncated = false;
        if (!s.ReadBlockHeader(truncated)) {
          sound = truncated && out == outEnd;
          break;
        }
      } else if (s.mode == kStored) {
        const size_t n = std::min({s.storedLeft, static_cast<size_t>(outEnd - out),
                                   static_cast<size_t>(s.bits.end - s.bits.in)});
        std::memcpy(out, s.bits.in, n);
        out += n;
        s.bits.in += n;
        s.storedLeft -= n;
        if (s.storedLeft == 0)
          s.mode = kBlockStart;
        else if (out != outEnd)
          sound = false;  // the input ends inside the block
        else
          break;
      } else if (s.mode == kCopy) {
        if (out == outEnd) break;
        const unsigned n = static_cast<unsigned>(
            std::min<size_t>(s.copyLength, static_cast<size_t>(outEnd - out)));
        if (!s.CopyMatch(outStart, out, s.copyDistance, n)) {
          sound = false;
          break;
        }
        s.copyLength -= n;
        if (s.copyLength == 0) s.mode = kCodes;
      } else {
        const Step step = s.CheckedCodes(outStart, out, outEnd);
        if (step == kFault)
          sound = false;
        else if (step == kBlockDone)
          s.mode = kBlockStart;
        else if (s.mode == kCodes)
          break;
      }
    }
    produced = static_cast<size_t>(out - outStart);
    if (produced && s.mode != kEnded) s.Remember(outStart, produced);
    return sound;
  }

  bool ended() const override { return mode == kEnded; }
  uint64_t Position() const { return 8 * static_cast<uint64_t>(bits.in - begin) - bits.left; }
  uint64_t position() const override { return Position(); }
  void StopAtBlockFrom(uint64_t bit) override {
    stopBit = bit;
    isStopped = false;
  }
  bool stopped() const override { return isStopped; }
  std::unique_ptr<Engine> Clone() const override { return std::make_unique<Decoder>(*this); }

  explicit Decoder(std::string_view compressed) {
    begin = bits.in = reinterpret_cast<const uint8_t*>(compressed.data());
    bits.end = bits.in + compressed.size();
  }
  Decoder(std::string_view compressed, const DeflateDecoder::Resume& at) : Decoder(compressed) {
    const uint64_t bit = std::min<uint64_t>(at.bit, 8 * static_cast<uint64_t>(compressed.size()));
    bits.in += bit / 8;
    bits.Fill();
    bits.Drop(static_cast<unsigned>(bit % 8));
    windowLen = std::min(at.window.size(), kWindow);
    std::memcpy(window, at.window.data() + at.window.size() - windowLen, windowLen);
  }
};

}  // namespace

DeflateDecoder::DeflateDecoder(std::string_view compressed)
    : engine_(std::make_unique<Decoder<size_t>>(compressed)) {}

DeflateDecoder::DeflateDecoder(std::string_view compressed, NarrowBuffer)
    : engine_(std::make_unique<Decoder<uint32_t>>(compressed)) {}

DeflateDecoder::DeflateDecoder(std::string_view compressed, const Resume& at)
    : engine_(std::make_unique<Decoder<size_t>>(compressed, at)) {}

DeflateDecoder::DeflateDecoder(std::string_view compressed, const Resume& at, NarrowBuffer)
    : engine_(std::make_unique<Decoder<uint32_t>>(compressed, at)) {}

DeflateDecoder::DeflateDecoder(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

std::unique_ptr<DeflateDecoder> DeflateDecoder::Clone() const {
  return std::unique_ptr<DeflateDecoder>(new DeflateDecoder(engine_->Clone()));
}

DeflateDecoder::~DeflateDecoder() = default;
DeflateDecoder::Engine::~Engine() = default;

}  // namespace quillet::engine::zip
