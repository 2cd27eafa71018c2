// Gzip members: the corpus read through every kind of source, headers with
// every optional field and bad ones, members written at several levels and
// checked by the real gzip tools, seeking, and sources that give out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/gzipstream.h"
#include "shared/stdiostream.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/memorystream.h"
#include "tests/fixtures/mountedarchive.h"
#include "tests/fixtures/payload.h"
#include "tests/fixtures/sha256.h"
#include "tests/fixtures/workingdirectory.h"
#include "tests/fixtures/zipbuilder.h"

namespace {

typedef std::vector<unsigned char> bytes;

// Stops at the first read that gives nothing, so a clean end and a failure look alike here;
// callers ask failed() to tell them apart. Only the first got bytes of buf are taken, as the rest
// may be left from an earlier read.
bytes readall(stream *s, int piece)
{
    bytes all;
    std::vector<unsigned char> buf(piece);
    int got;
    while ((got = s->read(buf.data(), piece)) > 0)
        all.insert(all.end(), buf.begin(), buf.begin() + got);
    return all;
}

// Assembled byte by byte, so neither the machine's byte order nor alignment matters: 78 56 34 12
// gives 0x12345678. The casts come before the shifts because a top byte of 0x80 or more would
// overflow a signed int.
uint32_t little32(const unsigned char *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The manifest's size and digest of the first member of a corpus file.
struct expectation
{
    // A size no member can have, so a file without a manifest row also fails the size comparison.
    long size = -1;
    std::string sha256;
};

expectation expected(const std::string &file)
{
    // Column 0 is the file, column 1 the member, column 3 the size and column 4 the digest. Rows
    // with another number of columns are passed over before they are indexed.
    for (const auto &row : corpusmanifest())
        if (row.size() == 5 && row[0] == file && row[1] == "(first member)")
            return {std::stol(row[3]), row[4]};
    ADD_FAILURE() << file << " not in the manifest";
    return {};
}

// Everything a finished read shows.
void expectexhausted(stream &gz)
{
    unsigned char c;
    EXPECT_EQ(gz.read(&c, 1), 0);
    EXPECT_TRUE(gz.atend());
    EXPECT_EQ(gz.tell(), -1);
    // Even going back to the start is refused once the end was reached, so a test that wants to
    // read on has to open a new stream.
    EXPECT_FALSE(gz.seek(0, SEEK_SET));
}

// The values index the name table in sourcename, so the two must keep the same order. The memory
// kinds differ in whether the source can tell and change its position.
enum sourcekind { byname, memorywithpositions, memorywithout };

struct corpusread
{
    const char *file;
    bool trailermatches; // the trailer's CRC and length are those of the data
};

// GoogleTest finds this by argument type and uses it to print the parameter; otherwise it would
// show the raw bytes of the struct.
void PrintTo(const corpusread &c, std::ostream *os)
{
    *os << c.file;
}

const char *sourcename(sourcekind kind)
{
    static const char *const names[] = {"byname", "memorywithpositions", "memorywithout"};
    return names[kind];
}

void PrintTo(sourcekind kind, std::ostream *os)
{
    *os << sourcename(kind);
}

class CorpusMembers : public testing::TestWithParam<std::tuple<corpusread, sourcekind, int>>
{
};

TEST_P(CorpusMembers, ReadLikeTheManifest)
{
    corpusread c = std::get<0>(GetParam());
    sourcekind kind = std::get<1>(GetParam());
    int piece = std::get<2>(GetParam());
    std::string path = corpuspath(c.file);
    bytes file = readbytes(path);
    // Declared before gz so that it outlives the stream reading from it. It is built for the
    // byname kind too, where it goes unused.
    memorystream memory(std::string(file.begin(), file.end()), kind == memorywithpositions);
    std::unique_ptr<gzipstream> gz(kind == byname ? opengzipfile(librarypath(path).c_str(), "rb")
                                                  : opengzipfile(nullptr, "rb", &memory));
    ASSERT_NE(gz, nullptr);
    EXPECT_EQ(gz->tell(), 0);
    EXPECT_FALSE(gz->atend());
    bytes data = readall(gz.get(), piece);
    expectation want = expected(c.file);
    EXPECT_EQ((long)data.size(), want.size);
    EXPECT_EQ(sha256hex(data.data(), data.size()), want.sha256);
    expectexhausted(*gz);
    // The last eight bytes of a member are the CRC and then the length, both little-endian. With
    // two members in the file this is the second one's trailer, which serves because that member
    // repeats the first.
    uint32_t trailercrc = little32(&file[file.size() - 8]);
    // Compared with the flag instead of simply expected to match, so badcrc.gz must show a
    // mismatch and not just escape the check.
    EXPECT_EQ(gz->datacrc() == trailercrc, c.trailermatches);
    EXPECT_EQ(gz->failed(), !c.trailermatches) << "the trailer is compared at the end";
    EXPECT_EQ(gz->datacrc(), crc32(0, data.data(), (uInt)data.size()));
}

const corpusread corpusfiles[] = {
    {"gzip-named.gz", true},      {"gzip-big-noname.gz", true}, {"gzip-empty.gz", true},
    {"pigz-comment.gz", true},    {"pigz-independent.gz", true}, {"python-mtime.gz", true},
    {"allfields.gz", true},       {"badcrc.gz", false},
    {"gzip-two-members.gz", true}, // only the first read; the second repeats it
};

// Nine files, three sources and two read sizes make 54 tests.
INSTANTIATE_TEST_SUITE_P(Gzip, CorpusMembers,
                         testing::Combine(testing::ValuesIn(corpusfiles),
                                          testing::Values(byname, memorywithpositions, memorywithout),
                                          testing::Values(1000, 65536)),
                         [](const testing::TestParamInfo<CorpusMembers::ParamType> &info) {
                             // GoogleTest allows only letters, digits and underscores here, and
                             // names must be unique. gzip-named.gz from memory without positions
                             // in pieces of 1000 becomes gzip_named_memorywithout_reads1000.
                             std::string name = std::get<0>(info.param).file;
                             name = name.substr(0, name.find('.'));
                             name += std::string("_") + sourcename(std::get<1>(info.param)) + "_reads" +
                                     std::to_string(std::get<2>(info.param));
                             for (char &c : name)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return name;
                         });

TEST(GzipCorpus, RefusedAndTruncated)
{
    EXPECT_EQ(opengzipfile(librarypath(corpuspath("reservedflag.gz")).c_str(), "rb"), nullptr);
    tempdirectory temp;
    EXPECT_EQ(opengzipfile(librarypath(temp.path + "/no-such.gz").c_str(), "rb"), nullptr);

    // The truncated file is the head of the big one: it reads as a head of
    // the same data and then ends.
    std::unique_ptr<gzipstream> whole(opengzipfile(librarypath(corpuspath("gzip-big-noname.gz")).c_str(), "rb"));
    std::unique_ptr<gzipstream> cut(opengzipfile(librarypath(corpuspath("truncated.gz")).c_str(), "rb"));
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(cut, nullptr);
    bytes all = readall(whole.get(), 8192);
    bytes head = readall(cut.get(), 8192);
    // Guards against a test that passes on next to nothing: an empty head would also compare
    // equal.
    EXPECT_GT(head.size(), 1000000u);
    // Stops the test if the head is not shorter, because std::equal would then read past the end
    // of all.
    ASSERT_LT(head.size(), all.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));
    expectexhausted(*cut);
    EXPECT_TRUE(cut->failed()) << "cut short, not ended";
    EXPECT_FALSE(whole->failed());
}

// A member cut anywhere after its header, or with any byte of its trailer
// changed, reads the bytes it has and then fails; whole, it ends clean.
TEST(GzipCorpus, CutOrChangedMembersFail)
{
    for (const char *name : {"gzip-named.gz", "gzip-big-noname.gz"}) {
        bytes file = readbytes(corpuspath(name));
        // Leaves room for the cuts below: n - 9 must not wrap round, and keeping 30 bytes must
        // really shorten the file.
        ASSERT_GT(file.size(), 40u);
        std::string original(file.begin(), file.end());
        memorystream full(original, true);
        std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "rb", &full));
        ASSERT_NE(gz, nullptr);
        bytes all = readall(gz.get(), 4096);
        EXPECT_FALSE(gz->failed()) << name;
        struct damage
        {
            std::string what, bytes;
        };
        std::vector<damage> cases;
        size_t n = original.size();
        // The last four cuts sit around the trailer: n - 9 loses the final byte of deflate data, n
        // - 8 keeps all data but no trailer, n - 5 keeps three of the four CRC bytes, and n - 1
        // lacks one length byte.
        for (size_t keep : {(size_t)30, n / 3, n / 2, n - 9, n - 8, n - 5, n - 1})
            cases.push_back({"cut to " + std::to_string(keep), original.substr(0, keep)});
        // Offsets n - 8 to n - 5 are the CRC and n - 4 to n - 1 the length. Flipping one bit
        // guarantees a different byte, whatever the value was.
        for (size_t at = n - 8; at < n; at++) {
            std::string changed = original;
            changed[at] ^= 0x10;
            cases.push_back({(at < n - 4 ? "CRC byte " : "length byte ") + std::to_string(at - (n - 8)), changed});
        }
        for (const damage &d : cases) {
            SCOPED_TRACE(std::string(name) + ": " + d.what);
            // The small pieces meet the end over many reads, the large ones in few, and the
            // failure must be noticed either way.
            for (int piece : {1000, 65536}) {
                memorystream source(d.bytes, true);
                gz.reset(opengzipfile(nullptr, "rb", &source));
                ASSERT_NE(gz, nullptr);
                bytes got = readall(gz.get(), piece);
                // Has to stop the test, as the comparison below reads as many bytes of all as got
                // holds.
                ASSERT_LE(got.size(), all.size());
                EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << "the bytes before the damage";
                EXPECT_TRUE(gz->atend());
                EXPECT_TRUE(gz->failed()) << "pieces of " << piece;
            }
        }
    }
}

