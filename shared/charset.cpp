// The 8-bit character set: its code points, the tables derived from them, and
// the conversions to and from UTF-8.
#include "shared/charset.h"

#include <cstdint>
#include <cstring>

// Declared extern in the header, so this constant keeps external linkage
// while the derivations below can read it at compile time.
constexpr unsigned short charcodepoints[256] = {
    0x0000, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D8, 0x00D9, 0x00DA, 0x00DB,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x00DC,
    0x00DD, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED,
    0x00EE, 0x00EF, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FF, 0x0104,
    0x0105, 0x0106, 0x0107, 0x010C, 0x010D, 0x010E, 0x010F, 0x0118, 0x0119, 0x011A, 0x011B, 0x011E, 0x011F, 0x0130, 0x0131, 0x0141,
    0x0142, 0x0143, 0x0144, 0x0147, 0x0148, 0x0150, 0x0151, 0x0152, 0x0153, 0x0158, 0x0159, 0x015A, 0x015B, 0x015E, 0x015F, 0x0160,
    0x0161, 0x0164, 0x0165, 0x016E, 0x016F, 0x0170, 0x0171, 0x0178, 0x0179, 0x017A, 0x017B, 0x017C, 0x017D, 0x017E, 0x0404, 0x0411,
    0x0413, 0x0414, 0x0416, 0x0417, 0x0418, 0x0419, 0x041B, 0x041F, 0x0423, 0x0424, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0431, 0x0432, 0x0433, 0x0434, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D,
    0x043F, 0x0442, 0x0444, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0454, 0x0490, 0x0491,
};

namespace {

constexpr const unsigned short *codepoints = charcodepoints;

// Unicode's case of the code points the set uses (Latin-1, Latin
// Extended-A, Cyrillic).
constexpr bool unicodeupper(unsigned u)
{
    if (u >= 'A' && u <= 'Z')
        return true;
    if (u >= 0xC0 && u <= 0xDE)
        return u != 0xD7;
    if ((u >= 0x100 && u <= 0x137) || (u >= 0x14A && u <= 0x177))
        return u % 2 == 0;
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E))
        return u % 2 == 1;
    if (u == 0x178)
        return true;
    if (u >= 0x400 && u <= 0x42F)
        return true;
    if (u >= 0x48A && u <= 0x4BF)
        return u % 2 == 0;
    return false;
}

constexpr bool unicodelower(unsigned u)
{
    if (u >= 'a' && u <= 'z')
        return true;
    if (u >= 0xDF && u <= 0xFF)
        return u != 0xF7;
    if (u >= 0x100 && u <= 0x17F)
        return !unicodeupper(u);
    if (u >= 0x430 && u <= 0x45F)
        return true;
    if (u >= 0x48A && u <= 0x4BF)
        return u % 2 == 1;
    return false;
}

// Simple case partners of the Latin letters; 0 where there is none.
constexpr unsigned latinupper(unsigned u)
{
    if (u >= 'a' && u <= 'z')
        return u - 0x20;
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7)
        return u - 0x20;
    if (u == 0xFF)
        return 0x178;
    if (u == 0x131)
        return 'I';
    if (u >= 0x100 && u <= 0x17F && unicodelower(u) && u != 0x138 && u != 0x149 && u != 0x17F)
        return u - 1;
    return 0;
}

constexpr unsigned latinlower(unsigned u)
{
    if (u >= 'A' && u <= 'Z')
        return u + 0x20;
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7)
        return u + 0x20;
    if (u == 0x178)
        return 0xFF;
    if (u == 0x130)
        return 'i';
    if (u >= 0x100 && u <= 0x17F && unicodeupper(u))
        return u + 1;
    return 0;
}

constexpr bool isspacepoint(unsigned u)
{
    return (u >= 0x09 && u <= 0x0D) || u == 0x20;
}

constexpr int characterof(unsigned u)
{
    for (int c = 0; c < 256; c++)
        if (codepoints[c] == u)
            return c;
    return -1;
}

constexpr chartable makeclasses()
{
    chartable t{};
    for (int c = 0; c < 256; c++) {
        unsigned u = codepoints[c];
        uchar f = 0;
        if (u != 0 && !isspacepoint(u))
            f |= charprintable;
        if (isspacepoint(u))
            f |= charspace;
        if (u >= '0' && u <= '9')
            f |= chardigit;
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80)
            f |= charletter;
        if ((f & charletter) && unicodelower(u))
            f |= charlower;
        if ((f & charletter) && unicodeupper(u))
            f |= charupper;
        if (u >= 0x80)
            f |= charunicode;
        t.entries[c] = f;
    }
    return t;
}

