// Paths, the user and search directories, and the file search: relative
// names become the path really opened (user directory, search directories,
// then the name itself). Paths are Windows paths, `\` canonical, `/` also
// taken on input. Results returned as pointers live in buffers owned here,
// valid until the next call of the same operation.
//
// Ownership: copy a returned path (copytext) before the operation is called
// again, also from inside the library; scandirectory appends new strings
// the caller releases.
// Threads: one thread at a time: the directories and the result buffers
// are module-wide.
// Rules that surprise: names compare case-sensitively; "$HOME" and "~" stand
// for the documents folder; a search directory with a "packages" component
// serves only names under it; a name for writing (or updating, "r+") that
// would climb out of the user (or working) directory finds nothing.
#ifndef MICBLENDER_PATHS_H
#define MICBLENDER_PATHS_H

#include "common.h"

// One search directory: base ends with `\`; a "packages" component and all
// after it go to prefix, which names must begin with to be looked up here.
struct searchdir
{
    char *base;    // the directory before any "packages" component (the library's)
    char *prefix;  // none when the directory has no "packages" component
    int baselen;   // characters of base
    int prefixlen; // characters of prefix, 0 without one
};

// Normalises in place: separators become `\`, "." parts go, a part followed
// by ".." goes with it; `&` separates alternatives, each normalised alone;
// a leading "<...>" command prefix is kept as it is. Answers path.
char *normalizepath(char *path);
// A normalised copy, cut at 259 characters.
const char *normalizedcopy(const char *path);
// The text before the last separator (the first character not examined).
const char *parentpath(const char *path);

// Whether path exists; for the modes "w..." and "a..." whether its parent
// directory does.
bool pathexists(const char *path, const char *mode);
// Creates one directory (a trailing `\` is ignored); false when it existed.
bool makedirectory(const char *path);
// Normalises dir and makes it end with `\` unless it is empty; a text of 259
// characters is cut to 258 first to leave room. Answers the length before
// the separator was added.
int endwithseparator(pathbuffer &dir);
// Replaces the first "$HOME" (else the first `~`) of src, when it starts
// below limit, with the documents folder in dst, which holds a copy of src
// (not src itself). False only when the documents folder was not obtained.
bool expandhome(pathbuffer &dst, int limit, const char *src);
// prefix, then a "<...>" command prefix of file, then command, then
// "dir/file" (or file alone); not normalised.
const char *composepath(const char *dir, const char *file, const char *prefix,
                        const char *command);

// Sets the directory everything written goes to; none when refused (the
// documents folder was needed but not found, or the text is empty), the old
// value then stays.
const char *setuserdir(const char *dir);
// The user directory, empty until set.
const char *userdir();
// Appends a search directory; answers its base, or none when refused.
const char *addsearchdir(const char *dir);
// The search directories in the order they were added.
const growablearray<searchdir> &searchdirs();

// Whether the file search writes under mode: its first letter is "a" or "w".
bool writingmode(const char *mode);
// Whether a file opened under mode can be written: a writing mode, or any
// mode with "+" ("r+" too). Such names follow the climbing rule below.
bool writecapable(const char *mode);
// The path to open name under: for writing the user directory (its missing
// directories made) or, without one, name itself; otherwise the first place
// that has it, else name itself, or none for the mode "e". For any mode
// that can write (writecapable), none (and nothing made) when name would
// leave the directory it goes below: a ".." that climbs above its start, or
// on Windows a drive or share prefix under a user directory.
const char *locatefile(const char *name, const char *mode);
// Appends to list the names in dir (relative to the working directory when
// relative is set) with the extension ext, the extension cut off, or all
// names without ext. True when the system's search found any entry.
bool scandirectory(const char *dir, bool relative, const char *ext, stringlist &list);
// The length of name without its extension ext (the dot cut off too), or -1
// when name does not end in "." ext after at least one character; the whole
// length without ext. Case-sensitive.
int stemlength(const char *name, const char *ext);

#endif
