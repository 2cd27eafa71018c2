// The stream defaults through a stream that provides only read and write
// (and optionally tell and seek), and the file stream on real files, past
// 4 GiB included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/stdiostream.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/memorystream.h"

namespace {

// Checks what the stream base class builds on top of read and write, using memorystream, which
// counts reads and seeks, logs the length of each write and takes a budget of bytes, and then
// stdiostream on real files. The expectations in a test share streams and depend on the position
// and budget that earlier lines left, so their order matters. Where a file is written and then
// read, the writer lives in its own scope, so that it is closed before the reader opens the path.
TEST(StreamDefaults, Bytes)
{
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    // The literal is split before the a because a hex escape takes every hex digit that follows:
    // \x00a would be the single byte 0x0a.
    memorystream s(std::string("\xff\x00" "a", 3));
    EXPECT_EQ(s.getbyte(), 255) << "a byte 255 is not the end";
    EXPECT_EQ(s.getbyte(), 0);
    EXPECT_EQ(s.getbyte(), 'a');
    EXPECT_EQ(s.getbyte(), -1);
    EXPECT_TRUE(s.putbyte(0x1ff));
    EXPECT_EQ(s.bytes.back(), 0xff) << "the low 8 bits";
    s.writelimit = 0;
    EXPECT_FALSE(s.putbyte('x'));
}

TEST(StreamDefaults, ReadLine)
{
    memorystream s("first\nsecond line\nend");
    // Eight bytes hold seven characters and the terminator, so the 12-character second line comes
    // back in pieces of 7 and 5, and only the last of them ends in a newline.
    char buf[8];
    memset(buf, '#', sizeof buf);
    EXPECT_TRUE(s.readline(buf, 0));
    EXPECT_EQ(buf[0], '#') << "size 0 writes nothing";
    EXPECT_TRUE(s.readline(buf, -3));
    EXPECT_EQ(buf[0], '#');
    EXPECT_TRUE(s.readline(buf, 1));
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(s.readcalls, 0) << "size 1 reads nothing";

    const char *pieces[] = {"first\n", "second ", "line\n", "end"};
    for (const char *piece : pieces) {
        ASSERT_TRUE(s.readline(buf, sizeof buf));
        EXPECT_STREQ(buf, piece);
    }
    memset(buf, '#', sizeof buf);
    EXPECT_FALSE(s.readline(buf, sizeof buf));
    EXPECT_STREQ(buf, "") << "nothing read yields an empty line";
}

TEST(StreamDefaults, Texts)
{
    memorystream s;
    EXPECT_TRUE(s.writetext("abc"));
    EXPECT_TRUE(s.writeline("de"));
    EXPECT_TRUE(s.writetext(""));
    EXPECT_EQ(s.text(), "abcde\n");

    // The budget counts down across writes: of 4 bytes, xyz takes 3 and the newline the last; of
    // 3, uvw takes them all and the newline fails.
    s.writelimit = 2;
    EXPECT_FALSE(s.writeline("xyz"));
    EXPECT_EQ(s.text(), "abcde\nxy") << "no newline after a failed text";
    s.writelimit = 4;
    EXPECT_TRUE(s.writeline("xyz"));
    s.writelimit = 3;
    EXPECT_FALSE(s.writeline("uvw")) << "the newline did not fit";
}

TEST(StreamDefaults, WriteFormat)
{
    // Each text goes out in one write, from the stack up to 511 bytes,
    // from an exact heap buffer beyond.
    for (int len : {0, 1, 510, 511, 512, 513, 5000}) {
        memorystream s;
        std::string text(len, 'q');
        EXPECT_EQ(s.writeformat("%s", text.c_str()), len);
        EXPECT_EQ(s.text(), text);
        // One entry in the log means one call of write, even for the empty text, which goes out as
        // a write of 0 bytes.
        EXPECT_EQ(s.writes, std::vector<int>{len}) << len;
    }
    memorystream s;
    EXPECT_EQ(s.writeformat("%d-%s-%c", 42, "x", 'y'), 6);
    EXPECT_EQ(s.text(), "42-x-y");
    s.writelimit = 2;
    std::string big(600, 'b');
    EXPECT_EQ(s.writeformat("%s", big.c_str()), 2) << "answers what write answered";
}

TEST(StreamDefaults, PositionsAndSize)
{
    memorystream plain("0123456789");
    EXPECT_EQ(plain.tell(), -1);
    EXPECT_EQ(plain.storedtell(), -1);
    EXPECT_FALSE(plain.seek(0, SEEK_SET));
    plain.seekcalls = 0;
    EXPECT_EQ(plain.size(), -1);
    EXPECT_EQ(plain.storedsize(), -1);
    EXPECT_EQ(plain.seekcalls, 0) << "no seek without a position";
    EXPECT_EQ(plain.datacrc(), 0u);

    memorystream s("0123456789", true);
    ASSERT_TRUE(s.seek(3, SEEK_SET));
    EXPECT_EQ(s.size(), 10);
    EXPECT_EQ(s.tell(), 3) << "the position comes back";
    // One seek is the test's own; size adds one to the end and one back to 3.
    EXPECT_EQ(s.seekcalls, 3);
    ASSERT_TRUE(s.seek(0, SEEK_END));
    s.seekcalls = 0;
    EXPECT_EQ(s.storedsize(), 10);
    EXPECT_EQ(s.seekcalls, 1) << "already at the end: no seek back";
    EXPECT_EQ(s.storedtell(), 10);
}

TEST(StreamDefaults, OtherStreamOperations)
{
    // Overrides only these two operations, so read and write are the defaults, which move 0 bytes,
    // and the other calls are built on those.
    struct readonly : stream
    {
        void close() override {}
        bool atend() override { return true; }
    } s;
    char buf[4];
    EXPECT_EQ(s.read(buf, 4), 0);
    EXPECT_EQ(s.write("x", 1), 0);
    EXPECT_FALSE(s.writetext("x"));
    EXPECT_TRUE(s.writetext("")) << "the whole of nothing is written";
    EXPECT_EQ(s.writeformat("%d", 7), 0);
    EXPECT_EQ(s.getbyte(), -1);
    EXPECT_FALSE(s.readline(buf, sizeof buf));
}

struct StdioFile : testing::Test
{
    // Declared before path, whose initialiser uses it: members are initialised in order of
    // declaration.
    tempdirectory temp;
    std::string path = librarypath(temp.path + "/f.bin");
};

TEST_F(StdioFile, ReadWriteAndLines)
{
    {
        stdiostream out;
        ASSERT_TRUE(out.open(path.c_str(), "wb"));
        EXPECT_EQ(out.write("ab", 2), 2);
        EXPECT_TRUE(out.putbyte(0xff));
        EXPECT_TRUE(out.writetext("\nline two\n"));
        EXPECT_TRUE(out.writeline("three"));
        std::string big(2000, 'z');
        EXPECT_EQ(out.writeformat("%d %s|", 12, big.c_str()), 2004) << "no length limit";
        EXPECT_EQ(out.size(), 2 + 1 + 10 + 6 + 2004) << "buffered bytes counted";
        EXPECT_EQ(out.tell(), out.size());
    } // destroying closes

    stdiostream in;
    EXPECT_FALSE(in.open((path + ".missing").c_str(), "rb"));
    EXPECT_EQ(in.file, nullptr);
    ASSERT_TRUE(in.open(path.c_str(), "rb"));
    EXPECT_EQ(in.getbyte(), 'a');
    char buf[16];
    EXPECT_EQ(in.read(buf, 1), 1);
    EXPECT_EQ(in.getbyte(), 255);
    ASSERT_TRUE(in.readline(buf, sizeof buf));
    EXPECT_STREQ(buf, "\n");
    ASSERT_TRUE(in.readline(buf, 5));
    EXPECT_STREQ(buf, "line");
    ASSERT_TRUE(in.readline(buf, sizeof buf));
    EXPECT_STREQ(buf, " two\n");
    ASSERT_TRUE(in.readline(buf, sizeof buf));
    EXPECT_STREQ(buf, "three\n");
    EXPECT_FALSE(in.atend());
    ASSERT_TRUE(in.seek(-1, SEEK_END));
    EXPECT_EQ(in.getbyte(), '|');
    // The last byte has been read, but the end shows only once a read has failed to get more.
    EXPECT_FALSE(in.atend());
    EXPECT_EQ(in.getbyte(), -1);
    EXPECT_TRUE(in.atend()) << "after a read past the end";
    EXPECT_FALSE(in.readline(buf, sizeof buf));
    ASSERT_TRUE(in.seek(2, SEEK_SET));
    EXPECT_FALSE(in.atend()) << "a seek clears the end";
    ASSERT_TRUE(in.seek(1, SEEK_CUR));
    EXPECT_EQ(in.tell(), 3);
    // From position 3 this would land at -7; a refused seek must leave the position where it was.
    EXPECT_FALSE(in.seek(-10, SEEK_CUR));
    EXPECT_FALSE(in.seek(0, 7)) << "no such origin";
    EXPECT_EQ(in.tell(), 3);
    EXPECT_FALSE(in.failed());
    in.close();
    EXPECT_EQ(in.file, nullptr);
    in.close();
}

// A stream whose open failed, or that was closed, has no handle: at its end,
// moving nothing, never touching a file.
TEST_F(StdioFile, WithoutAHandle)
{
    stdiostream failed, closed;
    EXPECT_FALSE(failed.open((path + ".missing").c_str(), "rb"));
    ASSERT_TRUE(closed.open(path.c_str(), "wb"));
    closed.close();
    for (stdiostream *s : {&failed, &closed}) {
        char buf[8] = "xxxxxxx";
        EXPECT_TRUE(s->atend());
        EXPECT_FALSE(s->failed());
        EXPECT_EQ(s->tell(), -1);
        EXPECT_FALSE(s->seek(0, SEEK_SET));
        EXPECT_EQ(s->size(), -1);
        EXPECT_EQ(s->read(buf, sizeof buf), 0);
        EXPECT_EQ(s->getbyte(), -1);
        EXPECT_FALSE(s->readline(buf, sizeof buf));
        EXPECT_STREQ(buf, "") << "as the byte-by-byte reading leaves it";
        EXPECT_EQ(s->write("ab", 2), 0);
        EXPECT_FALSE(s->putbyte('a'));
        EXPECT_FALSE(s->writetext("ab"));
        EXPECT_FALSE(s->writeline("ab"));
        // Without a handle this gives -1, where the default built on write gives the 0 that write
        // answered.
        EXPECT_EQ(s->writeformat("%d", 1), -1);
    }
}

// A sparse file of more than 4 GiB: positions and the length keep all
// 64 bits.
TEST_F(StdioFile, PastFourGibibytes)
{
    // This is 5,368,709,127, which cut to 32 bits would be 1,073,741,831. The 5 is widened before
    // the shift because the result does not fit a 32-bit int.
    const int64_t far = (int64_t(5) << 30) + 7;
    {
        stdiostream out;
        ASSERT_TRUE(out.open(path.c_str(), "wb"));
        // Seeking beyond the end of the empty file and then writing leaves the hole in between.
        ASSERT_TRUE(out.seek(far, SEEK_SET));
        EXPECT_EQ(out.tell(), far);
        EXPECT_EQ(out.write("end", 3), 3);
        EXPECT_EQ(out.size(), far + 3);
    }
    stdiostream in;
    ASSERT_TRUE(in.open(path.c_str(), "rb"));
    EXPECT_EQ(in.size(), far + 3);
    EXPECT_EQ(in.tell(), 0);
    ASSERT_TRUE(in.seek(-3, SEEK_END));
    EXPECT_EQ(in.tell(), far);
    EXPECT_EQ(in.getbyte(), 'e');
    // The low 32 bits of 4 GiB are all zero, so a distance cut to 32 bits would not move at all.
    // From far + 1 the seek lands at 1,073,741,832, inside the hole.
    ASSERT_TRUE(in.seek(-(int64_t(4) << 30), SEEK_CUR));
    EXPECT_EQ(in.tell(), far + 1 - (int64_t(4) << 30));
    EXPECT_EQ(in.getbyte(), 0) << "a hole reads as zeros";
    ASSERT_TRUE(in.seek(far + 2, SEEK_SET));
    EXPECT_EQ(in.getbyte(), 'd');
    EXPECT_EQ(in.storedtell(), far + 3);
}

} // namespace
