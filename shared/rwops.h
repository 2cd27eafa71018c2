// Offers any stream to SDL 1.2 as an SDL_RWops record.
//
// Ownership: the record is the caller's (SDL_FreeRW); the stream stays the
// caller's too and must outlive the record's use.
// Threads: one thread at a time, as the stream.
#ifndef MICBLENDER_RWOPS_H
#define MICBLENDER_RWOPS_H

#include "stream.h"

struct SDL_RWops;

// A new record reading, writing and seeking through the stream, or none
// when SDL cannot make one. The record does not own the stream: SDL's close
// leaves the stream alone and does not free the record (SDL_FreeRW does);
// the stream must outlive the record's use.
SDL_RWops *makerwops(stream *source);

#endif
