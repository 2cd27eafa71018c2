// Mounting zip archives: archive names, the end record search, the directory
// walk and what it accepts, the rules for mounted names, refusals,
// unmounting and listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/zip.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/mountedarchive.h"
#include "tests/fixtures/workingdirectory.h"
#include "tests/fixtures/zipbuilder.h"

namespace {

// Builds small archives with zipbuilder, mounts them and compares the mounted names, member
// records and contents with what went in. Many tests patch single header fields at offsets the
// builder records while building, so an archive must be built before its offsets are read. Mounted
// archives sit in one list shared by the whole process, and several checks count its entries, so a
// test must leave it empty; scopedmount takes its archive off again at the end of its scope.
typedef std::vector<std::string> names;

// Mounting appends, so the last entry is the latest mount; null when nothing is mounted.
mountedzip *newest()
{
    const growablearray<mountedzip *> &archives = mountedarchives();
    return archives.length ? archives[archives.length - 1] : nullptr;
}

// Opens by mounted name alone, without saying which archive. A missing member gives (none), so it
// can be told from an empty one, and the stream is closed on return, since an open stream would
// keep its archive from being unmounted.
std::string contents(const char *name)
{
    std::unique_ptr<stream> s(openmember(name, "rb"));
    return s ? readpieces(s.get(), 4096) : "(none)";
}

struct ZipMount : testing::Test
{
    tempdirectory temp;

    std::string path(const std::string &name) { return temp.path + "/" + name; }

    // The archive of the members, written and mounted; the mounted names.
    names mountnames(const std::vector<std::string> &members, const char *mountdir = nullptr,
                     const char *strip = nullptr)
    {
        zipbuilder zip;
        for (const std::string &m : members)
            zip.add(m, "data of " + m);
        // Unmounted again on return: the cases share one file name, and mounting a name that is
        // still mounted would keep the old record and its names.
        scopedmount mounted(zip.write(path("rules.zip")), mountdir, strip);
        if (!mounted.mounted)
            return {"(refused)"};
        return mountednames(newest());
    }

