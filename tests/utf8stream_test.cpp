// UTF-8 text streams: the corpus texts by read and readline, the byte order
// mark, sequences across the fill, seeking, writing every character back,
// and whole-file loading with and without conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shared/charset.h"
#include "shared/utf8stream.h"
#include "shared/wholefile.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/memorystream.h"
#include "tests/fixtures/mountedarchive.h"
#include "tests/fixtures/zipbuilder.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Goes through the byte vector's iterators rather than a C string, so NUL bytes inside the file
// are kept and counted.
std::string filetext(const std::string &path)
{
    std::vector<unsigned char> b = readbytes(path);
    return std::string(b.begin(), b.end());
}

// Checks the state a stream is left in for good once its text has run out. The read comes first,
// so a stream that stands at its end without having noticed it is judged after the attempt. Call
// this last on a stream, since not even a seek to 0 brings it back.
void expectexhausted(stream &s)
{
    char c = '#';
    EXPECT_EQ(s.read(&c, 1), 0);
    EXPECT_TRUE(s.atend());
    EXPECT_EQ(s.tell(), -1);
    EXPECT_FALSE(s.seek(0, SEEK_SET));
    // On a live text a size of 1 succeeds with an empty string, as ReadlineKeepsTheRest shows.
    // Here it must fail and leave the buffer alone.
    EXPECT_FALSE(s.readline(&c, 1));
    EXPECT_EQ(c, '#');
}

// Each name stands for a pair of corpus files: the UTF-8 source in .txt and the text it must
// convert to in .expected.
const char *const corpustexts[] = {"utf8-bom", "utf8-nobom", "utf8-bom-only"};

// The members are initialised in declaration order, so file has to stay ahead of path, which is
// made from it. The library opens path, while the test's own helpers read the untranslated corpus
// paths.
struct CorpusText : testing::TestWithParam<const char *>
{
    std::string file = corpuspath(std::string(GetParam()) + ".txt");
    std::string path = librarypath(file);
    std::string expected = filetext(corpuspath(std::string(GetParam()) + ".expected"));
};

