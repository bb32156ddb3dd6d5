// Whole-buffer deflate and CRC-32 for the zip writer and reader. Deflate takes ISA-L at
// level 1 on Linux and zlib otherwise (piece_compressor.h); the CRC libdeflate on Linux
// and zlib in the Windows build. Inflate is in inflate.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::engine::zip {

// The raw deflate stream (no zlib or gzip header) of data at a level from 1 (fastest)
// to 9. Large data is cut into a few pieces deflated at once on several threads and
// joined into the one stream. Throws ZipError when the compressor fails.
std::string DeflateRaw(std::string_view data, int level);

// A piece of a raw deflate stream deflated apart from the others (no history before it):
// all but the last end on a byte boundary without ending the stream, so that pieces
// deflated on several threads join in order into one stream.
std::string DeflatePiece(std::string_view data, int level, bool last);

// The CRC-32 of the zip format, continued from crc (0 to start).
uint32_t Crc32(uint32_t crc, const char* data, size_t size);

}  // namespace quillet::engine::zip
