// cleantext and the converted string holder over arbitrary text. cleantext
// gives what the walk over the class table gives (printable characters,
// whitespace when kept, formatting codes dropped, at most maxlen) and never
// writes past maxlen + 1 bytes; the holder gives fromutf8's conversion of
// the text's bytes, NUL-terminated, and lets go of the previous one.
//
// Input: byte 0 picks maxlen (1 to 256), byte 1's low bit keepspace, the
// rest is the text (up to its first NUL), converted twice in a row.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/charset.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

std::string walk(const std::string &text, bool keepspace, int maxlen)
{
    std::string out;
    for (size_t i = 0; i < text.size() && (int)out.size() < maxlen; i++) {
        uchar c = (uchar)text[i];
        if (c == charformat) {
            i++;
            continue;
        }
        int f = charflags(c);
        if ((f & charprintable) || (keepspace && (f & charspace)))
            out += (char)c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int maxlen = 1 + data[0];
    bool keepspace = data[1] & 1;
    std::string text((const char *)data + 2, size - 2);
    text = text.substr(0, text.find('\0'));

    // An exact block, so that a byte past maxlen + 1 is caught.
    char *dst = (char *)malloc(maxlen + 1);
    cleantext(dst, text.c_str(), keepspace, maxlen);
    check(walk(text, keepspace, maxlen) == dst);
    free(dst);

    convertedstring held;
    for (int round = 0; round < 2; round++) {
        const char *converted = held.convert(text.c_str());
        std::vector<uchar> expected(text.size() + 1);
        int n = fromutf8(expected.data(), (int)text.size() + 1, (const uchar *)text.data(), (int)text.size());
        check(held.length == n && (int)strlen(converted) <= n && converted[n] == '\0');
        check(memcmp(converted, expected.data(), n) == 0);
        check(text.empty() ? held.data == nullptr : held.data == converted);
    }
    return 0;
}
