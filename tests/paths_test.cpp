// Path text, the home marker, the user and search directories, the search
// order over real directories, and single-directory listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/fileopen.h"
#include "shared/paths.h"
#include "tests/fixtures/environment.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/workingdirectory.h"

namespace fs = std::filesystem;

namespace {

// Empties the list into sorted strings, ready for the next scan. The texts are copied before they
// are released, and sorted because the order of a directory listing is not fixed. The sort goes by
// byte value, so '.' and capitals come before small letters.
std::vector<std::string> take(stringlist &list)
{
    std::vector<std::string> names(list.data, list.data + list.length);
    releasestrings(list);
    list.release();
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a file together with its missing parent directories. The path needs forward slashes, since
// outside Windows a backslash is an ordinary character to std::filesystem.
void touch(const std::string &path, const std::string &text = "x")
{
    fs::create_directories(fs::path(path).parent_path());
    writebytes(path, text.data(), text.size());
}

// The user directory cannot be unset: this runs first in the program (and
// alone when CTest runs each test by itself).
TEST(Paths, WithoutUserDirectory)
{
    // An assertion that ends the test: with a user directory set, none of the results below would
    // hold.
    ASSERT_STREQ(userdir(), "");
    const char *name = "nosuchdir\\f.txt";
    // Comparing two char pointers compares addresses, so this and the similar checks ask for the
    // caller's own pointer back, not for an equal text.
    EXPECT_EQ(locatefile(name, "w"), name) << "written in the working directory";
    EXPECT_EQ(locatefile(name, "a+"), name);
    EXPECT_EQ(locatefile(name, "rb"), name);
    EXPECT_EQ(locatefile(name, "e"), nullptr);
    EXPECT_FALSE(fs::exists("nosuchdir")) << "nothing made without a user directory";

    // Names for writing stay in the working directory too.
    tempdirectory temp;
    // The comma expression makes the directory before the guard is constructed with it. Two levels
    // are used so that a name climbing one step lands in temp.path/up, where the check after the
    // loop looks for it.
    workingdirectory here{(fs::create_directories(temp.path + "/up/work"), temp.path + "/up/work")};
#ifdef _WIN32
    // On Windows "C:.." means the parent of the current directory on drive C and leads out.
    // Elsewhere it is a plain directory name, so the same text is kept.
    const bool drives = true;
#else
    const bool drives = false;
#endif
    const struct
    {
        const char *name;
        bool kept;
    } cases[] = {
        {"..\\x.txt", false},
        {"a\\..\\..\\x.txt", false},
        {"a/b/../../../x.txt", false},
        {"\\..\\x.txt", false},
        {"C:..\\x.txt", !drives},
        {"a\\..\\b.txt", true},
        {".\\c.txt", true},
    };
    // The directories must exist because the loop really opens the kept names, and a system may
    // look up "a" before it follows the ".." after it.
    fs::create_directory("a"); // nothing is made for the name itself
    if (!drives)
        fs::create_directory("C:..");
    for (const auto &c : cases) {
        EXPECT_EQ(locatefile(c.name, "w"), c.kept ? c.name : nullptr) << c.name;
        EXPECT_EQ(locatefile(c.name, "a"), c.kept ? c.name : nullptr) << c.name;
        EXPECT_EQ(locatefile(c.name, "r+"), c.kept ? c.name : nullptr) << "updating writes: " << c.name;
        EXPECT_EQ(locatefile(c.name, "r"), c.name) << "reading keeps its rules: " << c.name;
        // Opening goes beyond the path check: a refused name must give no stream, and a kept one
        // must create its file. The unique_ptr closes the stream before the next case.
        std::unique_ptr<stream> s(openanyfile(c.name, "wb"));
        EXPECT_EQ(s != nullptr, c.kept) << c.name;
    }
    EXPECT_FALSE(fs::exists(temp.path + "/up/x.txt")) << "nothing written above the working directory";
    EXPECT_TRUE(fs::exists("b.txt"));
    EXPECT_TRUE(fs::exists("c.txt"));
}

TEST(Paths, StemLength)
{
    struct row
    {
        const char *name, *ext;
        int stem;
    } rows[] = {
        {"map.ogz", "ogz", 3},   {"a.b.ogz", "ogz", 3},   {".ogz", "ogz", -1},
        {"map.ogzx", "ogz", -1}, {"mapogz", "ogz", -1},   {"map.OGZ", "ogz", -1},
        {"ogz", "ogz", -1},      {"map", nullptr, 3},     {"", nullptr, 0},
        {"map.ogz", "", -1},     {"map.", "", 3},
    };
    for (const row &r : rows)
        EXPECT_EQ(stemlength(r.name, r.ext), r.stem) << r.name << " " << (r.ext ? r.ext : "(none)");
}

TEST(Paths, NormalizePath)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"a/./b", "a\\b"},
        {"./a", "a"},
        {"a/b/../c", "a\\c"},
        {"a/b/../../c", "a\\..\\c"},
        {"../a", "..\\a"},
        {"a/..", "a\\.."},
        {"a/../", ""},
        {"x/./y&z/../w", "x\\y&w"},
        {"<cmd:1/2>a/./b", "<cmd:1/2>a\\b"},
        {"<abc&d/e", "<abc&d/e"},
        {"a/./b&<x>c/../d", "a\\b&<x>d"},
        {"a//b", "a\\\\b"},
        {"\\a\\..\\b", "\\b"},
        {"a/b/c/../../d", "a\\b\\..\\d"},
        {"../../a", "..\\..\\a"},
        {"a/./../b", "a\\..\\b"}, // the scan never looks back
        {"a/.", "a\\."},
        {".", "."},
        {"", ""},
        {"a&b/c&", "a&b\\c&"},
        {"<p>q>r/./s", "<p>q>r\\s"},
        {"a/b&<nox&c/./d", "a\\b&<nox&c/./d"},
        {"<x>", "<x>"},
    };
    for (const auto &c : cases) {
        std::string text = c.in;
        // The path is rewritten in place, so it needs a writable, terminated copy; a string
        // literal must not be changed.
        std::vector<char> buf(text.begin(), text.end());
        buf.push_back('\0');
        // This compares addresses: the function returns the buffer it was given.
        EXPECT_EQ(normalizepath(buf.data()), buf.data());
        EXPECT_STREQ(buf.data(), c.out) << "input " << c.in;
    }
}