TEST(GzipCorpus, AllHeaderFields)
{
    bytes file = readbytes(corpuspath("allfields.gz"));
    memorystream memory(std::string(file.begin(), file.end()), true);
    std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "rb", &memory));
    ASSERT_NE(gz, nullptr);
    // 10 fixed bytes, XLEN 2 + 9, "file.txt" and "a comment" with their NULs,
    // the header CRC 2.
    EXPECT_EQ(gz->dataoffset, 42);
    // This member's header is 20 bytes long, against 42 here. The comparison runs on from there
    // through the deflate data and the trailer.
    bytes named = readbytes(corpuspath("gzip-named.gz"));
    ASSERT_GT(named.size(), 30u);
    EXPECT_TRUE(std::equal(named.begin() + 20, named.end(), file.begin() + 42))
        << "the same data as the named member follows";
    // size() is the length of the unpacked data, while storedsize() counts the bytes of the
    // compressed file, header and trailer included.
    EXPECT_EQ(gz->size(), 208);
    EXPECT_EQ(gz->storedsize(), (int64_t)file.size());
    EXPECT_EQ(gz->storedtell(), (int64_t)file.size()) << "the whole file fit the first fill";
}

// Members made here: a header of the given bytes before the deflate data
// and trailer of a member written by the stream.
std::string withheader(const std::string &header, const std::string &text)
{
    memorystream out;
    std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "wb", &out, 6));
    gz->write(text.data(), (int)text.size());
    // Must come before the text is taken: the end of the deflate data and the trailer are written
    // on closing.
    gz->close();
    // The stream writes a header of 10 bytes, dropped here. Another can take its place because the
    // trailer's CRC and length cover the unpacked text, not the header.
    return header + out.text().substr(10);
}

