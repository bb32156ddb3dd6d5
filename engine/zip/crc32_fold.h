// The CRC-32 of the zip format folded 64 bytes at a time with carry-less multiplication
// (PCLMULQDQ), where the processor has it: for builds whose CRC-32 has no such path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet::engine::zip {

// Whether FoldCrc32 can run on this processor.
bool CanFoldCrc32();

// Folds the bytes of data, continuing the CRC crc, into 16 bytes: the CRC-32 of those
// bytes taken from a register of zero (a CRC of 0xffffffff to start from, in zlib's
// terms) and then of data[taken..] is the CRC of all of data. size must be at least 64;
// returns taken, a multiple of 16 at most size.
size_t FoldCrc32(uint32_t crc, const char* data, size_t size, uint8_t folded[16]);

}  // namespace quillet::engine::zip
