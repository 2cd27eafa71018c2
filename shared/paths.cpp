// Path text, the user and search directories, and the file search.
#include "shared/paths.h"

#include "platform/platform.h"

// Resolves names to the paths that get opened. setuserdir and addsearchdir store directories that
// preparedirectory has expanded, normalised and ended with `\`, so locatefile can join a name
// directly onto them. It tries the user directory, then the search directories in order, checking
// each candidate through pathexists, and makes missing parents when writing. Answers sit in static
// buffers, one for each operation, so a caller may combine different operations but not hold two
// answers of the same one.
static_assert((int)platformpathsize == (int)textbuffersize, "the documents folder fits a path buffer");

static pathbuffer userdirectory;
// A parentpath answer is also lost when pathexists runs with a writing mode, which includes calls
// made by locatefile, since both go through parent.
static pathbuffer copied, parent, directory, composed, located;

// The list owns the texts of its entries; both go when the module unloads.
static struct searchdirlist : growablearray<searchdir>
{
    ~searchdirlist()
    {
        for (int i = 0; i < length; i++) {
            delete[] data[i].base;
            // prefix is null for an entry without a "packages" component; delete[] accepts that.
            delete[] data[i].prefix;
        }
    }
} searchdirectories;

static bool isseparator(char c)
{
    return c == '/' || c == '\\';
}

bool writingmode(const char *mode)
{
    return mode[0] == 'a' || mode[0] == 'w';
}

bool writecapable(const char *mode)
{
    return writingmode(mode) || strchr(mode, '+') != nullptr;
}

// Takes the bytes [from, to) out of the text, moving the rest down.
static void removetext(char *from, char *to)
{
    memmove(from, to, strlen(to) + 1);
}

// Collapses "." and "part\.." in [text, end); answers the new end.
static char *collapseparts(char *text, char *end)
{
    char *scan = text;
    for (;;) {
        // scan stands on a separator or at the start of a part. Only one `\` is stepped over, so
        // two in a row give an empty part.
        char *part = scan < end && *scan == '\\' ? scan + 1 : scan;
        char *partend = part;
        while (partend < end && *partend != '\\')
            partend++;
        // The last part is not examined, having no separator behind it: `a\..` stays as it is,
        // while `a\..\b` becomes `b`.
        if (partend >= end)
            return end;
        long partlen = partend - part;
        bool dot = partlen == 1 && part[0] == '.';
        bool dotdot = partlen == 2 && part[0] == '.' && part[1] == '.';
        if (dot) {
            removetext(part, partend + 1);
            end -= 2;
            scan = part;
        } else if (!dotdot && partend[1] == '.' && partend[2] == '.' && partend[3] == '\\') {
            // Takes out the part, its separator and `..\`, hence partlen + 4: `a\b\..\c` loses 5
            // characters and becomes `a\c`. Looking three characters past partend stays inside the
            // text, because the `&` or terminator at end fails the comparison first.
            removetext(part, partend + 4);
            end -= partlen + 4;
            scan = part;
        } else {
            scan = partend;
        }
    }
}

char *normalizepath(char *path)
{
    for (char *alternative = path;;) {
        char *end = strchr(alternative, '&');
        if (!end)
            end = alternative + strlen(alternative);
        char *text = alternative;
        if (*alternative == '<') {
            char *close = nullptr;
            // Only a `>` before this alternative's `&` can close its prefix, and the last one
            // wins.
            for (char *c = alternative; c < end; c++)
                if (*c == '>')
                    close = c;
            if (!close)
                return path; // this and the alternatives after it stay as they are
            text = close + 1;
        }
        for (char *c = text; c < end; c++)
            if (*c == '/')
                *c = '\\';
        // Removals shift the later alternatives down too, so end has to be taken anew; it points
        // at the `&` or the terminator again.
        end = collapseparts(text, end);
        if (*end == '\0')
            return path;
        alternative = end + 1;
    }
}

const char *normalizedcopy(const char *path)
{
    copytext(copied, path);
    return normalizepath(copied);
}

const char *parentpath(const char *path)
{
    size_t len = strlen(path);
    size_t cut = 0;
    // i runs from len - 1 down to 1. `maps\a.txt` gives `maps`; `a.txt` and `\a.txt` both give an
    // empty text.
    for (size_t i = len; i-- > 1;) {
        if (isseparator(path[i])) {
            cut = i;
            break;
        }
    }
    if (cut > textbuffersize - 1)
        cut = textbuffersize - 1;
    memcpy(parent, path, cut);
    parent[cut] = '\0';
    return parent;
}

