// The zip reader and writer: round trips, raw copies, and damaged or hostile archives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "engine/zip/deflate.h"
#include "engine/zip/deflate_stream.h"
#include "engine/zip/piece_compressor.h"
#include "engine/zip/zip_archive.h"
#include "engine/zip/zip_writer.h"
#include "tests/engine/zip_directory_rewrite.h"

namespace quillet::engine::zip {
namespace {

std::string Sample() {
  ZipWriter writer;
  writer.Add("stored.txt", "plain bytes", 0);
  writer.Add("deflated.xml", std::string(5000, 'x') + "<end/>", 6);
  writer.Add(u8"\u4E2D\u6587/\u540D.xml", "utf-8 name", 9);
  writer.Add("empty", "", 6);
  return writer.Finish();
}

TEST(ZipArchive, ReadsWhatTheWriterWrote) {
  std::string bytes = Sample();
  ZipArchive archive(bytes);
  struct Case { const char* name; std::string data; uint16_t method; };
  const Case cases[] = {
      {"stored.txt", "plain bytes", kStored},
      {"deflated.xml", std::string(5000, 'x') + "<end/>", kDeflated},
      {u8"\u4E2D\u6587/\u540D.xml", "utf-8 name", kDeflated},
      {"empty", "", kDeflated},
  };
  ASSERT_EQ(archive.entries().size(), std::size(cases));
  for (const auto& c : cases) {
    const ZipEntry* e = archive.Find(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->method, c.method) << c.name;
    EXPECT_EQ(archive.Extract(*e), c.data) << c.name;
  }
  EXPECT_NE(archive.Find("DEFLATED.XML"), nullptr);  // part names ignore case
  EXPECT_EQ(archive.Find("missing"), nullptr);
}

// Everything a stream gives, read in pieces of the given size.
std::string ReadStream(ZipArchive& archive, const ZipEntry& entry, size_t piece) {
  ZipEntryStream stream(archive, entry);
  std::string out;
  while (stream.Read(out, piece) > 0) {
  }
  return out;
}

TEST(ZipArchive, StreamsGiveWhatExtractGives) {
  std::string bytes = Sample();
  ZipArchive archive(bytes);
  for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(1) << 20})
    for (const auto& e : archive.entries()) EXPECT_EQ(ReadStream(archive, e, piece), archive.Extract(e)) << e.name;
  std::string damaged = bytes;
  damaged[ZipArchive(bytes).Find("stored.txt")->dataOffset] ^= 0x20;
  ZipArchive bad(damaged);
  EXPECT_THROW(ReadStream(bad, *bad.Find("stored.txt"), 3), ZipError);
}

