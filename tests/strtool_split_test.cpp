// Splitting at delimiter characters and at a separator, replacing and joining.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod/strtool.h"

namespace {

typedef std::vector<std::string> texts;

// The length is passed on so that NUL bytes inside the text survive, and a string that has no
// buffer yet counts as empty.
std::string text(const strtool &s)
{
    return s.buf ? std::string(s.buf, s.length()) : std::string();
}

// The pieces of a split, released as the caller must.
texts take(strtool *pieces, int n)
{
    // The texts are copied out before delete[] ends the pieces, so neither the array nor its
    // buffers may be used after this call.
    texts out;
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(pieces[i].autostorage, 1u);
        EXPECT_NE(pieces[i].buf, nullptr) << "even an empty piece has a buffer";
        out.push_back(text(pieces[i]));
    }
    delete[] pieces;
    return out;
}

// The text is a std::string because some cases contain a NUL, which a plain C string would cut
// off.
struct splitcase
{
    std::string text;
    const char *at;
    texts pieces;
};

TEST(StrtoolSplit, SplitcharsCases)
{
    const std::string longtext = std::string(600, 'x') + "," + std::string(300, 'y');
    // The delimiters are used up in order, one per cut: ",;" on "a;b,c" looks for the comma first
    // and so yields "a;b" and "c". Once they are spent the rest is the last piece, as "b,c" in
    // "a,b,c" at ",". Delimiters in front of a piece are skipped, so ",,a,b" gives no empty pieces
    // and ",,," gives none at all. A NUL ends the text.
    const splitcase cases[] = {
        {"a,b;c d", ",;", {"a", "b", "c d"}},
        {",,a,b", ",", {"a", "b"}},
        {",,,", ",", {}},
        {"a,b,c", ",", {"a", "b,c"}},
        {"abc", ",", {"abc"}},
        {"a,,b", ",,", {"a", "b"}},
        {"a;b,c", ",;", {"a;b", "c"}},
        {"a,b;", ",;", {"a", "b"}},
        {"a,b", ",;:", {"a", "b"}},
        {std::string("ab\0c,d", 6), ",", {"ab"}},
        {longtext, ",", {std::string(600, 'x'), std::string(300, 'y')}},
    };
    for (const auto &c : cases) {
        strtool s;
        s.append(c.text.data(), c.text.size());
        strtool *out = nullptr;
        int n = s.splitchars(c.at, out);
        // The array is allocated even when the count is 0, as for ",,,", so the caller has to
        // delete it in that case too.
        ASSERT_NE(out, nullptr) << c.text;
        for (int i = 0; i < n; i++)
            EXPECT_NE(out[i].buf, s.buf);
        EXPECT_EQ(take(out, n), c.pieces) << c.text << " at " << c.at;
        EXPECT_EQ(text(s), c.text) << "the source stays";
    }
}

TEST(StrtoolSplit, SplitCases)
{
    // Here the separator is matched as a whole and every match makes a cut, so m matches give m +
    // 1 pieces, empty ones included. Matches do not overlap: "aaaa" holds "aa" twice, which leaves
    // three empty pieces.
    const splitcase cases[] = {
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"aaaa", "aa", {"", "", ""}},
        {",a", ",", {"", "a"}},
        {"one--two--three", "--", {"one", "two", "three"}},
        {"abc", "abc", {"", ""}},
        {"abc", "abcd", {"abc"}},
        // The search stops at a NUL; the last piece runs to the end.
        {std::string("a,b\0,c", 6), ",", {"a", std::string("b\0,c", 4)}},
    };
    for (const auto &c : cases) {
        strtool s;
        s.append(c.text.data(), c.text.size());
        strtool *out = nullptr;
        int n = s.split(c.at, out);
        EXPECT_EQ(take(out, n), c.pieces) << c.text << " at " << c.at;
        EXPECT_EQ(text(s), c.text);
    }
}

TEST(StrtoolSplit, NothingToSplitLeavesOutAlone)
{
    strtool empty, s;
    s = "a,b";
    // A pointer to this object reveals whether a call has touched out. It must never be deleted,
    // and a caller that wants to delete the result regardless of the count should start with a
    // null pointer.
    strtool sentinel;
    for (const char *at : {(const char *)nullptr, ""}) {
        strtool *out = &sentinel;
        EXPECT_EQ(s.splitchars(at, out), 0);
        EXPECT_EQ(s.split(at, out), 0);
        EXPECT_EQ(out, &sentinel);
    }
    strtool *out = &sentinel;
    EXPECT_EQ(empty.splitchars(",", out), 0);
    EXPECT_EQ(empty.split(",", out), 0);
    EXPECT_EQ(out, &sentinel);
}

