// What the fuzz targets check of a stream's readline: on two streams over
// the same bytes, the stream's own readline and the interface's
// byte-by-byte one give the same answers and the same text, with reads and
// seeks between them; at the end both have failed, or neither. How much of
// damaged deflate data comes out depends on the output windows (zlib's
// own), so where the two part, one of them must fail by its end.
#ifndef MICBLENDER_FUZZ_READLINES_H
#define MICBLENDER_FUZZ_READLINES_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared/stream.h"

// The two parted: damage must show in one of them once it is read out.
inline void parted(stream &fast, stream &reference)
{
    char scratch[4096];
    while (fast.read(scratch, sizeof scratch) > 0)
        ;
    while (reference.read(scratch, sizeof scratch) > 0)
        ;
    if (!fast.failed() && !reference.failed())
        abort();
}

inline void comparereadlines(stream &fast, stream &reference, uint32_t salt)
{
    static const int sizes[] = {0, 1, 2, 5, 64, 700, 5000, 20000};
    for (int step = 0; step < 4000; step++) {
        salt = salt * 1103515245u + 12345u;
        uint32_t pick = (salt >> 8) % 16;
        int size = sizes[(salt >> 16) % (sizeof sizes / sizeof sizes[0])];
        std::vector<char> a(size + 1, '#'), b(size + 1, '#');
        bool enda = false;
        if (pick < 13) {
            bool gota = fast.readline(a.data(), size);
            if (gota != reference.stream::readline(b.data(), size) || a != b)
                return parted(fast, reference);
            enda = !gota;
        } else if (pick < 15) {
            if (fast.read(a.data(), size) != reference.read(b.data(), size) || a != b)
                return parted(fast, reference);
        } else {
            int64_t at = reference.tell();
            int64_t target = at - (int64_t)(salt % 200);
            if (target < 0)
                target = 0;
            if (at >= 0 && fast.seek(target, SEEK_SET) != reference.seek(target, SEEK_SET))
                return parted(fast, reference);
        }
        int64_t ta = fast.tell(), tb = reference.tell();
        if (ta >= 0 && tb >= 0 && ta != tb)
            return parted(fast, reference);
        if (enda)
            break;
    }
    if (fast.atend() && reference.atend() && fast.failed() != reference.failed())
        abort();
}

#endif
