// The gzip stream: raw deflate through zlib (window bits -15), the member's
// header and trailer done here. All compressed traffic goes through one
// 16384-byte buffer.
#include "shared/gzipstream.h"

#include <cstring>

#include "shared/crc32.h"
#include "shared/littleendian.h"
#include "shared/rawinflate.h"
#include "shared/wrapperstream.h"
#include "shared/zlibversion.h"

namespace {

enum
{
    flagheadercrc = 0x02,
    flagextra = 0x04,
    flagname = 0x08,
    flagcomment = 0x10,
    flagreserved = 0xE0,
};

// No optional fields, no time, written on Unix.
const unsigned char memberheader[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};

} // namespace

gzipstream::gzipstream()
{
    memset(&zstate, 0, sizeof zstate);
}

// The first "r" or "w" of the mode decides.
void gzipstream::startcoder(const char *mode, int level)
{
    char letter = modeletter(mode, "rw");
    if (letter == 'r')
        reading = startrawinflate(zstate);
    else if (letter == 'w')
        writing = deflateInit2_(&zstate, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY,
                                ZLIBINTERFACEVERSION, (int)sizeof(z_stream)) == Z_OK;
}

// Appends up to n bytes from the source to the input window, restarting it
// at the buffer's start when it is empty.
void gzipstream::fill(int n)
{
    if (zstate.avail_in == 0)
        zstate.next_in = buffer;
    unsigned char *end = zstate.next_in + zstate.avail_in;
    int room = (int)(buffer + buffersize - end);
    if (n > room)
        n = room;
    if (n <= 0)
        return;
    int got = source->read(end, n);
    if (got > 0)
        zstate.avail_in += got;
}

// The next header byte; a missing byte reads as 0.
int gzipstream::nextbyte(int n)
{
    if (zstate.avail_in == 0)
        fill(n);
    if (zstate.avail_in == 0)
        return 0;
    zstate.avail_in--;
    return *zstate.next_in++;
}

void gzipstream::skip(int64_t k)
{
    int64_t inwindow = k < zstate.avail_in ? k : zstate.avail_in;
    zstate.next_in += inwindow;
    zstate.avail_in -= (uInt)inwindow;
    if (k > inwindow)
        source->seek(k - inwindow, SEEK_CUR);
}

// The fill sizes are the format's rule, kept as they are: the fixed ten bytes
// first; a window that runs dry at the magic or the flags is refilled with a
// whole buffer, and one that runs dry in the optional fields with 512 bytes.
// Whatever the header leaves in the window is the start of the deflate data.
bool gzipstream::checkheader()
{
    fill(10);
    if (nextbyte(buffersize) != 0x1F || nextbyte(buffersize) != 0x8B || nextbyte(buffersize) != 8)
        return false;
    int flags = nextbyte(buffersize);
    if (flags & flagreserved)
        return false;
    skip(6); // time, extra flags, system
    if (flags & flagextra) {
        int length = nextbyte(512);
        length += 256 * nextbyte(512);
        if (length)
            skip(length);
    }
    if (flags & flagname)
        while (nextbyte(512) != 0)
            ;
    if (flags & flagcomment)
        while (nextbyte(512) != 0)
            ;
    if (flags & flagheadercrc)
        skip(2);
    dataoffset = source->tell() - zstate.avail_in;
    return zstate.avail_in > 0 || !source->atend();
}

// A whole buffer of compressed input; false when the source has no more.
bool gzipstream::refill()
{
    zstate.next_in = buffer;
    int got = source->read(buffer, buffersize);
    zstate.avail_in = got > 0 ? got : 0;
    return zstate.avail_in > 0;
}

void gzipstream::endreading()
{
    if (!reading)
        return;
    inflateEnd(&zstate);
    reading = false;
}

void gzipstream::endwriting()
{
    if (!writing)
        return;
    deflateEnd(&zstate);
    writing = false;
}

int gzipstream::read(void *buf, int len)
{
    if (!reading || len <= 0 || !buf)
        return 0;
    return readthrough(*this, held, buf, len);
}

bool gzipstream::readline(char *buf, int size)
{
    return readheldline(*this, held, buf, size);
}

int gzipstream::produce(void *buf, int len, int &outcome)
{
    zstate.next_out = (Bytef *)buf;
    zstate.avail_out = len;
    int status = Z_OK;
    while (zstate.avail_out > 0 && status == Z_OK) {
        if (zstate.avail_in == 0 && !refill()) {
            status = Z_BUF_ERROR;
            break;
        }
        status = inflate(&zstate, Z_NO_FLUSH);
    }
    int produced = len - (int)zstate.avail_out;
    crc = updatecrc(crc, (const unsigned char *)buf, produced);
    if (status == Z_OK)
        outcome = readon;
    else // cut off before the end, or not deflate data, or the trailer disagrees
        outcome = status == Z_STREAM_END && trailermatches() ? readended : readdamaged;
    return produced;
}

void gzipstream::conclude(int outcome)
{
    if (outcome == readon)
        return;
    if (outcome == readdamaged)
        damaged = true;
    endreading();
}