TEST(Paths, NormalizedCopyParentPathComposePath)
{
    const char *source = "a/./b";
    EXPECT_STREQ(normalizedcopy(source), "a\\b");
    EXPECT_STREQ(source, "a/./b") << "the source stays";
    std::string longer(300, 'x');
    // The result is cut to a path buffer of 260 bytes, terminator included, as in the other 259
    // checks of this test.
    EXPECT_EQ(strlen(normalizedcopy(longer.c_str())), 259u);

    const struct
    {
        const char *in, *parent;
    } parents[] = {{"file", ""}, {"\\file", ""}, {"a/b/c", "a/b"}, {"a\\b/", "a\\b"}, {"", ""}};
    for (const auto &c : parents)
        EXPECT_STREQ(parentpath(c.in), c.parent) << c.in;
    EXPECT_EQ(strlen(parentpath((longer + "\\f").c_str())), 259u);

    const struct
    {
        const char *dir, *file, *prefix, *command, *out;
    } composed[] = {
        {nullptr, "f.cfg", nullptr, nullptr, "f.cfg"},
        {"data", "f.cfg", nullptr, nullptr, "data/f.cfg"},
        {"data", "<fade:2>f.cfg", "pre:", nullptr, "pre:<fade:2>data/f.cfg"},
        {"d", "<a>b>c", nullptr, "<cmd>", "<a>b><cmd>d/c"},
        {nullptr, "<nox", "p", "c", "pc<nox"},
        {"d", "f/./g", nullptr, nullptr, "d/f/./g"},
    };
    for (const auto &c : composed)
        EXPECT_STREQ(composepath(c.dir, c.file, c.prefix, c.command), c.out) << c.file;
    EXPECT_EQ(strlen(composepath(longer.c_str(), "f", "p", "c")), 259u);
    EXPECT_EQ(strlen(composepath(nullptr, ("<" + longer + ">f").c_str(), nullptr, nullptr)), 259u);
}

// The separator is added inside the 260 bytes: a text of 259 characters
// loses its last one first.
TEST(Paths, EndWithSeparator)
{
    const std::string full(259, 'd'), cut(258, 'd');
    const struct
    {
        std::string in, out;
        int len;
    } cases[] = {
        {"", "", 0},
        {"a/b", "a\\b\\", 3},
        {"a/b/", "a\\b\\", 4},
        {"x/../", "", 0},
        {"\\", "\\", 1},
        {cut, cut + "\\", 258},
        {full, cut + "\\", 258},
        {cut + "/", cut + "\\", 259},
    };
    for (const auto &c : cases) {
        pathbuffer dir;
        // The fill makes the check of the last byte mean something for short texts too.
        memset(dir, '#', sizeof dir);
        copytext(dir, c.in.c_str());
        EXPECT_EQ(endwithseparator(dir), c.len) << c.in;
        EXPECT_EQ(std::string(dir), c.out) << c.in;
        EXPECT_EQ(dir[259], '\0');
    }
}