TEST_P(CorpusText, ByReadInOddSizes)
{
    // The sizes run from a byte at a time to one large request, with 4095 and 4097 on either side
    // of 4096, so pieces end at shifting places in the stream's buffer.
    for (int piece : {1, 7, 509, 4095, 4097, 100000}) {
        std::unique_ptr<utf8textstream> text(openutf8textfile(path.c_str(), "r"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->tell(), 0) << "counted from after the byte order mark";
        EXPECT_TRUE(readpieces(text.get(), piece) == expected) << piece;
        expectexhausted(*text);
    }
}

TEST_P(CorpusText, ByReadline)
{
    // One byte of the size goes to the terminating NUL, so 2 is the smallest size that moves
    // forward: it returns one character a call.
    for (int size : {2, 3, 80, 5000}) {
        memorystream source(filetext(file), true);
        std::unique_ptr<utf8textstream> text(openutf8textfile(nullptr, "rb", &source));
        ASSERT_NE(text, nullptr);
        std::string all;
        std::vector<char> line(size);
        while (text->readline(line.data(), size)) {
            // The piece is measured up to its first NUL, so the running total matches tell only
            // for texts that hold no NUL themselves.
            std::string piece(line.data());
            ASSERT_LE((int)piece.size(), size - 1);
            // A piece ends at its newline, at the limit, or at the end.
            size_t newline = piece.find('\n');
            EXPECT_TRUE(newline == std::string::npos || newline == piece.size() - 1);
            all += piece;
            // The position counts converted characters, not source bytes: the two bytes C3 A9 move
            // it by one.
            EXPECT_EQ(text->tell(), (int64_t)all.size());
        }
        EXPECT_TRUE(all == expected) << size;
        expectexhausted(*text);
    }
}

TEST_P(CorpusText, Seeking)
{
    std::unique_ptr<utf8textstream> text(openutf8textfile(path.c_str(), "r"));
    ASSERT_NE(text, nullptr);
    int64_t length = (int64_t)expected.size();
    // An empty text has no positions for the loop below to visit, so only the seeks to 0 and past
    // the end are tried. The refused one leaves the stream exhausted.
    if (length == 0) {
        EXPECT_TRUE(text->seek(0, SEEK_SET));
        EXPECT_FALSE(text->seek(1, SEEK_SET));
        expectexhausted(*text);
        return;
    }
    std::vector<char> buf(200);
    // The order mixes directions, given the 200 characters read after each seek. With a length of
    // 1000 the reads cover 750 to 950, 500 to 700, 1 to 201, 0 to 200 and 333 to 533, so three
    // steps go back and the last goes forward.
    for (int64_t at : {length * 3 / 4, length / 2, int64_t(1), int64_t(0), length / 3}) {
        // Backwards restarts at the source's start, over the mark again.
        ASSERT_TRUE(text->seek(at, SEEK_SET)) << at;
        EXPECT_EQ(text->tell(), at);
        int n = text->read(buf.data(), (int)buf.size());
        // Near the end the read comes up short: with a length of 240, the first position is 180
        // and 60 characters are left.
        EXPECT_EQ(n, (int)std::min<int64_t>(200, length - at));
        EXPECT_EQ(std::string(buf.data(), n), expected.substr(at, n)) << at;
    }
    // The loop ends at a third of the length plus 200, which is 300 for a length of 301. That
    // leaves room to go back 150 and still have 10 characters to read.
    if (length > 300) {
        ASSERT_TRUE(text->seek(-150, SEEK_CUR));
        int64_t at = text->tell();
        EXPECT_EQ(text->read(buf.data(), 10), 10);
        EXPECT_EQ(std::string(buf.data(), 10), expected.substr(at, 10));
    }
    EXPECT_FALSE(text->seek(-1, SEEK_SET)) << "before the start";
    EXPECT_EQ(text->size(), -1) << "no size, and no move";
    // Neither the refused seek nor size may exhaust the stream: a position of -1 would mean it had
    // ended, and the read below must still deliver a character if one is left.
    int64_t at = text->tell();
    EXPECT_GE(at, 0);
    EXPECT_EQ(text->read(buf.data(), 1), length > at ? 1 : 0);
    ASSERT_TRUE(text->seek(length, SEEK_SET)) << "exactly the end";
    EXPECT_EQ(text->read(buf.data(), 1), 0);
    expectexhausted(*text);

    // An exhausted stream cannot be used again, so each of the remaining cases opens its own.
    text.reset(openutf8textfile(path.c_str(), "r"));
    EXPECT_FALSE(text->seek(length + 1, SEEK_SET)) << "beyond the end";
    expectexhausted(*text);
    text.reset(openutf8textfile(path.c_str(), "r"));
    EXPECT_TRUE(text->seek(0, SEEK_END));
    expectexhausted(*text);
    text.reset(openutf8textfile(path.c_str(), "r"));
    // From the end, an offset of 0 is accepted and -3 is refused, yet both leave the stream
    // exhausted.
    EXPECT_FALSE(text->seek(-3, SEEK_END));
    expectexhausted(*text);
}

INSTANTIATE_TEST_SUITE_P(Utf8, CorpusText, testing::ValuesIn(corpustexts),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // utf8-bom becomes utf8_bom.
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

struct smallcase
{
    const char *what;
    std::string source, text;
};

TEST(Utf8Read, ShortSources)
{
    // The converted text has one byte per character: C3 A9 becomes 8B and D0 90 becomes a plain A.
    // A character with no counterpart, a sequence cut short and a mark in any position leave
    // nothing behind.
    const smallcase cases[] = {
        {"nothing", "", ""},
        {"only the mark", "\xEF\xBB\xBF", ""},
        {"one byte", "a", "a"},
        {"two bytes", "ab", "ab"},
        {"three bytes", "abc", "abc"},
        {"one two-byte character", "\xC3\xA9", "\x8B"},
        {"mark and one character", "\xEF\xBB\xBF\xD0\x90", "A"},
        {"cut mark", "\xEF\xBB", ""},
        {"cut sequence at the end", "ab\xC3", "ab"},
        {"no such character", "\xE2\x82\xAC", ""},
        {"mark not at the start", "a\xEF\xBB\xBF", "a"},
    };
    for (const smallcase &c : cases) {
        memorystream source(c.source);
        std::unique_ptr<utf8textstream> text(openutf8textfile(nullptr, "r", &source));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(readpieces(text.get(), 5), c.text) << c.what;
        expectexhausted(*text);
    }
}

// The lead byte of a sequence ending one fill and its continuation opening
// the next, with and without a mark before it.
TEST(Utf8Read, SequenceAcrossTheFill)
{
    for (bool mark : {false, true}) {
        // The range puts the lead byte C3 at source offset 4095 in both rounds: at 4095 letters
        // without a mark, and at 4092 with one, whose three bytes shift everything along.
        for (int before = 4090; before <= 4100; before++) {
            std::string source = (mark ? "\xEF\xBB\xBF" : "") + std::string(before, 'a') + "\xC3\xA9" + "\xD0\x90z";
            // The literals stay apart because a hex escape takes in every hex digit that follows,
            // so the A would become part of the escape for 8B.
            std::string want = std::string(before, 'a') + "\x8B" + "Az";
            for (int piece : {1, 4096, 9000}) {
                memorystream memory(source);
                std::unique_ptr<utf8textstream> text(openutf8textfile(nullptr, "r", &memory));
                EXPECT_EQ(readpieces(text.get(), piece), want) << mark << " " << before << " " << piece;
            }
        }
    }
}

TEST(Utf8Read, ReadlineKeepsTheRest)
{
    memorystream source("one\ntwo\n\nlast");
    std::unique_ptr<utf8textstream> text(openutf8textfile(nullptr, "r", &source));
    char line[16];
    // A size of 0 has no room even for the NUL and fails. A size of 1 succeeds with an empty
    // string and consumes nothing, so the loop below still gets the first line whole.
    EXPECT_FALSE(text->readline(line, 0));
    EXPECT_TRUE(text->readline(line, 1));
    EXPECT_STREQ(line, "");
    // Only the second call passes a size of 3, room for two characters and the NUL, so "two\n"
    // arrives as "tw" and "o\n". The lone newline is the empty line, and the last piece ends at
    // the end of the text without one.
    for (const char *want : {"one\n", "tw", "o\n", "\n", "last"}) {
        ASSERT_TRUE(text->readline(line, strcmp(want, "tw") == 0 ? 3 : sizeof line));
        EXPECT_STREQ(line, want);
    }
    memset(line, '#', sizeof line);
    EXPECT_FALSE(text->readline(line, sizeof line));
    EXPECT_EQ(line[0], '#') << "untouched once the text is exhausted";
    EXPECT_EQ(source.readcalls, 3) << "the mark check, one fill, the fill that found the end";
}

TEST(Utf8Read, BackwardSeekNeedsASeekableSource)
{
    // Without the second constructor argument the memory stream cannot seek, so the restart that a
    // backward move needs is refused.
    memorystream source(std::string(5000, 'x'));
    std::unique_ptr<utf8textstream> text(openutf8textfile(nullptr, "r", &source));
    char buf[10];
    ASSERT_EQ(text->read(buf, 10), 10);
    ASSERT_TRUE(text->seek(4000, SEEK_CUR)) << "forwards reads on";
    EXPECT_EQ(text->tell(), 4010);
    // The refusal must come without losing the place: the position stays at 10 + 4000 and the
    // stream is not exhausted.
    EXPECT_FALSE(text->seek(5, SEEK_SET));
    EXPECT_EQ(text->tell(), 4010) << "still reading";
}

// Every character but the form feed (which drops itself and the character
// after it) survives writing and reading back.
TEST(Utf8Write, EveryCharacterBack)
{
    std::string all;
    // The counter is an int because a char could not reach 256 to end the loop. The string comes
    // to 255 characters, NUL included, so it is passed on by length and not as a C string.
    for (int c = 0; c < 256; c++)
        if (c != charformat)
            all += (char)c;
    memorystream sink(std::string(), true);
    std::unique_ptr<utf8textstream> out(openutf8textfile(nullptr, "w", &sink));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->tell(), 0);
    EXPECT_FALSE(out->atend());
    // The rounds add up to 51,000 characters, so the conversion has to work through many passes.
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(out->write(all.data(), (int)all.size()), (int)all.size());
    // Write counts the characters it takes in, not those that reach the sink: the form feed and
    // the x after it are dropped, yet the result is 4 and the position moves by 4.
    EXPECT_EQ(out->write("a\x0Cxb", 4), 4);
    EXPECT_EQ(out->tell(), 200 * (int64_t)all.size() + 4);
    char buf[4];
    EXPECT_EQ(out->read(buf, 4), 0) << "not reading";
    EXPECT_FALSE(out->seek(0, SEEK_SET)) << "no seeking while writing";
    // The sink survives its text stream because a given source stays with the caller, so the same
    // memory can be read back below.
    out.reset();

    std::string want;
    for (int i = 0; i < 200; i++)
        want += all;
    want += "ab";
    // Writing left the sink's position at its end. The sink was made seekable so that the reader
    // can start from the first byte.
    ASSERT_TRUE(sink.seek(0, SEEK_SET));
    std::unique_ptr<utf8textstream> in(openutf8textfile(nullptr, "r", &sink));
    EXPECT_TRUE(readpieces(in.get(), 777) == want);
}

TEST(Utf8Write, ScratchAreaAndShortSource)
{
    // A two-byte form that would straddle the end of the 512-byte scratch
    // area goes whole into the next pass.
    memorystream sink;
    std::unique_ptr<utf8textstream> out(openutf8textfile(nullptr, "a", &sink));
    std::string text = std::string(511, 'a') + "\x8B" + "q";
    EXPECT_EQ(out->write(text.data(), (int)text.size()), (int)text.size());
    // After 511 letters one byte of the scratch area is free, too little for C3 A9. The first pass
    // therefore writes 511 bytes and the second writes the pair and the q, 3 bytes.
    EXPECT_EQ(sink.writes, (std::vector<int>{511, 3}));
    EXPECT_EQ(sink.text(), std::string(511, 'a') + "\xC3\xA9q");

    // A pass the source does not take whole is not counted, and writing ends.
    memorystream short_(std::string(), false);
    short_.writelimit = 600;
    out.reset(openutf8textfile(nullptr, "w", &short_));
    std::string many(2000, 'z');
    // The first pass of 512 fits under the limit of 600, but a second would bring the total to
    // 1024. Only the first is counted, and the stream is exhausted from then on.
    EXPECT_EQ(out->write(many.data(), (int)many.size()), 512);
    expectexhausted(*out);
    EXPECT_EQ(out->write("z", 1), 0);
}

TEST(Utf8Open, Modes)
{
    // No mode gives both directions: "r+" only reads, and "wr" only writes. Where both flags are
    // false the open must return null. The position of the letter does not matter, as "br" shows.
    struct modecase
    {
        const char *mode;
        bool reads, writes;
    } cases[] = {
        {"r", true, false}, {"rb", true, false}, {"r+", true, false}, {"br", true, false},
        {"w", false, true}, {"wb", false, true}, {"a", false, true},  {"ab", false, true},
        {"wr", false, true}, {"", false, false}, {"x", false, false}, {"+b", false, false},
    };
    for (const modecase &c : cases) {
        memorystream source("text");
        std::unique_ptr<utf8textstream> text(openutf8textfile(nullptr, c.mode, &source));
        EXPECT_EQ(text != nullptr, c.reads || c.writes) << c.mode;
        if (!text)
            continue;
        EXPECT_EQ(text->reading, c.reads) << c.mode;
        EXPECT_EQ(text->writing, c.writes) << c.mode;
        EXPECT_EQ(source.readcalls, c.reads ? 1 : 0) << "the mark check reads";
    }
    memorystream given("text");
    // The result is null and the source is left open, so after a refused mode the caller still has
    // to deal with it.
    EXPECT_EQ(openutf8textfile(nullptr, "q", &given), nullptr);
    EXPECT_EQ(given.closecalls, 0) << "a given source is the caller's";
}

TEST(Utf8Open, ByNameOnDisk)
{
    tempdirectory temp;
    // The library gets the translated path, while filetext below reads the same file by its
    // untranslated name.
    std::string path = librarypath(temp.path + "/text.txt");
    EXPECT_EQ(openutf8textfile((path + ".missing").c_str(), "r"), nullptr);
    {
        // The inner scope destroys the writer before the file is opened again, so the append below
        // finds the finished first line.
        std::unique_ptr<utf8textstream> out(openutf8textfile(path.c_str(), "w"));
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->writeline("caf\x8B"));
    }
    {
        std::unique_ptr<utf8textstream> out(openutf8textfile(path.c_str(), "a"));
        ASSERT_NE(out, nullptr);
        // The count is in characters of text: 4, 2 and 8B make 3, although the file receives 4
        // bytes.
        EXPECT_EQ(out->writeformat("%d\x8B", 42), 3);
    }
    // "w" and "a" are text modes: Windows' runtime writes a line end as "\r\n".
#ifdef _WIN32
    const std::string lineend = "\r\n";
#else
    const std::string lineend = "\n";
#endif
    EXPECT_EQ(filetext(temp.path + "/text.txt"), "caf\xC3\xA9" + lineend + "42\xC3\xA9");
    EXPECT_EQ(openutf8textfile(path.c_str(), "x"), nullptr) << "its own source released";
    std::unique_ptr<utf8textstream> in(openutf8textfile(path.c_str(), "r"));
    char line[16];
    ASSERT_TRUE(in->readline(line, sizeof line));
    EXPECT_STREQ(line, "caf\x8B\n");
    // Readline must stop right after its newline, leaving the first character of the appended text
    // as the next byte.
    EXPECT_EQ(in->getbyte(), '4');
}