TEST(StrtoolSplit, SplitWithoutMatchSharesTheSource)
{
    strtool s;
    s = "abc";
    strtool *out = nullptr;
    ASSERT_EQ(s.split("x", out), 1);
    EXPECT_EQ(out[0].buf, s.buf);
    // The count holds the owners beyond the first, so 1 means the source and the piece.
    EXPECT_EQ(*s.referencecount, 1);
    // Writing to the piece gives it a block of its own, which returns its reference and leaves the
    // source's text alone.
    out[0].append("!");
    EXPECT_EQ(text(s), "abc");
    EXPECT_EQ(take(out, 1), texts({"abc!"}));
    EXPECT_EQ(*s.referencecount, 0);

    // Over a fixed array the piece is a copy.
    char array[8];
    // A string over an array has no count word, so there is nothing a piece could share.
    strtool fixed(array, sizeof(array));
    fixed = "abc";
    ASSERT_EQ(fixed.split("x", out), 1);
    EXPECT_NE(out[0].buf, array);
    EXPECT_EQ(take(out, 1), texts({"abc"}));
}

TEST(StrtoolSplit, FullFixedSourceGivesUpItsLastByteToTheSearch)
{
    char array[4];
    strtool fixed(array, sizeof(array));
    // Four bytes fill the array and leave no room for a terminator.
    fixed = "ab,c";
    strtool *out = nullptr;
    int n = fixed.split(",", out);
    // The search needs a terminated text, and the only place for the NUL is the last byte. The 'c'
    // gives way, the text becomes "ab," and the piece after the comma is empty.
    EXPECT_EQ(take(out, n), texts({"ab", ""}));
    EXPECT_EQ(text(fixed), "ab,");
    // splitchars reads the bytes without terminating them in place.
    fixed = "ab,c";
    n = fixed.splitchars(",", out);
    EXPECT_EQ(take(out, n), texts({"ab", "c"}));
}

TEST(StrtoolSplit, SharedSourceIsMadePrivateEvenWithoutAMatch)
{
    for (int which = 0; which < 4; which++) {
        strtool s, other;
        s = "a b";
        // Both strings now own one block. Each of the four operations below must first give s its
        // own copy, although none of them changes the text.
        other = s;
        strtool *out = nullptr;
        // The comma operator makes sure the call has set out before delete[] reads it.
        if (which == 0)
            delete[] (s.split(",", out), out);
        if (which == 1)
            delete[] (s.splitchars(",", out), out);
        if (which == 2)
            s.replace(",", ";", 1);
        if (which == 3)
            s.join(nullptr, 0, nullptr);
        EXPECT_NE(s.buf, other.buf) << which;
        EXPECT_EQ(*other.referencecount, 0) << which;
        EXPECT_EQ(text(s), "a b");
        EXPECT_EQ(text(other), "a b");
    }
}

struct replacecase
{
    const char *text, *find, *replacement;
    int count;
    const char *result;
};

TEST(StrtoolReplace, Cases)
{
    // The count is an upper limit on the rounds, and what one round put in can be matched by the
    // next: "a" to "aa" three times goes through "aa" and "aaa" to "aaaa". An empty find matches
    // at the front, hence "xxxab". Counts of 0 and below change nothing.
    const replacecase cases[] = {
        {"a", "a", "aa", 3, "aaaa"},
        {"ab", "", "x", 3, "xxxab"},
        {"abc", "b", "x", 0, "abc"},
        {"abc", "b", "x", -1, "abc"},
        {"hello world", "o", "0", 10, "hell0 w0rld"},
        {"abcabc", "abc", "", 1, "abc"},
        {"abc", "z", "y", 5, "abc"},
        {"", "", "start", 2, "startstart"},
        {"ab", "", "", 1000, "ab"},
        {"x", "x", "a long replacement that outgrows the buffer", 1,
         "a long replacement that outgrows the buffer"},
    };
    for (const auto &c : cases) {
        strtool s;
        s = c.text;
        EXPECT_EQ(&s.replace(c.find, c.replacement, c.count), &s);
        EXPECT_EQ(text(s), c.result) << c.text << " " << c.find << " " << c.count;
        EXPECT_EQ(s.autostorage, 1u);
    }
}

TEST(StrtoolReplace, EmptyFindDoesNotGrowWithoutEnd)
{
    strtool s;
    s = "ab";
    // Each round would insert nothing, so the many rounds must not enlarge the buffer either.
    s.replace("", "", 100000);
    EXPECT_EQ(text(s), "ab");
    EXPECT_LT(s.bufsize, 64u);
}