template <unsigned (*partner)(unsigned)> constexpr chartable makecase()
{
    chartable t{};
    for (int c = 0; c < 256; c++) {
        int p = characterof(partner(codepoints[c]));
        t.entries[c] = (uchar)(partner(codepoints[c]) && p >= 0 ? p : c);
    }
    return t;
}

// Decode mapping in 256-entry blocks for U+0000 to U+07FF; 0 is "no
// character". Blocks without characters share the all-zero block.
struct decodeblocks
{
    chartable blocks[4]{};
    uchar index[8]{};
};

constexpr struct { unsigned codepoint; uchar character; } lookalikes[] = {
    {0x0401, 0x11}, {0x0405, 0x53}, {0x0406, 0x49}, {0x0407, 0x15}, {0x0408, 0x4A},
    {0x0410, 0x41}, {0x0412, 0x42}, {0x0415, 0x45}, {0x041A, 0x4B}, {0x041C, 0x4D},
    {0x041D, 0x48}, {0x041E, 0x4F}, {0x0420, 0x50}, {0x0421, 0x43}, {0x0422, 0x54},
    {0x0425, 0x58}, {0x0430, 0x61}, {0x0435, 0x65}, {0x043E, 0x6F}, {0x0440, 0x70},
    {0x0441, 0x63}, {0x0443, 0x79}, {0x0445, 0x78}, {0x0451, 0x8D}, {0x0455, 0x73},
    {0x0456, 0x69}, {0x0457, 0x91}, {0x0458, 0x6A},
};

constexpr decodeblocks makedecode()
{
    decodeblocks d{};
    // block slots: 0 all zero, 1 U+00xx, 2 U+01xx, 3 U+04xx
    d.index[0] = 1;
    d.index[1] = 2;
    d.index[4] = 3;
    for (int c = 1; c < 256; c++) {
        unsigned u = codepoints[c];
        if (u < 0x20 && !isspacepoint(u))
            continue;
        d.blocks[d.index[u >> 8]].entries[u & 0xFF] = (uchar)c;
    }
    for (auto l : lookalikes)
        d.blocks[d.index[l.codepoint >> 8]].entries[l.codepoint & 0xFF] = l.character;
    return d;
}

constexpr decodeblocks decode = makedecode();

} // namespace

constexpr chartable charclasses = makeclasses();
constexpr chartable charuppercase = makecase<latinupper>();
constexpr chartable charlowercase = makecase<latinlower>();

// Every code point of the set fits two UTF-8 bytes, so toutf8 needs no
// longer forms.
constexpr bool fitstwobytes()
{
    for (int c = 0; c < 256; c++)
        if (codepoints[c] >= 0x800)
            return false;
    return true;
}
static_assert(fitstwobytes(), "toutf8 writes at most two bytes per character");

uchar decodecodepoint(unsigned int codepoint)
{
    if (codepoint >= 0x800)
        return 0;
    return decode.blocks[decode.index[codepoint >> 8]].entries[codepoint & 0xFF];
}

static bool isasciiword(const uchar *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return (w & 0x80808080u) == 0;
}

static const uint64_t everybyte = 0x0101010101010101ull;

// Eight bytes below 0x80, loaded whole (the two pointers may overlap when
// converting in place, so no block copy).
static bool copyasciiword(uchar *dst, const uchar *src)
{
    uint64_t w;
    memcpy(&w, src, 8);
    if (w & (everybyte * 0x80))
        return false;
    memcpy(dst, &w, 8);
    return true;
}

static bool isprintableascii(uchar c)
{
    return c >= 0x20 && c < 0x7F;
}

// Sixteen bytes as one value; the compiler keeps it in a vector register.
typedef signed char sixteenbytes __attribute__((vector_size(16)));

// Copies the leading characters of sixteen that toutf8 writes unchanged:
// 0x20 to 0x7E, tab, newline and carriage return, so that line ends do not
// stop the run. Answers how many: 16 for all of them. The other ASCII
// controls and everything else are left to the careful path.
static int copyplainprefix(uchar *dst, const uchar *src)
{
    sixteenbytes v;
    memcpy(&v, src, 16);
    // A lane is -1 where the character is plain; bytes from 0x80 up are
    // negative here and fail every test.
    sixteenbytes plain = ((v > 0x1F) & (v < 0x7F)) | (v == '\t') | (v == '\n') | (v == '\r');
    uint64_t halves[2];
    memcpy(halves, &plain, 16);
    if ((halves[0] & halves[1]) == ~0ull) {
        memcpy(dst, &v, 16);
        return 16;
    }
    int n = halves[0] != ~0ull ? __builtin_ctzll(~halves[0]) >> 3 : 8 + (__builtin_ctzll(~halves[1]) >> 3);
    for (int i = 0; i < n; i++)
        dst[i] = src[i];
    return n;
}