// The eight bytes after the deflate data: the CRC-32 and the length modulo
// 2^32 of what was inflated. Nothing after them is read. Those in the input
// window stay there, so that a rewind within the buffer still finds the data
// where they began.
bool gzipstream::trailermatches()
{
    unsigned char trailer[8];
    int have = zstate.avail_in < sizeof trailer ? (int)zstate.avail_in : (int)sizeof trailer;
    memcpy(trailer, zstate.next_in, have);
    while (have < (int)sizeof trailer) {
        int got = source->read(trailer + have, (int)sizeof trailer - have);
        if (got <= 0)
            break;
        have += got;
    }
    return have == (int)sizeof trailer && readuint32(trailer) == crc &&
           readuint32(trailer + 4) == (uint32_t)zstate.total_out;
}

bool gzipstream::failed()
{
    return damaged || (source && source->failed());
}

int gzipstream::write(const void *buf, int len)
{
    if (!writing || len <= 0 || !buf)
        return 0;
    zstate.next_in = (Bytef *)buf;
    zstate.avail_in = len;
    bool failed = false;
    while (!failed && zstate.avail_in > 0) {
        if (zstate.avail_out == 0) {
            // The first write only sets the output window up.
            if (zstate.next_out && source->write(buffer, buffersize) < buffersize) {
                failed = true;
                break;
            }
            zstate.next_out = buffer;
            zstate.avail_out = buffersize;
        }
        failed = deflate(&zstate, Z_NO_FLUSH) != Z_OK;
    }
    int taken = len - (int)zstate.avail_in;
    crc = updatecrc(crc, (const unsigned char *)buf, taken);
    if (failed)
        endwriting();
    return taken;
}

// Ends the deflate data and writes the trailer. A source that takes fewer
// bytes than given ends it at once, without a trailer, like any failed
// write: what follows could not be placed where a reader looks for it.
void gzipstream::finish()
{
    int status;
    do {
        status = Z_OK;
        if (zstate.avail_out > 0) {
            status = deflate(&zstate, Z_FINISH);
            if (status != Z_OK && status != Z_STREAM_END)
                break;
        }
        int pending = buffersize - (int)zstate.avail_out;
        if (zstate.next_out && pending > 0 && source->write(buffer, pending) < pending) {
            status = Z_ERRNO;
            break;
        }
        zstate.next_out = buffer;
        zstate.avail_out = buffersize;
    } while (status != Z_STREAM_END);
    if (status == Z_STREAM_END) {
        unsigned char trailer[8];
        writeuint32(trailer, crc);
        writeuint32(trailer + 4, (uint32_t)zstate.total_in);
        source->write(trailer, sizeof trailer);
    }
    endwriting();
}

void gzipstream::close()
{
    endreading();
    held.drop();
    if (writing)
        finish();
    delete[] buffer;
    buffer = nullptr;
    releasesource(source, ownssource);
}

bool gzipstream::atend()
{
    return wrapperatend(reading, writing);
}

int64_t gzipstream::tell()
{
    if (reading)
        return (int64_t)zstate.total_out - held.held();
    if (writing)
        return (int64_t)zstate.total_in;
    return -1;
}

int64_t gzipstream::storedtell()
{
    return source ? source->tell() : -1;
}

int64_t gzipstream::storedsize()
{
    return source ? source->size() : -1;
}

int64_t gzipstream::size()
{
    if (!source)
        return -1;
    int64_t position = source->tell();
    if (!source->seek(-4, SEEK_END))
        return -1;
    unsigned char field[4];
    int got = source->read(field, 4);
    if (!source->seek(position, SEEK_SET))
        return -1;
    return got == 4 ? readuint32(field) : 0;
}

// The data read so far may all still lie in the buffer before the window;
// otherwise the source goes back to where the data begins.
bool gzipstream::restart()
{
    if (!rewindinput(zstate, buffer)) {
        if (!source->seek(dataoffset, SEEK_SET))
            return false;
        zstate.avail_in = 0;
    }
    held.drop();
    inflateReset(&zstate);
    crc = crc32(0, nullptr, 0);
    return true;
}

bool gzipstream::seek(int64_t offset, int whence)
{
    return seekbyreading(*this, offset, whence);
}

gzipstream *opengzipfile(const char *path, const char *mode, stream *source, int level)
{
    // The source is recorded first, so that destroying a failed stream
    // releases an owned source once, through close.
    gzipstream *gz = openwrapper<gzipstream>(path, mode, source);
    if (!gz)
        return nullptr;
    gz->startcoder(mode, level);
    if (!gz->reading && !gz->writing) {
        delete gz;
        return nullptr;
    }
    gz->crc = crc32(0, nullptr, 0);
    gz->buffer = new unsigned char[gzipstream::buffersize];
    if (gz->writing) {
        gz->source->write(memberheader, sizeof memberheader);
        return gz;
    }
    if (!gz->checkheader()) {
        delete gz;
        return nullptr;
    }
    return gz;
}
