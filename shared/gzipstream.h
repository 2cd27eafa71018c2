// One gzip member (RFC 1952) read or written through a source stream:
// reading inflates the raw deflate data after the header, writing emits a
// header, the deflate data and the trailer. Positions are in uncompressed
// bytes; seeking backwards restarts the decompression.
//
// Ownership: opengzipfile's stream is the caller's; it owns a file it
// opened by name, never a source the caller handed it.
// Threads: one thread at a time.
// Rules that surprise: reading ends with the first member, so a file of
// several members reads as its first; size is the trailer's length field,
// the length modulo 2^32. At the end of the data the trailer is read and
// compared: failed tells a cut or damaged member from a whole one.
#ifndef MICBLENDER_GZIPSTREAM_H
#define MICBLENDER_GZIPSTREAM_H

#include <zlib.h>

#include "linebuffer.h"
#include "stream.h"

// A gzip member over a source stream, opened for reading or for writing.
struct gzipstream : stream
{
    enum { buffersize = 16384 };

    stream *source = nullptr; // the stream the member lies in; none once closed
    z_stream zstate;          // zlib's inflate or deflate state
    unsigned char *buffer = nullptr; // compressed bytes in or out
    bool reading = false;     // opened for reading
    bool writing = false;     // opened for writing
    bool ownssource = false;  // source was opened here by name and is closed with it
    uint32_t crc = 0;       // of the uncompressed bytes so far
    int64_t dataoffset = 0; // where the deflate data begins in the source
    bool damaged = false;   // reading met cut or corrupt data or a wrong trailer
    linebuffer held;        // inflated ahead by readline, not yet handed out

    gzipstream();
    ~gzipstream() override { close(); }
    gzipstream(const gzipstream &) = delete;
    gzipstream &operator=(const gzipstream &) = delete;

    // Ends reading or finishes the member (deflate end and trailer), then
    // releases the buffer and an owned source. When the source takes fewer
    // bytes than the finished data, finishing stops there and no trailer is
    // written, as after any failed write.
    void close() override;
    bool atend() override;
    int64_t tell() override;
    int64_t storedtell() override;
    // Only while reading: forwards by decompressing, backwards from the
    // start of the data; SEEK_END reads to the end.
    bool seek(int64_t offset, int whence) override;
    // The trailer's length field (the length modulo 2^32), read without
    // moving the source; -1 without a source or when it cannot seek.
    int64_t size() override;
    int64_t storedsize() override;
    int read(void *buf, int len) override;
    // The byte-by-byte reading's lines, taken from whole inflated buffers.
    bool readline(char *buf, int size) override;
    int write(const void *buf, int len) override;
    uint32_t datacrc() override { return crc; }
    // Once reading met data that break off before their end or cannot be
    // inflated, a trailer whose CRC or length disagrees with the data, or a
    // source that failed.
    bool failed() override;

private:
    friend gzipstream *opengzipfile(const char *, const char *, stream *, int);
    template <class S> friend bool seekbyreading(S &, int64_t, int);
    template <class S> friend int handout(S &, linebuffer &, void *, int);
    template <class S> friend int readthrough(S &, linebuffer &, void *, int);
    template <class S> friend bool readheldline(S &, linebuffer &, char *, int);
    // What a read met at its end: nothing, the end with a trailer that
    // matches, or damage.
    enum { readon, readended, readdamaged };
    bool producing() { return reading; }
    int produce(void *buf, int len, int &outcome);
    void conclude(int outcome);
    void startcoder(const char *mode, int level);
    bool checkheader();
    void fill(int n);
    int nextbyte(int n);
    void skip(int64_t k);
    bool refill();
    bool trailermatches();
    void endreading();
    void endwriting();
    void finish();
    bool restart();
};

// A gzip stream the caller owns, or none. Through source when given (left
// to the caller); otherwise path is opened as openanyfile does and the new
// stream owns it. The first "r" or "w" of mode decides; level is zlib's.
gzipstream *opengzipfile(const char *path, const char *mode, stream *source = nullptr,
                         int level = Z_DEFAULT_COMPRESSION);

#endif
