// The member stream: reads, seeks and the sharing of the archive's handle.
#include "shared/zipmemberstream.h"

#include "platform/platform.h"
#include "shared/crc32.h"
#include "shared/littleendian.h"
#include "shared/rawinflate.h"

zipmemberstream::zipmemberstream()
{
    memset(&inflater, 0, sizeof inflater);
}

// Archives refuse a mode with an "a" or a "w" anywhere in it.
static bool anyletterwrites(const char *mode)
{
    return strpbrk(mode, "aw") != nullptr;
}

// Places the member's data after its local header, on the first open only.
static bool locatedata(mountedzip *archive, zipmember *member)
{
    if (member->dataoffset != unplaced)
        return true;
    archive->cursorholder = nullptr;
    unsigned char header[localheadersize];
    if (!platformsetposition(archive->handle, member->headeroffset) ||
        fread(header, 1, localheadersize, archive->handle) != localheadersize ||
        readuint32(header) != localsignature)
        return false;
    member->dataoffset = member->headeroffset + localheadersize + readuint16(header + 26) +
                         readuint16(header + 28);
    return true;
}

stream *openmember(const char *name, const char *mode)
{
    if (anyletterwrites(mode))
        return nullptr;
    const growablearray<mountedzip *> &archives = mountedarchives();
    for (int i = archives.length; i-- > 0;) {
        mountedzip *archive = archives[i];
        zipmember *member = findmember(archive, name);
        if (!member)
            continue;
        zipmemberstream *opened = new zipmemberstream;
        // a damaged header or an inflater that will not start: try older archives
        if (!locatedata(archive, member) ||
            (member->packedlength != 0 &&
             !startrawinflate(opened->inflater))) {
            delete opened;
            continue;
        }
        archive->openstreams++;
        opened->archive = archive;
        opened->member = member;
        opened->cursor = member->dataoffset;
        opened->finished = false;
        if (member->packedlength != 0)
            opened->inbuf = new unsigned char[zipinputsize];
        return opened;
    }
    return nullptr;
}

void zipmemberstream::stop()
{
    if (cursor < 0)
        return;
    if (deflated())
        inflateEnd(&inflater);
    cursor = -1;
}

void zipmemberstream::close()
{
    stop();
    held.drop();
    delete[] inbuf;
    inbuf = nullptr;
    if (archive) {
        archive->cursorholder = nullptr;
        archive->openstreams--;
        archive = nullptr;
    }
}

bool zipmemberstream::atend()
{
    return cursor < 0 || finished;
}

int64_t zipmemberstream::tell()
{
    if (cursor < 0)
        return -1;
    return (deflated() ? inflated : cursor - member->dataoffset) - held.held();
}

int64_t zipmemberstream::size()
{
    return member->unpackedlength;
}

int64_t zipmemberstream::deliverable()
{
    if (!archive)
        return 0;
    int64_t infile = platformfilelength(archive->handle) - member->dataoffset;
    if (infile < 0)
        infile = 0;
    if (!deflated())
        return infile;
    return 1032 * (member->packedlength < infile ? member->packedlength : infile);
}

bool zipmemberstream::takecursor()
{
    if (archive->cursorholder == this)
        return true;
    archive->cursorholder = nullptr;
    if (!platformsetposition(archive->handle, cursor))
        return false;
    archive->cursorholder = this;
    return true;
}

// The bytes of the member's raw data from cursor to end, at most limit;
// never negative, whatever the directory claimed.
static size_t bytesleft(int64_t end, int64_t cursor, int limit)
{
    int64_t left = end - cursor;
    if (left < 0)
        left = 0;
    return (size_t)(left < limit ? left : limit);
}

int zipmemberstream::read(void *buf, int len)
{
    if (!buf || cursor < 0 || len <= 0)
        return 0;
    return readthrough(*this, held, buf, len);
}

bool zipmemberstream::readline(char *buf, int size)
{
    return readheldline(*this, held, buf, size);
}

int zipmemberstream::produce(void *buf, int len, int &outcome)
{
    outcome = 0;
    return deflated() ? readdeflated(buf, len, outcome) : readstored(buf, len, outcome);
}

void zipmemberstream::conclude(int outcome)
{
    if (outcome & metend)
        finished = true;
    if (outcome & metjudged)
        judge();
    if (outcome & metdamage)
        damaged = true;
    // Deflate data that stop short of their end mark are damage unless every
    // byte came out: the member's length, and its CRC-32 where judged.
    if ((outcome & metcut) && (tell() != member->unpackedlength || (judged && crc != member->crc)))
        damaged = true;
    if (outcome & metstop)
        stop();
}

void zipmemberstream::passed(const void *buf, int n)
{
    if (judged)
        crc = updatecrc(crc, (const unsigned char *)buf, n);
}

void zipmemberstream::judge()
{
    if (judged && (crc != member->crc || tell() != member->unpackedlength))
        damaged = true;
}

