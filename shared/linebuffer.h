// Bytes a stream has produced ahead of its reader, so that readline scans
// them for the end of a line instead of reading a byte at a time. The bytes
// go out before any new ones; what the read that produced them met at their
// end (the end of the data, damage) takes effect only once the last of them
// is handed out, so the stream looks as if it had read a byte at a time.
//
// A stream S that holds bytes here has:
//   int produce(void *buf, int len, int &outcome): reads up to len new
//     bytes, answering how many, and in outcome what a read that stopped
//     there would then do to the stream (0: nothing);
//   void conclude(int outcome): does that;
//   bool producing(): whether produce can give any more.
//
// Ownership: the buffer belongs to the stream that holds it.
// Threads: that stream's.
// Rules that surprise: a seek must first give the bytes back (drop) and
// count them off the stream's position.
#ifndef MICBLENDER_LINEBUFFER_H
#define MICBLENDER_LINEBUFFER_H

#include <cstring>

#include "stream.h"

// The bytes held, and what their read met.
struct linebuffer
{
    enum { capacity = 16384 };

    unsigned char *bytes = nullptr; // capacity bytes once first filled
    int start = 0;                  // the next byte to hand out
    int end = 0;                    // the end of the bytes held
    int outcome = 0;                // what the read that gave them met

    linebuffer() = default;
    ~linebuffer() { delete[] bytes; }
    linebuffer(const linebuffer &) = delete;
    linebuffer &operator=(const linebuffer &) = delete;

    // Bytes held, not yet handed out.
    int held() const { return end - start; }
    // Forgets the bytes held and their outcome.
    void drop() { start = end = outcome = 0; }
};

// Hands out up to len held bytes into buf, concluding their read's outcome
// once the last of them is out; answers how many.
template <class S> int handout(S &s, linebuffer &held, void *buf, int len)
{
    int n = held.held() < len ? held.held() : len;
    if (n <= 0)
        return 0;
    memcpy(buf, held.bytes + held.start, n);
    held.start += n;
    if (held.held() == 0 && held.outcome) {
        int outcome = held.outcome;
        held.outcome = 0;
        s.conclude(outcome);
    }
    return n;
}

// The read of a stream that may hold bytes: those first, then new ones,
// whose outcome is concluded at once.
template <class S> int readthrough(S &s, linebuffer &held, void *buf, int len)
{
    int got = handout(s, held, buf, len);
    if (got == len || !s.producing())
        return got;
    int outcome = 0;
    int n = s.produce((unsigned char *)buf + got, len - got, outcome);
    s.conclude(outcome);
    return got + n;
}

// The byte-by-byte readline's answers (stream::readline) from whole
// buffers: a line of at most size - 1 bytes, its newline kept, NUL-
// terminated; false at the end before any byte, the text then empty.
template <class S> bool readheldline(S &s, linebuffer &held, char *buf, int size)
{
    if (size <= 1)
        return s.stream::readline(buf, size);
    int limit = size - 1, copied = 0;
    while (copied < limit) {
        if (held.held() == 0) {
            if (!s.producing())
                break;
            if (!held.bytes)
                held.bytes = new unsigned char[linebuffer::capacity];
            int outcome = 0;
            held.start = 0;
            held.end = s.produce(held.bytes, linebuffer::capacity, outcome);
            held.outcome = outcome;
            if (held.end == 0) {
                held.outcome = 0;
                s.conclude(outcome);
                break;
            }
        }
        const unsigned char *p = held.bytes + held.start;
        int n = held.held() < limit - copied ? held.held() : limit - copied;
        const void *newline = memchr(p, '\n', n);
        if (newline)
            n = (int)((const unsigned char *)newline - p) + 1;
        handout(s, held, buf + copied, n);
        copied += n;
        if (newline)
            break;
    }
    buf[copied] = '\0';
    return copied > 0;
}

#endif