struct WholeFile : testing::Test
{
    tempdirectory temp;
    // Writes the content byte for byte, NULs included, and returns the path in the form the
    // library opens. The untranslated path is temp.path plus the name.
    std::string place(const std::string &name, const std::string &content)
    {
        writebytes(temp.path + "/" + name, content.data(), content.size());
        return librarypath(temp.path + "/" + name);
    }
};

TEST_F(WholeFile, WithAndWithoutConversion)
{
    for (const char *name : corpustexts) {
        std::string path = librarypath(corpuspath(std::string(name) + ".txt"));
        // The start value is one that no load can report, so a call that forgets to set the length
        // is noticed.
        int length = -1;
        std::unique_ptr<char[]> converted(readwholefile(path.c_str(), &length, true));
        // A text that converts to nothing must still give a block, holding just the NUL. An empty
        // file, by contrast, gives null in the Refused test.
        ASSERT_NE(converted, nullptr) << name;
        std::string expected = filetext(corpuspath(std::string(name) + ".expected"));
        EXPECT_EQ(length, (int)expected.size());
        EXPECT_TRUE(std::string(converted.get(), length) == expected) << name;
        EXPECT_EQ(converted[length], '\0');

        // Without conversion the bytes come back as they are on disk, a byte order mark included.
        // The NUL after them is not part of the length.
        std::unique_ptr<char[]> raw(readwholefile(path.c_str(), &length, false));
        ASSERT_NE(raw, nullptr);
        std::string bytes = filetext(corpuspath(std::string(name) + ".txt"));
        EXPECT_EQ(length, (int)bytes.size());
        EXPECT_TRUE(std::string(raw.get(), length) == bytes) << name;
        EXPECT_EQ(raw[length], '\0');
    }
    struct shortcase
    {
        // The contents are one to three bytes long, no longer than a byte order mark, so the check
        // for one has little or nothing to spare. Conversion can shorten them: C3 A9 z is three
        // bytes and gives a length of 2.
        std::string content, converted;
    } cases[] = {{"a", "a"}, {"ab", "ab"}, {"\xC3\xA9", "\x8B"}, {"abc", "abc"}, {"\xC3\xA9z", "\x8Bz"}};
    for (const shortcase &c : cases) {
        std::string path = place("short.txt", c.content);
        int length = -1;
        std::unique_ptr<char[]> block(readwholefile(path.c_str(), &length, true));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(block.get(), length), c.converted);
        block.reset(readwholefile(path.c_str(), nullptr, false));
        EXPECT_STREQ(block.get(), c.content.c_str()) << "no length asked for";
    }
}

