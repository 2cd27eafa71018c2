// Opening files on disk by relative name, and directory listings merged
// from the working directory, the user directory and the search
// directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/fileopen.h"
#include "shared/paths.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/workingdirectory.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent directories first, so a test can name a file in a place that does not exist
// yet. The text may be empty where only the name matters.
void touch(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    writebytes(path, text.data(), text.size());
}

// The result keeps the line's newline if it has one. The buffer starts out empty, so a read that
// stores nothing gives an empty string.
std::string firstline(stream *s)
{
    char line[64] = "";
    s->readline(line, sizeof line);
    return line;
}

// The members depend on their order: the temporary directory is made first and, as members are
// destroyed in reverse, goes last, after the working directory inside it has been given up.
struct Places : testing::Test
{
    tempdirectory temp;
    std::string t = temp.path;
    // The comma expression creates the directory before its path is handed on as the working
    // directory.
    workingdirectory here{(fs::create_directories(temp.path + "/work"), temp.path + "/work")};

    void SetUp() override
    {
        ASSERT_NE(setuserdir((t + "/user").c_str()), nullptr);
        // The search directories are added in the order in which GatherFiles expects their names.
        ASSERT_NE(addsearchdir((t + "/search").c_str()), nullptr);
        ASSERT_NE(addsearchdir((t + "/mod/packages").c_str()), nullptr);
        ASSERT_NE(addsearchdir((t + "/other/packages/other").c_str()), nullptr);
    }
};

// The function pointer lets one table run both the plain and the lenient open.
struct opencase
{
    const char *why;
    stream *(*open)(const char *name, const char *mode);
    const char *name, *mode;
    const char *line; // the file's first line, or null when nothing opens
};

TEST_F(Places, OpenForReading)
{
    // Each file exists in one place only and holds that place's name, so the line read back tells
    // where it was found.
    touch(t + "/search/s.txt", "search");
    touch(t + "/work/w.txt", "working");
    // Opened below as packages\p.txt: the search directory itself ends in packages, so that part
    // of the name is matched by the directory and not looked for beneath it.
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
    touch(t + "/work/w.txt", "working");
    std::unique_ptr<stream> s(opendiskfile("saves/new/w.txt", "wb"));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->writeline("written"));
    // Closes the file before it is looked for and opened again, so that nothing written is still
    // held in the stream.
    s.reset();
    EXPECT_TRUE(fs::exists(t + "/user/saves/new/w.txt"));
    s.reset(opendiskfile("saves/new/w.txt", "rb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(firstline(s.get()), "written\n");
    // The bare name does not reach into saves/new, so the file in the working directory is the one
    // found.
    s.reset(opendiskfile("w.txt", "rb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(firstline(s.get()), "working") << "the user directory does not hold it";
}

// The number returned counts the directories that were listed, not the names: a fifth name below
// still gives 4. Names come without their extension, and m.cfg is left out by the filter.
TEST_F(Places, GatherFiles)
{
    touch(t + "/work/packages/base/w.ogz", "");
    touch(t + "/user/packages/base/u.ogz", "");
    touch(t + "/search/packages/base/s.ogz", "");
    touch(t + "/mod/packages/base/m.ogz", "");
    touch(t + "/mod/packages/base/m.cfg", "");
    touch(t + "/other/packages/base/o.ogz", ""); // its prefix is packages\other

    // Either separator, and none, one or two at the end, have to give the same result.
    for (const char *dir : {"packages/base/", "packages\\base", "packages/base//"}) {
        stringlist list;
        EXPECT_EQ(gatherfiles(dir, "ogz", list), 4) << dir;
        EXPECT_EQ(std::vector<std::string>(list.data, list.data + list.length),
                  (std::vector<std::string>{"w", "u", "s", "m"}))
            << "working, user, then search directories in order";
        releasestrings(list);
    }

    touch(t + "/user/packages/base/w.ogz", "");
    stringlist list;
    EXPECT_EQ(gatherfiles("packages/base", "ogz", list), 4);
    EXPECT_EQ(list.length, 5) << "a name in two places is listed twice";
    releasestrings(list);

    // "packages" fits the prefix packages\ without its separator.
    EXPECT_EQ(gatherfiles("packages", nullptr, list), 4);
    releasestrings(list);
    // Only the search directory whose prefix is packages\other has this directory, hence the count
    // of 1.
    touch(t + "/other/packages/other/o.cfg", "");
    EXPECT_EQ(gatherfiles("packages/other", "cfg", list), 1);
    EXPECT_EQ(std::vector<std::string>(list.data, list.data + list.length),
              std::vector<std::string>{"o"});
    releasestrings(list);

    EXPECT_EQ(gatherfiles("nowhere", "ogz", list), 0);
    EXPECT_EQ(list.length, 0);
    // The list holds no strings here, so releasing the list alone is enough.
    list.release();
}

} // namespace
