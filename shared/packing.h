// Compact value packing: integers, floats and texts in a few bytes each,
// written into caller memory (bytebuffer), an ENet packet that grows
// (packetwriter) or heap bytes that grow (bytevector), and read back from a
// bytebuffer. Running past the end is never fatal: it sets a status bit.
//
// Ownership: a bytebuffer writes and reads the caller's memory, a
// packetwriter the packet's payload; a bytevector owns its bytes.
// Threads: one thread at a time per buffer; nothing is module-wide.
// Rules that surprise: status bits are never cleared, so one check after a
// run of writes or reads covers them all; a byte read past the end is 0.
//
// Encodings, multi-byte fields little-endian:
//   signed    -126..127 one byte; 0x80 + 16 bits up to +-32768; 0x81 + 32 bits
//   unsigned  7 bits a byte with bit 7 as continuation, the fourth byte whole
//             (bits 21-28); bits 29-31 come back as copies of bit 28
//   float     the 4 bytes as they are
//   text      every byte as a signed value, then a signed 0
//
// What each writer keeps (reads back as written) and what becomes of the
// rest; no status bit tells a changed value:
//   writesigned    every int.
//   writeunsigned  0 to 2^28 - 1, and 0xF0000000 up (an int from -2^28 to
//                  -1, cast). Any other value comes back with bits 0-27 as
//                  written and bits 28-31 all copies of bit 28: 2^28 reads
//                  back as 0xF0000000, 2^29 as 0, 0xFFFFFFF0 unchanged.
//                  Values from 2^21 on take 4 bytes.
//   writefloat     every float, bit for bit (NaNs and their payloads too).
//   writestring    every text; it ends at its NUL. Bytes 0x80 and 0x81
//                  take 3 bytes each, every other byte one. readstring cuts
//                  what does not fit its buffer.
#ifndef MICBLENDER_PACKING_H
#define MICBLENDER_PACKING_H

#include <cstdint>
#include <cstring>

#include "charset.h"
#include "littleendian.h"

// ENet's packet record; only packing.cpp needs its members. Declared rather
// than included so that users of this header do not pull in the socket
// headers behind enet.h.
struct _ENetPacket;
typedef struct _ENetPacket ENetPacket;

// Status bits; set by the operations, never cleared.
enum
{
    statusreadpast = 1,  // a read went past limit
    statuswritepast = 2, // a write went past limit
};

// Caller memory, for writing and for reading. 0 <= pos <= limit.
struct bytebuffer
{
    uchar *data;  // owned by the caller
    int pos;      // bytes written or consumed so far
    int limit;    // room when writing, data length when reading
    uchar status; // statusreadpast, statuswritepast

    // Over limit bytes of data, from its start, no status bit set.
    bytebuffer(uchar *memory, int length) : data(memory), pos(0), limit(length), status(0) {}
};

// Writes into the payload of an ENet packet, enlarging it by growstep bytes
// whenever a write does not fit. Without a packet, with growstep 0 or less,
// or over a packet whose payload ENet does not own (ENET_PACKET_FLAG_NO_ALLOCATE)
// it never grows and behaves as a bytebuffer. Readable as a bytebuffer.
struct packetwriter : bytebuffer
{
    ENetPacket *packet; // may be null; data points into its payload
    int growstep;       // bytes added at each enlargement; 0 or less: never grows

    // Over the packet's whole payload (nothing when packet is null).
    packetwriter(ENetPacket *packet, int growstep);
    // Over caller memory, with no packet: never grows.
    packetwriter(uchar *memory, int length) : bytebuffer(memory, length), packet(nullptr), growstep(0) {}
};

// Heap bytes that grow by the growable array rule; never runs out of room.
// Bytes past used are always zero.
struct bytevector
{
    uchar *data = nullptr; // owned; null while nothing was written
    int capacity = 0;      // bytes data has room for
    int used = 0;          // bytes written, the first used of data

    bytevector() = default;
    bytevector(const bytevector &) = delete;
    bytevector &operator=(const bytevector &) = delete;
    ~bytevector() { delete[] data; }
};

// Enlarges w's packet so that k more bytes fit, when w may grow; on failure
// data and limit stay as they were.
void enlargepacket(packetwriter &w, int k);
// Grows v so that k more bytes fit.
void growbytes(bytevector &v, int k);

// The byte step of each buffer type.

// Appends c; past the limit sets statuswritepast and drops it.
inline void writebyte(bytebuffer &b, uchar c)
{
    if (b.pos < b.limit)
        b.data[b.pos++] = c;
    else
        b.status |= statuswritepast;
}

// Appends c, enlarging the packet when full; as a bytebuffer when it cannot.
inline void writebyte(packetwriter &w, uchar c)
{
    if (w.pos >= w.limit)
        enlargepacket(w, 1);
    writebyte(static_cast<bytebuffer &>(w), c);
}

// Appends c, growing v.
inline void writebyte(bytevector &v, uchar c)
{
    if (v.used == v.capacity)
        growbytes(v, 1);
    v.data[v.used++] = c;
}

// The next byte; at the end 0, with statusreadpast set.
inline uchar readbyte(bytebuffer &b)
{
    if (b.pos < b.limit)
        return b.data[b.pos++];
    b.status |= statusreadpast;
    return 0;
}

// The block step: k bytes at once. What does not fit is cut off the end.

