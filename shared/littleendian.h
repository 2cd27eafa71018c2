// Little-endian fields of the file formats the library reads and writes:
// the zip archive's records and the gzip trailer.
#ifndef MICBLENDER_LITTLEENDIAN_H
#define MICBLENDER_LITTLEENDIAN_H

#include <cstdint>

// The 16-bit field at p.
inline unsigned readuint16(const unsigned char *p)
{
    return p[0] | (unsigned)p[1] << 8;
}

// The 32-bit field at p.
inline uint32_t readuint32(const unsigned char *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The 64-bit field at p.
inline uint64_t readuint64(const unsigned char *p)
{
    return readuint32(p) | (uint64_t)readuint32(p + 4) << 32;
}

// Stores value as the 32-bit field at p.
inline void writeuint32(unsigned char *p, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(value >> (8 * i));
}

#endif
