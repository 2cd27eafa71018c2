// Reading a member of a mounted zip archive: stored members straight from
// the archive file, deflated ones through raw inflate. The member streams of
// one archive share its file handle; the archive's cursorholder says which
// of them last positioned it, and any other seeks it back first.
//
// Ownership: openmember's stream is the caller's; while it is open its
// archive stays mounted.
// Threads: the streams of one archive share its file: one thread at a time
// for all of them.
// Rules that surprise: openmember matches the normalised name exactly and
// never opens for writing. A member read through from its start is checked
// against its CRC-32 and length at its end (failed tells); one read after a
// seek elsewhere than its start is not.
#ifndef MICBLENDER_ZIPMEMBERSTREAM_H
#define MICBLENDER_ZIPMEMBERSTREAM_H

#include <zlib.h>

#include "linebuffer.h"
#include "stream.h"
#include "zip.h"

enum { zipinputsize = 16384 };

// One member of a mounted archive, open for reading.
struct zipmemberstream : stream
{
    mountedzip *archive = nullptr; // none once closed
    zipmember *member = nullptr;   // owned by the archive's member table
    z_stream inflater;             // deflated members only
    // The position in a deflated member: inflater.total_out, kept apart
    // because long, and so total_out, is 32-bit on Windows.
    int64_t inflated = 0;
    unsigned char *inbuf = nullptr; // zipinputsize bytes for a deflated member
    // Archive file offset of the next raw byte, -1 once stopped.
    int64_t cursor = -1;
    bool finished = false;         // the end of the data was reached
    uint32_t crc = 0;              // of the bytes read since the start
    bool judged = true;            // read from the start without a seek
    bool pastend = false;          // moved to the end without inflating
    bool damaged = false;          // see failed
    linebuffer held;               // read ahead by readline, not yet handed out

    zipmemberstream();
    ~zipmemberstream() override { close(); }

    void close() override;
    bool atend() override;
    int64_t tell() override;
    bool seek(int64_t offset, int whence) override;
    int64_t size() override;
    int read(void *buf, int len) override;
    // The byte-by-byte reading's lines, taken from whole buffers.
    bool readline(char *buf, int size) override;
    // Once the data broke off in the archive file or could not be inflated
    // (deflate data without their end mark only when bytes are missing),
    // or, when read through from the start without a seek (other than back
    // to the start), disagreed with the member's CRC-32 or length.
    bool failed() override { return damaged; }

    // The most bytes the member's data can really give, whatever its
    // directory entry claims: a stored member's up to the end of the archive
    // file, a deflated one's 1032 times (deflate's largest ratio) its
    // compressed bytes within the file.
    int64_t deliverable();

private:
    template <class S> friend int handout(S &, linebuffer &, void *, int);
    template <class S> friend int readthrough(S &, linebuffer &, void *, int);
    template <class S> friend bool readheldline(S &, linebuffer &, char *, int);
    // What a read met at its end, concluded once its bytes are handed out.
    enum { metend = 1, metjudged = 2, metdamage = 4, metstop = 8, metcut = 16 };
    bool producing() { return cursor >= 0; }
    int produce(void *buf, int len, int &outcome);
    void conclude(int outcome);
    bool deflated() const { return member->packedlength != 0; }
    // Ends the inflater and marks the stream stopped.
    void stop();
    // Points the handle at cursor unless this stream holds it already.
    bool takecursor();
    // Adds the bytes read to the CRC while it is kept.
    void passed(const void *buf, int n);
    // At the end of the data: compares what was read with the directory.
    void judge();
    int readstored(void *buf, int len, int &outcome);
    int readdeflated(void *buf, int len, int &outcome);
    void fillinput();
    bool seekstored(int64_t offset, int whence);
    bool seekdeflated(int64_t offset, int whence);
    void movetoend();
    // Restarts the decompression at the start of the member.
    void rewind();
};

// A new stream on the member of that mounted name (normalised, matched
// exactly) in the newest archive whose member opens, or none; none for
// modes that write ("a" or "w" anywhere). The caller owns the stream.
stream *openmember(const char *name, const char *mode);

#endif