// Two magic bytes, the method, the flags and six zero bytes make the 10 that each gzip header
// starts with. Optional fields named by the flags have to be appended by the caller.
std::string fixedheader(int method, int flags)
{
    return std::string("\x1f\x8b", 2) + (char)method + (char)flags + std::string(6, '\0');
}

TEST(GzipHeader, Check)
{
    const std::string text = "header check text";
    // The field's length goes low byte first: 40000 is 0x9C40, so the bytes are 40 and 9C. With
    // the 10 fixed bytes and these two, the data starts at 40012.
    std::string extralength = {(char)(40000 & 255), (char)(40000 >> 8)};
    struct headercase
    {
        const char *what;
        std::string header;
        bool opens;
        bool alone; // the header without any data after it
    } cases[] = {
        {"plain", fixedheader(8, 0), true, false},
        {"FTEXT ignored", fixedheader(8, 1), true, false},
        {"reserved bit 5", fixedheader(8, 0x20), false, false},
        {"reserved bit 6", fixedheader(8, 0x40), false, false},
        {"reserved bit 7", fixedheader(8, 0x80), false, false},
        {"method 7", fixedheader(7, 0), false, false},
        {"wrong magic", fixedheader(8, 0).replace(1, 1, 1, '\x8c'), false, false},
        {"fixed header cut", fixedheader(8, 0).substr(0, 3), false, true},
        {"nothing", "", false, true},
        // An extra field longer than the buffer is sought over in the source.
        {"long extra field", fixedheader(8, 4) + extralength + std::string(40000, 'x'), true, false},
        // A name spanning several fills of 512.
        {"long name", fixedheader(8, 8) + std::string(3000, 'n') + '\0', true, false},
        {"name, comment, header CRC", fixedheader(8, 8 | 16 | 2) + "n" + '\0' + "c" + '\0' + "HC", true, false},
    };
    for (const headercase &c : cases) {
        memorystream memory(c.alone ? c.header : withheader(c.header, text), true);
        std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "rb", &memory));
        EXPECT_EQ(gz != nullptr, c.opens) << c.what;
        if (!gz)
            continue;
        // Shows that each optional field was passed over exactly. The long name gives 10 + 3000 +
        // 1 = 3011, the row with name, comment and header CRC 10 + 2 + 2 + 2 = 16.
        EXPECT_EQ(gz->dataoffset, (int64_t)c.header.size()) << c.what;
        // Reads far smaller than the buffer, so the 17 characters arrive over several calls.
        bytes data = readall(gz.get(), 7);
        EXPECT_EQ(std::string(data.begin(), data.end()), text) << c.what;
    }
}

