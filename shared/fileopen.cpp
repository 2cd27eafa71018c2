// Opening by relative name and listing across the search places.
#include "shared/fileopen.h"

#include "shared/paths.h"
#include "shared/stdiostream.h"
#include "shared/zip.h"
#include "shared/zipmemberstream.h"

// Opening resolves a name through locatefile, or through the archives first in openanyfile, while
// listing visits every place and appends to one list. A stream that fails to open is deleted here,
// so callers get an open one or null.
static stream *openfound(const char *found, const char *mode)
{
    stdiostream *file = new stdiostream;
    if (!file->open(found, mode)) {
        delete file;
        return nullptr;
    }
    return file;
}

stream *opendiskfile(const char *path, const char *mode)
{
    const char *found = locatefile(path, mode);
    return found ? openfound(found, mode) : nullptr;
}

stream *openanyfile(const char *path, const char *mode)
{
    stream *member = openmember(path, mode);
    return member ? member : opendiskfile(path, mode);
}

stream *opendiskfilelenient(const char *path, const char *mode)
{
    const char *found = locatefile(path, mode);
    if (!found && writecapable(mode))
        return nullptr; // a name refused for writing is not written where it points either
    return openfound(found ? found : path, mode);
}

// A search directory with a packages prefix serves only names under it; a
// directory that is the prefix without its separator fits too.
static bool prefixfits(const searchdir &entry, const char *dir, int dirlen)
{
    if (!entry.prefix)
        return true;
    // With prefix `packages\` (prefixlen 9), dir `packages` has length 8 and is compared over 8
    // characters; any other length must match all 9.
    int n = entry.prefixlen - 1 == dirlen ? dirlen : entry.prefixlen;
    return strncmp(dir, entry.prefix, n) == 0;
}

int gatherfiles(const char *dir, const char *ext, stringlist &list)
{
    pathbuffer wanted;
    copytext(wanted, dir);
    normalizepath(wanted);
    int dirlen = (int)strlen(wanted);
    // Trailing separators go, since prefixfits compares dirlen with the prefix length less one; a
    // lone `\` stays.
    while (dirlen > 1 && wanted[dirlen - 1] == '\\')
        wanted[--dirlen] = '\0';

    int count = scandirectory(wanted, true, ext, list) ? 1 : 0;
    pathbuffer place;
    // An empty user directory would make place equal wanted and list the working directory twice.
    if (userdir()[0]) {
        formattext(place, "%s%s", userdir(), wanted);
        count += scandirectory(place, false, ext, list);
    }
    const growablearray<searchdir> &dirs = searchdirs();
    for (int i = 0; i < dirs.length; i++) {
        if (!prefixfits(dirs[i], wanted, dirlen))
            continue;
        // Joined without a separator, so base must bring its own.
        formattext(place, "%s%s", dirs[i].base, wanted);
        count += scandirectory(place, false, ext, list);
    }
    return count + listmembers(wanted, ext, list);
}
