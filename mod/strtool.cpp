// The larger strtool operations: growth, reallocation, formatting and
// substrings.
#include "mod/strtool.h"

#include <new>

void strtool::makeroom(const char *text, uint64_t maxlen, uint64_t *textlen)
{
    uint64_t need = 0;
    if (text) {
        uint64_t len = strlen(text);
        if (textlen)
            *textlen = len;
        need = len + 1;
    }
    if (maxlen > 0 && (!text || maxlen + 1 < need))
        need = maxlen + 1;
    // A need of 0 is a request to grow.
    if (need && remaining >= need)
        return;
    // The free room doubles against the whole old buffer, 15 bytes first.
    uint64_t c = 2 * bufsize;
    if (!c)
        c = 15;
    while (c < need)
        c *= 2;
    grow(c);
}

void strtool::grow(uint64_t n)
{
    STRTOOL_CHECK(autostorage && "no auto storage");
    if (n > 0)
        reallocate(n);
}

void strtool::reallocate(uint64_t n)
{
    uint64_t len = length();
    char *block = new char[sizeof(int64_t) + len + n];
    int64_t *count = new (block) int64_t(0);
    char *text = ADJUST_STRTOOL_BUFFER(block, +);
    if (len)
        memcpy(text, buf, len);
    // A shared block stays with its other owners.
    dropblock();
    referencecount = count;
    buf = text;
    bufsize = len + n;
    remaining = n;
    writepos = buf + len;
}

void strtool::appendslow(const char *bytes, uint64_t n)
{
    if (!autostorage) {
        uint64_t k = n < remaining ? n : remaining;
        if (k)
            memmove(writepos, bytes, k);
        writepos += k;
        remaining -= k;
        return;
    }
    // A shared block outlives the copy; a private one is freed by growth, so
    // bytes taken from this string's own text are found again in the new one.
    unshare(n);
    bool own = buf && (uintptr_t)bytes >= (uintptr_t)buf && (uintptr_t)bytes < (uintptr_t)writepos;
    uint64_t offset = own ? (uint64_t)(bytes - buf) : 0;
    // No bytes to a string with free room need no growth; a string without a
    // buffer still gets one.
    if (n || !remaining)
        makeroom(nullptr, n);
    if (own)
        bytes = buf + offset;
    if (n)
        memmove(writepos, bytes, n);
    writepos += n;
    remaining -= n;
}

int strtool::vappendf(const char *formattext, va_list args)
{
    unshare(0);
    if (autostorage) {
        // Room for twice the format first, grown by the usual doubling so
        // that a run of short lines stays amortised.
        uint64_t w = 2 * strlen(formattext);
        if (w > 0 && remaining < w)
            makeroom(nullptr, w - 1);
    }
    bool measured = false;
    for (;;) {
        if (!remaining && autostorage)
            makeroom();
        va_list attempt;
        va_copy(attempt, args);
        int r = platformvformat(writepos, remaining, formattext, attempt);
        va_end(attempt);
        if (r >= 0 && (uint64_t)r < remaining) {
            writepos += r;
            remaining -= r;
            return r;
        }
        if (!autostorage)
            return r;
        // A formatter that gives no length for a cut text is asked once for
        // the length alone; one that fails that too fails the call.
        if (r < 0) {
            if (measured)
                return r;
            measured = true;
            va_copy(attempt, args);
            r = platformvformat(nullptr, 0, formattext, attempt);
            va_end(attempt);
            if (r < 0)
                return r;
        }
        makeroom(nullptr, (uint64_t)r);
    }
}

int strtool::appendf(const char *formattext, ...)
{
    va_list args;
    va_start(args, formattext);
    int r = vappendf(formattext, args);
    va_end(args);
    return r;
}

strtool strtool::substring(uint64_t pstart, uint64_t n) const
{
    STRTOOL_CHECK(pstart < length());
    uint64_t rest = length() - pstart;
    if (n > rest)
        n = rest;
    strtool piece;
    piece.makeroom(nullptr, n);
    memcpy(piece.writepos, buf + pstart, n);
    piece.writepos += n;
    piece.remaining -= n;
    return piece;
}