// The build machine's gzip tools. A Windows program under Wine cannot run
// them; there the file's bytes are checked against the memory-written
// member, which the Linux run puts through the tools.
#ifdef _WIN32
constexpr bool gziptools = false;
#else
// A constant instead of conditional compilation at each use, so the calls to the tools are
// compiled on every system and merely not run.
constexpr bool gziptools = true;
#endif

// Writing: the member goes through the source in buffers of 16384, and
// the real tools accept it.
std::string tooloutput(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[65536];
    size_t got;
    // The output is drained before pclose, so the tool is not cut off while it still has something
    // to write.
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, got);
    // pclose returns the command's exit status. A bad one is recorded without stopping, and the
    // caller still gets the output to compare.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

struct WrittenMember : testing::TestWithParam<std::tuple<int, size_t>>
{
    tempdirectory temp;
};

TEST_P(WrittenMember, AcceptedByGzipAndZcat)
{
    int level = std::get<0>(GetParam());
    bytes payload = mixedpayload(std::get<1>(GetParam()), (uint32_t)level + 7);
    std::string path = temp.path + "/written.gz";
    memorystream memory;
    // Both streams get the same pieces at the same level, so their members can be compared byte
    // for byte afterwards.
    std::unique_ptr<gzipstream> tofile(opengzipfile(librarypath(path).c_str(), "wb", nullptr, level));
    std::unique_ptr<gzipstream> tomemory(opengzipfile(nullptr, "wb", &memory, level));
    ASSERT_NE(tofile, nullptr);
    ASSERT_NE(tomemory, nullptr);
    // Odd pieces, so that input and output buffers end at unrelated places.
    for (size_t at = 0, piece = 1; at < payload.size(); at += piece, piece = piece * 3 % 100003 + 1) {
        // The pieces run 1, 4, 13, 40, 121 and so on, wrapping below 100003; the added 1 keeps
        // them from ever being 0, which would loop forever. The last one is cut to what is left.
        int n = (int)std::min(piece, payload.size() - at);
        ASSERT_EQ(tofile->write(&payload[at], n), n);
        ASSERT_EQ(tomemory->write(&payload[at], n), n);
        // While writing, the position counts the unpacked bytes taken so far, not those sent to
        // the source.
        ASSERT_EQ(tofile->tell(), (int64_t)(at + n));
    }
    EXPECT_EQ(tofile->datacrc(), crc32(0, payload.data(), (uInt)payload.size()));
    tofile->close();
    tomemory->close();
    EXPECT_TRUE(tofile->atend());
    EXPECT_EQ(tofile->tell(), -1);
    EXPECT_EQ(tofile->write("x", 1), 0) << "closed";
    tomemory->close(); // a second close finds nothing to finish
    // Write 0 is the header and the last two are the remaining data and the trailer. The condition
    // adds 2 to i, since subtracting from an unsigned size would wrap for a short list.
    for (size_t i = 1; i + 2 < memory.writes.size(); i++)
        EXPECT_EQ(memory.writes[i], 16384) << "between the header and the last pieces";

    bytes file = readbytes(path);
    EXPECT_EQ(file, memory.bytes) << "the same member through either source";
    if (gziptools) {
        EXPECT_EQ(system(("gzip -t '" + path + "'").c_str()), 0);
        std::string unpacked = tooloutput("zcat '" + path + "'");
        // EXPECT_TRUE on the comparison, so a mismatch does not print megabytes of payload as
        // EXPECT_EQ would.
        EXPECT_TRUE(unpacked == std::string(payload.begin(), payload.end())) << "zcat gives what was written";
    }

    // And back through the stream itself.
    std::unique_ptr<gzipstream> back(opengzipfile(librarypath(path).c_str(), "rb"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size(), (int64_t)payload.size());
    EXPECT_EQ(readall(back.get(), 4096), payload);
}

// Sixteen tests. Size 0 never enters the write loop, 1 is a single piece, and 3 << 20 is 3145728
// bytes, enough to fill the output buffer many times.
INSTANTIATE_TEST_SUITE_P(Gzip, WrittenMember,
                         testing::Combine(testing::Values(0, 1, 6, 9),
                                          testing::Values(size_t(0), size_t(1), size_t(100000),
                                                          size_t(3) << 20)),
                         [](const testing::TestParamInfo<WrittenMember::ParamType> &info) {
                             return "level" + std::to_string(std::get<0>(info.param)) + "_bytes" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(GzipWrite, EmptyMember)
{
    memorystream memory;
    std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "wb", &memory, 9));
    ASSERT_NE(gz, nullptr);
    EXPECT_EQ(gz->tell(), 0);
    EXPECT_FALSE(gz->atend());
    // An empty write returns 0 like a refused one, but must not end the member or add to it.
    EXPECT_EQ(gz->write("", 0), 0);
    // Destroying the stream finishes the member just as close() does.
    gz.reset();
    // The header, an empty final block, eight zero bytes: the corpus's own.
    EXPECT_EQ(memory.bytes, readbytes(corpuspath("gzip-empty.gz")));
}

// A source that stops taking bytes ends writing at once; a member whose
// writing failed gets no trailer, also when it fails while finishing.
TEST(GzipWrite, SourceTakesTooLittle)
{
    bytes payload = mixedpayload(200000, 3);
    {
        memorystream memory;
        // Room for the header, one full buffer and 100 bytes of the next, so the failure comes in
        // the middle of the second buffer. The payload has to compress to more than that at level
        // 1.
        memory.writelimit = 10 + 16384 + 100;
        std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "wb", &memory, 1));
        int taken = gz->write(payload.data(), (int)payload.size());
        EXPECT_GT(taken, 0);
        EXPECT_LT(taken, (int)payload.size());
        EXPECT_TRUE(gz->atend());
        EXPECT_EQ(gz->write(payload.data(), 10), 0);
        // Counted before closing, so that an attempted write is noticed even if the source would
        // take none of it.
        size_t before = memory.writes.size();
        gz->close();
        EXPECT_EQ(memory.writes.size(), before) << "nothing more, no trailer";
    }
    for (int room : {0, 5, 8}) {
        // The data fits one buffer; the source takes the header and fewer
        // than the finished data's bytes.
        memorystream memory;
        // One repeated letter packs into far less than a buffer, so nothing but the header has
        // reached the source before close().
        std::string text(5000, 'q');
        std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "wb", &memory, 6));
        ASSERT_EQ(gz->write(text.data(), (int)text.size()), (int)text.size());
        // Set after the header went out, so it limits the finished data alone: room 5 leaves 15
        // bytes in memory.
        memory.writelimit = room;
        gz->close();
        EXPECT_EQ(memory.bytes.size(), 10u + room);
        // The attempt to write the data is counted even with room 0, where nothing of it is taken.
        ASSERT_EQ(memory.writes.size(), 2u) << "the header and the finished data, no trailer";
        EXPECT_TRUE(gz->atend());
    }
}

