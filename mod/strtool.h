// strtool: the library's string builder. A string lives either in automatic
// storage (a heap block with a count word in front of the text, shared
// copy-on-write between strings) or in fixed storage (a caller's array that
// is written, never grown and never freed; what does not fit is cut off).
// Strings that share a block must be used by one thread at a time: the count
// is a plain integer.
//
// Ownership: a string owns its automatic block together with the strings
// sharing it; cstr's pointer lives until the string next changes; split and
// splitchars hand out new arrays the caller releases with delete[].
// Rules that surprise: cstr of a full fixed string gives up its last byte
// for the terminator. Misuse (growing fixed storage, a substring outside the
// text, a negative count) is no error result: a check prints the expression
// and ends the process.
#ifndef MICBLENDER_STRTOOL_H
#define MICBLENDER_STRTOOL_H

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <utility>

#include "../platform/platform.h"

// Moves a pointer across the count word: + from the block to the text,
// - from the text back to the block.
#define ADJUST_STRTOOL_BUFFER(p, op) ((char *)(p) op sizeof(int64_t))

// A failed check reports the expression as written, with the file and line
// of the check, and ends the process.
#define STRTOOL_CHECK(expr) ((expr) ? (void)0 : platformassert(#expr, __FILE__, __LINE__))

// A string in automatic or fixed storage (above).
class strtool
{
public:
    // The six members, in this order; objects of another layout must not be
    // mixed with these (the sharing assignment checks where the count is).
    uint64_t autostorage;     // 1 automatic, 0 fixed
    char *writepos;           // buf + length()
    char *buf;                // the text; null before the first growth
    uint64_t bufsize;         // bytes in the buffer, count word not included
    uint64_t remaining;       // free bytes after the text
    int64_t *referencecount;  // count word of the heap block: other sharers

    // An empty automatic string; nothing is allocated before the first byte.
    strtool()
        : autostorage(1), writepos(nullptr), buf(nullptr), bufsize(0), remaining(0),
          referencecount(nullptr)
    {
    }

    // A string over a caller's array of size bytes (at least 1, for the
    // terminator). Its former contents are ignored.
    strtool(char *array, uint64_t size)
        : autostorage(0), writepos(array), buf(array), bufsize(size), remaining(size),
          referencecount(nullptr)
    {
    }

    // A copy shares an automatic source's block and copies a fixed one's
    // bytes into automatic storage: every block keeps a counted owner. An
    // automatic source's members are taken as they are (the new string has
    // no block of its own to give up), so each member is written once.
    strtool(const strtool &in)
        : autostorage(1), writepos(in.autostorage ? in.writepos : nullptr),
          buf(in.autostorage ? in.buf : nullptr), bufsize(in.autostorage ? in.bufsize : 0),
          remaining(in.autostorage ? in.remaining : 0),
          referencecount(in.autostorage ? in.referencecount : nullptr)
    {
        if (in.autostorage)
            countsharer(in);
        else
            append(in.buf, in.length());
    }

    // A move takes an automatic source's block and leaves the source empty;
    // a fixed source keeps its array and is copied.
    strtool(strtool &&in) noexcept : strtool() { *this = std::move(in); }

    ~strtool()
    {
        if (autostorage) {
            dropblock();
            return;
        }
        if (!buf)
            return;
        if (!remaining)
            writepos--;
        *writepos = '\0';
    }

    // The characters of the text.
    uint64_t length() const { return bufsize - remaining; }

    // Whether other strings share the automatic block.
    bool isshared() const { return autostorage && referencecount && *referencecount > 0; }

    // The text, NUL-terminated. A full string makes room for the terminator:
    // automatic storage grows, fixed storage gives up its last byte.
    char *cstr()
    {
        if (!remaining) {
            if (autostorage) {
                makeroom();
            } else {
                writepos--;
                remaining = 1;
            }
        }
        *writepos = '\0';
        return buf;
    }

    // Empties the text; the buffer stays.
    void clear()
    {
        if (!buf)
            return;
        unshare(0);
        writepos = buf;
        remaining = bufsize;
    }

    // Appends n bytes, which may come from this string's own text; fixed
    // storage keeps what fits. Room means n bytes and a terminator, so no
    // bytes at all leave a buffer alone.
    void append(const char *bytes, uint64_t n)
    {
        if (remaining > n && !isshared()) {
            if (n)
                memmove(writepos, bytes, n);
            writepos += n;
            remaining -= n;
            return;
        }
        appendslow(bytes, n);
    }
    void append(const char *text) { append(text, strlen(text)); }
    void append(const strtool &in) { append(in.buf, in.length()); }

