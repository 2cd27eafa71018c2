// POSIX side of the platform layer.
#include "platform/platform.h"

// The assertion facility serves release builds too.
#undef NDEBUG
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int platformvformat(char *buf, size_t size, const char *fmt, va_list args)
{
    return vsnprintf(buf, size, fmt, args);
}

void platformassert(const char *expr, const char *file, int line)
{
    // The C library's own assertion report, which ends the process.
    __assert_fail(expr, file, (unsigned)line, "");
}

void platformabort()
{
    abort();
}

int64_t platformtime()
{
    return (int64_t)time(nullptr);
}

int platformprocessorcount()
{
    return (int)sysconf(_SC_NPROCESSORS_ONLN);
}

int platformformatlength(const char *fmt, va_list args)
{
    return vsnprintf(nullptr, 0, fmt, args);
}

// Library paths use `\`; the system takes `/`.
static std::string nativepath(const char *path)
{
    std::string native(path);
    for (char &c : native)
        if (c == '\\')
            c = '/';
    return native;
}

bool platformpathexists(const char *path)
{
    struct stat info;
    return stat(nativepath(path).c_str(), &info) == 0;
}

bool platformmakedirectory(const char *path)
{
    return mkdir(nativepath(path).c_str(), 0777) == 0;
}

// Here "C:" is a plain name and "\\x" the root: put after a directory,
// neither leaves it.
int platformrootprefix(const char *)
{
    return 0;
}

struct platformsearch
{
    DIR *directory;
    std::string pattern;
    const char *name;
};

static bool sameletter(char a, char b)
{
    return tolower((unsigned char)a) == tolower((unsigned char)b);
}

// Windows wildcard rules: `*` any run, `?` one character, letters without
// regard to case, and a closing ".*" that may also stand for nothing. Only
// the last `*` is ever taken back (to let it cover one more character), so
// a pattern of many stars costs its length times the name's, not more.
static bool wildcardmatch(const char *pattern, const char *name)
{
    const char *star = nullptr, *covered = nullptr;
    for (;;) {
        if (*pattern == '*') {
            star = ++pattern;
            covered = name;
            continue;
        }
        if (*name == '\0') {
            while (*pattern == '*')
                pattern++;
            return *pattern == '\0' || (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == '\0');
        }
        if (*pattern != '\0' && (*pattern == '?' || sameletter(*pattern, *name))) {
            pattern++;
            name++;
            continue;
        }
        if (!star)
            return false;
        pattern = star;
        name = ++covered;
    }
}

// Moves to the next entry that matches; false when the directory has no more.
static bool nextmatch(platformsearch *search)
{
    while (struct dirent *entry = readdir(search->directory)) {
        if (wildcardmatch(search->pattern.c_str(), entry->d_name)) {
            search->name = entry->d_name;
            return true;
        }
    }
    return false;
}

platformsearch *platformfindfirst(const char *pattern)
{
    std::string native = nativepath(pattern);
    size_t cut = native.rfind('/');
    std::string directory = cut == std::string::npos ? "." : native.substr(0, cut);
    if (directory.empty())
        directory = "/";
    DIR *handle = opendir(directory.c_str());
    if (!handle)
        return nullptr;
    platformsearch *search = new platformsearch{handle, native.substr(cut + 1), nullptr};
    if (!nextmatch(search)) {
        platformfindclose(search);
        return nullptr;
    }
    return search;
}

const char *platformfoundname(const platformsearch *search)
{
    return search->name;
}

bool platformfindnext(platformsearch *search)
{
    return nextmatch(search);
}

void platformfindclose(platformsearch *search)
{
    closedir(search->directory);
    delete search;
}

// The folder named by the "XDG_DOCUMENTS_DIR" line of user-dirs.dirs: a
// quoted absolute path or one starting with $HOME/.
static std::string userdirsdocuments(const std::string &home)
{
    const char *config = getenv("XDG_CONFIG_HOME");
    std::string file = config && *config ? std::string(config) : home + "/.config";
    FILE *in = fopen((file + "/user-dirs.dirs").c_str(), "r");
    if (!in)
        return std::string();
    std::string found;
    char line[1024];
    const char key[] = "XDG_DOCUMENTS_DIR=\"";
    while (found.empty() && fgets(line, sizeof line, in)) {
        const char *value = line + strspn(line, " \t");
        if (strncmp(value, key, sizeof key - 1) != 0)
            continue;
        value += sizeof key - 1;
        const char *end = strchr(value, '"');
        if (!end)
            continue;
        std::string text(value, end);
        if (text.compare(0, 6, "$HOME/") == 0 || text == "$HOME")
            found = home + text.substr(5);
        else if (text[0] == '/')
            found = text;
    }
    fclose(in);
    return found;
}

// MICBLENDER_DOCUMENTS when set, else XDG_DOCUMENTS_DIR from the
// environment, else the one in user-dirs.dirs, else $HOME/Documents.
static std::string documentsfolder()
{
    const char *setting = getenv("MICBLENDER_DOCUMENTS");
    if (setting && *setting)
        return setting;
    const char *xdg = getenv("XDG_DOCUMENTS_DIR");
    if (xdg && *xdg)
        return xdg;
    const char *home = getenv("HOME");
    if (!home || !*home)
        return std::string();
    std::string found = userdirsdocuments(home);
    return found.empty() ? std::string(home) + "/Documents" : found;
}

bool platformdocumentsfolder(char (&folder)[platformpathsize])
{
    std::string found = documentsfolder();
    if (found.empty() || found.size() >= platformpathsize)
        return false;
    for (char &c : found)
        if (c == '/')
            c = '\\';
    memcpy(folder, found.c_str(), found.size() + 1);
    return true;
}

FILE *platformopenfile(const char *path, const char *mode)
{
    return fopen(nativepath(path).c_str(), mode);
}

int64_t platformfilelength(FILE *file)
{
    struct stat info;
    if (fstat(fileno(file), &info) != 0)
        return -1;
    return (int64_t)info.st_size;
}

int64_t platformgetposition(FILE *file)
{
    return (int64_t)ftello(file);
}

bool platformsetposition(FILE *file, int64_t position)
{
    return fseeko(file, (off_t)position, SEEK_SET) == 0;
}
