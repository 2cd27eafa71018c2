// The common helpers: bounded texts, the message formatter, the growable
// array and owned strings.
#include <gtest/gtest.h>

#include <string>

#include "shared/common.h"

namespace {

// Checks the bounded text helpers, the growable array and the list of owned strings at their
// limits. Text that does not fit a pathbuffer is cut to 259 characters and a NUL instead of being
// refused, and formattext answers the length kept, not the length wanted. The array tests follow
// capacity through growth and release, and the list is filled by newstring and emptied by
// releasestrings.
TEST(Common, FormatTextCutsAt259)
{
    pathbuffer buf;
    std::string big(1000, 'x');
    EXPECT_EQ(formattext(buf, "%s: %s", "micblender", big.c_str()), 259);
    EXPECT_EQ(buf[259], '\0');
    EXPECT_EQ(std::string(buf), ("micblender: " + big).substr(0, 259));
    EXPECT_EQ(formattext(buf, "%d%%", 50), 3);
    EXPECT_STREQ(buf, "50%");
}

TEST(Common, CopyAndAppendCutAt259)
{
    pathbuffer buf;
    std::string big(400, 'a');
    copytext(buf, big.c_str());
    EXPECT_EQ(strlen(buf), 259u);
    copytext(buf, "dir\\");
    appendtext(buf, "file");
    EXPECT_STREQ(buf, "dir\\file");
    appendtext(buf, big.c_str());
    EXPECT_EQ(strlen(buf), 259u);
    EXPECT_EQ(std::string(buf, 8), "dir\\file");
    // Appending to a full buffer is allowed and changes nothing.
    appendtext(buf, "more");
    EXPECT_EQ(strlen(buf), 259u);
}

// The forms with a length take at most that many characters, stop at a NUL
// within them, and keep the cut at 259 in all.
TEST(Common, CopyAndAppendWithLength)
{
    std::string big(400, 'b');
    // 250 characters leave room for nine, so of the 20 asked for in the last row nine are
    // appended.
    const std::string head(250, 'h');
    struct row
    {
        const char *before; // none: copytext, else appendtext after this text
        std::string src;
        size_t len;
        std::string after;
    } rows[] = {
        {nullptr, "abcdef", 3, "abc"},
        {nullptr, std::string("ab\0cd", 5), 5, "ab"},
        {nullptr, "abc", 0, ""},
        {nullptr, big, 300, big.substr(0, 259)},
        {"dir\\", "file>rest", 5, "dir\\file>"},
        {"dir\\", "abc", 0, "dir\\"},
        {head.c_str(), big, 20, head + big.substr(0, 9)},
    };
    for (const row &r : rows) {
        pathbuffer buf;
        // The fill proves that copytext writes the last byte even for a short text: after "abc",
        // buf[259] must be NUL and not 'x'.
        memset(buf, 'x', sizeof buf);
        if (r.before) {
            copytext(buf, r.before);
            appendtext(buf, r.src.data(), r.len);
        } else {
            copytext(buf, r.src.data(), r.len);
        }
        EXPECT_EQ(std::string(buf), r.after) << r.src.substr(0, 12) << " " << r.len;
        EXPECT_EQ(buf[259], '\0');
    }
}

TEST(Common, GrowableArrayRule)
{
    // capacity after each append of one element
    growablearray<int> a;
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.data, nullptr);
    // The first element brings room for eight; the ninth doubles it.
    const int expected[] = {8, 8, 8, 8, 8, 8, 8, 8, 16, 16};
    for (int i = 0; i < 10; i++) {
        a.add(i * 3);
        EXPECT_EQ(a.capacity, expected[i]) << i;
        EXPECT_EQ(a.length, i + 1);
    }
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(a[i], i * 3);
    for (int i = 10; i < 16; i++)
        EXPECT_EQ(a.data[i], 0) << "new storage is cleared";
    a.reserve(17);
    EXPECT_EQ(a.capacity, 32);
    a.reserve(5);
    EXPECT_EQ(a.capacity, 32) << "never shrinks";
    // Doubling goes on until the length fits: 32, 64, 128, 256.
    a.reserve(200);
    EXPECT_EQ(a.capacity, 256);

    growablearray<int> b;
    b.reserve(20);
    EXPECT_EQ(b.capacity, 20) << "first growth to the needed length when above 8";
    a.release();
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.length, 0);
}

TEST(Common, StringList)
{
    stringlist list;
    list.add(newstring("one"));
    // The length limits the copy, so only "two" is taken.
    list.add(newstring("twofold", 3));
    EXPECT_STREQ(list[0], "one");
    EXPECT_STREQ(list[1], "two");
    releasestrings(list);
    EXPECT_EQ(list.length, 0);
}

} // namespace