TEST(GzipModes, FirstReadOrWriteDecides)
{
    // A valid member, so that a reading mode is not refused because of its data.
    const std::string member = withheader(fixedheader(8, 0), "mode");
    struct modecase
    {
        const char *mode;
        bool reads, writes;
    } cases[] = {
        {"r", true, false}, {"rb", true, false}, {"rw", true, false}, {"br", true, false},
        {"w", false, true}, {"wr", false, true}, {"wb", false, true}, {"a", false, false},
        {"ab", false, false}, {"", false, false}, {"x+", false, false},
    };
    // Letters are passed over until an r or w: "br" reads, "rw" reads and "wr" writes. "a", "x+"
    // and the empty mode hold neither and are refused.
    for (const modecase &c : cases) {
        memorystream memory(member, true);
        std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, c.mode, &memory, 6));
        EXPECT_EQ(gz != nullptr, c.reads || c.writes) << c.mode;
        if (!gz)
            continue;
        EXPECT_EQ(gz->reading, c.reads) << c.mode;
        EXPECT_EQ(gz->writing, c.writes) << c.mode;
    }
}

// A failed open destroys the source it opened once, and a given source
// not at all (the sanitizer sees either fault).
TEST(GzipModes, FailedOpenReleasesItsOwnSource)
{
    tempdirectory temp;
    std::string path = librarypath(temp.path + "/appended.gz");
    EXPECT_EQ(opengzipfile(path.c_str(), "ab"), nullptr);
    EXPECT_EQ(opengzipfile(librarypath(corpuspath("reservedflag.gz")).c_str(), "rb"), nullptr);
    EXPECT_EQ(opengzipfile(librarypath(corpuspath("utf8-bom.txt")).c_str(), "rb"), nullptr);
    // This source lives on the stack and belongs to the test, so destroying it in the failed open
    // would end it twice.
    memorystream given("not a member", true);
    EXPECT_EQ(opengzipfile(nullptr, "rb", &given), nullptr);
    EXPECT_EQ(given.closecalls, 0);
}