TEST(ZipArchive, RawCopyKeepsCompressedBytes) {
  std::string bytes = Sample();
  ZipArchive source(bytes);
  ZipWriter writer;
  for (const auto& e : source.entries()) writer.AddRaw(source, e);
  std::string copy = writer.Finish();
  ZipArchive copied(copy);
  for (const auto& e : source.entries()) {
    const ZipEntry* c = copied.Find(e.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(copied.RawData(*c), source.RawData(e)) << e.name;
    EXPECT_EQ(c->crc32, e.crc32);
    EXPECT_EQ(copied.Extract(*c), source.Extract(e));
  }
}

// Offset of the first entry's compressed data in Sample()'s bytes.
size_t DataOffsetOf(const std::string& bytes, const char* name) {
  ZipArchive archive(bytes);
  return archive.Find(name)->dataOffset;
}

TEST(ZipArchive, DetectsDamage) {
  std::string good = Sample();
  struct Case { const char* what; std::string bytes; const char* entry; };
  std::string crc = good;
  crc[DataOffsetOf(good, "stored.txt")] ^= 0x20;  // stored data changed: CRC must catch it
  std::string inflate = good;
  inflate[DataOffsetOf(good, "deflated.xml") + 2] ^= 0x55;
  const Case cases[] = {
      {"empty", "", nullptr},
      {"random", std::string("PK\3\4") + std::string(200, '\x7f'), nullptr},
      {"truncated", good.substr(0, good.size() / 2), nullptr},
      {"no directory end", good.substr(0, good.size() - 22), nullptr},
      {"crc", crc, "stored.txt"},
      {"deflate stream", inflate, "deflated.xml"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(
        {
          ZipArchive archive(c.bytes);
          if (c.entry) archive.Extract(*archive.Find(c.entry));
        },
        ZipError)
        << c.what;
  }
}

TEST(ZipArchive, LimitsStopBombs) {
  {
    ZipWriter writer;
    writer.Add("big-bomb.xml", std::string(32u << 20, '\0'), 9);
    std::string big = writer.Finish();
    ZipArchive archive(big);  // the default ratio limit alone refuses it
    EXPECT_THROW(archive.Extract(archive.entries()[0]), ZipError);
  }
  std::string zeros(4u << 20, '\0');
  ZipWriter writer;
  writer.Add("bomb.xml", zeros, 9);
  std::string bytes = writer.Finish();
  {
    ZipArchive archive(bytes);  // small enough to be allowed by default
    EXPECT_EQ(archive.Extract(archive.entries()[0]).size(), zeros.size());
  }
  ZipLimits small;
  small.maxEntrySize = 1u << 20;
  EXPECT_THROW(ZipArchive(bytes, small).Extract(ZipArchive(bytes).entries()[0]), ZipError);
  ZipLimits ratio;
  ratio.ratioFloor = 1u << 16;
  ratio.maxRatio = 100;  // 4 MiB of zeros deflate about 1000:1
  {
    ZipArchive archive(bytes, ratio);
    EXPECT_THROW(archive.Extract(archive.entries()[0]), ZipError);
  }
  ZipLimits total;
  total.maxRatio = 100000;
  total.maxTotalSize = 6u << 20;
  {
    ZipArchive archive(bytes, total);
    EXPECT_NO_THROW(archive.Extract(archive.entries()[0]));
    EXPECT_THROW(archive.Extract(archive.entries()[0]), ZipError);  // the same entry twice adds up
  }
  ZipLimits few;
  few.maxEntries = 3;
  std::string four = Sample();
  EXPECT_THROW(ZipArchive(four, few), ZipError);
}

TEST(ZipArchive, LyingSizeCannotGrowOutput) {
  // Declared size 10, data inflates to 4 MiB: the output must stay bounded.
  std::string zeros(4u << 20, '\0');
  ZipWriter writer;
  writer.Add("liar", zeros, 9);
  std::string bytes = writer.Finish();
  size_t directory = bytes.rfind(std::string("PK\1\2", 4));
  ASSERT_NE(directory, std::string::npos);
  bytes[directory + 24] = 10;  // uncompressed size in the central directory
  bytes[directory + 25] = bytes[directory + 26] = bytes[directory + 27] = 0;
  ZipArchive archive(bytes);
  EXPECT_EQ(archive.entries()[0].uncompressedSize, 10u);
  EXPECT_THROW(archive.Extract(archive.entries()[0]), ZipError);
  EXPECT_THROW(ReadStream(archive, archive.entries()[0], 4), ZipError);
  // And a stream shorter than it declares.
  bytes[directory + 24] = bytes[directory + 25] = 0;
  bytes[directory + 26] = 0x50;  // 5 MiB declared, 4 MiB inflate
  ZipArchive shorter(bytes);
  EXPECT_THROW(shorter.Extract(shorter.entries()[0]), ZipError);
  EXPECT_THROW(ReadStream(shorter, shorter.entries()[0], 1u << 20), ZipError);
}

TEST(ZipArchive, MutatedArchivesNeverCrash) {
  std::string good = Sample();
  std::mt19937 random(20261222);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = good;
    int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
    if (round % 5 == 0) bytes.resize(random() % bytes.size());
    try {
      ZipArchive archive(bytes);
      for (const auto& e : archive.entries()) {
        try {
          std::string data = archive.Extract(e);
          EXPECT_LE(data.size(), 5006u);
        } catch (const ZipError&) {
        }
      }
    } catch (const ZipError&) {
    }
  }
}

// Directory records that share bytes, or name one part twice, are refused before any
// entry is inflated: several names on one stream would multiply a small file.
TEST(ZipArchive, RefusesSharedBytesAndRepeatedNames) {
  using namespace testing_support;
  const std::string sample = Sample();
  const SplitArchive good = Split(sample);
  ASSERT_NO_THROW(ZipArchive(Join(good)));  // the rewriting itself keeps an archive whole

  SplitArchive twoNames = good;
  DirectoryRecord copy = twoNames.Record("deflated.xml");
  copy.name = "second.xml";
  twoNames.records.push_back(copy);

  SplitArchive intoNext = good;  // the first entry's data runs over the second's header
  DirectoryRecord& first = intoNext.Record("stored.txt");
  first.SetCompressedSize(first.CompressedSize() + 8);

  SplitArchive intoDirectory = good;  // the last entry's data runs into the directory
  DirectoryRecord& last = intoDirectory.records.back();
  last.SetCompressedSize(last.CompressedSize() + 20);

  ZipWriter sameName;
  sameName.Add("xl/a.xml", "one");
  sameName.Add("xl/a.xml", "two");
  ZipWriter otherCase;
  otherCase.Add("xl/sheet.xml", "one");
  otherCase.Add("XL/Sheet.XML", "two");

  struct Case {
    const char* what;
    std::string bytes;
    const char* cause;
  };
  const Case cases[] = {
      {"two names on one stream", Join(twoNames), "share their data"},
      {"data running over the next entry", Join(intoNext), "share their data"},
      {"data running into the directory", Join(intoDirectory), "overlaps the central directory"},
      {"a name twice", sameName.Finish(), "xl/a.xml appears twice"},
      {"a name twice in other case", otherCase.Finish(), "appears twice"},
  };
  for (const Case& c : cases) {
    try {
      ZipArchive archive(c.bytes);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// Text like a sheet's XML, different on every line so that pieces do not repeat.
std::string SheetLikeText(size_t size) {
  std::string text;
  std::mt19937 random(7);
  for (int row = 1; text.size() < size; ++row)
    text += "<row r=\"" + std::to_string(row) + "\"><c><v>" + std::to_string(random()) + "</v></c></row>";
  text.resize(size);
  return text;
}

TEST(DeflateStream, PartsOfEverySizeInflateToWhatWasWritten) {
  const size_t whole = DeflateStream::kWholeLimit, piece = DeflateStream::kPieceSize;
  // Sizes around the switch to pieces and around piece boundaries; written in uneven
  // slices, as a sheet writer hands its rows on.
  for (size_t size : {size_t(0), size_t(100), whole, whole + 1, whole + 2 * piece, 3 * whole + 12345}) {
    const std::string data = SheetLikeText(size);
    DeflateStream stream(1);
    for (size_t at = 0; at < data.size(); at += 300007) stream.Write(std::string_view(data).substr(at, 300007));
    const DeflatedPart part = stream.Finish();
    EXPECT_EQ(part.size, data.size()) << size;
    EXPECT_EQ(part.crc32, Crc32(0, data.data(), data.size())) << size;
    // Up to the limit the bytes are those of a whole-buffer deflate.
    if (size <= whole) {
      EXPECT_EQ(part.bytes, DeflateRaw(data, 1)) << size;
    }
    // The same data deflated straight into an archive, after another entry.
    ZipWriter writer;
    writer.AddDeflated("kept.xml", part);
    writer.Add("small.txt", "between", 1);
    writer.AddStreamed("streamed.xml", 1, [&](DeflateStream& into) {
      for (size_t at = 0; at < data.size(); at += 65521) into.Write(std::string_view(data).substr(at, 65521));
    });
    const std::string bytes = writer.Finish();
    ZipArchive archive(bytes);
    for (const char* name : {"kept.xml", "streamed.xml"}) {
      const ZipEntry* entry = archive.Find(name);
      ASSERT_NE(entry, nullptr) << size << name;
      EXPECT_EQ(archive.Extract(*entry), data) << size << name;  // the reader checks the CRC too
      EXPECT_EQ(ReadStream(archive, *entry, 65536), data) << size << name;
    }
    EXPECT_EQ(archive.Extract(*archive.Find("small.txt")), "between");
  }
}

// zlib's inflater, apart from the one the reader uses, so that a stream our deflater
// joined wrongly is not read back by code that shares its fault.
std::string ZlibInflate(const std::string& compressed, size_t size) {
  std::string out(size + 1, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "inflateInit2 failed";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole ? out : "the stream does not end where its bytes do";
}

TEST(DeflateRaw, LargeDataDeflatedInPiecesIsOneStream) {
  std::mt19937 random(11);
  std::string noise(3u << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  struct Case { const char* what; std::string data; };
  const size_t half = 512u << 10;  // below two of these, the data is deflated whole
  const Case cases[] = {
      {"empty", ""},
      {"short", "<row r=\"1\"/>"},
      {"just below two pieces", SheetLikeText(2 * half - 1)},
      {"two pieces", SheetLikeText(2 * half)},
      {"uneven pieces", SheetLikeText(5 * half + 12345)},
      {"more than the most pieces", SheetLikeText(19 * half + 7)},
      {"data that does not compress", noise},
  };
  for (const Case& c : cases) {
    for (int level : {1, 6}) {
      const std::string deflated = DeflateRaw(c.data, level);
      EXPECT_EQ(ZlibInflate(deflated, c.data.size()), c.data) << c.what << " level " << level;
      // The pieces lose only the history before them: at most 2% more than one whole stream.
      PieceCompressor whole(level);
      std::string one(PieceCompressor::RoomFor(c.data.size()), '\0');
      one.resize(whole.Deflate(c.data, true, one.data(), one.size()));
      EXPECT_LE(deflated.size(), one.size() + one.size() / 50 + 64) << c.what << " level " << level;
    }
  }
}

}  // namespace
}  // namespace quillet::engine::zip