static bool exists(const char *path)
{
    // An empty path is what parentpath gives for a bare name, and it stands for the working
    // directory.
    return platformpathexists(path[0] ? path : ".\\");
}

bool pathexists(const char *path, const char *mode)
{
    // "r+" is no writing mode, so the file itself must exist for it.
    return exists(writingmode(mode) ? parentpath(path) : path);
}

bool makedirectory(const char *path)
{
    size_t len = strlen(path);
    if (len == 0)
        return false;
    if (path[len - 1] == '\\') {
        copytext(directory, path);
        // For a path longer than the buffer the index is held to its last element, as copytext has
        // cut the text already.
        directory[len - 1 < textbuffersize - 1 ? len - 1 : textbuffersize - 1] = '\0';
        path = directory;
    }
    return platformmakedirectory(path);
}

int endwithseparator(pathbuffer &dir)
{
    normalizepath(dir);
    int len = (int)strlen(dir);
    if (len == 0 || dir[len - 1] == '\\')
        return len;
    if (len > textbuffersize - 2)
        len = textbuffersize - 2; // room for the separator
    dir[len] = '\\';
    dir[len + 1] = '\0';
    // 0 comes back only for an empty text, which preparedirectory relies on to refuse it.
    return len;
}

bool expandhome(pathbuffer &dst, int limit, const char *src)
{
    const char *marker = strstr(src, "$HOME");
    int markerlen = 5;
    if (!marker) {
        marker = strchr(src, '~');
        markerlen = 1;
    }
    if (!marker)
        return true;
    // dst is a path buffer whatever limit says
    long offset = marker - src;
    // A marker starting at or past the limit is left unexpanded, and that counts as success.
    if (offset >= limit || offset >= textbuffersize)
        return true;
    pathbuffer folder;
    // Fetched before dst is touched, so a failure leaves dst unchanged.
    if (!platformdocumentsfolder(folder) || folder[0] == '\0')
        return false;
    // The text before the marker is kept from dst, but the tail is read from src: appending the
    // folder overwrites the tail in dst, so the two must not share memory.
    dst[offset] = '\0';
    appendtext(dst, folder);
    appendtext(dst, marker + markerlen);
    return true;
}

const char *composepath(const char *dir, const char *file, const char *prefix,
                        const char *command)
{
    copytext(composed, prefix ? prefix : "");
    // The command goes behind the file's own prefix: dir `maps`, file `<x>a.txt` and command `y:`
    // give `<x>y:maps/a.txt`.
    const char *close = file[0] == '<' ? strrchr(file, '>') : nullptr;
    if (close) {
        appendtext(composed, file, close + 1 - file);
        file = close + 1;
    }
    if (command)
        appendtext(composed, command);
    if (dir) {
        pathbuffer joined;
        formattext(joined, "%s/%s", dir, file);
        appendtext(composed, joined);
    } else {
        appendtext(composed, file);
    }
    return composed;
}

// Home marker expanded, normalised, ending with `\`; false when refused.
static bool preparedirectory(pathbuffer &text, const char *dir)
{
    // The copy comes first because expandhome rewrites dst only from the marker on.
    copytext(text, dir);
    if (!expandhome(text, textbuffersize, dir))
        return false;
    return endwithseparator(text) > 0;
}

const char *setuserdir(const char *dir)
{
    pathbuffer text;
    if (!preparedirectory(text, dir))
        return nullptr;
    copytext(userdirectory, text);
    return userdirectory;
}

const char *userdir()
{
    return userdirectory;
}

// Offset of the first "packages" component that does not start the text,
// or -1.
static int packagescomponent(const char *text)
{
    // Needs a `\` on both sides, so `packages2` does not count. A hit at the very start is passed
    // over, as it would leave base empty.
    for (const char *from = text; const char *hit = strstr(from, "packages"); from = hit + 8)
        if (hit > text && hit[-1] == '\\' && hit[8] == '\\')
            return (int)(hit - text);
    return -1;
}

const char *addsearchdir(const char *dir)
{
    pathbuffer text;
    if (!preparedirectory(text, dir))
        return nullptr;
    int k = packagescomponent(text);
    searchdir entry;
    // `C:\game\packages\base\` has k = 8: base is `C:\game\`, prefix is `packages\base\` with
    // prefixlen 14.
    if (k >= 0) {
        entry.base = newstring(text, k);
        entry.baselen = k;
        entry.prefix = newstring(text + k);
        entry.prefixlen = (int)strlen(entry.prefix);
    } else {
        entry.base = newstring(text);
        entry.baselen = (int)strlen(text);
        entry.prefix = nullptr;
        entry.prefixlen = 0;
    }
    searchdirectories.add(entry);
    return entry.base;
}