TEST(Paths, ExpandHome)
{
    scopeddocuments documents("C:\\docs");
    const struct
    {
        const char *src;
        int limit;
        const char *out;
    } cases[] = {
        {"~/x", 260, "C:\\docs/x"},
        {"$HOME/x", 260, "C:\\docs/x"},
        {"a~b~c", 260, "aC:\\docsb~c"},
        {"~/$HOME/x", 260, "~/C:\\docs/x"},
        {"plain/path", 260, "plain/path"},
        {"abc~", 3, "abc~"},
        {"abc~", 4, "abcC:\\docs"},
        {"abc~", 1000, "abcC:\\docs"},
    };
    for (const auto &c : cases) {
        pathbuffer dst;
        // dst must hold the source text beforehand, because it is left as it stands when nothing
        // is expanded.
        copytext(dst, c.src);
        EXPECT_TRUE(expandhome(dst, c.limit, c.src)) << c.src;
        EXPECT_STREQ(dst, c.out) << c.src;
    }

    // The appends stay inside the path buffer, whatever the limit.
    std::string longtail = "~" + std::string(400, 't');
    pathbuffer dst;
    copytext(dst, longtail.c_str());
    EXPECT_TRUE(expandhome(dst, 100000, longtail.c_str()));
    EXPECT_EQ(std::string(dst), ("C:\\docs" + longtail.substr(1)).substr(0, 259));
    std::string late = std::string(300, 'a') + "~";
    copytext(dst, late.c_str());
    EXPECT_TRUE(expandhome(dst, 100000, late.c_str()));
    EXPECT_EQ(std::string(dst), late.substr(0, 259)) << "a marker beyond the buffer is left";
}

TEST(Paths, ExpandHomeWithoutDocuments)
{
    scopeddocuments none(nullptr);
    pathbuffer dst;
    copytext(dst, "~/x");
    EXPECT_FALSE(expandhome(dst, 260, "~/x"));
    EXPECT_STREQ(dst, "~/x");
    copytext(dst, "no/marker");
    EXPECT_TRUE(expandhome(dst, 260, "no/marker")) << "the folder is asked for only when needed";

    // Kept as a string, so the later comparison is by content and does not depend on storage that
    // setuserdir might rewrite.
    std::string before = userdir();
    EXPECT_EQ(setuserdir("~/games"), nullptr);
    EXPECT_EQ(addsearchdir("$HOME/mods"), nullptr);
    EXPECT_EQ(userdir(), before) << "a refused user directory keeps the old one";
}

