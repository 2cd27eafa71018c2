// locatefile and gatherfiles over a scratch tree: files with fuzzed names
// are made in the working directory, the user directory and a search
// directory, then a fuzzed name is looked up in a fuzzed mode and a fuzzed
// directory listed. locatefile must give what a model of the search order
// gives (existence tested here with stat), and for writing modes leave every
// directory along the path made, up to the first part a file stands in;
// gatherfiles must list exactly the places a model of its prefix rule
// picks, in order. Names that climb out with ".." are not used where
// anything is created or listed, so nothing is made outside the scratch
// tree.
//
// Input: byte 0 picks the mode; then, split at byte 1: a file for the
// working directory, one for the user directory, one for the search
// directory with a "packages" component, the name to look up, the
// directory to list and its extension.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "shared/fileopen.h"
#include "shared/paths.h"

namespace fs = std::filesystem;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

const std::string scratch = "/tmp/filesearch_fuzz_" + std::to_string(getpid());

std::string native(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string cut(const std::string &text)
{
    return text.substr(0, 259);
}

bool exists(const std::string &path)
{
    struct stat info;
    return stat(native(path.empty() ? ".\\" : path).c_str(), &info) == 0;
}

bool isdirectory(const std::string &path)
{
    struct stat info;
    return stat(native(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writing(char mode)
{
    return mode == 'a' || mode == 'w';
}

// "r+" writes too, so its names follow the climbing rule as "w" and "a" do.
bool modelwrites(const char *mode)
{
    return writing(mode[0]) || strchr(mode, '+') != nullptr;
}

// The text before the last separator, the first character not examined.
std::string parent(const std::string &path)
{
    size_t at = path.size() > 1 ? path.find_last_of("/\\") : std::string::npos;
    return at == std::string::npos || at == 0 ? std::string() : path.substr(0, at);
}

bool found(const std::string &path, char mode)
{
    return exists(writing(mode) ? parent(path) : path);
}

bool climbs(const std::string &name)
{
    for (size_t start = 0;;) {
        size_t end = name.find_first_of("/\\", start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// A file of that name under dir, its directories made, when it stays
// inside and nothing stands in the way.
void makefile(const std::string &dir, const std::string &name)
{
    if (name.empty() || name.size() > 200 || climbs(name))
        return;
    fs::path path = native(dir + name);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (FILE *file = fopen(path.c_str(), "wb"))
        fclose(file);
}

struct tree
{
    std::string work = scratch + "/work/", user, plain, packages;

    // The working directory becomes the tree's: give the fuzzer absolute
    // paths.
    tree()
    {
        for (const char *dir : {"/work", "/user", "/plain", "/mod/packages"})
            fs::create_directories(scratch + dir);
        check(chdir(work.c_str()) == 0);
        atexit([] {
            std::error_code error;
            fs::remove_all(scratch, error);
        });
        user = setuserdir((scratch + "/user").c_str());
        plain = addsearchdir((scratch + "/plain").c_str());
        packages = addsearchdir((scratch + "/mod/packages").c_str());
    }

    // Back to the empty directories after every input.
    void clear()
    {
        for (const std::string &dir : {work, user, plain, scratch + "/mod/packages/"})
            for (const fs::directory_entry &entry : fs::directory_iterator(native(dir)))
                fs::remove_all(entry.path());
    }
};

std::string expectedlocation(const std::string &name, char mode, bool &none)
{
    none = false;
    std::string inuser = cut(userdir() + name);
    if (found(inuser, mode) || writing(mode))
        return inuser;
    const growablearray<searchdir> &dirs = searchdirs();
    for (int i = 0; i < dirs.length; i++) {
        const searchdir &d = dirs[i];
        if (d.prefix && strncmp(name.c_str(), d.prefix, d.prefixlen) != 0)
            continue;
        std::string there = cut(d.base + name);
        if (found(there, mode))
            return there;
    }
    none = mode == 'e';
    return name;
}

// Every directory along a path opened for writing exists, up to a part
// that is a file.
void checkmade(const std::string &path)
{
    for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos; at = path.find_first_of("/\\", at + 1)) {
        std::string part = path.substr(0, at);
        if (exists(part) && !isdirectory(part))
            return;
        check(isdirectory(part));
    }
}

std::string lastparts(stringlist &list, int from)
{
    std::string all;
    for (int i = from; i < list.length; i++) {
        all += list[i];
        all += '\n';
    }
    return all;
}

void checkgathered(const std::string &dir, const char *ext)
{
    std::string d = dir.substr(0, 259);
    std::vector<char> text(d.begin(), d.end());
    text.push_back('\0');
    d = normalizepath(text.data());
    while (d.size() > 1 && d.back() == '\\')
        d.pop_back();

    // The places the prefix rule picks, each listed on its own.
    stringlist expected;
    int places = scandirectory(d.c_str(), true, ext, expected) ? 1 : 0;
    places += scandirectory(cut(userdir() + d).c_str(), false, ext, expected) ? 1 : 0;
    const growablearray<searchdir> &dirs = searchdirs();
    for (int i = 0; i < dirs.length; i++) {
        const searchdir &s = dirs[i];
        size_t compared = s.prefixlen - 1 == (int)d.size() ? d.size() : (size_t)s.prefixlen;
        if (s.prefix && strncmp(d.c_str(), s.prefix, compared) != 0)
            continue;
        places += scandirectory(cut(s.base + d).c_str(), false, ext, expected) ? 1 : 0;
    }
    stringlist gathered;
    check(gatherfiles(dir.c_str(), ext, gathered) == places);
    check(lastparts(gathered, 0) == lastparts(expected, 0));
    releasestrings(gathered);
    gathered.release();
    releasestrings(expected);
    expected.release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static tree places;
    if (size < 1)
        return 0;
    static const char *const modes[] = {"r", "rb", "e", "w", "wb", "a", "r+", "ab"};
    const char *mode = modes[data[0] % 8];
    std::vector<std::string> fields;
    std::string input((const char *)data + 1, size - 1);
    input = input.substr(0, input.find('\0'));
    for (size_t from = 0; fields.size() < 6;) {
        size_t at = input.find('\x01', from);
        fields.push_back(input.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    fields.resize(6);
    makefile(places.work, fields[0]);
    makefile(places.user, fields[1]);
    makefile(places.packages, fields[2]);

    const std::string &name = fields[3];
    if (!(modelwrites(mode) && climbs(name))) {
        bool none;
        std::string expected = expectedlocation(name, mode[0], none);
        const char *located = locatefile(name.c_str(), mode);
        check(none ? located == nullptr : located && expected == located);
        if (writing(mode[0]))
            checkmade(expected);
    }
    // A directory that climbs out lists places other programs change
    // between the two listings.
    if (!climbs(fields[4]))
        checkgathered(fields[4], fields[5].empty() ? nullptr : fields[5].c_str());
    places.clear();
    return 0;
}
