// Whole-file loading: one read into one block, converted in place.
#include "shared/wholefile.h"

#include <climits>
#include <cstring>

#include "shared/charset.h"
#include "shared/fileopen.h"

char *readwholefile(const char *path, int *length, bool convert)
{
    stream *file = openanyfile(path, "rb");
    if (!file)
        return nullptr;
    // The whole 64-bit size, so that neither it nor size + 1 wraps in the
    // 32-bit count.
    int64_t size = file->size();
    if (size <= 0 || size > INT_MAX - 1) {
        delete file;
        return nullptr;
    }
    int content = (int)size;
    char *block = new char[content + 1];
    int start = 0;
    if (convert && content > 2) {
        if (file->read(block, 3) < 3) {
            delete file;
            delete[] block;
            return nullptr;
        }
        // A byte order mark is read over; other bytes are content.
        if (memcmp(block, "\xEF\xBB\xBF", 3) == 0)
            content -= 3;
        else
            start = 3;
    }
    int want = content - start;
    bool complete = file->read(block + start, want) == want;
    delete file;
    if (!complete) {
        delete[] block;
        return nullptr;
    }
    if (convert)
        content = fromutf8((uchar *)block, content, (const uchar *)block, content);
    block[content] = '\0';
    if (length)
        *length = content;
    return block;
}