TEST(Paths, SetUserDir)
{
    scopeddocuments documents("C:\\Users\\me\\Documents");
    // The marker is expanded, the path normalized and a separator added, so that a file name can
    // be appended directly.
    EXPECT_STREQ(setuserdir("~/My Games/./x"), "C:\\Users\\me\\Documents\\My Games\\x\\");
    EXPECT_STREQ(userdir(), "C:\\Users\\me\\Documents\\My Games\\x\\");
    EXPECT_STREQ(setuserdir("u"), "u\\");
    EXPECT_EQ(setuserdir(""), nullptr);
    // "a/../" normalizes to an empty text and is refused like "", and the directory set before
    // stays in force.
    EXPECT_EQ(setuserdir("a/../"), nullptr);
    EXPECT_STREQ(userdir(), "u\\");
    std::string full(300, 'u');
    const char *set = setuserdir(full.c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(std::string(set), std::string(258, 'u') + "\\");
}

TEST(Paths, AddSearchDirPackagesRule)
{
    const struct
    {
        const char *dir, *base, *prefix;
    } cases[] = {
        {"mymod/packages/", "mymod\\", "packages\\"},
        {"packages", "packages\\", nullptr},
        {"a/packagesx/packages/b", "a\\packagesx\\", "packages\\b\\"},
        {"a/xpackages/b", "a\\xpackages\\b\\", nullptr},
        {"a/packages", "a\\", "packages\\"},
    };
    for (const auto &c : cases) {
        // The list is shared by the whole program and may already have entries, so the new one is
        // found by the earlier length and not at index 0.
        int before = searchdirs().length;
        const char *base = addsearchdir(c.dir);
        ASSERT_NE(base, nullptr) << c.dir;
        ASSERT_EQ(searchdirs().length, before + 1);
        const searchdir &entry = searchdirs()[before];
        EXPECT_EQ(entry.base, base);
        EXPECT_STREQ(entry.base, c.base) << c.dir;
        EXPECT_EQ(entry.baselen, (int)strlen(c.base));
        if (c.prefix) {
            ASSERT_NE(entry.prefix, nullptr) << c.dir;
            EXPECT_STREQ(entry.prefix, c.prefix);
            EXPECT_EQ(entry.prefixlen, (int)strlen(c.prefix));
        } else {
            EXPECT_EQ(entry.prefix, nullptr) << c.dir;
            EXPECT_EQ(entry.prefixlen, 0);
        }
    }
    int before = searchdirs().length;
    EXPECT_EQ(addsearchdir(""), nullptr);
    EXPECT_EQ(addsearchdir("./"), nullptr);
    EXPECT_EQ(searchdirs().length, before);
}

TEST(Paths, PathExistsAndMakeDirectory)
{
    tempdirectory temp;
    std::string root = librarypath(temp.path);
    std::string made = root + "\\made";
    EXPECT_FALSE(pathexists(made.c_str(), "r"));
    EXPECT_TRUE(makedirectory(made.c_str()));
    EXPECT_TRUE(fs::is_directory(temp.path + "/made"));
    EXPECT_FALSE(makedirectory(made.c_str())) << "an existing directory is not made";
    EXPECT_TRUE(makedirectory((root + "\\slash\\").c_str()));
    EXPECT_TRUE(fs::is_directory(temp.path + "/slash"));
    // The missing parent "no" makes this fail. Callers that need several levels have to make them
    // one by one.
    EXPECT_FALSE(makedirectory((root + "\\no\\such").c_str())) << "one level only";
    EXPECT_FALSE(makedirectory(""));

    EXPECT_TRUE(pathexists(made.c_str(), "r"));
    EXPECT_FALSE(pathexists((made + "\\f.txt").c_str(), "rb"));
    EXPECT_TRUE(pathexists((made + "\\f.txt").c_str(), "w")) << "writing asks for the parent";
    EXPECT_TRUE(pathexists((made + "/f.txt").c_str(), "ab"));
    EXPECT_FALSE(pathexists((made + "\\sub\\f.txt").c_str(), "w"));
    EXPECT_TRUE(pathexists("f.txt", "w")) << "no parent is the working directory";
    EXPECT_TRUE(pathexists("", "r"));
}

// user directory first, then the search directories in order (those with a
// packages prefix only for names under it), then the name itself.
TEST(Paths, SearchOrder)
{
    tempdirectory temp;
    std::string t = temp.path;
    std::string user = librarypath(t + "/user/");
    std::string first = librarypath(t + "/first");
    std::string mymod = librarypath(t + "/mymod");
    touch(t + "/user/both.cfg");
    touch(t + "/first/both.cfg");
    touch(t + "/first/second.cfg");
    touch(t + "/second/second.cfg");
    touch(t + "/second/only.cfg");
    touch(t + "/mymod/packages/x.cfg");
    touch(t + "/mymod/data/x.cfg");
    touch(t + "/first/packages/base/y.cfg");
    touch(t + "/mymod/packages/base/y.cfg");

    // The path already ends in a separator, so it must come back unchanged.
    ASSERT_STREQ(setuserdir(user.c_str()), (user).c_str());
    // The order of these calls is the search order. The first splits into base "mymod\\" and
    // prefix "packages\\", and is therefore asked only for names under packages.
    ASSERT_NE(addsearchdir((t + "/mymod/packages/").c_str()), nullptr);
    ASSERT_NE(addsearchdir(first.c_str()), nullptr);
    ASSERT_NE(addsearchdir((t + "/second").c_str()), nullptr);

    const struct
    {
        const char *name, *mode;
        std::string found;
    } cases[] = {
        {"both.cfg", "r", user + "both.cfg"},
        {"second.cfg", "rb", first + "\\second.cfg"},
        {"only.cfg", "r", librarypath(t + "/second/only.cfg")},
        {"packages\\x.cfg", "r", mymod + "\\packages\\x.cfg"},
        {"packages\\base\\y.cfg", "r", mymod + "\\packages\\base\\y.cfg"},
        {"data\\x.cfg", "r", "data\\x.cfg"},
        {"only.cfg", "e", librarypath(t + "/second/only.cfg")},
        {"both.cfg", "w", user + "both.cfg"},
        {"second.cfg", "a", user + "second.cfg"},
    };
    for (const auto &c : cases) {
        const char *found = locatefile(c.name, c.mode);
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(std::string(found), c.found) << c.name << " " << c.mode;
    }
    const char *missing = "nowhere.cfg";
    EXPECT_EQ(locatefile(missing, "r"), missing) << "read relative to the working directory";
    // Mode "e" searches like a read but gives null for a missing file, where a read would give the
    // name itself.
    EXPECT_EQ(locatefile(missing, "e"), nullptr);
    EXPECT_EQ(locatefile("data\\x.cfg", "e"), nullptr) << "the packages entry is skipped";
}

TEST(Paths, WriteModesMakeMissingDirectories)
{
    tempdirectory temp;
    ASSERT_NE(setuserdir((temp.path + "/u").c_str()), nullptr);
    std::string expected = librarypath(temp.path + "/u/sub/dir/f.txt");
    const char *found = locatefile("sub\\dir\\f.txt", "w");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), expected);
    EXPECT_TRUE(fs::is_directory(temp.path + "/u/sub/dir")) << "user directory and parents made";
    EXPECT_FALSE(fs::exists(temp.path + "/u/sub/dir/f.txt")) << "the file itself is the caller's";

    found = locatefile("other/f.txt", "a");
    // The name is appended as written, so its forward slash stays in the result; the directory in
    // front of it is made all the same.
    EXPECT_EQ(std::string(found), librarypath(temp.path) + "\\u\\other/f.txt");
    EXPECT_TRUE(fs::is_directory(temp.path + "/u/other"));

    // A file standing where a directory should be: the path comes back anyway.
    touch(temp.path + "/u/blocked");
    // Failing to make the directories is not reported here; the caller finds out when opening the
    // returned path.
    found = locatefile("blocked\\deeper\\f.txt", "w");
    EXPECT_EQ(std::string(found), librarypath(temp.path + "/u/blocked/deeper/f.txt"));
    EXPECT_FALSE(fs::exists(temp.path + "/u/blocked/deeper"));
}

