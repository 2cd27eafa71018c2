// UTF-8 text through a source stream, seen as text in the 8-bit set:
// reading decodes (a leading byte order mark dropped), writing encodes.
// Positions count 8-bit characters.
//
// Ownership: openutf8textfile's stream is the caller's; it owns a file it
// opened by name, never a source the caller handed it.
// Threads: one thread at a time.
// Rules that surprise: size is always -1 (measuring would end reading);
// characters outside the 8-bit set are dropped on reading.
#ifndef MICBLENDER_UTF8STREAM_H
#define MICBLENDER_UTF8STREAM_H

#include "stream.h"

// UTF-8 text over a source stream, opened for reading or for writing.
struct utf8textstream : stream
{
    enum { buffersize = 4096 };

    stream *source = nullptr; // the stream the text lies in; none once closed
    int64_t position = 0; // characters read (or skipped) or written
    // buffer: [0, decodedend) decoded characters, handed out from readindex;
    // [decodedend, filllength) UTF-8 bytes not decoded yet.
    int readindex = 0;
    int decodedend = 0;   // see readindex
    int filllength = 0;   // see readindex
    bool reading = false; // opened for reading
    bool writing = false; // opened for writing
    bool ownssource = false; // source was opened here by name and is closed with it
    unsigned char buffer[buffersize]; // see readindex

    utf8textstream() = default;
    ~utf8textstream() override { close(); }
    utf8textstream(const utf8textstream &) = delete;
    utf8textstream &operator=(const utf8textstream &) = delete;

    // Nothing is pending: every write is passed on at once.
    void close() override;
    bool atend() override;
    int64_t tell() override;
    // Only while reading: forwards by decoding, backwards from the start of
    // the source; SEEK_END reads to the end.
    bool seek(int64_t offset, int whence) override;
    // -1 without moving: measuring by seeking to the end would end reading.
    int64_t size() override { return -1; }
    int read(void *buf, int len) override;
    // The newline is kept; false once the text is exhausted, the
    // destination then untouched.
    bool readline(char *buf, int size) override;
    int write(const void *buf, int len) override;
    // The source's: its bytes are this text.
    bool failed() override { return source && source->failed(); }

private:
    friend utf8textstream *openutf8textfile(const char *, const char *, stream *);
    template <class S> friend bool seekbyreading(S &, int64_t, int);
    void checkbyteordermark();
    bool fillbuffer();
    bool restart();
    void endreading() { reading = false; }
};

// A UTF-8 text stream the caller owns, or none. Through source when given
// (left to the caller); otherwise path is opened as openanyfile does and the
// new stream owns it. The first "r", "w" or "a" of mode decides.
utf8textstream *openutf8textfile(const char *path, const char *mode, stream *source = nullptr);

#endif
