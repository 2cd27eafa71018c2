// fromutf8 and toutf8 over arbitrary bytes: fromutf8 gives what a decoder
// of its own here gives (written from the character table and the sequence
// rules, driven by a table of lead bytes), in place the bytes of a copy,
// and text taken back to UTF-8 and in again survives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared/charset.h"

namespace {

// Code point of each character.
const unsigned short codepoints[256] = {
    0x0000, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6,
    0x00C7, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D1, 0x00D2,
    0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D8, 0x00D9, 0x00DA, 0x00DB,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x00DC,
    0x00DD, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED,
    0x00EE, 0x00EF, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FF, 0x0104,
    0x0105, 0x0106, 0x0107, 0x010C, 0x010D, 0x010E, 0x010F, 0x0118,
    0x0119, 0x011A, 0x011B, 0x011E, 0x011F, 0x0130, 0x0131, 0x0141,
    0x0142, 0x0143, 0x0144, 0x0147, 0x0148, 0x0150, 0x0151, 0x0152,
    0x0153, 0x0158, 0x0159, 0x015A, 0x015B, 0x015E, 0x015F, 0x0160,
    0x0161, 0x0164, 0x0165, 0x016E, 0x016F, 0x0170, 0x0171, 0x0178,
    0x0179, 0x017A, 0x017B, 0x017C, 0x017D, 0x017E, 0x0404, 0x0411,
    0x0413, 0x0414, 0x0416, 0x0417, 0x0418, 0x0419, 0x041B, 0x041F,
    0x0423, 0x0424, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0431, 0x0432, 0x0433, 0x0434,
    0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D,
    0x043F, 0x0442, 0x0444, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A,
    0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0454, 0x0490, 0x0491,
};

// Code points outside the table that stand for a character of it.
const unsigned short lookalikes[][2] = {
    {0x0401, 0x11}, {0x0405, 0x53}, {0x0406, 0x49}, {0x0407, 0x15}, {0x0408, 0x4A}, {0x0410, 0x41},
    {0x0412, 0x42}, {0x0415, 0x45}, {0x041A, 0x4B}, {0x041C, 0x4D}, {0x041D, 0x48}, {0x041E, 0x4F},
    {0x0420, 0x50}, {0x0421, 0x43}, {0x0422, 0x54}, {0x0425, 0x58}, {0x0430, 0x61}, {0x0435, 0x65},
    {0x043E, 0x6F}, {0x0440, 0x70}, {0x0441, 0x63}, {0x0443, 0x79}, {0x0445, 0x78}, {0x0451, 0x8D},
    {0x0455, 0x73}, {0x0456, 0x69}, {0x0457, 0x91}, {0x0458, 0x6A},
};

// What a byte does where a character starts: copied (0 more bytes),
// skipped (-1), or a lead needing that many continuation bytes, with the
// bits of its payload.
struct lead
{
    int more;
    unsigned payload;
};

struct decoder
{
    lead leads[256];
    int characters[0x800]; // -1 for none

    decoder()
    {
        const struct
        {
            int first, last, more;
            unsigned payload;
        } ranges[] = {
            {0x00, 0x7F, 0, 0x7F}, {0x80, 0xBF, -1, 0}, {0xC0, 0xDF, 1, 0x1F}, {0xE0, 0xEF, 2, 0x0F},
            {0xF0, 0xF7, 3, 0x07}, {0xF8, 0xFB, 4, 0x03}, {0xFC, 0xFD, 5, 0x01}, {0xFE, 0xFF, -1, 0},
        };
        for (const auto &r : ranges)
            for (int b = r.first; b <= r.last; b++)
                leads[b] = {r.more, r.payload};
        for (int &c : characters)
            c = -1;
        for (int c = 0; c < 256; c++) {
            unsigned u = codepoints[c];
            if (!(u <= 0x08 || (u >= 0x0E && u <= 0x1F) || u == 0x7F))
                characters[u] = c;
        }
        for (const auto &l : lookalikes)
            characters[l[0]] = l[1];
    }

    int decode(uchar *dst, int dstlen, const uchar *src, int srclen, int &used) const
    {
        int i = 0, n = 0;
        while (n < dstlen && i < srclen) {
            const lead &l = leads[src[i]];
            if (l.more <= 0) {
                if (l.more == 0)
                    dst[n++] = src[i];
                i++;
                continue;
            }
            if (srclen - i - 1 < l.more)
                break;
            unsigned value = src[i] & l.payload;
            int j = i + 1, end = i + 1 + l.more;
            while (j < end && src[j] >= 0x80 && src[j] <= 0xBF)
                value = value * 64 + (src[j++] & 0x3F);
            i = j;
            if (j < end || value >= 0x800 || characters[value] < 0)
                continue;
            dst[n++] = (uchar)characters[value];
        }
        used = i;
        return n;
    }
};

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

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
    int used = 5; // consumed is added to
    int n = fromutf8(dst, dstlen, src, srclen, &used);
    static const decoder model;
    std::vector<uchar> expected(dstlen + 1);
    int modelused = 0;
    int modeled = model.decode(expected.data(), dstlen, src, srclen, modelused);
    check(n == modeled && used - 5 == modelused && memcmp(dst, expected.data(), n) == 0);

    uchar *place = (uchar *)malloc(srclen ? srclen : 1);
    memcpy(place, src, srclen);
    int placeused = 0;
    int room = dstlen < srclen ? dstlen : srclen;
    int m = fromutf8(place, room, place, srclen, &placeused);
    uchar *copy = (uchar *)malloc(room ? room : 1);
    int copyused = 0;
    int k = fromutf8(copy, room, src, srclen, &copyused);
    check(m == k && placeused == copyused && (m == 0 || memcmp(place, copy, m) == 0));

    // Back to UTF-8 and in again: the text survives, formatting codes aside.
    std::vector<uchar> utf8(2 * (size_t)n + 1);
    int back = 0;
    int w = toutf8(utf8.data(), (int)utf8.size() - 1, dst, n, &back);
    check(w >= 0 && w <= (int)utf8.size() - 1 && back == n);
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
    check(r == (int)kept.size() && (r == 0 || memcmp(again.data(), kept.data(), r) == 0));

    free(dst);
    free(place);
    free(copy);
    return 0;
}