// Seeking over the big corpus member (many buffers) and a small one (all
// in the buffer).
struct GzipSeeking : testing::Test
{
    // The whole member, read once by name and checked against the manifest.
    static bytes big;
    // Has to be declared before gz, whose initialiser already reads the header from it.
    memorystream file{[] {
                          bytes b = readbytes(corpuspath("gzip-big-noname.gz"));
                          return std::string(b.begin(), b.end());
                      }(),
                      true};
    std::unique_ptr<gzipstream> gz{opengzipfile(nullptr, "rb", &file)};

    void SetUp() override
    {
        ASSERT_NE(gz, nullptr);
        // The data is shared by the tests of this fixture, so later ones skip the long read.
        if (!big.empty())
            return;
        std::unique_ptr<gzipstream> whole(opengzipfile(librarypath(corpuspath("gzip-big-noname.gz")).c_str(), "rb"));
        ASSERT_NE(whole, nullptr);
        bytes all = readall(whole.get(), 65536);
        ASSERT_EQ(sha256hex(all.data(), all.size()), expected("gzip-big-noname.gz").sha256);
        // Stored only after the digest matched; if an assertion above fails, big stays empty and
        // the next test tries again.
        big = all;
    }

    // Does not seek: at is where the stream should already stand, and the n bytes read there move
    // it on by n.
    void expectat(int64_t at, int n)
    {
        bytes got(n);
        ASSERT_EQ(gz->read(got.data(), n), n) << at;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin() + at)) << at;
    }
};
bytes GzipSeeking::big;

TEST_F(GzipSeeking, BackToZero)
{
    // Compressed bytes all in the buffer: the source is not moved.
    expectat(0, 100);
    // Counted after opening and reading, so only the seeks made from here on matter.
    int seeks = file.seekcalls;
    ASSERT_TRUE(gz->seek(0, SEEK_SET));
    EXPECT_EQ(file.seekcalls, seeks);
    EXPECT_EQ(gz->tell(), 0);
    // The CRC starts over with the data; otherwise the first 100 bytes would be counted twice.
    EXPECT_EQ(gz->datacrc(), 0u);
    expectat(0, 100);
    EXPECT_EQ(gz->datacrc(), crc32(0, big.data(), 100));

    // Past the first buffer: from the start of the data in the source.
    expectat(100, 300000);
    ASSERT_TRUE(gz->seek(0, SEEK_SET));
    // One move of the source, back to dataoffset, after the start of the data has left the buffer.
    EXPECT_EQ(file.seekcalls, seeks + 1);
    expectat(0, 300000);
}

