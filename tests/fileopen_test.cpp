// Opening files on disk by relative name, and directory listings merged
// from the working directory, the user directory and the search
// directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shared/fileopen.h"
#include "shared/paths.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/workingdirectory.h"

namespace fs = std::filesystem;

namespace {

void touch(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    writebytes(path, text.data(), text.size());
}

// The line keeps its newline if it has one: OpenForWriting expects "written\n" because writeline
// ended the line, while files made by touch hold bare text.
std::string firstline(stream *s)
{
    // Empty from the start, so a read that stores nothing gives an empty string instead of stray
    // memory.
    char line[64] = "";
    s->readline(line, sizeof line);
    return line;
}

struct Places : testing::Test
{
    // Members are built in this order, and t and here both need temp's path, so temp must stay
    // first.
    tempdirectory temp;
    std::string t = temp.path;
    // The comma operator makes the directory first and then hands over its path, since a directory
    // must exist before it can become the working one.
    workingdirectory here{(fs::create_directories(temp.path + "/work"), temp.path + "/work")};

    void SetUp() override
    {
        ASSERT_NE(setuserdir((t + "/user").c_str()), nullptr);
        // The order of these calls is the order GatherFiles expects, s before m. A directory that
        // itself ends in packages stands for that part of a name: packages\p.txt is found at
        // mod/packages/p.txt.
        ASSERT_NE(addsearchdir((t + "/search").c_str()), nullptr);
        ASSERT_NE(addsearchdir((t + "/mod/packages").c_str()), nullptr);
        ASSERT_NE(addsearchdir((t + "/other/packages/other").c_str()), nullptr);
    }
};

struct opencase
{
    const char *why;
    stream *(*open)(const char *name, const char *mode);
    const char *name, *mode;
    const char *line; // the file's first line, or null when nothing opens
};

TEST_F(Places, OpenForReading)
{
    // Each file lies in one place, so the text read back tells which place was searched. s.txt
    // does exist, so its row with mode "e" fails because of the mode, not the name.
    touch(t + "/search/s.txt", "search");
    touch(t + "/work/w.txt", "working");
    touch(t + "/mod/packages/p.txt", "package");
    touch(t + "/user/u.txt", "user");
    const opencase cases[] = {
        {"a search directory", opendiskfile, "s.txt", "rb", "search"},
        {"under a packages directory", opendiskfile, "packages\\p.txt", "r", "package"},
        {"found nowhere else: the working directory", opendiskfile, "w.txt", "rb", "working"},
        {"nowhere", opendiskfile, "nowhere.txt", "rb", nullptr},
        {"fopen refuses the query mode", opendiskfile, "s.txt", "e", nullptr},
        {"lenient: the user directory", opendiskfilelenient, "u.txt", "rb", "user"},
        {"lenient: the working directory", opendiskfilelenient, "w.txt", "r", "working"},
        {"lenient: nowhere", opendiskfilelenient, "nowhere.txt", "rb", nullptr},
    };
    for (const opencase &c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<stream> s(c.open(c.name, c.mode));
        if (!c.line) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(firstline(s.get()), c.line);
    }
}

// Writing goes to the user directory, its directories made on the way.
TEST_F(Places, OpenForWriting)
{
    // Shares its last component with the file written below, so the final open shows that the
    // directory part of a name counts.
    touch(t + "/work/w.txt", "working");
    std::unique_ptr<stream> s(opendiskfile("saves/new/w.txt", "wb"));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->writeline("written"));
    // The writer must be gone before the file is read back, or the text could still sit in its
    // buffer.
    s.reset();
    EXPECT_TRUE(fs::exists(t + "/user/saves/new/w.txt"));
    s.reset(opendiskfile("saves/new/w.txt", "rb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(firstline(s.get()), "written\n");
    s.reset(opendiskfile("w.txt", "rb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(firstline(s.get()), "working") << "the user directory does not hold it";
}

// Names for writing that would leave the user directory: the user directory
// lies four levels down a scratch tree, so whatever a climbing name made
// would show in the tree.
struct WritingNames : testing::Test
{
    tempdirectory temp;
    std::string deep = temp.path + "/s1/s2/s3";
    // The working directory lies beside the user directory, so a name climbing from either one
    // lands inside the scratch tree. From user, ..\..\..\x would be s1/x.
    workingdirectory here{(fs::create_directories(deep + "/work"), deep + "/work")};
    // Kept as setuserdir returned it. The tests append names to it directly, so they rely on it
    // ending in a separator.
    std::string user;

    void SetUp() override
    {
        // Made beforehand because fs::canonical, used on it below, fails for a path that does not
        // exist.
        fs::create_directory(deep + "/user");
        const char *set = setuserdir((deep + "/user").c_str());
        ASSERT_NE(set, nullptr);
        user = set;
    }

    // Every path in the scratch tree, relative to its top.
    std::set<std::string> tree()
    {
        // generic_string gives forward slashes on every system, so the prefix test on these paths
        // needs one spelling.
        std::set<std::string> paths;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(temp.path))
            paths.insert(fs::relative(entry.path(), temp.path).generic_string());
        return paths;
    }
};

// The library's path as the system takes it.
fs::path onsystem(std::string path)
{
#ifndef _WIN32
    // Elsewhere than on Windows a backslash is an ordinary character in a file name, so the path
    // would otherwise name a single odd file.
    for (char &c : path)
        if (c == '\\')
            c = '/';
#endif
    return fs::path(path);
}

#ifdef _WIN32
const bool windows = true;
#else
const bool windows = false;
#endif

struct writingname
{
    const char *name;
    bool kept;          // written under the user directory; else refused
    bool keptelsewhere; // the same on systems without drives and shares
    bool isfile;        // the path kept names a file, not a directory
};

TEST_F(WritingNames, StayInTheUserDirectory)
{
    // The verdict follows the depth after each component. a\..\..\x goes 1, 0, -1 and is refused;
    // a\b\..\..\f.txt goes 1, 2, 1, 0 and is kept. A dot or a doubled separator leaves the depth
    // alone. Without drives and shares, C: is just a directory name.
    const writingname cases[] = {
        {"..\\x", false, false, false},
        {"..", false, false, false},
        {"a\\..\\..\\x", false, false, false},
        {"a\\b\\..\\..\\..\\x", false, false, false},
        {"..\\..\\..\\x", false, false, false},
        {"a/../../x", false, false, false},
        {".\\..\\x", false, false, false},
        {"a\\.\\..\\..\\x", false, false, false},
        {"a\\\\..\\..\\x", false, false, false},
        {"\\..\\x", false, false, false},
        {"a\\..\\..\\user\\x", false, false, false}, // refused even though it comes back in
        {"a\\..\\b\\x", true, true, true},
        {"sub\\dir\\f.txt", true, true, true},
        {"a\\b\\..\\..\\f.txt", true, true, true},
        {".\\f.txt", true, true, true},
        {"a\\.\\.\\f.txt", true, true, true},
        {"a\\\\f.txt", true, true, true},
        {"\\f.txt", true, true, true},
        {"x..y\\..z", true, true, true},
        {"a\\..", true, true, false},
        {"C:x", false, true, true},
        {"C:\\x", false, true, true},
        {"c:/x", false, true, true},
        {"C:..\\x", false, true, true},
        {"\\\\server\\share\\x", false, true, true},
        {"//server/share/x", false, true, true},
        {"\\\\?\\C:\\x", false, true, true},
        {"\\\\.\\NUL", false, true, true},
    };
    fs::path inside = fs::canonical(onsystem(user));
    for (const writingname &c : cases) {
        SCOPED_TRACE(c.name);
        bool kept = windows ? c.kept : c.keptelsewhere;
        // Plain concatenation: locatefile is expected to return the name as given, dots included,
        // not a simplified path.
        std::string expected = user + c.name;
        // Taken anew for each case, because files kept by earlier cases are still in the tree.
        std::set<std::string> before = tree();
        for (const char *mode : {"w", "a", "wb+", "r+", "rb+", "r+b"}) {
            const char *located = locatefile(c.name, mode);
            if (!kept) {
                EXPECT_EQ(located, nullptr) << mode;
                continue;
            }
            if (mode[0] == 'r')
                continue; // updating finds an existing file as reading does
            ASSERT_NE(located, nullptr) << mode;
            EXPECT_EQ(std::string(located), expected) << mode;
        }
        // Only the first of the three finds the file missing; the others open it over the one
        // already there. For a\.. all three must fail, since the path is a directory.
        for (auto open : {opendiskfile, openanyfile, opendiskfilelenient}) {
            std::unique_ptr<stream> s(open(c.name, "wb"));
            EXPECT_EQ(s != nullptr, kept && c.isfile);
            if (s) {
                EXPECT_EQ(s->write("x", 1), 1);
            }
        }
        if (kept && c.isfile) {
            // Resolves the dots, so user\a\..\b\x is compared as user/b/x. The weak form accepts a
            // missing file, which then shows as a failed expectation rather than an exception.
            // rfind from position 0 tests for a prefix.
            fs::path written = fs::weakly_canonical(onsystem(expected));
            EXPECT_TRUE(fs::is_regular_file(written)) << written;
            EXPECT_EQ(written.string().rfind(inside.string(), 0), 0u) << written;
        }
        for (const std::string &path : tree()) {
            bool made = !before.count(path);
            EXPECT_TRUE(!made || path.rfind("s1/s2/s3/user/", 0) == 0) << "made outside the user directory: " << path;
        }
        // Stricter than the loop above: a refused name may not leave even an empty directory
        // inside the user directory.
        if (!kept) {
            EXPECT_EQ(tree(), before) << "a refused name makes nothing";
        }
    }
}

// Reading may climb: a name for reading asks for what it names. Updating
// ("r+") writes, and may not.
TEST_F(WritingNames, ReadingKeepsItsRules)
{
    // This is the file that ..\x names when taken from the user directory.
    touch(deep + "/x", "beside the user directory");
    const char *name = "..\\x";
    const char *found = locatefile(name, "r");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), user + name);
    found = locatefile(name, "e");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), user + name);
    std::unique_ptr<stream> s(openanyfile(name, "rb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(firstline(s.get()), "beside the user directory");
    EXPECT_EQ(locatefile(name, "w"), nullptr) << "the same file is not written";
    for (const char *mode : {"r+", "rb+"}) {
        EXPECT_EQ(locatefile(name, mode), nullptr) << "nor updated: " << mode;
        for (auto open : {opendiskfile, openanyfile, opendiskfilelenient})
            EXPECT_EQ(std::unique_ptr<stream>(open(name, mode)), nullptr) << mode;
    }
    EXPECT_EQ(locatefile("..\\nowhere", "r"), std::string("..\\nowhere")) << "found nowhere: the name itself";
}

// gatherfiles returns how many directories were listed, not how many names were found. Here four
// hold packages/base; the directory with prefix packages\other does not match and adds nothing.
TEST_F(Places, GatherFiles)
{
    touch(t + "/work/packages/base/w.ogz", "");
    touch(t + "/user/packages/base/u.ogz", "");
    touch(t + "/search/packages/base/s.ogz", "");
    touch(t + "/mod/packages/base/m.ogz", "");
    touch(t + "/mod/packages/base/m.cfg", "");
    touch(t + "/other/packages/base/o.ogz", ""); // its prefix is packages\other

    for (const char *dir : {"packages/base/", "packages\\base", "packages/base//"}) {
        stringlist list;
        EXPECT_EQ(gatherfiles(dir, "ogz", list), 4) << dir;
        // Names come back without their extension, and m.cfg is left out by the ogz filter.
        EXPECT_EQ(std::vector<std::string>(list.data, list.data + list.length),
                  (std::vector<std::string>{"w", "u", "s", "m"}))
            << "working, user, then search directories in order";
        // The same list is filled again later, so it has to be emptied between calls.
        releasestrings(list);
    }

    // The user directory now gives both u and w, so four directories yield five names.
    touch(t + "/user/packages/base/w.ogz", "");
    stringlist list;
    EXPECT_EQ(gatherfiles("packages/base", "ogz", list), 4);
    EXPECT_EQ(list.length, 5) << "a name in two places is listed twice";
    releasestrings(list);

    // "packages" fits the prefix packages\ without its separator.
    EXPECT_EQ(gatherfiles("packages", nullptr, list), 4);
    releasestrings(list);
    // The search directory stands for packages/other itself, so the file lies directly in it. No
    // other place has that directory, hence a count of 1.
    touch(t + "/other/packages/other/o.cfg", "");
    EXPECT_EQ(gatherfiles("packages/other", "cfg", list), 1);
    EXPECT_EQ(std::vector<std::string>(list.data, list.data + list.length),
              std::vector<std::string>{"o"});
    releasestrings(list);

    EXPECT_EQ(gatherfiles("nowhere", "ogz", list), 0);
    EXPECT_EQ(list.length, 0);
    list.release();
}

} // namespace