    bool mounts(const std::vector<unsigned char> &bytes)
    {
        writebytes(path("x.zip"), bytes.data(), bytes.size());
        scopedmount mounted(path("x.zip"));
        EXPECT_EQ(mountedarchives().length, mounted.mounted ? 1 : 0);
        return mounted.mounted;
    }
};

TEST_F(ZipMount, ArchiveNames)
{
    std::filesystem::create_directories(path("base"));
    std::filesystem::create_directories(path("v1.2"));
    zipbuilder zip;
    zip.add("a.txt", "a");
    struct
    {
        // The file written, the name passed to mountarchive and the name kept. A dot alone does
        // not make an extension: a.b becomes a.b.zip while ab.c stays as it is, and the dot in the
        // directory v1.2 counts for nothing.
        const char *file, *given, *stored;
    } cases[] = {
        {"base/textures.zip", "base/textures", "base\\textures.zip"},
        {"maps.pk3", "maps.pk3", "maps.pk3"},
        {"v1.2/archive.zip", "v1.2/archive", "v1.2\\archive.zip"},
        {"ab.c", "./ab.c", "ab.c"},
        {"ab.zip", "ab", "ab.zip"},
        {"a.b.zip", "a.b", "a.b.zip"},
        {"x.zip", "sub/../x", "x.zip"},
    };
    // The given names are relative to this directory. No folder sub is created: sub/../x is
    // expected to be reduced to x as text, not by the file system.
    workingdirectory here(temp.path);
    for (const auto &c : cases) {
        zip.write(path(c.file));
        scopedmount mounted(c.given);
        EXPECT_TRUE(mounted.mounted) << c.given;
        ASSERT_NE(newest(), nullptr);
        EXPECT_STREQ(newest()->archivename, c.stored) << c.given;
        EXPECT_EQ(findarchive(c.stored), newest());
    }
    EXPECT_FALSE(mountarchive("missing", nullptr, nullptr));
    EXPECT_EQ(mountedarchives().length, 0);
}

TEST_F(ZipMount, MountingTwiceKeepsOneRecord)
{
    zipbuilder zip;
    zip.add("a.txt", "a");
    std::string file = zip.write(path("twice.zip"));
    ASSERT_TRUE(mountarchive(file.c_str(), nullptr, nullptr));
    // The same archive under its library form of name. The call reports success, but the mount
    // directory is ignored; otherwise the member would be listed as other\a.txt.
    EXPECT_TRUE(mountarchive(librarypath(file).c_str(), "other", nullptr));
    EXPECT_EQ(mountedarchives().length, 1);
    EXPECT_EQ(mountednames(newest()), names{"a.txt"}) << "the second mount changed nothing";
    EXPECT_TRUE(unmountarchive(file.c_str()));
    // Two mounts made one record and no count is kept of them, so one unmount is enough and the
    // next finds nothing.
    EXPECT_FALSE(unmountarchive(file.c_str()));
}

TEST_F(ZipMount, AutomaticRules)
{
    // With neither a mount directory nor a strip given, the members' names decide. Going under
    // packages\base applies to the whole archive, not to the map alone: in the fourth case
    // readme.txt follows a.ogz there. A stripped folder comes off only the names that have it:
    // x/packages/b.cfg loses x while maps\a.ogz stays.
    struct
    {
        names members, mounted;
    } cases[] = {
        // a leading folder before "packages" is stripped
        {{"mymod/packages/base/a.ogz", "mymod/readme.txt"}, {"packages\\base\\a.ogz", "readme.txt"}},
        {{"packages/base/a.cfg", "other/x.txt"}, {"other\\x.txt", "packages\\base\\a.cfg"}},
        // maps at the top go under packages\base
        {{"a.ogz", "a.cfg"}, {"packages\\base\\a.cfg", "packages\\base\\a.ogz"}},
        {{"readme.txt", "a.ogz"}, {"packages\\base\\a.ogz", "packages\\base\\readme.txt"}},
        // a folder wrapping everything, a map in it, is stripped
        {{"mymap/mymap.ogz", "mymap/mymap.cfg"}, {"packages\\base\\mymap.cfg", "packages\\base\\mymap.ogz"}},
        {{"top/maps/m.ogz", "top/maps/m.cfg"}, {"packages\\base\\m.cfg", "packages\\base\\m.ogz"}},
        // a map in a folder that does not wrap everything decides nothing
        {{"maps/a.ogz", "data/b.txt"}, {"data\\b.txt", "maps\\a.ogz"}},
        {{"top/maps/m.ogz", "top/readme.txt"}, {"top\\maps\\m.ogz", "top\\readme.txt"}},
        {{"maps/a.ogz", "c.ogz"}, {"packages\\base\\c.ogz", "packages\\base\\maps\\a.ogz"}},
        {{"maps/a.ogz", "x/packages/b.cfg"}, {"maps\\a.ogz", "packages\\b.cfg"}},
        // nothing decides; names normalised
        {{"docs/./a.txt", "old/../b.txt", "c\\d.txt"}, {"b.txt", "c\\d.txt", "docs\\a.txt"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mountnames(c.members), c.mounted) << c.members[0];
}

TEST_F(ZipMount, GivenMountDirectoryAndStrip)
{
    names members = {"top/a.ogz", "other/b.txt"};
    // Must outlive the table below, which keeps a pointer into it.
    std::string longdir(300, 'd');
    struct
    {
        const char *mountdir, *strip;
        names mounted;
    } cases[] = {
        {"data/extra", "top\\", {"data\\extra\\a.ogz", "data\\extra\\other\\b.txt"}},
        {nullptr, "top\\", {"a.ogz", "other\\b.txt"}},
        {nullptr, "top/", {"other\\b.txt", "top\\a.ogz"}}, // names use `\`
        {nullptr, "", {"other\\b.txt", "top\\a.ogz"}},
        {"data", nullptr, {"data\\other\\b.txt", "data\\top\\a.ogz"}},
        {"a/./b\\", nullptr, {"a\\b\\other\\b.txt", "a\\b\\top\\a.ogz"}},
        // one character, or a separator alone, is the root
        {"x", nullptr, {"other\\b.txt", "top\\a.ogz"}},
        {"/", nullptr, {"other\\b.txt", "top\\a.ogz"}},
        {"", nullptr, {"other\\b.txt", "top\\a.ogz"}},
        // a directory that fills the buffer keeps room for its separator,
        // and then every name is the same: the first member wins
        {longdir.c_str(), nullptr, {std::string(258, 'd') + "\\"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mountnames(members, c.mountdir, c.strip), c.mounted)
            << (c.mountdir ? c.mountdir : "(none)") << " " << (c.strip ? c.strip : "(none)");
}

TEST_F(ZipMount, AcceptsStoredAndDeflatedMembersWithData)
{
    zipbuilder zip;
    // Of the six members two should survive. A folder entry and an empty file have no data, and
    // bzip2.txt uses method 12, which is neither stored (0) nor deflated (8).
    zip.add("dir/", "").add("empty.txt", "").add("bzip2.txt", "not really bzip2", 12);
    zip.add("forged.txt", sometext(100), 8).add("stored.txt", "stored").add("deflated.txt", sometext(500), 8);
    std::vector<unsigned char> bytes = zip.build();
    put32(bytes, zip.entries[3].centraloffset + 20, 0); // deflated with no compressed size
    writebytes(path("accept.zip"), bytes.data(), bytes.size());
    scopedmount mounted(path("accept.zip"));
    ASSERT_TRUE(mounted.mounted);
    EXPECT_EQ(mountednames(newest()), (names{"deflated.txt", "stored.txt"}));
    EXPECT_EQ(newest()->members.count, 2);
    zipmember *stored = findmember(newest(), "stored.txt");
    ASSERT_NE(stored, nullptr);
    // A stored member has 0 here and its size only in unpackedlength, so by this field a deflated
    // member with a packed size of 0 would look like a stored one.
    EXPECT_EQ(stored->packedlength, 0);
    EXPECT_EQ(stored->unpackedlength, 6);
    EXPECT_EQ(stored->dataoffset, unplaced) << "computed at the first open";
    zipmember *deflated = findmember(newest(), "deflated.txt");
    ASSERT_NE(deflated, nullptr);
    EXPECT_EQ(deflated->packedlength, (int64_t)rawdeflate(sometext(500)).size());
    EXPECT_EQ(findmember(newest(), "Stored.txt"), nullptr) << "names match case and all";
}

TEST_F(ZipMount, FirstMemberOfANameWins)
{
    zipbuilder zip;
    // All three names normalise to a\b.txt, so only the contents show which one was kept.
    zip.add("a/b.txt", "first").add("a\\b.txt", "second").add("a/./b.txt", "third");
    scopedmount mounted(zip.write(path("same.zip")));
    ASSERT_TRUE(mounted.mounted);
    EXPECT_EQ(newest()->members.count, 1);
    EXPECT_EQ(contents("a\\b.txt"), "first");
}

TEST_F(ZipMount, LongNamesAreCut)
{
    std::string name(300, 'n');
    zipbuilder zip;
    zip.add(name, "long");
    scopedmount mounted(zip.write(path("long.zip")));
    ASSERT_TRUE(mounted.mounted);
    // The name is cut to 259 characters, and the cut form is the one to look up by. The data still
    // opens, although in the file it lies behind a name of 300 characters.
    EXPECT_EQ(mountednames(newest()), names{name.substr(0, 259)});
    EXPECT_EQ(contents(name.substr(0, 259).c_str()), "long");
}

TEST_F(ZipMount, ManyMembersFillSeveralNodeBlocks)
{
    zipbuilder zip;
    for (int i = 0; i < 1000; i++)
        zip.add("m" + std::to_string(i), std::to_string(i));
    scopedmount mounted(zip.write(path("many.zip")));
    ASSERT_TRUE(mounted.mounted);
    EXPECT_EQ(newest()->members.count, 1000);
    int blocks = 0;
    for (memberblock *b = newest()->members.blocks; b; b = b->next)
        blocks++;
    // Sixteen blocks of 64: fifteen would hold 960 members, sixteen hold 1024. Members 63 and 64
    // below are the last of the first block and the first of the second.
    EXPECT_EQ(blocks, 16);
    for (int i : {0, 63, 64, 999})
        EXPECT_EQ(contents(("m" + std::to_string(i)).c_str()), std::to_string(i));
}

TEST_F(ZipMount, Refusals)
{
    zipbuilder two;
    two.add("a.txt", "a").add("b.txt", "b");
    std::vector<unsigned char> good = two.build();
    size_t end = two.endoffset;
    // The undamaged archive mounts, so each refusal of a patched copy below comes from its patch.
    ASSERT_TRUE(mounts(good));

    // Without a comment the end record is the file's last 22 bytes; one byte less is too short for
    // any archive.
    std::vector<unsigned char> record(good.begin() + end, good.end());
    struct
    {
        const char *what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty file", {}},
        {"shorter than a record", std::vector<unsigned char>(record.begin(), record.end() - 1)},
        {"no record in the window", [&] {
             std::vector<unsigned char> b = good;
             // The record may lie in the last 65557 bytes: its own 22 and a comment of at most
             // 65535. Adding 65536 zeros puts its start 65558 bytes from the end, one byte
             // outside.
             b.resize(b.size() + 65557 - 21, 0);
             return b;
         }()},
        {"multi-disk", [&] {
             std::vector<unsigned char> b = good;
             put16(b, end + 4, 1);
             return b;
         }()},
        {"entries on this disk differ", [&] {
             std::vector<unsigned char> b = good;
             put16(b, end + 8, 1);
             return b;
         }()},
        {"no entries", [&] {
             std::vector<unsigned char> b = good;
             put16(b, end + 8, 0);
             put16(b, end + 10, 0);
             return b;
         }()},
        {"directory larger than the file", [&] {
             std::vector<unsigned char> b = good;
             put32(b, end + 12, 0xfffffff0u);
             return b;
         }()},
        {"directory past its end record", [&] {
             std::vector<unsigned char> b = good;
             // The directory ends where the end record starts, so moving it by one byte makes the
             // two overlap.
             put32(b, end + 16, (uint32_t)two.directoryoffset + 1);
             return b;
         }()},
        {"directory one byte into its end record", [&] {
             std::vector<unsigned char> b = good;
             put32(b, end + 12, (uint32_t)two.directorysize + 1);
             return b;
         }()},
        {"first header damaged", [&] {
             std::vector<unsigned char> b = good;
             // One off from the signature 0x02014b50. Damage in the first header leaves no member
             // to keep, so the archive is refused; in a later header it would only end the walk.
             put32(b, two.entries[0].centraloffset, 0x02014b51);
             return b;
         }()},
        {"no member with data", [] {
             zipbuilder z;
             z.add("dir/", "").add("empty", "");
             return z.build();
         }()},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(mounts(c.bytes)) << c.what;
}

TEST_F(ZipMount, EndRecordSearch)
{
    // The record at either side of every chunk boundary, and the longest
    // comment there is.
    std::vector<size_t> comments;
    // The record starts n + 22 bytes before the end of the file. Here that runs from 1017 to 1057
    // and crosses 1024 one byte at a time; the next loop runs from 2022 to 2057, across 2048.
    for (size_t n = 995; n <= 1035; n++)
        comments.push_back(n);
    for (size_t n = 2000; n <= 2035; n++)
        comments.push_back(n);
    comments.push_back(0);
    comments.push_back(65535);
    for (size_t n : comments) {
        zipbuilder zip;
        zip.add("a.txt", "a");
        zip.comment = std::string(n, 'c');
        EXPECT_TRUE(mounts(zip.build())) << "comment of " << n;
    }

    // A signature in the comment without room after it for a record and
    // the comment that record announces is passed over: the real record
    // before it decides.
    for (size_t at : {0, 10, 17, 18, 25}) {
        zipbuilder zip;
        zip.add("a.txt", "a");
        zip.comment = std::string(30, 'c');
        // at is the number of bytes left after the signature, and a record needs 18. With 0, 10
        // and 17 it does not fit; with 18 and 25 it does, but its comment length is read from two
        // letters c, 0x6363 or 25,443 bytes, far more than are left.
        zip.comment.replace(zip.comment.size() - 4 - at, 4, "PK\x05\x06");
        EXPECT_TRUE(mounts(zip.build())) << "signature " << at << " bytes before the end";
    }
    // One that has that room is taken, and a record naming nothing refuses.
    zipbuilder fake;
    fake.add("a.txt", "a");
    // These are 22 bytes with every field 0: no entries and no comment, so the record ends exactly
    // at the end of the file. The refusal shows that the search stops here and does not go on to
    // the real record.
    fake.comment = std::string("PK\x05\x06") + std::string(18, '\0');
    EXPECT_FALSE(mounts(fake.build())) << "a whole empty record in the comment";
}

TEST_F(ZipMount, BrokenDirectoryKeepsTheMembersBefore)
{
    zipbuilder zip;
    zip.add("a.txt", "a").add("b.txt", "b").add("c.txt", "c");
    std::vector<unsigned char> good = zip.build();
    struct
    {
        const char *what;
        void (*damage)(std::vector<unsigned char> &, const zipbuilder &);
        names mounted;
    } cases[] = {
        {"bad signature", [](std::vector<unsigned char> &b, const zipbuilder &z) {
             // The walk stops at the second header, and what it has collected stays mounted.
             put32(b, z.entries[1].centraloffset, 0);
         }, {"a.txt"}},
        {"directory cut inside the second header", [](std::vector<unsigned char> &b, const zipbuilder &z) {
             // A central header has 46 fixed bytes, so 45 leaves the second one byte short.
             put32(b, z.endoffset + 12, (uint32_t)(z.entries[1].centraloffset - z.directoryoffset + 45));
         }, {"a.txt"}},
        {"directory cut inside the third name", [](std::vector<unsigned char> &b, const zipbuilder &z) {
             put32(b, z.endoffset + 12, (uint32_t)(z.entries[2].centraloffset - z.directoryoffset + 48));
         }, {"a.txt", "b.txt"}},
        {"a name running past the directory", [](std::vector<unsigned char> &b, const zipbuilder &z) {
             put16(b, z.entries[2].centraloffset + 28, 60000);
         }, {"a.txt", "b.txt"}},
        {"fewer entries than headers", [](std::vector<unsigned char> &b, const zipbuilder &z) {
             // The count bounds the walk even when more headers follow.
             put16(b, z.endoffset + 8, 2);
             put16(b, z.endoffset + 10, 2);
         }, {"a.txt", "b.txt"}},
        {"more entries than headers", [](std::vector<unsigned char> &b, const zipbuilder &z) {
             // The end of the directory bounds the walk too, so a count of 9 yields the three that
             // exist.
             put16(b, z.endoffset + 8, 9);
             put16(b, z.endoffset + 10, 9);
         }, {"a.txt", "b.txt", "c.txt"}},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> bytes = good;
        c.damage(bytes, zip);
        writebytes(path("broken.zip"), bytes.data(), bytes.size());
        scopedmount mounted(path("broken.zip"));
        ASSERT_TRUE(mounted.mounted) << c.what;
        EXPECT_EQ(mountednames(newest()), c.mounted) << c.what;
    }
}

// A zip64 archive of a stored and a deflated member, and where its records
// lie, for damaging them.
struct zip64archive
{
    zipbuilder zip;
    std::vector<unsigned char> bytes;
    size_t locator, end64, end;

    // In a central header the zip64 extra field is a 2-byte tag, a 2-byte length and then 8-byte
    // values: here the unpacked size at 4, the packed size at 12 and the header offset at 20. The
    // tests patch at these distances from extra().
    zip64archive()
    {
        // Must be set before build, which then writes the zip64 records and fills in the offsets
        // copied below.
        zip.zip64 = true;
        zip.add("a.txt", "stored data").add("b.txt", sometext(3000), 8).add("c.txt", "third");
        bytes = zip.build();
        locator = zip.locatoroffset;
        end64 = zip.zip64endoffset;
        end = zip.endoffset;
    }
    // The zip64 extra field of a member's central header.
    size_t extra(int member) const { return zip.entries[member].centraloffset + 46 + zip.entries[member].name.size(); }
};

TEST_F(ZipMount, Zip64RecordsGiveCountsSizesAndOffsets)
{
    zip64archive z64;
    writebytes(path("zip64.zip"), z64.bytes.data(), z64.bytes.size());
    {
        scopedmount mounted(path("zip64.zip"));
        ASSERT_TRUE(mounted.mounted);
        EXPECT_EQ(mountednames(newest()), (names{"a.txt", "b.txt", "c.txt"}));
        zipmember *b = findmember(newest(), "b.txt");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->unpackedlength, 3000);
        EXPECT_EQ(b->packedlength, (int64_t)rawdeflate(sometext(3000)).size());
        EXPECT_EQ(b->headeroffset, (int64_t)z64.zip.entries[1].localoffset);
        EXPECT_EQ(contents("a.txt"), "stored data");
        EXPECT_EQ(contents("b.txt"), sometext(3000));
        EXPECT_EQ(contents("c.txt"), "third");
    }

    // An end record that needs no zip64 record still has its members'
    // zip64 fields read; the zip64 end record is then not looked at.
    std::vector<unsigned char> classicend = z64.bytes;
    // Real values replace the marks in the classic end record: the counts at 8 and 10, the
    // directory's size at 12 and its offset at 16.
    put16(classicend, z64.end + 8, 3);
    put16(classicend, z64.end + 10, 3);
    put32(classicend, z64.end + 12, (uint32_t)z64.zip.directorysize);
    put32(classicend, z64.end + 16, (uint32_t)z64.zip.directoryoffset);
    // Destroys the signature of the zip64 end record, so a successful mount proves it was not
    // needed.
    put32(classicend, z64.end64, 0);
    EXPECT_TRUE(mounts(classicend));
    // Nor when it stands whole and describes another directory: the end
    // record's count of two decides.
    std::vector<unsigned char> twoofthree = z64.bytes;
    put16(twoofthree, z64.end + 8, 2);
    put16(twoofthree, z64.end + 10, 2);
    put32(twoofthree, z64.end + 12, (uint32_t)z64.zip.directorysize);
    put32(twoofthree, z64.end + 16, (uint32_t)z64.zip.directoryoffset);
    writebytes(path("twoofthree.zip"), twoofthree.data(), twoofthree.size());
    {
        scopedmount mounted(path("twoofthree.zip"));
        ASSERT_TRUE(mounted.mounted);
        EXPECT_EQ(mountednames(newest()), (names{"a.txt", "b.txt"}));
        EXPECT_EQ(contents("b.txt"), sometext(3000));
    }

    // A zip64 field holds only the values its header marks: here the offset.
    std::vector<unsigned char> offsetonly = z64.bytes;
    // The sizes move into their 32-bit fields, at 20 and 24, and the zip64 field shrinks to one
    // 8-byte value. The header offset then stands first in it, at 4 instead of 20, so a reader
    // that expected fixed places would take it for the unpacked size.
    for (int i = 0; i < 3; i++) {
        const zipbuilder::entry &e = z64.zip.entries[i];
        size_t packed = e.method == 8 ? rawdeflate(e.data).size() : e.data.size();
        put32(offsetonly, e.centraloffset + 20, (uint32_t)packed);
        put32(offsetonly, e.centraloffset + 24, (uint32_t)e.data.size());
        put16(offsetonly, z64.extra(i) + 2, 8);
        put64(offsetonly, z64.extra(i) + 4, e.localoffset);
    }
    writebytes(path("offsetonly.zip"), offsetonly.data(), offsetonly.size());
    {
        scopedmount mounted(path("offsetonly.zip"));
        ASSERT_TRUE(mounted.mounted);
        EXPECT_EQ(contents("b.txt"), sometext(3000));
        EXPECT_EQ(contents("c.txt"), "third");
    }

    // Without zip64 records the classic fields are read as they are, marks
    // and all: a count of 65,535 without a locator is the classic walk's
    // bound, and a stored member that claims 4 GiB reads to the file's end.
    zipbuilder three;
    three.add("a.txt", "a").add("b.txt", "b").add("c.txt", "c");
    std::vector<unsigned char> counted = three.build();
    put16(counted, three.endoffset + 8, 0xffff);
    put16(counted, three.endoffset + 10, 0xffff);
    EXPECT_TRUE(mounts(counted));
    zipbuilder classic;
    classic.add("a.txt", "all there is");
    std::vector<unsigned char> marked = classic.build();
    put32(marked, classic.entries[0].centraloffset + 24, 0xffffffffu);
    writebytes(path("marked.zip"), marked.data(), marked.size());
    scopedmount mounted(path("marked.zip"));
    ASSERT_TRUE(mounted.mounted);
    EXPECT_EQ(findmember(newest(), "a.txt")->unpackedlength, 0xffffffffll);
}

// A zip64 directory is taken whole or not at all: damage to the second header, which costs a
// classic archive only the members from there on, refuses this one.
TEST_F(ZipMount, DamagedZip64RecordsAreRefused)
{
    zip64archive z64;
    ASSERT_TRUE(mounts(z64.bytes));
    const size_t loc = z64.locator, end64 = z64.end64, end = z64.end;
    // The values the builder wrote, from which several cases step off by one. Others lie near
    // 2^64, where a plain sum wraps: an offset of 2^64 - 2 plus dirsize would come out as dirsize
    // - 2 and look like a place inside the file.
    const uint64_t n = 3, dirsize = z64.zip.directorysize, dirat = z64.zip.directoryoffset;
    struct
    {
        const char *what;
        std::function<void(std::vector<unsigned char> &)> damage;
    } cases[] = {
        {"locator past the end", [&](std::vector<unsigned char> &b) { put64(b, loc + 8, b.size() + 100); }},
        {"locator far past the end", [&](std::vector<unsigned char> &b) { put64(b, loc + 8, ~0ull); }},
        {"locator into its own record", [&](std::vector<unsigned char> &b) { put64(b, loc + 8, loc - 40); }},
        {"locator at no zip64 end record", [&](std::vector<unsigned char> &b) { put64(b, loc + 8, end64 - 4); }},
        {"locator on another disk", [&](std::vector<unsigned char> &b) { put32(b, loc + 4, 1); }},
        {"locator counts two disks", [&](std::vector<unsigned char> &b) { put32(b, loc + 16, 2); }},
        {"zip64 end record on another disk", [&](std::vector<unsigned char> &b) { put32(b, end64 + 16, 1); }},
        {"directory on another disk", [&](std::vector<unsigned char> &b) { put32(b, end64 + 20, 1); }},
        {"entries on this disk differ", [&](std::vector<unsigned char> &b) { put64(b, end64 + 24, n - 1); }},
        {"count larger than the directory", [&](std::vector<unsigned char> &b) {
             // Both counts change together, so the cause of the refusal is the fourth header the
             // directory does not have, not a difference between the two counts.
             put64(b, end64 + 24, n + 1);
             put64(b, end64 + 32, n + 1);
         }},
        {"count smaller than the directory", [&](std::vector<unsigned char> &b) {
             // Two headers are walked and the directory is not used up; here that refuses, where a
             // classic count of two simply ends the walk.
             put64(b, end64 + 24, n - 1);
             put64(b, end64 + 32, n - 1);
         }},
        {"count no directory of its size holds", [&](std::vector<unsigned char> &b) {
             // At 46 bytes or more for each header, 2^40 entries would need at least 46 TiB of
             // directory.
             put64(b, end64 + 24, 1ull << 40);
             put64(b, end64 + 32, 1ull << 40);
         }},
        {"no entries", [&](std::vector<unsigned char> &b) {
             put64(b, end64 + 24, 0);
             put64(b, end64 + 32, 0);
         }},
        {"directory into the zip64 end record", [&](std::vector<unsigned char> &b) { put64(b, end64 + 40, dirsize + 1); }},
        {"directory larger than the file", [&](std::vector<unsigned char> &b) { put64(b, end64 + 40, 1ull << 62); }},
        {"directory cut inside a header", [&](std::vector<unsigned char> &b) { put64(b, end64 + 40, dirsize - 10); }},
        {"directory offset past the file", [&](std::vector<unsigned char> &b) { put64(b, end64 + 48, ~0ull - 1); }},
        {"second header damaged", [&](std::vector<unsigned char> &b) {
             put32(b, z64.zip.entries[1].centraloffset, 0);
         }},
        {"classic count disagrees", [&](std::vector<unsigned char> &b) {
             // 2 is a real count, not the mark 0xffff, so it must agree with the zip64 count of 3.
             put16(b, end + 8, 2);
             put16(b, end + 10, 2);
         }},
        {"classic offset disagrees", [&](std::vector<unsigned char> &b) { put32(b, end + 16, (uint32_t)dirat + 1); }},
        {"member's zip64 field too short", [&](std::vector<unsigned char> &b) { put16(b, z64.extra(1) + 2, 16); }},
        {"member's zip64 field missing", [&](std::vector<unsigned char> &b) { put16(b, z64.extra(1), 0x5455); }},
        {"member's zip64 field runs past its extra fields", [&](std::vector<unsigned char> &b) {
             put16(b, z64.extra(2) + 2, 200);
         }},
        {"member's offset beyond any file", [&](std::vector<unsigned char> &b) { put64(b, z64.extra(0) + 20, 1ull << 62); }},
        {"member's size beyond any file", [&](std::vector<unsigned char> &b) { put64(b, z64.extra(0) + 4, ~0ull); }},
        {"member's disk marked with no zip64 value for it", [&](std::vector<unsigned char> &b) {
             // Offset 34 is the member's disk number. The mark 0xffff says that the value is in
             // the zip64 field, which carries none.
             put16(b, z64.zip.entries[0].centraloffset + 34, 0xffff);
         }},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> bytes = z64.bytes;
        c.damage(bytes);
        EXPECT_FALSE(mounts(bytes)) << c.what;
    }
}

TEST_F(ZipMount, LookupsGoThroughAnIndexSizedToTheArchive)
{
    struct
    {
        int members;
        // The smallest power of two that is not below the member count: 513 takes 1024, and 20000
        // takes 32768 because 16384 is too few.
        uint32_t heads;
    } cases[] = {{1, 1}, {2, 2}, {3, 4}, {512, 512}, {513, 1024}, {20000, 32768}};
    // names of a large package, which differ in a few digits
    auto name = [](int i, char separator) {
        char text[64];
        snprintf(text, sizeof text, "packages%cbase%cd%03d%cf%06d.cfg", separator, separator, i % 1000,
                 separator, i);
        return std::string(text);
    };
    for (const auto &c : cases) {
        zipbuilder zip;
        for (int i = 0; i < c.members; i++)
            zip.add(name(i, '/'), std::to_string(i));
        scopedmount mounted(zip.write(path("indexed.zip")));
        ASSERT_TRUE(mounted.mounted);
        const membertable &table = newest()->members;
        // indexmask is the number of chains less one, which works as a bit mask only for a power
        // of two. One member gives mask 0 and a single chain.
        EXPECT_EQ(table.indexmask + 1, c.heads) << c.members;
        // every node once in the index, in chains a few nodes long
        int indexed = 0, longest = 0;
        for (uint32_t h = 0; h <= table.indexmask; h++) {
            int chain = 0;
            for (const membernode *node = table.index[h]; node; node = node->nextindexed)
                chain++;
            indexed += chain;
            longest = std::max(longest, chain);
        }
        EXPECT_EQ(indexed, c.members);
        // A lookup may have to walk a whole chain, so names this similar must not gather under a
        // few heads.
        EXPECT_LE(longest, 8) << c.members;
        for (int i = 0; i < c.members; i++) {
            zipmember *member = findmember(newest(), name(i, '\\').c_str());
            ASSERT_NE(member, nullptr) << name(i, '\\');
            EXPECT_STREQ(member->membername, name(i, '\\').c_str());
        }
    }
}

TEST_F(ZipMount, Unmounting)
{
    zipbuilder zip;
    zip.add("a.txt", "a");
    for (const char *name : {"one.zip", "two.zip", "three.zip"})
        ASSERT_TRUE(mountarchive(zip.write(path(name)).c_str(), nullptr, nullptr));
    EXPECT_FALSE(unmountarchive(path("four").c_str()));
    EXPECT_TRUE(unmountarchive(path("two").c_str())) << "the name is formed as for mounting";
    const growablearray<mountedzip *> &archives = mountedarchives();
    ASSERT_EQ(archives.length, 2);
    EXPECT_EQ(archives[0]->archivename, librarypath(path("one.zip")));
    EXPECT_EQ(archives[1]->archivename, librarypath(path("three.zip")));

    std::unique_ptr<stream> s(openmember("a.txt", "rb"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(archives[1]->openstreams, 1);
    EXPECT_FALSE(unmountarchive(path("three.zip").c_str())) << "a stream is open on it";
    EXPECT_EQ(archives.length, 2);
    // The refused unmount left the archive usable. This opens and closes a second stream while s
    // is still open.
    EXPECT_EQ(contents("a.txt"), "a");
    s.reset();
    EXPECT_EQ(archives[1]->openstreams, 0);
    EXPECT_TRUE(unmountarchive(path("three.zip").c_str()));
    EXPECT_TRUE(unmountarchive(librarypath(path("one.zip")).c_str()));
    EXPECT_EQ(archives.length, 0);
}

TEST_F(ZipMount, ListMembers)
{
    zipbuilder first, second, third;
    first.add("packages/base/a.ogz", "a").add("packages/base/b.cfg", "b");
    first.add("packages/base/sub/c.ogz", "c").add("packages/basement.ogz", "m");
    first.add("packages/base/A.OGZ", "A").add("packages/base/d.ogzx", "d");
    second.add("packages/base/a.ogz", "a2").add("packages/base/e.og", "e");
    third.add("other/x.ogz", "x");
    // An empty mount directory keeps the names as they are. Left to the automatic rules, the third
    // archive, one folder with a map in it, would lose other and move to packages\base.
    scopedmount one(first.write(path("first.zip")), "", nullptr);
    scopedmount two(second.write(path("second.zip")), "", nullptr);
    scopedmount three(third.write(path("third.zip")), "", nullptr);
    ASSERT_TRUE(one.mounted && two.mounted && three.mounted);

    // The expected number is of archives that gave a name, not of names: packages\base without an
    // extension lists six names from two archives.
    auto list = [](const char *dir, const char *ext, int archives) {
        stringlist found;
        EXPECT_EQ(listmembers(dir, ext, found), archives) << dir;
        names got(found.data, found.data + found.length);
        releasestrings(found);
        found.release();
        return got;
    };
    // newest archive first; within one archive the order is the table's
    // packages\basement.ogz is not in packages\base: a separator must follow
    names ogz = list("packages\\base", "ogz", 2);
    // A.OGZ and d.ogzx do not match ogz, and sub\c.ogz lies a folder deeper. A given extension is
    // also taken off the names.
    EXPECT_EQ(ogz, (names{"a", "a"})) << "the newer archive's first";

    names all = list("packages\\base", nullptr, 2);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (names{"A.OGZ", "a.ogz", "a.ogz", "b.cfg", "d.ogzx", "e.og"}));
    // Only what lies directly in the folder is listed, not the members of packages\base.
    EXPECT_EQ(list("packages", nullptr, 1), names{"basement.ogz"});
    EXPECT_EQ(list("packages\\bas", nullptr, 0), names{});
    EXPECT_EQ(list("", nullptr, 0), names{}) << "nothing lies at the top";

    EXPECT_EQ(list("packages\\base", "og", 1), names{"e"});
    EXPECT_EQ(list("packages\\base\\sub", "ogz", 1), names{"c"});
    EXPECT_EQ(list("other", "ogz", 1), names{"x"});
    EXPECT_EQ(list("nowhere", "ogz", 0), names{});
}

// A program that never unmounts leaves nothing behind for a leak checker:
// the archives still mounted are released when the library ends.
TEST_F(ZipMount, ArchivesLeftMountedAreReleasedAtExit)
{
    zipbuilder zip;
    zip.add("a.txt", "a");
    std::string archive = zip.write(path("left.zip"));
    // The mount happens in a child process, so this process's list stays empty. The child leaves
    // through exit, which runs the destructors of static objects, and without unmounting; its code
    // is 1 if the mount failed.
    EXPECT_EXIT(
        {
            bool mounted = mountarchive(archive.c_str(), nullptr, nullptr);
            exit(mounted ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