TEST_F(WholeFile, Refused)
{
    int length = 12345;
    // The temporary string from place lives until the whole statement ends, so its c_str pointer
    // stays valid during the call.
    EXPECT_EQ(readwholefile(place("empty.txt", "").c_str(), &length, false), nullptr);
    EXPECT_EQ(readwholefile(librarypath(temp.path + "/missing.txt").c_str(), &length, true), nullptr);
    EXPECT_EQ(length, 12345) << "untouched on failure";

    // Sizes beyond the 32-bit count: 4 GiB + 5 must not load as 5 bytes,
    // and 2^31 - 1 leaves no room for the NUL.
    for (int64_t size : {(int64_t(4) << 30) + 5, (int64_t(1) << 31) - 1, int64_t(1) << 31}) {
        std::string path = temp.path + "/sparse.bin";
        // One byte is written to create the file, and resize_file then stretches it with zeros.
        // File systems that support holes spend hardly any disk space on the gigabytes.
        writebytes(path, "x", 1);
        std::filesystem::resize_file(path, (uintmax_t)size);
        EXPECT_EQ(readwholefile(librarypath(path).c_str(), &length, false), nullptr) << size;
        EXPECT_EQ(readwholefile(librarypath(path).c_str(), &length, true), nullptr) << size;
    }
}