int fromutf8(uchar *dst, int dstlen, const uchar *src, int srclen, int *consumed)
{
    uchar *d = dst, *dend = dst + (dstlen > 0 ? dstlen : 0);
    const uchar *s = src, *send = src + (srclen > 0 ? srclen : 0);
    if (dst == src) {
        // The ASCII stretch at the start stays where it is.
        int n = (int)(dend - d < send - s ? dend - d : send - s);
        int k = 0;
        while (k + 4 <= n && isasciiword(s + k))
            k += 4;
        while (k < n && s[k] < 0x80)
            k++;
        if (k == n) {
            if (consumed)
                *consumed += k;
            return k;
        }
        d += k;
        s += k;
    }
    while (d < dend && s < send) {
        unsigned c = *s;
        if (c < 0x80) {
            *d++ = (uchar)c;
            s++;
            while (send - s >= 8 && dend - d >= 8 && copyasciiword(d, s)) {
                d += 8;
                s += 8;
            }
            continue;
        }
        // The two-byte form carries every character of the set: take it
        // before the general sequence walk below.
        if (c >= 0xC0 && c < 0xE0 && send - s >= 2 && (s[1] & 0xC0) == 0x80) {
            uchar ch = decodecodepoint(((c & 0x1F) << 6) | (s[1] & 0x3F));
            s += 2;
            if (ch)
                *d++ = ch;
            continue;
        }
        if (c < 0xC0 || c >= 0xFE) {
            s++;
            continue;
        }
        int need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : 5;
        if (send - s - 1 < need)
            break; // presented again with more input
        unsigned value = c & (0x3F >> need);
        const uchar *p = s + 1;
        int got = 0;
        for (; got < need && (*p & 0xC0) == 0x80; got++, p++)
            value = (value << 6) | (*p & 0x3F);
        s = p; // the lead and the good continuation bytes are used
        if (got < need)
            continue;
        uchar ch = decodecodepoint(value);
        if (ch)
            *d++ = ch;
    }
    if (consumed)
        *consumed += (int)(s - src);
    return (int)(d - dst);
}

int toutf8(uchar *dst, int dstlen, const uchar *src, int srclen, int *consumed)
{
    uchar *d = dst, *dend = dst + (dstlen > 0 ? dstlen : 0);
    const uchar *s = src, *send = src + (srclen > 0 ? srclen : 0);
    while (s < send) {
        unsigned u = charcodepoints[*s];
        if (u >= 0x80) {
            if (dend - d < 2)
                break;
            *d++ = (uchar)(0xC0 | (u >> 6));
            *d++ = (uchar)(0x80 | (u & 0x3F));
            s++;
            continue;
        }
        if (d >= dend)
            break;
        if (u == charformat) {
            s += send - s >= 2 ? 2 : 1;
            continue;
        }
        *d++ = *s++;
        // A run is tried only where two more printable characters follow,
        // so that text mixed with other letters does not pay for the test.
        if (send - s < 2 || !isprintableascii(s[0]) || !isprintableascii(s[1]))
            continue;
        while (send - s >= 16 && dend - d >= 16) {
            int n = copyplainprefix(d, s);
            d += n;
            s += n;
            if (n < 16)
                break;
        }
    }
    if (consumed)
        *consumed += (int)(s - src);
    return (int)(d - dst);
}

void cleantext(char *dst, const char *src, bool keepspace, int maxlen)
{
    const uchar *s = (const uchar *)src;
    int n = 0;
    while (*s) {
        uchar c = *s++;
        if (c == charformat) {
            if (!*s)
                break;
            s++;
            continue;
        }
        int f = charflags(c);
        if ((f & charprintable) || (keepspace && (f & charspace))) {
            dst[n++] = (char)c;
            if (n >= maxlen)
                break;
        }
    }
    dst[n] = '\0';
}

const char *convertedstring::convert(const char *utf8)
{
    delete[] data;
    data = nullptr;
    length = 0;
    int len = utf8 ? (int)strlen(utf8) : 0;
    if (len == 0)
        return "";
    data = new char[len + 1];
    length = fromutf8((uchar *)data, len + 1, (const uchar *)utf8, len);
    data[length] = '\0';
    return data;
}