TEST_F(GzipSeeking, AroundTheData)
{
    ASSERT_TRUE(gz->seek(2000000, SEEK_SET));
    EXPECT_EQ(gz->tell(), 2000000);
    expectat(2000000, 1000);
    // The read left the stream at 2001000, so this leads to 1999500. Ten bytes later, 700000 more
    // lead to 2699510.
    ASSERT_TRUE(gz->seek(-1500, SEEK_CUR));
    expectat(1999500, 10);
    ASSERT_TRUE(gz->seek(700000, SEEK_CUR));
    expectat(2699510, 10);
    ASSERT_TRUE(gz->seek(123, SEEK_SET));
    expectat(123, 10);
    EXPECT_FALSE(gz->seek(-1, SEEK_SET)) << "before the start";
    // A target before the start is turned down without touching anything: 123 plus the ten bytes
    // read is still the position.
    EXPECT_EQ(gz->tell(), 133) << "still reading where it was";
    expectat(133, 10);

    // The trailer's length without moving either stream.
    int64_t stored = gz->storedtell();
    EXPECT_EQ(gz->size(), (int64_t)big.size());
    EXPECT_EQ(gz->storedtell(), stored);
    expectat(143, 10);
    EXPECT_EQ(gz->storedsize(), (int64_t)file.bytes.size());

    ASSERT_TRUE(gz->seek((int64_t)big.size(), SEEK_SET)) << "exactly the end";
    expectexhausted(*gz);
}

TEST_F(GzipSeeking, EndAndBeyond)
{
    ASSERT_TRUE(gz->seek(0, SEEK_END));
    expectexhausted(*gz);

    std::unique_ptr<gzipstream> again(opengzipfile(nullptr, "rb", &file));
    ASSERT_TRUE(file.seek(0, SEEK_SET));
    again.reset(opengzipfile(nullptr, "rb", &file));
    ASSERT_NE(again, nullptr);
    // Five bytes before the end is a valid place, yet only offset 0 is tried with success from
    // SEEK_END. The refusal also leaves the stream exhausted.
    EXPECT_FALSE(again->seek(-5, SEEK_END));
    expectexhausted(*again);

    // A member is read from wherever its source stands, so the source must be rewound before a new
    // stream is opened on it.
    ASSERT_TRUE(file.seek(0, SEEK_SET));
    again.reset(opengzipfile(nullptr, "rb", &file));
    ASSERT_NE(again, nullptr);
    // The whole member is unpacked before the target proves to lie beyond it, so this failure ends
    // the stream too.
    EXPECT_FALSE(again->seek((int64_t)big.size() + 1, SEEK_SET));
    expectexhausted(*again);
}

TEST(GzipSeek, WritingAndUnseekableSources)
{
    memorystream out;
    std::unique_ptr<gzipstream> writing(opengzipfile(nullptr, "wb", &out, 6));
    EXPECT_FALSE(writing->seek(0, SEEK_SET));
    EXPECT_FALSE(writing->seek(0, SEEK_END));

    bytes file = readbytes(corpuspath("gzip-big-noname.gz"));
    memorystream plain(std::string(file.begin(), file.end()));
    std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "rb", &plain));
    ASSERT_NE(gz, nullptr);
    // The size comes from the trailer at the end of the source, which cannot be reached without
    // seeking.
    EXPECT_EQ(gz->size(), -1);
    EXPECT_EQ(gz->storedtell(), -1);
    unsigned char buf[100];
    ASSERT_EQ(gz->read(buf, 100), 100);
    ASSERT_TRUE(gz->seek(0, SEEK_SET)) << "the buffer holds what was read";
    ASSERT_EQ(gz->read(buf, 50), 50);
    // Going forward just unpacks and drops bytes, so it works on this source. It also uses up the
    // first buffer, and with it the way back to the start.
    ASSERT_TRUE(gz->seek(200000, SEEK_CUR));
    EXPECT_FALSE(gz->seek(0, SEEK_SET)) << "the source cannot go back";
}

