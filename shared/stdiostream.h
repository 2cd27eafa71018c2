// A stream over a standard I/O file handle, with 64-bit positions.
//
// Ownership: the stream owns its handle and closes it when closed or
// destroyed.
// Threads: one thread at a time.
// Rules that surprise: open takes a library path (Windows form, `\` between
// the parts); nothing is searched, see fileopen.h for that. A stream whose
// open failed, or that was closed, is at its end and moves no bytes.
#ifndef MICBLENDER_STDIOSTREAM_H
#define MICBLENDER_STDIOSTREAM_H

#include "stream.h"

// A file of the file system as a stream.
struct stdiostream : stream
{
    FILE *file = nullptr; // owned; null once closed

    ~stdiostream() override { close(); }

    // fopen of a library path; false when it fails.
    bool open(const char *path, const char *mode);

    void close() override;
    bool atend() override;
    // Once the handle reported a read or write error.
    bool failed() override;
    int64_t tell() override;
    bool seek(int64_t offset, int whence) override;
    int read(void *buf, int len) override;
    int write(const void *buf, int len) override;
    int getbyte() override;
    bool putbyte(int c) override;
    bool readline(char *buf, int size) override;
    bool writetext(const char *text) override;
    int writeformat(const char *fmt, ...) override
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
};

#endif
