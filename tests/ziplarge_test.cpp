// Archives past the classic limits, written by real programs and read back
// as Python's zipfile read them (the corpus's MANIFEST-large.tsv): more than
// 65,535 members from Info-ZIP zip and from Python's zipfile, and a member
// and an archive past 4 GiB from Python's zipfile, its zeros left as holes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shared/zip.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/mountedarchive.h"
#include "tests/fixtures/sha256.h"

namespace {

// Mounts each large archive, opens members under their backslash names and compares sizes,
// positions and SHA-256 sums with the rows of the manifest. spotsof picks the rows of one archive,
// mountedname converts their names, and newest gives the mount whose member table the tests
// inspect. The first test reads members whole, while the second seeks to chosen spots. Each
// streamptr is declared after the mount, so its stream closes before the archive is unmounted.
typedef std::unique_ptr<stream> streamptr;

// What Python's zipfile read of a member: length bytes from offset.
struct spot
{
    std::string member;
    int64_t size, offset, length;
    std::string sha256;
};

// The manifest's spots of one archive; a row "(skipped)" gives instead why
// the archive was not made.
std::vector<spot> spotsof(const std::string &file, std::string &skipped)
{
    // Static, so the manifest is read once, at the first call, and later calls only filter it.
    static const std::vector<std::vector<std::string>> manifest = corpusmanifest("MANIFEST-large.tsv");
    std::vector<spot> spots;
    for (const std::vector<std::string> &row : manifest) {
        // The number of columns tells the rows apart: 3 for a skipped archive, 7 for a spot.
        // skipped is set only here, so the caller must pass it in empty.
        if (row.size() == 3 && row[0] == file && row[1] == "(skipped)")
            skipped = row[2];
        if (row.size() == 7 && row[0] == file)
            spots.push_back({row[1], std::stoll(row[3]), std::stoll(row[4]), std::stoll(row[5]), row[6]});
    }
    return spots;
}

std::string mountedname(std::string member)
{
    for (char &c : member)
        if (c == '/')
            c = '\\';
    return member;
}

// The last entry counts as the latest mount. It is null when nothing is mounted, so the tests
// assert the mount before they follow the pointer.
mountedzip *newest()
{
    const growablearray<mountedzip *> &archives = mountedarchives();
    return archives.length ? archives[archives.length - 1] : nullptr;
}

TEST(ZipLarge, MoreMembersThanTheClassicRecordCounts)
{
    for (const char *file : {"infozip-many.zip", "python-many.zip"}) {
        SCOPED_TRACE(file);
        std::string skipped;
        std::vector<spot> spots = spotsof(file, skipped);
        ASSERT_GT(spots.size(), 65535u);
        scopedmount mounted(corpuspath(file));
        ASSERT_TRUE(mounted.mounted);
        int withdata = 0, wrong = 0;
        std::string firstwrong;
        for (const spot &s : spots) {
            std::string name = mountedname(s.member);
            streamptr member(openmember(name.c_str(), "rb"));
            if (s.size == 0) { // the folders' entries
                EXPECT_EQ(member, nullptr) << name;
                continue;
            }
            withdata++;
            // A missing member or a wrong size gives an empty string, which the length check below
            // then counts as wrong. The offset is not used here: these spots must cover their
            // members whole.
            std::string got = member && member->size() == s.size ? readpieces(member.get(), 4096) : "";
            if (got.size() != (size_t)s.length || sha256hex(got.data(), got.size()) != s.sha256) {
                // Failures are counted and only the first name is kept, so a broken archive gives
                // one message, not tens of thousands.
                if (wrong++ == 0)
                    firstwrong = name;
            }
        }
        EXPECT_EQ(wrong, 0) << "members not found or not as the manifest has them, the first " << firstwrong;
        EXPECT_GT(withdata, 65535);
        EXPECT_EQ(newest()->members.count, withdata) << "no other member is mounted";
    }
}

TEST(ZipLarge, MemberAndArchivePastFourGiB)
{
    const char *file = "python-sparse-zip64.zip";
    std::string skipped;
    std::vector<spot> spots = spotsof(file, skipped);
    if (!skipped.empty())
        GTEST_SKIP() << "the corpus has no archive past 4 GiB: " << skipped;
    ASSERT_EQ(spots.size(), 4u);
    scopedmount mounted(corpuspath(file));
    ASSERT_TRUE(mounted.mounted);
    // The cast comes before the shift: 1 << 32 does not fit a 32-bit int, while here it gives
    // 4294967296.
    const int64_t fourgib = (int64_t)1 << 32;
    for (const spot &s : spots) {
        std::string name = mountedname(s.member);
        SCOPED_TRACE(name + " at " + std::to_string(s.offset));
        streamptr member(openmember(name.c_str(), "rb"));
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->size(), s.size);
        ASSERT_TRUE(member->seek(s.offset, SEEK_SET));
        EXPECT_EQ(member->tell(), s.offset);
        std::string got(s.length, '\0');
        EXPECT_EQ(member->read(&got[0], (int)s.length), (int)s.length);
        EXPECT_EQ(sha256hex(got.data(), got.size()), s.sha256);
        EXPECT_EQ(member->tell(), s.offset + s.length);
    }

    zipmember *huge = findmember(newest(), "packages\\base\\huge.bin");
    zipmember *after = findmember(newest(), "packages\\base\\after.cfg");
    ASSERT_TRUE(huge && after);
    // A classic 32-bit field ends at 4294967295, so a larger value can only have come from the
    // 64-bit one.
    EXPECT_GT(huge->unpackedlength, fourgib) << "a size from a zip64 extra field";
    EXPECT_GT(after->headeroffset, fourgib) << "an offset from a zip64 extra field";
    // The end of the huge member, reached from either side.
    streamptr s(openmember("packages\\base\\huge.bin", "rb"));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->seek(-10, SEEK_END));
    EXPECT_EQ(s->tell(), huge->unpackedlength - 10);
    char tail[100];
    EXPECT_EQ(s->read(tail, sizeof tail), 10);
    EXPECT_TRUE(s->atend());
    ASSERT_TRUE(s->seek(fourgib, SEEK_SET));
    // Steps back across the 32-bit boundary, from 4294967296 to 4294967295, so that the two bytes
    // read next lie on either side of it.
    ASSERT_TRUE(s->seek(-1, SEEK_CUR));
    EXPECT_EQ(s->tell(), fourgib - 1);
    EXPECT_EQ(s->read(tail, 2), 2);
    EXPECT_EQ(tail[0], '\0') << "the last zero before the text";
    EXPECT_NE(tail[1], '\0') << "the text's first byte, at 4 GiB";
}

} // namespace
