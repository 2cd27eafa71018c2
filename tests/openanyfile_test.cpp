// Opening by relative name with the mounted archives asked first, and
// listings that add the archives' members to the places on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/fileopen.h"
#include "shared/paths.h"
#include "shared/stdiostream.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/mountedarchive.h"
#include "tests/fixtures/workingdirectory.h"
#include "tests/fixtures/zipbuilder.h"

namespace fs = std::filesystem;

namespace {

// Each stream opened in these tests is owned here, so leaving a scope or calling reset destroys
// it. The writing test relies on this: the stream of one mode is gone before the next mode opens
// the same file.
typedef std::unique_ptr<stream> streamptr;
typedef std::vector<std::string> names;

// Makes the parent directories before the file is written, so a test can name a path in a tree
// that does not exist yet.
void touch(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    writebytes(path, text.data(), text.size());
}

// Sets up three places with partly shared names: a.ogz lies in the working directory and the
// archive with different contents, s.ogz only in the search directory, z.ogz only in the archive.
// The contents therefore tell which place answered. Members are destroyed in reverse order, so the
// mount goes before the working directory, and that before the temporary tree.
struct ArchiveAndDisk : testing::Test
{
    tempdirectory temp;
    std::string t = temp.path;
    // The comma expression creates the directory before its path is handed to workingdirectory.
    workingdirectory here{(fs::create_directories(t + "/work"), t + "/work")};
    std::unique_ptr<scopedmount> mounted;

    void SetUp() override
    {
        ASSERT_NE(addsearchdir((t + "/search").c_str()), nullptr);
        touch(t + "/work/packages/base/a.ogz", "on disk");
        touch(t + "/search/packages/base/s.ogz", "searched");
        zipbuilder zip;
        zip.add("packages/base/a.ogz", "in the archive", 8).add("packages/base/z.ogz", "only here");
        mounted.reset(new scopedmount(zip.write(t + "/maps.zip")));
        ASSERT_TRUE(mounted->mounted);
    }
};

// A null stream gives "(none)", so a file that did not open fails the comparison instead of
// crashing the test.
std::string whole(stream *s)
{
    return s ? readpieces(s, 100) : "(none)";
}

TEST_F(ArchiveAndDisk, ArchivesComeFirstForReading)
{
    streamptr s(openanyfile("packages\\base\\a.ogz", "rb"));
    EXPECT_NE(dynamic_cast<zipmemberstream *>(s.get()), nullptr);
    EXPECT_EQ(whole(s.get()), "in the archive");
    s.reset(opendiskfile("packages\\base\\a.ogz", "rb"));
    EXPECT_EQ(whole(s.get()), "on disk");
    s.reset(openanyfile("packages\\base\\z.ogz", "r"));
    EXPECT_EQ(whole(s.get()), "only here");
    s.reset(openanyfile("packages\\base\\s.ogz", "rb"));
    EXPECT_EQ(whole(s.get()), "searched") << "not in an archive: the search places";
    EXPECT_EQ(openanyfile("packages\\base\\nowhere.ogz", "rb"), nullptr);
    // z.ogz has no copy on disk at this point, so null here can only mean that the archive did not
    // match the name with forward slashes.
    EXPECT_EQ(openanyfile("packages/base/z.ogz", "rb"), nullptr)
        << "names are not normalised on the way to the archives";
}

TEST_F(ArchiveAndDisk, WritingAlwaysGoesToDisk)
{
    for (const char *mode : {"wb", "ab", "r+w"}) {
        streamptr s(openanyfile("packages\\base\\z.ogz", mode));
        ASSERT_NE(s, nullptr) << mode;
        EXPECT_NE(dynamic_cast<stdiostream *>(s.get()), nullptr) << mode;
        EXPECT_TRUE(s->writetext(mode));
    }
    std::vector<unsigned char> written = readbytes(t + "/work/packages/base/z.ogz");
    // "wb" leaves "wb", "ab" appends to give "wbab", and "r+w" overwrites from the start without
    // truncating: its three characters replace "wba" and the last b stays.
    EXPECT_EQ(std::string(written.begin(), written.end()), "r+wb");
    streamptr s(openanyfile("packages\\base\\z.ogz", "rb"));
    EXPECT_EQ(whole(s.get()), "only here") << "the member still hides the file for reading";
}

TEST_F(ArchiveAndDisk, GatherFilesAddsTheMembers)
{
    stringlist list;
    // The result counts the places that had the directory, not the names: three places give four
    // names here.
    EXPECT_EQ(gatherfiles("packages/base/", "ogz", list), 3) << "working, search directory, archive";
    names got(list.data, list.data + list.length);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "a");
    EXPECT_EQ(got[1], "s");
    // Only the archive's names are sorted, since the test does not rely on the order of members.
    // The two names from disk must already come in search order.
    std::sort(got.begin() + 2, got.end());
    EXPECT_EQ(got, (names{"a", "s", "a", "z"})) << "a name on disk and in an archive comes twice";
    releasestrings(list);

    // The .ogz files lie one level down in packages/base, and a listing does not descend.
    EXPECT_EQ(gatherfiles("packages", "ogz", list), 0) << "nothing lies directly there";
    EXPECT_EQ(list.length, 0);
    list.release();
}

} // namespace