int zipmemberstream::readstored(void *buf, int len, int &outcome)
{
    if (!takecursor()) {
        outcome = metdamage | metstop;
        return 0;
    }
    int64_t end = member->dataoffset + member->unpackedlength;
    size_t want = bytesleft(end, cursor, len);
    int got = (int)fread(buf, 1, want, archive->handle);
    cursor += got;
    passed(buf, got);
    if ((size_t)got < want)
        outcome |= metdamage; // the archive file ends, or fails, inside the data
    else if (cursor == end)
        outcome |= metjudged;
    if (got < len)
        outcome |= metend;
    return got;
}

// Refills the input from the archive, never beyond the member's data; after
// a failed seek the inflater stays without input and stops at its next call.
void zipmemberstream::fillinput()
{
    inflater.next_in = inbuf;
    if (!takecursor())
        return;
    size_t want = bytesleft(member->dataoffset + member->packedlength, cursor, zipinputsize);
    size_t got = fread(inbuf, 1, want, archive->handle);
    inflater.avail_in += (uInt)got;
    cursor += got;
}

int zipmemberstream::readdeflated(void *buf, int len, int &outcome)
{
    inflater.next_out = (Bytef *)buf;
    inflater.avail_out = (uInt)len;
    int result = Z_OK;
    while (result == Z_OK && inflater.avail_out > 0) {
        if (inflater.avail_in == 0)
            fillinput();
        result = inflate(&inflater, Z_NO_FLUSH);
    }
    int produced = len - (int)inflater.avail_out;
    inflated += produced;
    passed(buf, produced);
    if (result == Z_STREAM_END)
        outcome = metend | metjudged;
    else if (result == Z_BUF_ERROR) // no progress once the input is used up
        outcome = metstop | (pastend ? 0 : metcut);
    else if (result != Z_OK) // corrupt data
        outcome = metstop | metdamage;
    return produced;
}

// The start, current or end position that whence names, plus offset; false
// for any other whence.
static bool seektarget(int64_t offset, int whence, int64_t start, int64_t current, int64_t end,
                       int64_t &target)
{
    int64_t base;
    switch (whence) {
    case SEEK_SET:
        base = start;
        break;
    case SEEK_CUR:
        base = current;
        break;
    case SEEK_END:
        base = end;
        break;
    default:
        return false;
    }
    target = offsetposition(base, offset);
    return true;
}

// Only a member read from its start can be compared with its directory
// entry: a seek back to the start begins the comparison again.
bool zipmemberstream::seek(int64_t offset, int whence)
{
    if (cursor < 0)
        return false;
    bool moved = deflated() ? seekdeflated(offset, whence) : seekstored(offset, whence);
    if (moved) {
        judged = tell() == 0;
        crc = 0;
    }
    return moved;
}

bool zipmemberstream::seekstored(int64_t offset, int whence)
{
    // the bytes held go back to the file: the cursor is the reader's
    cursor -= held.held();
    held.drop();
    int64_t start = member->dataoffset;
    int64_t end = start + member->unpackedlength;
    int64_t target;
    if (!seektarget(offset, whence, start, cursor, end, target))
        return false;
    target = target < start ? start : target > end ? end : target;
    archive->cursorholder = nullptr;
    if (!platformsetposition(archive->handle, target))
        return false;
    archive->cursorholder = this;
    cursor = target;
    finished = false;
    return true;
}

bool zipmemberstream::seekdeflated(int64_t offset, int whence)
{
    int64_t length = member->unpackedlength;
    int64_t position = tell();
    int64_t target;
    if (!seektarget(offset, whence, 0, position, length, target))
        return false;
    if (target >= length) {
        movetoend();
        return true;
    }
    if (target < 0)
        return false;
    int64_t distance = target - position;
    if (target < position) {
        rewind();
        distance = target;
    }
    if (!skipbyreading(*this, distance))
        return false;
    finished = false;
    return true;
}

// Gives up the input without inflating; the next read finds none left and
// stops. The reset drops what the inflater still had to hand out from the
// last read, which would otherwise arrive as bytes from the middle. The
// position becomes the member's length, as for a stored member, so that a
// later seek from here or backwards starts from the right place.
void zipmemberstream::movetoend()
{
    held.drop();
    inflateReset(&inflater);
    inflater.total_in = (uLong)member->packedlength;
    inflated = member->unpackedlength;
    cursor = member->dataoffset + member->packedlength;
    if (inflater.avail_in) {
        inflater.next_in += inflater.avail_in;
        inflater.avail_in = 0;
    }
    archive->cursorholder = nullptr;
    finished = false;
    pastend = true;
}

// Starts the decompression again, from the input still buffered when all
// consumed so far lies in it, else from the member's first byte on file.
// Only the first fill can hold all of it: where long is 32-bit, total_in
// wraps past 4 GiB and cannot tell alone.
void zipmemberstream::rewind()
{
    held.drop();
    inflated = 0;
    crc = 0;
    pastend = false;
    if (cursor - member->dataoffset > zipinputsize || !rewindinput(inflater, inbuf)) {
        archive->cursorholder = nullptr;
        cursor = member->dataoffset;
        inflater.next_in = nullptr;
        inflater.avail_in = 0;
    }
    inflateReset(&inflater);
}