// A member far into its source: the data's offset keeps all 64 bits.
TEST(GzipSeek, MemberBeyondTwoGibibytes)
{
    // Pretends that the member lies 5 GiB into its source. Only tell and absolute seeks are
    // shifted; a relative offset means the same in both.
    struct farstream : memorystream
    {
        using memorystream::memorystream;
        // The cast comes before the shift, as 5 << 30 does not fit in an int.
        const int64_t base = int64_t(5) << 30;
        int64_t tell() override { return memorystream::tell() + base; }
        bool seek(int64_t offset, int whence) override
        {
            return memorystream::seek(whence == SEEK_SET ? offset - base : offset, whence);
        }
    };
    bytes payload = mixedpayload(400000, 9);
    memorystream out;
    std::unique_ptr<gzipstream> writer(opengzipfile(nullptr, "wb", &out, 6));
    writer->write(payload.data(), (int)payload.size());
    writer.reset();
    farstream far(out.text(), true);
    std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "rb", &far));
    ASSERT_NE(gz, nullptr);
    // That is 5368709130. Kept in 32 bits it would become 1073741834, and the seek back would go
    // to a place before base.
    EXPECT_EQ(gz->dataoffset, far.base + 10);
    bytes first(300000);
    // Enough to leave the first buffer behind, so the seek to 5 has to move the source with the
    // full offset.
    ASSERT_EQ(gz->read(first.data(), 300000), 300000);
    ASSERT_TRUE(gz->seek(5, SEEK_SET));
    unsigned char c;
    ASSERT_EQ(gz->read(&c, 1), 1);
    EXPECT_EQ(c, payload[5]);
}

// Members inside a mounted archive, stored and deflated there, opened by
// name ahead of a file of the same name on disk; writing goes to disk.
struct GzipArchivedMember : testing::Test
{
    tempdirectory temp;
    workingdirectory here{temp.path};
    bytes payload = mixedpayload(600000, 21);
    // A pointer, because the archive can be mounted only after SetUp has written it. Being last,
    // it is destroyed before the working directory and scratch directory.
    std::unique_ptr<scopedmount> mounted;

    void SetUp() override
    {
        memorystream member;
        std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "wb", &member, 6));
        gz->write(payload.data(), (int)payload.size());
        // Finishes the member; without this the archive would hold one lacking its trailer.
        gz.reset();
        std::filesystem::create_directories("packages/base");
        // Not a gzip member, so if the file on disk were found first, the open in ReadAndSeek
        // would fail.
        writebytes("packages/base/stored.gz", "not this one", 12);
        zipbuilder zip;
        // The last argument is the zip method, 0 for stored and 8 for deflated, so one member is
        // read directly and the other through a second decompressor.
        zip.add("packages/base/stored.gz", member.text(), 0).add("packages/base/deflated.gz", member.text(), 8);
        mounted.reset(new scopedmount(zip.write(temp.path + "/members.zip")));
        ASSERT_TRUE(mounted->mounted);
    }
};

TEST_F(GzipArchivedMember, ReadAndSeek)
{
    for (const char *name : {"packages\\base\\stored.gz", "packages\\base\\deflated.gz"}) {
        std::unique_ptr<gzipstream> gz(opengzipfile(name, "rb"));
        ASSERT_NE(gz, nullptr) << name;
        EXPECT_EQ(gz->size(), (int64_t)payload.size()) << name;
        bytes first(200000);
        ASSERT_EQ(gz->read(first.data(), 200000), 200000);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), payload.begin())) << name;
        ASSERT_TRUE(gz->seek(1000, SEEK_SET)) << "back through the member's own seek";
        bytes rest = readall(gz.get(), 5000);
        // The size is compared first, so std::equal cannot run past the payload when rest is too
        // long.
        EXPECT_TRUE(rest.size() == payload.size() - 1000 && std::equal(rest.begin(), rest.end(), payload.begin() + 1000))
            << name;
        EXPECT_EQ(gz->datacrc(), crc32(0, payload.data(), (uInt)payload.size()))
            << "from the start again, the skipped bytes counted";
    }
}

TEST_F(GzipArchivedMember, WritingGoesToDisk)
{
    {
        // The inner block destroys the writer before the file is tested, so the member on disk is
        // complete by then.
        std::unique_ptr<gzipstream> gz(opengzipfile("packages\\base\\deflated.gz", "wb", nullptr, 1));
        ASSERT_NE(gz, nullptr);
        EXPECT_EQ(gz->write("on disk", 7), 7);
    }
    if (gziptools) {
        EXPECT_EQ(system("gzip -t packages/base/deflated.gz"), 0);
    }
    std::unique_ptr<gzipstream> gz(opengzipfile("packages\\base\\deflated.gz", "rb"));
    // The archived member gives 600000; the one just written to disk would give 7.
    EXPECT_EQ(gz->size(), (int64_t)payload.size()) << "reading still finds the archive first";
}

} // namespace
