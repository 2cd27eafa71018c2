// Bounded text copies, the message formatter and owned strings.
#include "shared/common.h"

#include "platform/platform.h"

void copytext(char (&dst)[textbuffersize], const char *src)
{
    size_t n = strnlen(src, textbuffersize - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    dst[textbuffersize - 1] = '\0';
}

void appendtext(char (&dst)[textbuffersize], const char *src)
{
    size_t used = strnlen(dst, textbuffersize - 1);
    size_t n = strnlen(src, textbuffersize - 1 - used);
    memcpy(dst + used, src, n);
    dst[used + n] = '\0';
    dst[textbuffersize - 1] = '\0';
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
