// CRC-32 of the gzip and zip formats, the same value as zlib's crc32: folded
// sixteen bytes at a time with carry-less multiplication where the processor
// has it, zlib's own code elsewhere and for the last bytes.
#ifndef MICBLENDER_CRC32_H
#define MICBLENDER_CRC32_H

#include <cstdint>

// The CRC of crc's data followed by the n bytes at data (none when n <= 0);
// 0 is the CRC of no data.
uint32_t updatecrc(uint32_t crc, const unsigned char *data, int n);

#endif