TEST(StrtoolReplace, FixedArrayKeepsTheResultCutToFit)
{
    for (int count : {1, 2, 3}) {
        char array[8];
        {
            strtool s(array, sizeof(array));
            s = "abcdef";
            s.replace("b", "bb", count);
            EXPECT_EQ(s.autostorage, 0u);
            EXPECT_EQ(s.buf, array);
            // Every round adds one b to the six letters: 7 and 8 bytes fit the array, and the 9 of
            // the third round lose their 'f'.
            const char *results[] = {"abbcdef", "abbbcdef", "abbbbcde"};
            EXPECT_EQ(text(s), results[count - 1]) << count;
        }
        // Releasing the string terminates the array in place. The 7-byte text has a spare byte for
        // that, while the two texts of 8 bytes give up their last one.
        const char *released[] = {"abbcdef", "abbbcde", "abbbbcd"};
        EXPECT_STREQ(array, released[count - 1]) << count;
    }
}

TEST(StrtoolReplace, SharerKeepsItsText)
{
    strtool s, other;
    s = "one two";
    other = s;
    s.replace("two", "three", 1);
    EXPECT_EQ(text(s), "one three");
    EXPECT_EQ(text(other), "one two");
    EXPECT_EQ(*other.referencecount, 0);
}

struct joincase
{
    const char *start;
    texts parts;
    const char *separator;
    const char *result;
};

TEST(StrtoolJoin, Cases)
{
    // The separator stands only between parts, not between the starting text and the first part.
    // Empty parts still count, so three of them leave two separators, and a null separator acts
    // like an empty one.
    const joincase cases[] = {
        {"list: ", {"x", "y", "z"}, ", ", "list: x, y, z"},
        {"list: ", {"x", "y", "z"}, nullptr, "list: xyz"},
        {"list: ", {"x", "y", "z"}, "", "list: xyz"},
        {"list: ", {}, ", ", "list: "},
        {"", {"only"}, ", ", "only"},
        {"", {"", "", ""}, "-", "--"},
        {"a", {"", "b"}, nullptr, "ab"},
    };
    for (const auto &c : cases) {
        // The vector gets its full size at once, so the addresses collected below stay valid.
        std::vector<strtool> parts(c.parts.size());
        std::vector<const strtool *> pointers;
        for (size_t i = 0; i < parts.size(); i++) {
            parts[i] = c.parts[i].c_str();
            pointers.push_back(&parts[i]);
        }
        strtool s;
        s = c.start;
        s.join(pointers.data(), (int)pointers.size(), c.separator);
        EXPECT_EQ(text(s), c.result);
    }
}

TEST(StrtoolJoin, RoomForTheWholeResultAtOnce)
{
    strtool x, y, z;
    x = "x";
    y = "yy";
    z = "zzz";
    const strtool *parts[] = {&x, &y, &z};
    strtool s;
    s.join(parts, 3, ", ");
    // 6 bytes of parts and 4 of separators, plus the terminator: 15.
    EXPECT_EQ(text(s), "x, yy, zzz");
    // The join needs 10 bytes and a terminator, 11 in all, which the first buffer of 15 covers; 15
    // - 10 leaves 5.
    EXPECT_EQ(s.bufsize, 15u);
    EXPECT_EQ(s.remaining, 5u);

    // Dozens of empty parts: one first buffer and nothing more.
    std::vector<strtool> empties(64);
    std::vector<const strtool *> pointers;
    for (auto &e : empties)
        pointers.push_back(&e);
    strtool t;
    t.join(pointers.data(), (int)pointers.size(), nullptr);
    EXPECT_EQ(t.length(), 0u);
    EXPECT_EQ(t.bufsize, 15u);
    t.join(pointers.data(), (int)pointers.size(), nullptr);
    EXPECT_EQ(t.bufsize, 15u);
}

TEST(StrtoolJoin, ItsOwnTextAsAPart)
{
    strtool s;
    s = "ab";
    // The string being extended is also every part, so its buffer and its length change while the
    // parts are being read.
    const strtool *parts[] = {&s, &s, &s};
    s.join(parts, 3, "-");
    // Each part is read as it stands when its turn comes.
    std::string expected = "ab";
    // The text doubles each time, with a dash after the first two: the length goes from 2 to 5, 11
    // and 22.
    for (int i = 0; i < 3; i++)
        expected += expected + (i < 2 ? "-" : "");
    EXPECT_EQ(text(s), expected);
}

} // namespace