TEST(Paths, ScanDirectory)
{
    tempdirectory temp;
    std::string dir = temp.path + "/maps";
    // No two names differ in case alone: Windows keeps one file for both.
    for (const char *name : {"a.ogz", "b.ogz", "C.OGZ", "c.ogzx", ".ogz", "d.txt", "e.og", "fogz"})
        touch(dir + "/" + name);
    // A directory whose name matches is listed like a file, so "sub" is expected below.
    fs::create_directory(dir + "/sub.ogz");

    stringlist list;
    std::string library = librarypath(dir);
    EXPECT_TRUE(scandirectory(library.c_str(), false, "ogz", list));
    // With an extension given, the names come back without it; ".ogz" is left out because nothing
    // would remain.
    EXPECT_EQ(take(list), (std::vector<std::string>{"a", "b", "sub"}))
        << "capitals, longer extensions and bare extensions are dropped";

    EXPECT_TRUE(scandirectory(library.c_str(), false, nullptr, list));
    EXPECT_EQ(take(list), (std::vector<std::string>{".", "..", ".ogz", "C.OGZ", "a.ogz", "b.ogz",
                                                    "c.ogzx", "d.txt", "e.og", "fogz", "sub.ogz"}));

    // The system matches without regard to case: the capital name is seen,
    // then refused by the exact comparison.
    EXPECT_TRUE(scandirectory(library.c_str(), false, "OGZ", list));
    EXPECT_EQ(take(list), (std::vector<std::string>{"C"}));

    // No match and a missing directory both give false and add nothing, so the list is still empty
    // as take left it.
    EXPECT_FALSE(scandirectory(library.c_str(), false, "wav", list));
    EXPECT_FALSE(scandirectory((library + "\\nosuch").c_str(), false, nullptr, list));
    EXPECT_EQ(list.length, 0);

    workingdirectory here(temp.path);
    // With the second argument true, the plain name "maps" is found under the working directory
    // just set.
    EXPECT_TRUE(scandirectory("maps", true, "txt", list));
    EXPECT_EQ(take(list), (std::vector<std::string>{"d"}));
}

} // namespace