// Text in a mounted archive, stored and deflated, opened by name.
struct Utf8ArchivedText : testing::Test
{
    tempdirectory temp;
    std::string bom = filetext(corpuspath("utf8-bom.txt"));
    std::string expected = filetext(corpuspath("utf8-bom.expected"));
    // Declared after temp so that it is destroyed first: the mount goes before the directory that
    // holds its archive.
    std::unique_ptr<scopedmount> mounted;

    // The setup is here and not in a constructor because ASSERT_TRUE returns from the function on
    // failure, which a constructor does not allow.
    void SetUp() override
    {
        zipbuilder zip;
        zip.add("packages/base/stored.txt", bom, 0).add("packages/base/deflated.txt", bom, 8);
        zip.add("packages/base/huge.txt", "claims 2^31 - 1 bytes", 0);
        std::vector<unsigned char> archive = zip.build();
        // A stored member whose directory entry claims the largest length a
        // 32-bit count holds.
        put32(archive, zip.entries[2].centraloffset + 20, 0x7FFFFFFF);
        // In a central directory entry the packed length is at offset 20 and the unpacked length
        // at offset 24. A stored member has the two equal, so both are raised to keep the claim
        // consistent. Index 2 is huge.txt, the third member added.
        put32(archive, zip.entries[2].centraloffset + 24, 0x7FFFFFFF);
        writebytes(temp.path + "/texts.zip", archive.data(), archive.size());
        mounted.reset(new scopedmount(temp.path + "/texts.zip"));
        ASSERT_TRUE(mounted->mounted);
    }
};

