// The host's 8-bit character set and its UTF-8 conversions.
//
// Ownership: the conversions write into the caller's memory; a
// convertedstring owns its text until its next convert.
// Threads: any; the tables are constant and nothing else is kept.
// Rules that surprise: the conversions do not terminate what they write;
// code points the set lacks are dropped; a form feed and the character
// after it are a formatting code, which toutf8 drops.
#ifndef MICBLENDER_CHARSET_H
#define MICBLENDER_CHARSET_H

// A character of the 8-bit set, or a byte.
typedef unsigned char uchar;

// Character class flags.
enum
{
    charprintable = 0x01,
    charspace = 0x02,
    chardigit = 0x04,
    charletter = 0x08,
    charlower = 0x10,
    charupper = 0x20,
    charunicode = 0x40, // code point 0x80 or above
};

// The form feed and the one character after it are a formatting code.
enum { charformat = 0x0C };

// One value for each of the 256 characters.
struct chartable
{
    uchar entries[256]; // indexed by the character
};

// Code point of each character.
extern const unsigned short charcodepoints[256];
// Class flags, upper case and lower case of each character.
extern const chartable charclasses;
extern const chartable charuppercase;
extern const chartable charlowercase;

// The class flags of c; its upper-case and lower-case forms (c itself
// where it has none).
inline int charflags(uchar c) { return charclasses.entries[c]; }
inline uchar touppercase(uchar c) { return charuppercase.entries[c]; }
inline uchar tolowercase(uchar c) { return charlowercase.entries[c]; }

// Character of a code point up to U+07FF, or 0 where the set has none.
uchar decodecodepoint(unsigned int codepoint);

// UTF-8 to the 8-bit set. Answers the bytes written to dst; adds the input
// bytes used to *consumed when given. dst may equal src. No terminator.
int fromutf8(uchar *dst, int dstlen, const uchar *src, int srclen, int *consumed = nullptr);
// The 8-bit set to UTF-8; formatting codes are dropped. Same conventions.
int toutf8(uchar *dst, int dstlen, const uchar *src, int srclen, int *consumed = nullptr);

// Copies the printable characters of src (and whitespace with keepspace),
// dropping formatting codes, at most maxlen of them; dst holds maxlen + 1.
void cleantext(char *dst, const char *src, bool keepspace, int maxlen);

// Holds the 8-bit conversion of one UTF-8 text at a time.
struct convertedstring
{
    char *data = nullptr; // the converted text, NUL-terminated; null while empty
    int length = 0;       // its characters, the terminator not counted

    convertedstring() = default;
    convertedstring(const convertedstring &) = delete;
    convertedstring &operator=(const convertedstring &) = delete;
    ~convertedstring() { delete[] data; }

    // Replaces the held text with the conversion of utf8 (null or empty gives
    // the empty text); answers the held text.
    const char *convert(const char *utf8);
};

#endif
