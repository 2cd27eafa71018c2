// Path text over arbitrary bytes: normalizepath and parentpath give what a
// plain model of their rules gives; normalizedcopy, parentpath,
// endwithseparator, expandhome and composepath never give more than 259
// characters nor touch memory outside their buffers. The input holds up to four fields split at byte 1: directory,
// file, prefix, command.
// An input that begins with byte 2 also gives the rest of it as a name for
// writing under a user directory in a scratch tree (only those: making and
// removing directories costs a hundred times the text work): locatefile
// gives the user directory's path for it exactly when that path and every
// directory on the way to it stay inside the user directory as the system
// resolves them (the standard library's lexical normalisation: the tree
// holds no links), else none; and nothing appears in the directories above.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "shared/paths.h"

namespace fs = std::filesystem;

static void check(bool ok)
{
    if (!ok)
        abort();
}

// A plain model of the normalisation: the text split at `&`, each
// alternative after its "<...>" command prefix (up to its last `>`; with
// none, it and all after it stay as they are) with separators made `\` and
// parts collapsed left to right: a "." part goes, and so does a plain part
// followed by "..\", the scan going on where the removed text began.
static std::string collapse(std::string t)
{
    for (char &c : t)
        if (c == '/')
            c = '\\';
    size_t pos = 0;
    for (;;) {
        size_t start = pos < t.size() && t[pos] == '\\' ? pos + 1 : pos;
        size_t end = t.find('\\', start);
        if (end == std::string::npos)
            return t;
        std::string part = t.substr(start, end - start);
        if (part == ".") {
            t.erase(start, end + 1 - start);
            pos = start;
        } else if (t.compare(end + 1, 3, "..\\") == 0 && part != "..") {
            t.erase(start, end + 4 - start);
            pos = start;
        } else {
            pos = end;
        }
    }
}

static std::string modelnormalized(const std::string &in)
{
    std::string out;
    for (size_t start = 0;;) {
        size_t end = in.find('&', start);
        std::string alternative = in.substr(start, end == std::string::npos ? end : end - start);
        size_t from = 0;
        if (!alternative.empty() && alternative[0] == '<') {
            size_t close = alternative.rfind('>');
            if (close == std::string::npos)
                return out + in.substr(start);
            from = close + 1;
        }
        out += alternative.substr(0, from) + collapse(alternative.substr(from));
        if (end == std::string::npos)
            return out;
        out += '&';
        start = end + 1;
    }
}

// The text before the last separator, the first character not examined.
static std::string modelparent(const std::string &in)
{
    size_t at = in.size() > 1 ? in.find_last_of("/\\") : std::string::npos;
    return at == std::string::npos || at == 0 ? std::string() : in.substr(0, at);
}

static bool startswith(const char *text, const std::string &start)
{
    return strncmp(text, start.c_str(), start.size()) == 0;
}

// The user directory three levels down a scratch tree (its path of the same
// length in every run, so that a seed cuts where it did); the levels above
// it hold nothing else.
static char scratchtop[] = "/tmp/paths_fuzz_XXXXXX";

struct scratchtree
{
    fs::path top = (check(mkdtemp(scratchtop) != nullptr), scratchtop);
    fs::path user = top / "a" / "b" / "user";
    std::string library;

    scratchtree()
    {
        fs::create_directories(user);
        atexit([] {
            std::error_code error;
            fs::remove_all(scratchtop, error);
        });
    }

    bool aboveunchanged() const
    {
        for (const fs::path &level : {top, top / "a", top / "a" / "b"})
            if (std::distance(fs::directory_iterator(level), fs::directory_iterator()) != 1)
                return false;
        return true;
    }

    void clear() const
    {
        for (const fs::directory_entry &entry : fs::directory_iterator(user))
            fs::remove_all(entry.path());
    }
};

static fs::path onsystem(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return fs::path(path);
}

// Whether path and each directory on the way to it, from inside onward,
// resolve to inside (or to) the directory inside.
static bool staysinside(const std::string &path, size_t inside)
{
    std::string within = onsystem(path.substr(0, inside)).lexically_normal().string();
    for (size_t at = inside;; at++) {
        if (at == path.size() || path[at] == '\\' || path[at] == '/') {
            std::string resolved = (onsystem(path.substr(0, at)).lexically_normal() / "").string();
            if (resolved.compare(0, within.size(), within) != 0)
                return false;
        }
        if (at == path.size())
            return true;
    }
}

static void checkwriting(const std::string &name)
{
    static scratchtree tree;
    if (tree.library.empty())
        tree.library = setuserdir(tree.user.c_str());
    for (const char *mode : {"w", "a"}) {
        std::string expected = (tree.library + name).substr(0, 259);
        const char *located = locatefile(name.c_str(), mode);
        if (staysinside(expected, tree.library.size()))
            check(located && expected == located);
        else
            check(located == nullptr);
        check(tree.aboveunchanged());
    }
    tree.clear();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = (setenv("MICBLENDER_DOCUMENTS", "C:\\Users\\me\\Documents", 1), true);
    (void)once;
    std::string input((const char *)data, size);
    input = input.substr(0, input.find('\0'));
    if (!input.empty() && input[0] == '\x02')
        checkwriting(input.substr(1));

    // In place on an exact heap block.
    char *text = (char *)malloc(input.size() + 1);
    memcpy(text, input.c_str(), input.size() + 1);
    check(normalizepath(text) == text);
    std::string normalized = text;
    free(text);
    check(normalized == modelnormalized(input));

    std::string cut = input.substr(0, 259);
    const char *copy = normalizedcopy(input.c_str());
    std::vector<char> again(cut.begin(), cut.end());
    again.push_back('\0');
    check(strcmp(copy, normalizepath(again.data())) == 0);

    const char *parent = parentpath(input.c_str());
    check(strlen(parent) <= 259 && startswith(input.c_str(), parent));
    if (input.size() <= 259)
        check(parent == modelparent(input));

    pathbuffer dir;
    copytext(dir, input.c_str());
    int len = endwithseparator(dir);
    size_t dirlen = strlen(dir);
    check(dirlen <= 259 && (int)dirlen >= len && len >= 0);
    check(dirlen == 0 || dir[dirlen - 1] == '\\');

    pathbuffer home;
    copytext(home, input.c_str());
    int limit = size > 0 ? data[0] * 2 : 0;
    check(expandhome(home, limit, input.c_str()));
    check(strlen(home) <= 259);

    std::vector<std::string> fields;
    for (size_t from = 0;;) {
        size_t at = input.find('\x01', from);
        fields.push_back(input.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos || fields.size() == 4)
            break;
        from = at + 1;
    }
    fields.resize(4);
    auto field = [&](size_t i) { return fields[i].empty() ? nullptr : fields[i].c_str(); };
    const char *composed = composepath(field(0), fields[1].c_str(), field(2), field(3));
    check(strlen(composed) <= 259);
    check(startswith(composed, fields[2].substr(0, 259)));
    return 0;
}