TEST_F(Utf8ArchivedText, StreamsAndWholeFiles)
{
    // Members are added to the archive with forward slashes but opened with backslashes, the
    // separator the library's names use.
    for (const char *name : {"packages\\base\\stored.txt", "packages\\base\\deflated.txt"}) {
        std::unique_ptr<utf8textstream> text(openutf8textfile(name, "r"));
        ASSERT_NE(text, nullptr) << name;
        EXPECT_TRUE(readpieces(text.get(), 1000) == expected) << name;
        text.reset(openutf8textfile(name, "r"));
        char buf[100];
        ASSERT_EQ(text->read(buf, 100), 100);
        // The text must have at least 7000 characters for this to succeed. The seek to 10 then has
        // to go back over a long stretch that was already unpacked.
        ASSERT_TRUE(text->seek(7000, SEEK_SET));
        ASSERT_TRUE(text->seek(10, SEEK_SET)) << "back through the member's own seek";
        ASSERT_EQ(text->read(buf, 100), 100);
        EXPECT_EQ(std::string(buf, 100), expected.substr(10, 100)) << name;

        int length = -1;
        std::unique_ptr<char[]> block(readwholefile(name, &length, true));
        ASSERT_NE(block, nullptr) << name;
        EXPECT_TRUE(std::string(block.get(), length) == expected) << name;
        block.reset(readwholefile(name, &length, false));
        ASSERT_NE(block, nullptr) << name;
        // The unconverted load equals the archived bytes with their mark, where the converted one
        // above equals the expected text without it.
        EXPECT_TRUE(std::string(block.get(), length) == bom) << name;
    }
    // The claim of 2^31 - 1 leaves no room for the NUL in a 32-bit count, the same limit the
    // Refused test sets for files on disk.
    EXPECT_EQ(readwholefile("packages\\base\\huge.txt", nullptr, false), nullptr)
        << "refused before taking 2 GiB";
    EXPECT_EQ(readwholefile("packages\\base\\huge.txt", nullptr, true), nullptr);
}