const growablearray<searchdir> &searchdirs()
{
    return searchdirectories;
}

// Creates every missing directory on the way to the file path.
static void makeparents(const char *path)
{
    pathbuffer walk;
    copytext(walk, path);
    // Starting at the second character keeps a leading separator from producing an empty directory
    // name. The file name is never made, as only text before a separator is tried: `saves\a\b.txt`
    // tries `saves`, then `saves\a`.
    for (char *c = walk[0] ? walk + 1 : walk; *c; c++) {
        if (!isseparator(*c))
            continue;
        char separator = *c;
        *c = '\0';
        // Existence is tested first because makedirectory answers false for a directory that is
        // already there.
        bool made = exists(walk) || makedirectory(walk);
        *c = separator;
        if (!made)
            return;
    }
}

// Whether a ".." part of path climbs above where the path starts; "." and
// empty parts stay where they are.
static bool climbsout(const char *path)
{
    int depth = 0;
    for (const char *part = path;;) {
        const char *end = part;
        while (*end && !isseparator(*end))
            end++;
        long len = end - part;
        if (len == 2 && part[0] == '.' && part[1] == '.') {
            // `a\..\b` runs through depths 1, 0, 1 and stays inside; `a\..\..\b` reaches -1 and is
            // out, whatever follows.
            if (--depth < 0)
                return true;
        } else if (len > 1 || (len == 1 && part[0] != '.')) {
            depth++;
        }
        if (!*end)
            return false;
        part = end + 1;
    }
}

// A name from outside must not write outside: it may not climb above where
// it starts, and one put below a directory may not name a drive or share
// of its own.
static bool staysbelow(const char *path, bool belowdirectory)
{
    int root = platformrootprefix(path);
    if (root > 0 && belowdirectory)
        return false;
    // Climbing is counted from behind the drive or share prefix.
    return !climbsout(path + root);
}

const char *locatefile(const char *name, const char *mode)
{
    bool writes = writecapable(mode);
    if (userdirectory[0]) {
        formattext(located, "%s%s", userdirectory, name);
        // what follows the directory, as cut to fit the buffer, is what opens
        if (writes && !staysbelow(located + strlen(userdirectory), true))
            return nullptr;
        if (pathexists(located, mode))
            return located;
        if (writingmode(mode)) {
            // located is answered even if a directory could not be made; the failure then shows
            // when the file is opened.
            makeparents(located);
            return located;
        }
    } else if (writes && !staysbelow(name, false)) {
        return nullptr;
    } else if (writingmode(mode)) {
        return name;
    }
    // Writing modes have all returned by now; reading and "r+" go on to the search directories.
    for (int i = 0; i < searchdirectories.length; i++) {
        const searchdir &entry = searchdirectories[i];
        // prefix is written with `\`, so a name spelled with `/` does not match it.
        if (entry.prefix && strncmp(name, entry.prefix, entry.prefixlen) != 0)
            continue;
        formattext(located, "%s%s", entry.base, name);
        if (pathexists(located, mode))
            return located;
    }
    return mode[0] == 'e' ? nullptr : name;
}

bool scandirectory(const char *dir, bool relative, const char *ext, stringlist &list)
{
    pathbuffer pattern;
    formattext(pattern, relative ? ".\\%s\\*.%s" : "%s\\*.%s", dir, ext ? ext : "*");
    platformsearch *search = platformfindfirst(pattern);
    if (!search)
        return false;
    do {
        const char *name = platformfoundname(search);
        // The pattern only narrows the search; stemlength decides, so `A.TXT` is not listed for
        // the extension `txt`.
        int n = stemlength(name, ext);
        if (n >= 0)
            list.add(newstring(name, n));
    } while (platformfindnext(search));
    platformfindclose(search);
    return true;
}

int stemlength(const char *name, const char *ext)
{
    int len = (int)strlen(name);
    if (!ext)
        return len;
    // `map.txt` with `txt` gives 7 - 3 - 1 = 3, where the dot is. Testing n > 0 first also keeps
    // the index valid for names shorter than the extension.
    int n = len - (int)strlen(ext) - 1;
    return n > 0 && name[n] == '.' && strcmp(name + n + 1, ext) == 0 ? n : -1;
}
