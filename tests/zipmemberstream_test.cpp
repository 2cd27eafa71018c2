// Reading members of mounted archives: the third-party corpus read back
// whole and in pieces, the choice among archives, streams sharing one file
// handle, seeks in stored and deflated members, and damaged data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SDL.h"
#include "shared/rwops.h"
#include "shared/wholefile.h"
#include "shared/zip.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/mountedarchive.h"
#include "tests/fixtures/sha256.h"
#include "tests/fixtures/zipbuilder.h"

namespace {

// Mounts archives from the corpus or from zipbuilder, opens their members through openmember and
// checks what the streams deliver against known bytes or sums. The corpus tests are driven by
// manifest rows; the others build a small archive, sometimes patch its bytes before writing it,
// and look into the mount's own state through newest and findmember. Within a test the mount is
// declared before its streams, so the streams close first. Reading past the end, seeking and
// failing are separate states of a stream, and the tests check how one leads to another.
typedef std::unique_ptr<stream> streamptr;

// Gives the mount added last, or null when there is none. Tests that mount two archives rely on
// the order of their scopedmount objects.
mountedzip *newest()
{
    const growablearray<mountedzip *> &archives = mountedarchives();
    return archives.length ? archives[archives.length - 1] : nullptr;
}

// Makes exactly one read call and cuts the string to what arrived, so a short read shows in its
// size. An error or the end gives an empty string, and so does a count of 0.
std::string read(stream *s, int count)
{
    std::string buf(count, '\0');
    int n = s->read(&buf[0], count);
    buf.resize(n > 0 ? n : 0);
    return buf;
}

std::string replace(std::string text, char from, char to)
{
    for (char &c : text)
        if (c == from)
            c = to;
    return text;
}

// How the default rules mount each archive of the corpus.
struct corpusrule
{
    const char *file;
    bool mounts;
    const char *strip, *mountdir;
};

const corpusrule corpusrules[] = {
    {"7z-bzip2.zip", false, "", ""},           // its only member is BZip2
    {"7z-prefixed.zip", true, "mymod/", ""},   // mymod/packages/...
    {"bsdtar-stream.zip", true, "", ""},       // data descriptors
    {"infozip-big-stored.zip", true, "", ""},
    {"infozip-big.zip", true, "", ""},
    {"infozip-longcomment.zip", true, "", ""}, // a 60 KB comment
    {"infozip-mixed.zip", true, "", ""},
    {"jar-made.zip", true, "", ""},
    {"python-forcezip64.zip", true, "", ""}, // zip64 fields in the local headers
    {"python-toplevel.zip", true, "", "packages\\base\\"}, // a.ogz at the top
};

TEST(ZipCorpus, EveryMemberReadsBack)
{
    std::vector<std::vector<std::string>> manifest = corpusmanifest();
    // More than one row, because the header alone would let the loops below pass without checking
    // a member.
    ASSERT_GT(manifest.size(), 1u);
    std::set<std::string> seen;
    for (const corpusrule &rule : corpusrules) {
        SCOPED_TRACE(rule.file);
        scopedmount mounted(corpuspath(rule.file));
        ASSERT_EQ(mounted.mounted, rule.mounts);
        int accepted = 0;
        for (const std::vector<std::string> &row : manifest) {
            if (row.size() < 5 || row[0] != rule.file)
                continue;
            seen.insert(row[0]);
            std::string member = row[1];
            // An empty strip compares equal over zero characters, and substr(0) then leaves the
            // name as it is.
            if (member.compare(0, strlen(rule.strip), rule.strip) == 0)
                member = member.substr(strlen(rule.strip));
            std::string name = rule.mountdir + replace(member, '/', '\\');
            size_t size = std::stoul(row[3]);
            // Methods 0 and 8 are stored and deflated. Members packed otherwise and empty ones,
            // folders among them, must not open at all.
            bool usable = (row[2] == "0" || row[2] == "8") && size > 0;
            SCOPED_TRACE(name);
            streamptr whole(openmember(name.c_str(), "rb"));
            if (!usable) {
                EXPECT_EQ(whole, nullptr) << "the rules refuse it";
                continue;
            }
            accepted++;
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(whole->size(), (int64_t)size);
            std::string bytes = read(whole.get(), (int)size);
            EXPECT_EQ(bytes.size(), size);
            EXPECT_EQ(sha256hex(bytes.data(), bytes.size()), row[4]);
            EXPECT_EQ(whole->tell(), (int64_t)size);
            // The read above asked for exactly the member's size; this one asks for more, and only
            // after it is the end checked.
            EXPECT_EQ(read(whole.get(), 100), "") << "nothing after the end";
            EXPECT_TRUE(whole->atend());
            EXPECT_FALSE(whole->failed());
            whole.reset();

            // Odd sizes, the last just above 64 KiB, so that the pieces do not line up with
            // buffers whose size is a power of two. Single bytes are added only for smaller
            // members, as they cost one call per byte.
            std::vector<int> pieces = {7, 4093, 65537};
            if (size < 100000)
                pieces.push_back(1);
            for (int piece : pieces) {
                streamptr s(openmember(name.c_str(), "rb"));
                ASSERT_NE(s, nullptr);
                std::string got = readpieces(s.get(), piece);
                EXPECT_EQ(got.size(), size) << "pieces of " << piece;
                EXPECT_EQ(sha256hex(got.data(), got.size()), row[4]) << "pieces of " << piece;
                EXPECT_TRUE(s->atend());
            }
        }
        // Only where the archive mounts is newest() this archive; otherwise it would be another
        // one or null.
        if (rule.mounts) {
            EXPECT_EQ(newest()->members.count, accepted) << "no other member is mounted";
        }
    }
    EXPECT_EQ(seen.size(), sizeof corpusrules / sizeof corpusrules[0]) << "every archive of the manifest";
}

// Archives of real writers that must not be served wrongly: each member of
// MANIFEST-faults.tsv read whole, in pieces and by readwholefile, against
// its original bytes.
TEST(ZipCorpus, NothingWrongIsServedAsGood)
{
    std::vector<std::vector<std::string>> rows = corpusmanifest("MANIFEST-faults.tsv");
    ASSERT_GT(rows.size(), 1u);
    // Kept across the rows, so that consecutive rows of one archive share a single mount.
    std::unique_ptr<scopedmount> mounted;
    std::set<std::string> files;
    // Row 0 is the header.
    for (size_t i = 1; i < rows.size(); i++) {
        const std::vector<std::string> &row = rows[i];
        ASSERT_EQ(row.size(), 5u);
        const std::string &file = row[0], &expect = row[2], &sha = row[4];
        if (!mounted || mounted->name != corpuspath(file)) {
            mounted.reset(); // one archive at a time: the names stay their own
            // The old mount is gone by now. With this reset alone the new object would be built
            // before the old one was destroyed, and both archives would be mounted for a moment.
            mounted.reset(new scopedmount(corpuspath(file), "", ""));
            files.insert(file);
        }
        std::string name = replace(row[1], '/', '\\');
        SCOPED_TRACE(file + " " + name + " " + expect);
        // Refused concerns the whole archive, which does not mount; absent, below, concerns one
        // member of an archive that does.
        if (expect == "refused") {
            EXPECT_FALSE(mounted->mounted);
            continue;
        }
        ASSERT_TRUE(mounted->mounted);
        int length = -1;
        // The buffer belongs to the caller and is freed at the end of the pass. The early exit for
        // absent members has nothing to free, since null is expected there.
        char *whole = readwholefile(name.c_str(), &length);
        if (expect == "absent") {
            EXPECT_EQ(streamptr(openmember(name.c_str(), "rb")), nullptr);
            EXPECT_EQ(whole, nullptr);
            continue;
        }
        ASSERT_TRUE(expect == "whole" || expect == "failed");
        bool good = expect == "whole";
        for (int piece : {1, 4093, 65537}) {
            streamptr s(openmember(name.c_str(), "rb"));
            ASSERT_NE(s, nullptr);
            std::string got = readpieces(s.get(), piece);
            // The verdict must not depend on the size of the pieces. A failing member still
            // reaches its end, but its bytes are not compared with the sum.
            EXPECT_EQ(s->failed(), !good) << "pieces of " << piece;
            EXPECT_TRUE(s->atend());
            if (good) {
                EXPECT_EQ(sha256hex(got.data(), got.size()), sha) << "pieces of " << piece;
            }
        }
        // Read after a seek the bytes are not judged; back at the start
        // they are again.
        streamptr s(openmember(name.c_str(), "rb"));
        ASSERT_TRUE(s->seek(1, SEEK_SET));
        // Even the failing members deliver their full length less the skipped byte, so length
        // alone does not give them away.
        EXPECT_EQ(readpieces(s.get(), 4096).size(), std::stoul(row[3]) - 1);
        EXPECT_FALSE(s->failed()) << "read from the second byte";
        ASSERT_TRUE(s->seek(0, SEEK_SET));
        readpieces(s.get(), 4096);
        EXPECT_EQ(s->failed(), !good) << "read again from the start";
        if (good) {
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(sha256hex(whole, length), sha);
        } else {
            EXPECT_EQ(whole, nullptr) << "readwholefile hands out nothing that fails";
        }
        delete[] whole;
    }
    EXPECT_EQ(files.size(), 5u);

    // A folder lists what lies in it, not what begins with its name.
    scopedmount listing(corpuspath("python-listing.zip"), "", "");
    ASSERT_TRUE(listing.mounted);
    stringlist found;
    EXPECT_EQ(listmembers("data", nullptr, found), 1);
    ASSERT_EQ(found.length, 1);
    EXPECT_STREQ(found[0], "a.txt");
    releasestrings(found);
    found.release();
}

// Each test gets a fixture of its own and so an empty directory. The mounts are locals of the test
// body and are gone before the directory is destroyed with the fixture.
struct ZipMemberStream : testing::Test
{
    tempdirectory temp;
    std::string path(const std::string &name) { return temp.path + "/" + name; }
};

TEST_F(ZipMemberStream, OpenModes)
{
    zipbuilder zip;
    zip.add("a.txt", "a");
    scopedmount mounted(zip.write(path("modes.zip")));
    ASSERT_TRUE(mounted.mounted);
    for (const char *mode : {"rb", "r", "", "rt", "e"}) {
        streamptr s(openmember("a.txt", mode));
        EXPECT_NE(s, nullptr) << mode;
    }
    // Each of these contains a w or an a, wherever it stands; none of the accepted modes above
    // does.
    for (const char *mode : {"w", "wb", "a", "ab", "r+w", "rba", "xw"})
        EXPECT_EQ(openmember("a.txt", mode), nullptr) << mode;
    EXPECT_EQ(openmember("b.txt", "rb"), nullptr);
    EXPECT_EQ(openmember("A.txt", "rb"), nullptr);
    // The accepted streams were closed at the end of each pass, and refused opens must not have
    // been counted.
    EXPECT_EQ(newest()->openstreams, 0);
}

TEST_F(ZipMemberStream, StoredReadsStopAtTheEnd)
{
    zipbuilder zip;
    zip.add("ten.txt", "0123456789");
    scopedmount mounted(zip.write(path("ten.zip")));
    streamptr s(openmember("ten.txt", "rb"));
    ASSERT_NE(s, nullptr);
    // An open stream is not at its end until a read has asked for more than is left, as the read
    // of 16 from 10 bytes does next.
    EXPECT_FALSE(s->atend());
    char buf[16];
    EXPECT_EQ(s->read(buf, 16), 10);
    EXPECT_TRUE(s->atend());
    EXPECT_EQ(s->read(buf, 16), 0);
    // At the end nothing is copied, so even a null buffer gives 0.
    EXPECT_EQ(s->read(nullptr, 16), 0);
    EXPECT_EQ(s->tell(), 10);
    EXPECT_EQ(s->size(), 10);
    EXPECT_EQ(s->write("x", 1), 0) << "members are read-only";
    EXPECT_FALSE(s->putbyte('x'));
}

TEST_F(ZipMemberStream, ByteAndLineReadsGoThroughRead)
{
    zipbuilder zip;
    zip.add("lines.txt", "first\nsecond\n\xff", 8);
    scopedmount mounted(zip.write(path("lines.zip")));
    streamptr s(openmember("lines.txt", "rb"));
    ASSERT_NE(s, nullptr);
    char line[32];
    ASSERT_TRUE(s->readline(line, sizeof line));
    EXPECT_STREQ(line, "first\n");
    ASSERT_TRUE(s->readline(line, sizeof line));
    EXPECT_STREQ(line, "second\n");
    // The last byte is 0xff and must come back as 255; taken as a signed char it would be -1 and
    // look like the end.
    EXPECT_EQ(s->getbyte(), 255);
    EXPECT_EQ(s->getbyte(), -1);
}

TEST_F(ZipMemberStream, NewerArchiveWinsUnlessItsHeaderIsDamaged)
{
    zipbuilder older, newer;
    older.add("a.txt", "older").add("b.txt", "older b");
    newer.add("a.txt", "newer", 8).add("b.txt", "newer b");
    scopedmount first(older.write(path("older.zip")));
    std::vector<unsigned char> bytes = newer.build();
    // One off the ZIP local header signature 0x04034b50. Only the local header of b.txt is
    // changed, so the central directory is intact and the archive still mounts.
    put32(bytes, newer.entries[1].localoffset, 0x04034b51);
    writebytes(path("newer.zip"), bytes.data(), bytes.size());
    scopedmount second(path("newer.zip"));
    ASSERT_TRUE(first.mounted && second.mounted);

    streamptr a(openmember("a.txt", "rb"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(readpieces(a.get(), 100), "newer");
    // Opened twice, because the first failure must not leave behind anything that lets the damaged
    // member be found the second time.
    for (int open = 0; open < 2; open++) {
        streamptr b(openmember("b.txt", "rb"));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(readpieces(b.get(), 100), "older b") << "the newer one's header is damaged";
    }
    // The offset stays unset when the local header is not accepted, so no later open can take it
    // as already known.
    EXPECT_EQ(findmember(newest(), "b.txt")->dataoffset, unplaced);
}

TEST_F(ZipMemberStream, DataOffsetComesFromTheLocalHeaderOnce)
{
    zipbuilder zip;
    zip.add("a.txt", "with a local extra field", 0, std::string(37, 'x'));
    scopedmount mounted(zip.write(path("extra.zip")));
    streamptr s(openmember("a.txt", "rb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readpieces(s.get(), 100), "with a local extra field");
    // The fixed part of a local header is 30 bytes, the name a.txt 5 and the extra field 37, so
    // the data begin at 72. The extra field is in the local header, so the data cannot be placed
    // without reading that.
    EXPECT_EQ(findmember(newest(), "a.txt")->dataoffset, 30 + 5 + 37);

    // Later opens do not read the header again.
    FILE *file = fopen(path("extra.zip").c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    fputs("JUNK", file);
    fclose(file);
    s.reset(openmember("a.txt", "rb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readpieces(s.get(), 100), "with a local extra field");
}

TEST_F(ZipMemberStream, StreamsTakeTurnsOnOneHandle)
{
    // Text and noise pack differently, and with a stored member beside two deflated ones the
    // streams need the file at different times.
    std::string one = sometext(70000), two = noise(50000, 2), three = noise(30000, 3);
    zipbuilder zip;
    zip.add("one", one, 8).add("two", two, 8).add("three", three);
    scopedmount mounted(zip.write(path("turns.zip")));
    mountedzip *archive = newest();
    streamptr a(openmember("one", "rb")), b(openmember("two", "rb")), c(openmember("three", "rb"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(archive->openstreams, 3);
    std::string gota, gotb, gotc;
    // 100 turns outlast all three: one ends in turn 70, two in turn 51 and three in turn 91. In
    // the last turns nobody has bytes left, and the holder stays c.
    for (int turn = 0; turn < 100; turn++) {
        gota += read(a.get(), 1001);
        gotb += read(b.get(), 999);
        gotc += read(c.get(), 333);
        EXPECT_EQ(archive->cursorholder, c.get()) << "a stored read always takes the handle";
    }
    gota += readpieces(a.get(), 4096);
    gotb += readpieces(b.get(), 4096);
    gotc += readpieces(c.get(), 4096);
    EXPECT_TRUE(gota == one);
    EXPECT_TRUE(gotb == two);
    EXPECT_TRUE(gotc == three);
    // Closing b must leave the archive without a holder, although two streams are still open on
    // it.
    b.reset();
    EXPECT_EQ(archive->cursorholder, nullptr);
    EXPECT_EQ(archive->openstreams, 2);
}

TEST_F(ZipMemberStream, StoredSeeks)
{
    std::string data = sometext(1000);
    zipbuilder zip;
    // The member before it moves the data away from the start of the file, so mixing up file
    // offsets and member positions would show.
    zip.add("pad", "padding before").add("stored", data);
    scopedmount mounted(zip.write(path("seeks.zip")));
    streamptr s(openmember("stored", "rb"));
    ASSERT_NE(s, nullptr);
    struct
    {
        int64_t offset;
        int whence;
        int64_t position;
    } cases[] = {
        {100, SEEK_SET, 100}, {-1, SEEK_CUR, 103}, {-5, SEEK_SET, 0}, {0, SEEK_END, 1000},
        {5, SEEK_END, 1000}, {-10, SEEK_END, 990}, {-2000, SEEK_CUR, 0}, {INT64_MAX, SEEK_CUR, 1000},
        {INT64_MIN, SEEK_END, 0}, {1000, SEEK_SET, 1000}, {999, SEEK_SET, 999},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(s->seek(c.offset, c.whence)) << c.offset << " " << c.whence;
        EXPECT_EQ(s->tell(), c.position) << c.offset << " " << c.whence;
        // Holds at position 1000 too: a seek to the end does not set the end, only a read that
        // finds nothing there does.
        EXPECT_FALSE(s->atend());
        EXPECT_EQ(read(s.get(), 4), data.substr(c.position, 4));
    }
    EXPECT_FALSE(s->seek(0, 3));
    s->seek(0, SEEK_END);
    EXPECT_EQ(read(s.get(), 1), "");
    EXPECT_TRUE(s->atend());
    EXPECT_TRUE(s->seek(-1, SEEK_CUR));
    EXPECT_FALSE(s->atend()) << "a seek clears the end";
    EXPECT_EQ(read(s.get(), 1), data.substr(999));
}

// A deflated member small enough to stay in the input buffer and one that
// does not: backward seeks reuse the buffered input or read it again.
TEST_F(ZipMemberStream, DeflatedSeeks)
{
    std::string small = sometext(20000), large = noise(100000, 7);
    zipbuilder zip;
    zip.add("small", small, 8).add("large", large, 8);
    scopedmount mounted(zip.write(path("seeks.zip")));
    for (const std::string *data : {&small, &large}) {
        streamptr s(openmember(data == &small ? "small" : "large", "rb"));
        ASSERT_NE(s, nullptr);
        int64_t size = (int64_t)data->size();
        struct
        {
            int64_t offset;
            int whence;
            int64_t position;
        } cases[] = {
            {100, SEEK_SET, 100}, {-1, SEEK_CUR, 103}, {5000, SEEK_CUR, 5107}, {-10, SEEK_END, size - 10},
            {3, SEEK_SET, 3}, {size - 1, SEEK_SET, size - 1}, {0, SEEK_SET, 0}, {17000, SEEK_SET, 17000},
        };
        for (const auto &c : cases) {
            EXPECT_TRUE(s->seek(c.offset, c.whence)) << c.offset << " " << c.whence;
            EXPECT_EQ(s->tell(), c.position);
            EXPECT_EQ(read(s.get(), 4), data->substr(c.position, 4)) << c.offset << " " << c.whence;
        }
        // back by one byte gives the same byte again
        std::string byte = read(s.get(), 1);
        EXPECT_TRUE(s->seek(-1, SEEK_CUR));
        EXPECT_EQ(read(s.get(), 1), byte);

        // Back to the start: from the buffered input when all of it is
        // there, else from the archive file again.
        zipmember *member = findmember(newest(), data == &small ? "small" : "large");
        ASSERT_TRUE(s->seek(0, SEEK_SET));
        // cursor is a member of zipmemberstream and not reached through stream, hence the cast.
        // For the small member it stays behind the last packed byte, as all input is still
        // buffered; for the large one it returns to the first.
        int64_t cursor = ((zipmemberstream *)s.get())->cursor;
        if (data == &small)
            EXPECT_EQ(cursor, (int64_t)member->dataoffset + member->packedlength);
        else
            EXPECT_EQ(cursor, (int64_t)member->dataoffset);
        ASSERT_TRUE(s->seek(17005, SEEK_SET));

        // Unlike a stored member, where -5 from the start is clamped to 0, a deflated one refuses
        // a target before its start. Past the end both clamp to the length.
        EXPECT_FALSE(s->seek(-1, SEEK_SET)) << "before the start";
        EXPECT_FALSE(s->seek(0, 7));
        EXPECT_EQ(s->tell(), 17005) << "refused seeks leave the position";

        // To the end: nothing inflated, the position is the length; seeks
        // from there still work.
        EXPECT_TRUE(s->seek(0, SEEK_END));
        EXPECT_EQ(s->tell(), size);
        EXPECT_FALSE(s->atend());
        // The seek to the end inflated nothing, so this step back must still produce the right
        // last four bytes.
        EXPECT_TRUE(s->seek(-4, SEEK_CUR));
        EXPECT_EQ(read(s.get(), 4), data->substr(size - 4));
        EXPECT_TRUE(s->seek(10, SEEK_END)) << "past the end";
        EXPECT_EQ(s->tell(), size);
        EXPECT_TRUE(s->seek(size, SEEK_SET));
        EXPECT_EQ(read(s.get(), 1), "");
        EXPECT_TRUE(s->atend());
    }
}

// After a seek to the end nothing more arrives, however much was read
// before: the inflater's output still pending from the last read must not
// leak out.
TEST_F(ZipMemberStream, ReadAfterSeekToTheEndGivesNothing)
{
    std::string text = sometext(40000), random = noise(40000, 5);
    zipbuilder zip;
    zip.add("stored", text, 0).add("text", text, 8).add("random", random, 8);
    scopedmount mounted(zip.write(path("ends.zip")));
    for (const char *name : {"stored", "text", "random"}) {
        // From nothing read to everything read, with steps just past 512 and 16384 and one byte
        // short of the end, so that the amount of output still pending varies.
        for (int before : {0, 1, 100, 513, 4096, 16385, 39999, 40000}) {
            streamptr s(openmember(name, "rb"));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(read(s.get(), before).size(), (size_t)before) << name << " " << before;
            EXPECT_TRUE(s->seek(0, SEEK_END));
            EXPECT_EQ(read(s.get(), 4096), "") << name << " after " << before;
            EXPECT_TRUE(s->atend());
            EXPECT_EQ(read(s.get(), 4096), "");
            EXPECT_FALSE(s->failed()) << "an end reached by seeking is no damage";
        }
    }
}

TEST_F(ZipMemberStream, CorruptDataStopsTheStream)
{
    zipbuilder zip;
    // Noise hardly shrinks, so the packed data are long enough to take the 26 bytes written over
    // them.
    zip.add("bad", noise(5000, 4), 8);
    std::vector<unsigned char> bytes = zip.build();
    // The data become a stored block of 16 bytes, then a stored block whose
    // length and its complement disagree.
    size_t at = zip.entries[0].localoffset + 30 + 3;
    // A block header byte of 0, then length 0x0010 and its complement 0xffef, low bytes first.
    // With 5 bytes of header and 16 of data the second block starts at 21; its length 0 would need
    // the complement 0xffff, not 0.
    std::vector<unsigned char> stored = {0x00, 0x10, 0x00, 0xef, 0xff};
    std::vector<unsigned char> broken = {0x00, 0x10, 0x00, 0x00, 0x00};
    std::copy(stored.begin(), stored.end(), bytes.begin() + at);
    for (int i = 0; i < 16; i++)
        bytes[at + 5 + i] = (unsigned char)('a' + i);
    std::copy(broken.begin(), broken.end(), bytes.begin() + at + 21);
    writebytes(path("bad.zip"), bytes.data(), bytes.size());
    scopedmount mounted(path("bad.zip"));
    streamptr s(openmember("bad", "rb"));
    ASSERT_NE(s, nullptr);
    char buf[100];
    EXPECT_EQ(s->read(buf, 100), 16) << "the bytes before the damage";
    EXPECT_EQ(std::string(buf, 16), "abcdefghijklmnop");
    EXPECT_TRUE(s->atend());
    EXPECT_TRUE(s->failed());
    // After a failure there is no position any more, reads give 0 and seeks are refused, even to
    // the start. The size is still known.
    EXPECT_EQ(s->tell(), -1);
    EXPECT_EQ(s->read(buf, 100), 0);
    EXPECT_FALSE(s->seek(0, SEEK_SET));
    EXPECT_EQ(s->size(), 5000);
    EXPECT_EQ(newest()->openstreams, 1) << "stopped, still attached until closed";
    s->close();
    // A second close must not count the stream off again, or openstreams would fall below 0.
    s->close();
    EXPECT_EQ(newest()->openstreams, 0);
}

TEST_F(ZipMemberStream, TruncatedDeflatedDataStops)
{
    std::string data = noise(40000, 3);
    zipbuilder zip;
    zip.add("cut", data, 8);
    std::vector<unsigned char> bytes = zip.build();
    // The packed size stands 20 bytes into a central directory entry. The local header keeps the
    // true size, so the test also shows that the central one decides where the input stops.
    put32(bytes, zip.entries[0].centraloffset + 20, 20000); // half the compressed bytes
    writebytes(path("cut.zip"), bytes.data(), bytes.size());
    scopedmount mounted(path("cut.zip"));
    streamptr s(openmember("cut", "rb"));
    ASSERT_NE(s, nullptr);
    std::string got = readpieces(s.get(), 3000);
    // Noise inflates to about as many bytes as it was packed in, so some 20000 packed bytes give
    // no more than 20000. What does arrive must be a true beginning of the data.
    EXPECT_GT(got.size(), 15000u);
    EXPECT_LT(got.size(), 20001u);
    EXPECT_TRUE(got == data.substr(0, got.size()));
    EXPECT_TRUE(s->atend());
    EXPECT_TRUE(s->failed()) << "cut short, not ended";
    EXPECT_EQ(s->tell(), -1);
}

// A stored member whose directory entry claims 2 GiB or more: reads stay
// inside the caller's buffer and end with the archive file.
TEST_F(ZipMemberStream, ForgedStoredLengthsStayInTheBuffer)
{
    // 0x7fffffff is the largest signed 32-bit value; the other two turn negative if they pass
    // through a signed 32-bit int.
    for (uint32_t claimed : {0x80000000u, 0xffffffffu, 0x7fffffffu}) {
        zipbuilder zip;
        zip.add("big", "only these bytes").add("next", std::string(200, 'n'));
        std::vector<unsigned char> bytes = zip.build();
        // The unpacked size stands 24 bytes into the central directory entry. The packed size
        // stays at 16, so the claim contradicts it.
        put32(bytes, zip.entries[0].centraloffset + 24, claimed);
        writebytes(path("forged.zip"), bytes.data(), bytes.size());
        scopedmount mounted(path("forged.zip"));
        streamptr s(openmember("big", "rb"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->size(), (int64_t)claimed);
        std::unique_ptr<char[]> buf(new char[64]);
        // The 200 bytes of the next member ensure that the file has enough left to fill the
        // buffer.
        EXPECT_EQ(s->read(buf.get(), 64), 64);
        EXPECT_EQ(std::string(buf.get(), 16), "only these bytes");
        int64_t total = 64;
        for (int n; (n = s->read(buf.get(), 64)) > 0;)
            total += n;
        // The data start at 33, after 30 bytes of header and the 3 of the name, and the reads run
        // on through the next member and the directory to the end of the file.
        EXPECT_EQ(total, (int64_t)bytes.size() - 33) << "the rest of the file, then nothing";
        // Seeking goes by the claimed length, so a position far behind the real file is accepted;
        // the read there finds nothing.
        EXPECT_TRUE(s->seek(-1, SEEK_END));
        EXPECT_EQ(s->tell(), (int64_t)claimed - 1);
        EXPECT_EQ(s->read(buf.get(), 64), 0);
    }
}

// A bitmap with odd-sized rows, so that SDL seeks to the pixels and reads
// padded rows; the same image back out of a stored and a deflated member.
TEST_F(ZipMemberStream, SdlLoadsABitmapFromAMember)
{
    // A row is 37 * 3 = 111 bytes, which a BMP file pads to 112.
    SDL_Surface *image = SDL_CreateRGBSurface(SDL_SWSURFACE, 37, 23, 24, 0xff0000, 0xff00, 0xff, 0);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < image->h; y++)
        for (int x = 0; x < image->w * 3; x++)
            ((Uint8 *)image->pixels)[y * image->pitch + x] = (Uint8)(x * 7 + y * 13);
    std::vector<unsigned char> bmp(100000);
    SDL_RWops *memory = SDL_RWFromMem(bmp.data(), (int)bmp.size());
    ASSERT_EQ(SDL_SaveBMP_RW(image, memory, 0), 0);
    // The position after saving is the length of the image. It has to be asked before the close,
    // which is why SDL_SaveBMP_RW was told not to close the record.
    bmp.resize(SDL_RWtell(memory));
    SDL_RWclose(memory);

    zipbuilder zip;
    zip.add("stored.bmp", std::string(bmp.begin(), bmp.end()));
    zip.add("deflated.bmp", std::string(bmp.begin(), bmp.end()), 8);
    scopedmount mounted(zip.write(path("images.zip")));
    for (const char *name : {"stored.bmp", "deflated.bmp"}) {
        streamptr s(openmember(name, "rb"));
        ASSERT_NE(s, nullptr);
        SDL_RWops *record = makerwops(s.get());
        ASSERT_NE(record, nullptr);
        // The 1 makes SDL close the record after loading. The record is freed separately below,
        // which relies on that close leaving its memory allocated.
        SDL_Surface *loaded = SDL_LoadBMP_RW(record, 1);
        ASSERT_NE(loaded, nullptr) << name << ": " << SDL_GetError();
        EXPECT_EQ(loaded->w, image->w);
        EXPECT_EQ(loaded->h, image->h);
        EXPECT_EQ(loaded->format->BitsPerPixel, 24);
        // Compared row by row and only over the 111 pixel bytes, because the pitches may differ
        // and the padding holds no pixels.
        for (int y = 0; y < image->h; y++)
            EXPECT_EQ(memcmp((Uint8 *)loaded->pixels + y * loaded->pitch,
                             (Uint8 *)image->pixels + y * image->pitch, image->w * 3),
                      0)
                << name << " row " << y;
        SDL_FreeSurface(loaded);
        SDL_FreeRW(record);
    }
    SDL_FreeSurface(image);
}

} // namespace