// Members whose directory entries claim 2^31 - 2 bytes in an archive of a
// few hundred: loading one must cost memory for the bytes that are there,
// not for the claim. Each load runs in a child whose address space may grow
// by 256 MiB only, where taking the claimed block ends the process; a valid
// member close to deflate's largest ratio still loads whole under it.
struct forgedmember
{
    const char *name;
    std::string data;
    int method;
    uint32_t unpacked, packed; // claims in the directory; 0 keeps the true value
};

#ifndef _WIN32
// The address space the process holds now, from the kernel's count.
rlim_t addressspace()
{
    // The first number in statm is the total program size in pages. If it cannot be read, pages
    // stays 0 and the limit set from it becomes 256 MiB in all, stricter than intended rather than
    // looser.
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return (rlim_t)(pages * (unsigned long long)sysconf(_SC_PAGESIZE));
}
#endif

// Whether path loads as expected (none when expected is null) when the
// address space may grow by 256 MiB at most.
bool loadswithinlimit(const char *path, const std::string *expected)
{
#ifndef _WIN32
    rlimit limit;
    // The hard limit is lowered along with the soft one, and an unprivileged process cannot raise
    // it again. The function therefore belongs in a child process that ends afterwards.
    limit.rlim_cur = limit.rlim_max = addressspace() + ((rlim_t)256 << 20);
    // Without the limit the load would prove nothing about memory, so failing to set it counts as
    // a failed test.
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return false;
#endif
    int length = -1;
    std::unique_ptr<char[]> block(readwholefile(path, &length, false));
    if (!expected)
        return !block;
    return block && std::string(block.get(), length) == *expected;
}

TEST(WholeFileDeathTest, ForgedMemberLengthsCostNoMemory)
{
    // This is the largest length that still leaves room for the NUL: 2^31 - 2 plus 1 fits a signed
    // 32-bit count. A size check alone lets it pass, unlike the 2^31 - 1 of huge.txt, so the load
    // has to find out that the data is not there.
    const uint32_t claim = 0x7FFFFFFE;
    // Only zeros.bin keeps its true lengths and must load: 16 MiB of zeros fit well under the
    // limit. The others overstate the unpacked length, and packed.txt the packed one as well.
    const forgedmember members[] = {
        {"packages/base/stored.txt", "only these bytes", 0, claim, 0},
        {"packages/base/deflated.txt", sometext(300), 8, claim, 0},
        {"packages/base/packed.txt", sometext(300), 8, claim, claim},
        {"packages/base/zeros.bin", std::string(16 << 20, '\0'), 8, 0, 0},
        {"packages/base/beyond.txt", "abc", 0, 5000, 0}, // past the end of the file
    };
    zipbuilder zip;
    for (const forgedmember &m : members)
        zip.add(m.name, m.data, m.method);
    std::vector<unsigned char> archive = zip.build();
    // The entries are in the order the members were added, so one index serves both lists. The
    // lengths are changed in the finished archive, after the builder has written the true ones.
    for (size_t i = 0; i < zip.entries.size(); i++) {
        if (members[i].packed)
            put32(archive, zip.entries[i].centraloffset + 20, members[i].packed);
        if (members[i].unpacked)
            put32(archive, zip.entries[i].centraloffset + 24, members[i].unpacked);
    }
    tempdirectory temp;
    writebytes(temp.path + "/forged.zip", archive.data(), archive.size());
    scopedmount mounted(temp.path + "/forged.zip");
    ASSERT_TRUE(mounted.mounted);
    for (const forgedmember &m : members) {
        std::string name = m.name;
        std::replace(name.begin(), name.end(), '/', '\\');
        // A member with any forged length must give no block at all, not a shortened one.
        const std::string *expected = m.unpacked || m.packed ? nullptr : &m.data;
#ifdef _WIN32
        EXPECT_TRUE(loadswithinlimit(name.c_str(), expected)) << m.name;
#else
        // The child reports through its exit code, 0 for the expected outcome, and its limit ends
        // with it. A load that kills the process gives some other status and fails the test too.
        // Using _exit skips the exit handlers inherited from the parent.
        EXPECT_EXIT(_exit(loadswithinlimit(name.c_str(), expected) ? 0 : 1), testing::ExitedWithCode(0), "")
            << m.name;
#endif
    }
}

} // namespace