// Appends the k bytes that fit (setting statuswritepast when not all do).
inline void writeblock(bytebuffer &b, const void *bytes, int k)
{
    int n = b.limit - b.pos;
    if (n < k)
        b.status |= statuswritepast;
    else
        n = k;
    if (n > 0)
        memcpy(b.data + b.pos, bytes, n);
    b.pos += n;
}

// Appends k bytes, enlarging the packet when they do not fit.
inline void writeblock(packetwriter &w, const void *bytes, int k)
{
    if (w.pos + k > w.limit)
        enlargepacket(w, k);
    writeblock(static_cast<bytebuffer &>(w), bytes, k);
}

// Appends k bytes, growing v.
inline void writeblock(bytevector &v, const void *bytes, int k)
{
    if (k <= 0)
        return;
    if (v.used + k > v.capacity)
        growbytes(v, k);
    memcpy(v.data + v.used, bytes, k);
    v.used += k;
}

// The writers, the same for the three buffer types but for their steps.

// Packs v in 1, 3 or 5 bytes (see the encodings above).
template <class buffer> inline void writesigned(buffer &b, int v)
{
    uint32_t u = (uint32_t)v;
    if (v >= -126 && v <= 127) {
        writebyte(b, (uchar)u);
    } else if (v >= -32768 && v <= 32767) {
        writebyte(b, 0x80);
        writebyte(b, (uchar)u);
        writebyte(b, (uchar)(u >> 8));
    } else {
        writebyte(b, 0x81);
        writebyte(b, (uchar)u);
        writebyte(b, (uchar)(u >> 8));
        writebyte(b, (uchar)(u >> 16));
        writebyte(b, (uchar)(u >> 24));
    }
}

// Packs u in 1 to 4 bytes; from 2^28 to 0xEFFFFFFF it comes back changed (above).
template <class buffer> inline void writeunsigned(buffer &b, uint32_t u)
{
    if (u < (1u << 7)) {
        writebyte(b, (uchar)u);
    } else if (u < (1u << 14)) {
        writebyte(b, (uchar)(u | 0x80));
        writebyte(b, (uchar)(u >> 7));
    } else if (u < (1u << 21)) {
        writebyte(b, (uchar)(u | 0x80));
        writebyte(b, (uchar)((u >> 7) | 0x80));
        writebyte(b, (uchar)(u >> 14));
    } else {
        writebyte(b, (uchar)(u | 0x80));
        writebyte(b, (uchar)((u >> 7) | 0x80));
        writebyte(b, (uchar)((u >> 14) | 0x80));
        writebyte(b, (uchar)(u >> 21)); // bits 21-28; 29-31 are not stored
    }
}

// Writes the 4 bytes of f.
template <class buffer> inline void writefloat(buffer &b, float f)
{
    writeblock(b, &f, 4);
}

// Packs each byte of text as a signed value, then the terminating 0.
template <class buffer> inline void writestring(const char *text, buffer &b)
{
    for (; *text; text++)
        writesigned(b, (signed char)*text);
    writesigned(b, 0);
}

// The readers. Missing bytes read as 0.

// The value writesigned packed.
inline int readsigned(bytebuffer &b)
{
    int x = (signed char)readbyte(b);
    if (x == -128) {
        uint32_t low = readbyte(b);
        uint32_t high = readbyte(b);
        return (int16_t)(uint16_t)(low | high << 8);
    }
    if (x == -127) {
        uint32_t u = readbyte(b);
        u |= (uint32_t)readbyte(b) << 8;
        u |= (uint32_t)readbyte(b) << 16;
        u |= (uint32_t)readbyte(b) << 24;
        return (int)u;
    }
    return x;
}

// With four bytes left the value is taken from one little-endian word: its
// length is where the first clear continuation mark lies, and the bytes past
// it are masked off before the 7-bit groups are put together. Fewer bytes
// left take the byte steps, which read what is missing as 0.
inline uint32_t readunsigned(bytebuffer &b)
{
    if (b.limit - b.pos >= 4) {
        uint32_t w = readuint32(b.data + b.pos);
        // The last byte always ends the value, whatever its bit 7 says.
        uint32_t ends = ~w & 0x00808080u;
        int bytes = ends ? (__builtin_ctz(ends) >> 3) + 1 : 4;
        b.pos += bytes;
        w &= 0xFFFFFFFFu >> (32 - 8 * bytes);
        uint32_t n = (w & 0x7F) | (w >> 1 & 0x3F80) | (w >> 2 & 0x1FC000) | (w >> 3 & 0x1FE00000);
        return n & (1u << 28) ? n | 0xE0000000u : n;
    }
    uint32_t n = readbyte(b);
    if (!(n & 0x80))
        return n;
    // Each step drops the previous byte's continuation mark.
    n = (n & 0x7F) | (uint32_t)readbyte(b) << 7;
    if (n & (1u << 14))
        n = (n & 0x3FFF) | (uint32_t)readbyte(b) << 14;
    if (n & (1u << 21))
        n = (n & 0x1FFFFF) | (uint32_t)readbyte(b) << 21;
    if (n & (1u << 28))
        n |= 0xE0000000u;
    return n;
}

// Takes what is left of the 4 bytes; fewer than 4 set statusreadpast and the
// missing bytes of the result are zero.
float readfloat(bytebuffer &b);

// Reads a packed text into text, which holds size bytes. A longer text is
// cut to size - 1 bytes and its rest stays unread in the buffer; at the very
// end of the buffer the text is empty. Nothing is stored when size < 1.
void readstring(char *text, bytebuffer &b, int size);

#endif
