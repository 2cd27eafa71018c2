// The SDL 1.2 bridge: the record's callbacks call the stream kept in its
// user data pointer.
#include "shared/rwops.h"

#include <climits>

#include "SDL_rwops.h"

static stream *source(SDL_RWops *record)
{
    return (stream *)record->hidden.unknown.data1;
}

// A seek by nothing from here only tells. Positions are cut to SDL's int.
static int SDLCALL rwopsseek(SDL_RWops *record, int offset, int whence)
{
    stream *s = source(record);
    if (whence == SEEK_CUR && offset == 0)
        return (int)s->tell();
    if (!s->seek((int64_t)offset, whence))
        return -1;
    return (int)s->tell();
}

// Whole elements only; the element count keeps the byte count inside an int.
static int elements(int size, int count)
{
    if (size <= 0 || count <= 0)
        return 0;
    return count < INT_MAX / size ? count : INT_MAX / size;
}

static int SDLCALL rwopsread(SDL_RWops *record, void *buf, int size, int count)
{
    count = elements(size, count);
    if (count == 0)
        return 0;
    return source(record)->read(buf, size * count) / size;
}

static int SDLCALL rwopswrite(SDL_RWops *record, const void *buf, int size, int count)
{
    count = elements(size, count);
    if (count == 0)
        return 0;
    return source(record)->write(buf, size * count) / size;
}

static int SDLCALL rwopsclose(SDL_RWops *)
{
    return 0;
}

SDL_RWops *makerwops(stream *s)
{
    SDL_RWops *record = SDL_AllocRW();
    if (!record)
        return nullptr;
    record->hidden.unknown.data1 = s;
    record->seek = rwopsseek;
    record->read = rwopsread;
    record->write = rwopswrite;
    record->close = rwopsclose;
    return record;
}
