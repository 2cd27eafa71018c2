// Bounded text copies, the message formatter and owned strings.
#include "shared/common.h"

#include "platform/platform.h"

// The one bounded copy: at most len characters of src (fewer where it ends
// first) after the text in dst, cut at 259 in all.
void appendtext(char (&dst)[textbuffersize], const char *src, size_t len)
{
    size_t used = strnlen(dst, textbuffersize - 1);
    size_t room = textbuffersize - 1 - used;
    size_t n = strnlen(src, len < room ? len : room);
    memcpy(dst + used, src, n);
    dst[used + n] = '\0';
    dst[textbuffersize - 1] = '\0';
}

void appendtext(char (&dst)[textbuffersize], const char *src)
{
    appendtext(dst, src, textbuffersize - 1);
}

void copytext(char (&dst)[textbuffersize], const char *src, size_t len)
{
    dst[0] = '\0';
    appendtext(dst, src, len);
}

void copytext(char (&dst)[textbuffersize], const char *src)
{
    copytext(dst, src, textbuffersize - 1);
}

int vformattext(char (&dst)[textbuffersize], const char *fmt, va_list args)
{
    // The Windows formatter leaves a cut text unterminated and answers -1:
    // the last byte is set either way and the stored length measured.
    platformvformat(dst, textbuffersize, fmt, args);
    dst[textbuffersize - 1] = '\0';
    return (int)strlen(dst);
}

int formattext(char (&dst)[textbuffersize], const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = vformattext(dst, fmt, args);
    va_end(args);
    return n;
}

char *newstring(const char *text, int len)
{
    char *s = new char[len + 1];
    memcpy(s, text, len);
    s[len] = '\0';
    return s;
}

char *newstring(const char *text)
{
    return newstring(text, (int)strlen(text));
}

void releasestrings(stringlist &list)
{
    for (int i = 0; i < list.length; i++)
        delete[] list[i];
    list.length = 0;
}
