// fromutf8 and toutf8 over arbitrary bytes: never past dstlen, never more
// consumed than given, and in place gives the bytes of a copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the room as a share of the input.
    int srclen = (int)size - 1;
    int dstlen = (int)((long)srclen * data[0] / 255);
    const uchar *src = data + 1;

    // Exact-size heap blocks, so a write one past the end is caught.
    uchar *dst = (uchar *)malloc(dstlen ? dstlen : 1);
    int used = 0;
    int n = fromutf8(dst, dstlen, src, srclen, &used);
    if (n < 0 || n > dstlen || used < 0 || used > srclen || n > used)
        abort();

    uchar *place = (uchar *)malloc(srclen ? srclen : 1);
    memcpy(place, src, srclen);
    int placeused = 0;
    int room = dstlen < srclen ? dstlen : srclen;
    int m = fromutf8(place, room, place, srclen, &placeused);
    uchar *copy = (uchar *)malloc(room ? room : 1);
    int copyused = 0;
    int k = fromutf8(copy, room, src, srclen, &copyused);
    if (m != k || placeused != copyused || (m > 0 && memcmp(place, copy, m) != 0))
        abort();

    // Back to UTF-8 and in again: the text survives, formatting codes aside.
    std::vector<uchar> utf8(2 * (size_t)n + 1);
    int back = 0;
    int w = toutf8(utf8.data(), (int)utf8.size() - 1, dst, n, &back);
    if (w < 0 || w > (int)utf8.size() - 1 || back != n)
        abort();
    std::vector<uchar> again(n + 1);
    int r = fromutf8(again.data(), n, utf8.data(), w);
    std::vector<uchar> kept;
    for (int i = 0; i < n; i++) {
        if (dst[i] == charformat) {
            i++;
            continue;
        }
        kept.push_back(dst[i]);
    }
    if (r != (int)kept.size() || (r > 0 && memcmp(again.data(), kept.data(), r) != 0))
        abort();

    free(dst);
    free(place);
    free(copy);
    return 0;
}
