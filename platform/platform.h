// The few operating-system services the library needs, in its own words.
// platform/posix.cpp and platform/windows.cpp implement them; no other file
// includes an operating-system header for these jobs.
#ifndef MICBLENDER_PLATFORM_H
#define MICBLENDER_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The runtime's bounded formatter: writes at most size bytes into buf and
// answers the length of the complete text, or a negative value when it
// reports none (the Windows runtime does so when the text does not fit).
// Whether buf is terminated after a cut is the runtime's business.
int platformvformat(char *buf, size_t size, const char *fmt, va_list args);

// Reports a failed check (expression, source file, line) and ends the process.
[[noreturn]] void platformassert(const char *expr, const char *file, int line);

// Ends the process at once; used when memory is exhausted.
[[noreturn]] void platformabort();

// Calendar time in seconds, 64-bit.
int64_t platformtime();

// Logical processors the system reports (may be 0 or less on odd systems).
int platformprocessorcount();

// The runtime's count of the characters a format would produce, or a
// negative value when it cannot format.
int platformformatlength(const char *fmt, va_list args);

// --- Files and directories. Paths are the library's: `\` (or `/`) between
// parts; the layer turns them into what the system takes.

// Longest text (with its NUL) of the documents folder.
enum { platformpathsize = 260 };

// True when a file or directory of that name exists.
bool platformpathexists(const char *path);

// Creates one directory level; false on failure, also when it exists.
bool platformmakedirectory(const char *path);

// Length of the drive or network prefix a path begins with, which names a
// place of its own rather than one below a directory: on Windows a
// character and a colon ("C:", 2) or two separators ("\\server\share",
// "\\?\", 2); 0 for any other path, and on systems without such prefixes.
int platformrootprefix(const char *path);

// A directory search by wildcard: a directory, a separator and a pattern of
// `*` and `?` matched without regard to case, the last part of the text; as
// on Windows, a closing ".*" also matches a name without a dot, so "*.*"
// matches every name.
// platformfindfirst answers null when nothing matches (or the directory
// cannot be read); otherwise the first entry is current. platformfindnext
// moves to the next entry and answers false when there is none.
// platformfindclose ends the search and releases it.
struct platformsearch;
platformsearch *platformfindfirst(const char *pattern);
const char *platformfoundname(const platformsearch *search);
bool platformfindnext(platformsearch *search);
void platformfindclose(platformsearch *search);

// The user's documents folder, `\` between its parts; false when there is
// none to be had.
bool platformdocumentsfolder(char (&folder)[platformpathsize]);

// fopen of a library path.
FILE *platformopenfile(const char *path, const char *mode);

// 64-bit file length of an open file, -1 on failure.
int64_t platformfilelength(FILE *file);

// 64-bit file position: get answers -1 on failure, set answers success.
int64_t platformgetposition(FILE *file);
bool platformsetposition(FILE *file, int64_t position);

#endif
