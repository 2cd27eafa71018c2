// Opening files by relative name and listing one directory across every
// place a file can come from.
//
// Ownership: the streams are the caller's (delete closes them); the names
// gatherfiles appends are new strings the caller releases.
// Threads: one thread at a time, with the rest of the library's file
// functions (they share the search places and the mounted archives).
// Rules that surprise: openanyfile asks the archives for the name exactly
// as given, and members are known by normalised names with `\` between the
// parts, so normalise a name written with `/` first (normalizepath); the
// disk search takes either. Writing modes never reach an archive.
#ifndef MICBLENDER_FILEOPEN_H
#define MICBLENDER_FILEOPEN_H

#include "common.h"
#include "stream.h"

// A new file stream (the caller's) on the path locatefile gives for
// (path, mode), or none when it gives none or the file does not open.
stream *opendiskfile(const char *path, const char *mode);
// A member of a mounted archive of that name for reading modes, else the
// same as opendiskfile.
stream *openanyfile(const char *path, const char *mode);
// The same as opendiskfile, but opens path itself when locatefile gives none
// for a reading mode.
stream *opendiskfilelenient(const char *path, const char *mode);

// Appends the names in dir (with the extension ext, cut off; all names
// without ext) from the working directory, the user directory, the search
// directories and the mounted archives, in that order, duplicates kept.
// Answers the number of places that produced a listing.
int gatherfiles(const char *dir, const char *ext, stringlist &list);

#endif
