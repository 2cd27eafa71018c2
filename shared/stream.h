// The library's byte stream: one table of operations that files, gzip
// members, UTF-8 text and zip members all implement, wrappers reading
// through another stream. Positions and lengths are 64-bit, -1 for none.
// The operations keep this order (the slots of the table); those with a body
// here or in stream.cpp are the defaults a class gets when it has none.
//
// Ownership: whoever opens a stream owns it and destroys it with delete,
// which closes it first; a wrapper destroys its source only when it opened
// that source itself.
// Threads: a stream is used by one thread at a time.
// Rules that surprise: positions count the stream's own units (uncompressed
// bytes, 8-bit characters); storedtell and storedsize count the source's.
// size may seek to the end and back.
#ifndef MICBLENDER_STREAM_H
#define MICBLENDER_STREAM_H

#include <cstdint>
#include <cstdio>

// The operations every kind of stream answers; a class overrides those it
// can do better or at all.
struct stream
{
    // Destroying a stream closes it first (each class's destructor does so).
    virtual ~stream() {}
    // Finishes what is pending (a gzip trailer, buffered bytes) and lets go
    // of the source or file; closing again does nothing.
    virtual void close() = 0;
    // True once a read found the end of the data, or the stream failed.
    virtual bool atend() = 0;
    // The position in the stream's own units, or -1 when it has none.
    virtual int64_t tell() { return -1; }
    // Position and length in the stored bytes of the source; differ only in
    // streams that transform their data.
    virtual int64_t storedtell() { return tell(); }
    // whence: SEEK_SET, SEEK_CUR or SEEK_END. False when the stream cannot
    // seek there (the default cannot seek at all).
    virtual bool seek(int64_t offset, int whence);
    // By seeking to the end and back; -1 when the stream cannot tell or
    // seek. The position is unchanged whenever a length is answered.
    virtual int64_t size();
    // The length of the stored bytes (see storedtell).
    virtual int64_t storedsize() { return size(); }
    // Reads up to len bytes into buf; answers how many, 0 at the end or on
    // failure (the default reads nothing).
    virtual int read(void *buf, int len);
    // Writes len bytes from buf; answers how many were taken, fewer on
    // failure (the default takes none).
    virtual int write(const void *buf, int len);
    // The byte as 0..255, or -1 at the end of the data.
    virtual int getbyte();
    // Writes the low 8 bits of c; false when it was not taken.
    virtual bool putbyte(int c);
    // A line of at most size - 1 bytes, its newline kept, NUL-terminated;
    // false at the end of the data before any byte.
    virtual bool readline(char *buf, int size);
    // Writes the text without its NUL; true when all of it was taken.
    virtual bool writetext(const char *text);
    // The text, then a newline only when the text was written.
    virtual bool writeline(const char *text);
    // Answers what write answered, or -1 when the format cannot be made.
    virtual int writeformat(const char *fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // CRC-32 of the bytes passed so far, for streams that keep one.
    virtual uint32_t datacrc() { return 0; }
    // True once reading met damage: data that break off before their end,
    // that disagree with the CRC-32 or length recorded with them, or that
    // cannot be decoded. The bytes read before the damage was seen are
    // still handed out; atend alone does not tell a clean end from this.
    // False at a clean end and for streams that cannot tell.
    virtual bool failed() { return false; }
};

// Reads and drops distance bytes, for streams that can only move forward by
// reading; false when the data ends first.
bool skipbyreading(stream &s, int64_t distance);

// position + offset, the target of a seek, held at the 64-bit limits where
// the sum would overflow: no stream reaches them, so a seek that far fails,
// or stops at an end, as one just inside them does.
int64_t offsetposition(int64_t position, int64_t offset);

#endif
