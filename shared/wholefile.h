// Loading a whole file into one NUL-terminated block.
//
// Ownership: the block is the caller's, released with delete[].
// Threads: one thread at a time, with the library's file functions.
// Rules that surprise: an empty file gives none, like a missing one.
#ifndef MICBLENDER_WHOLEFILE_H
#define MICBLENDER_WHOLEFILE_H

// The content of path (opened for "rb" as openanyfile does) in a block the
// caller releases with delete[], or none for a missing or empty file, a size
// outside 1 .. 2^31 - 2 or a short read. With convert, the content is
// decoded from UTF-8 in place, a leading byte order mark dropped. None,
// too, for content that fails (a member whose bytes disagree with its CRC-32
// or length, damaged deflate data): wrong bytes are never handed out. length,
// when given, receives the length without the NUL. A member's declared
// size is only a claim: beyond what the member can hold, the content is
// read in growing pieces, so memory follows the bytes that arrive.
char *readwholefile(const char *path, int *length = nullptr, bool convert = false);

#endif