    // Replaces the text with a copy of text.
    strtool &operator=(const char *text)
    {
        clear();
        append(text);
        return *this;
    }

    // Between automatic strings the block is shared and only the count
    // changes; with a fixed side the bytes are copied and cut to fit.
    strtool &operator=(const strtool &in)
    {
        if (buf == in.buf)
            return *this;
        if (autostorage && in.autostorage) {
            // Two different blocks: the order of release and count is free.
            dropblock();
            countsharer(in);
            takestate(in);
            return *this;
        }
        clear();
        append(in.buf, in.length());
        return *this;
    }

    // Between automatic strings takes in's block and leaves in empty;
    // with a fixed side copies as the assignment above.
    strtool &operator=(strtool &&in) noexcept
    {
        if (this == &in)
            return *this;
        if (!autostorage || !in.autostorage)
            return *this = static_cast<const strtool &>(in);
        // A sharer of the same block gives up its reference here, so the
        // count stays right either way.
        dropblock();
        takestate(in);
        in.makeempty();
        return *this;
    }

    // Makes sure that a text and its terminator fit after the content: with
    // a text, strlen(text) + 1 bytes (strlen stored in textlen when given),
    // bounded by maxlen + 1 when maxlen > 0; with only maxlen, maxlen + 1;
    // with neither the buffer always grows.
    void makeroom(const char *text = nullptr, uint64_t maxlen = 0, uint64_t *textlen = nullptr);

    // Grows automatic storage to n free bytes after the text (n > 0).
    void grow(uint64_t n);

    // Gives a shared string a private copy with room for extra more bytes
    // and the terminator; a string that is not shared is left alone.
    void unshare(uint64_t extra)
    {
        if (isshared())
            reallocate(1 + extra);
    }

    // Fits an automatic buffer to the text plus one byte.
    void shrink()
    {
        if (autostorage && length())
            reallocate(1);
    }

    // printf-style appending; answers the characters appended, or in fixed
    // storage when the text does not fit, the formatter's own result.
    int vappendf(const char *formattext, va_list args);
    // The same with the arguments given directly.
    int appendf(const char *formattext, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // n bytes from pstart (cut to the text; the largest n takes the rest) as
    // a new automatic string. pstart must lie inside the text.
    strtool substring(uint64_t pstart, uint64_t n = UINT64_MAX) const;

    // Pieces ending at delimiters[k] in turn (strtok rules, so never empty),
    // then the rest; a new array of automatic strings in out (delete[]).
    // 0 and out untouched for an empty string or no delimiters.
    int splitchars(const char *delimiters, strtool *&out);
    // Pieces between occurrences of separator (matches + 1 of them, empty
    // ones included); a new array in out (delete[]). 0 and out untouched for
    // an empty string or separator.
    int split(const char *separator, strtool *&out);
    // Replaces the first occurrence of find, searching afresh from the start
    // each pass, for at most count passes.
    strtool &replace(const char *find, const char *replacement, int count);
    // Appends count strings with separator (null for none) between them.
    void join(const strtool *const *parts, int count, const char *separator);

private:
    // Gives up this string's reference to its block: the last owner frees it.
    void dropblock()
    {
        if (!referencecount)
            return;
        if (*referencecount) {
            int64_t rc = --*referencecount;
            STRTOOL_CHECK(rc >= 0);
            return;
        }
        delete[] ADJUST_STRTOOL_BUFFER(buf, -);
    }

    // One more sharer of in's automatic block, whose count must lie in front
    // of its text.
    static void countsharer(const strtool &in)
    {
        STRTOOL_CHECK((!in.buf || (char*)in.referencecount == ADJUST_STRTOOL_BUFFER(in.buf, -)) && "recompile everything");
        if (in.referencecount)
            ++*in.referencecount;
    }

    void takestate(const strtool &in)
    {
        autostorage = in.autostorage;
        writepos = in.writepos;
        buf = in.buf;
        bufsize = in.bufsize;
        remaining = in.remaining;
        referencecount = in.referencecount;
    }

    void makeempty()
    {
        autostorage = 1;
        writepos = buf = nullptr;
        bufsize = remaining = 0;
        referencecount = nullptr;
    }

    // Trades all six members with other.
    void exchange(strtool &other)
    {
        std::swap(autostorage, other.autostorage);
        std::swap(writepos, other.writepos);
        std::swap(buf, other.buf);
        std::swap(bufsize, other.bufsize);
        std::swap(remaining, other.remaining);
        std::swap(referencecount, other.referencecount);
    }

    // A private block of length() + n bytes holding the text, n of them free.
    void reallocate(uint64_t n);
    void appendslow(const char *bytes, uint64_t n);
};

#endif
