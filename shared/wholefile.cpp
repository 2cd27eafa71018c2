// Whole-file loading: the source read into one block, converted in place.
#include "shared/wholefile.h"

#include <climits>
#include <cstring>

#include "shared/charset.h"
#include "shared/fileopen.h"
#include "shared/zipmemberstream.h"

// First block for a size the source may not hold; it doubles from here.
enum { firstpiece = 65536 };

// How many bytes the source can hold at most. A file on disk holds its
// length; a member's length is only what its directory entry claims, so a
// few hundred bytes of a downloaded archive could ask for 2 GiB.
static int64_t deliverable(stream *file, int64_t size)
{
    zipmemberstream *member = dynamic_cast<zipmemberstream *>(file);
    return member ? member->deliverable() : size;
}

// Exactly size bytes of the source in a block with room for a NUL after
// them, or none when the data end first. A size the source cannot hold is
// read in growing pieces, so that memory follows the bytes that arrive and
// not the claim.
static char *readcontent(stream *file, int size)
{
    int capacity = size <= deliverable(file, size) || size <= firstpiece ? size : firstpiece;
    char *block = new char[capacity + 1];
    int got = 0;
    for (;;) {
        int want = capacity - got;
        int n = file->read(block + got, want);
        if (n < want)
            break;
        got = capacity;
        if (got == size)
            return block;
        capacity = size - got > got ? 2 * got : size;
        char *larger = new char[capacity + 1];
        memcpy(larger, block, got);
        delete[] block;
        block = larger;
    }
    delete[] block;
    return nullptr;
}

// Whether the data end right after the content, sound: a member is judged
// against its CRC-32 and length only once its end has been read.
static bool endsclean(stream *file)
{
    char beyond;
    return file->read(&beyond, 1) == 0 && !file->failed();
}

char *readwholefile(const char *path, int *length, bool convert)
{
    stream *file = openanyfile(path, "rb");
    if (!file)
        return nullptr;
    // The whole 64-bit size, so that neither it nor size + 1 wraps in the
    // 32-bit count.
    int64_t size = file->size();
    char *block = size > 0 && size <= INT_MAX - 1 ? readcontent(file, (int)size) : nullptr;
    if (block && !endsclean(file)) {
        delete[] block;
        block = nullptr;
    }
    delete file;
    if (!block)
        return nullptr;
    int content = (int)size;
    if (convert) {
        // A byte order mark is dropped; other bytes are content.
        if (content >= 3 && memcmp(block, "\xEF\xBB\xBF", 3) == 0) {
            content -= 3;
            memmove(block, block + 3, content);
        }
        content = fromutf8((uchar *)block, content, (const uchar *)block, content);
    }
    block[content] = '\0';
    if (length)
        *length = content;
    return block;
}
