// The string tool's storage: growth figures, copy-on-write sharing, fixed
// arrays, formatting, substrings, copies and moves, and the checks that end
// the process.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mod/strtool.h"

namespace {

// What a string's storage looks like; count -1 when it has no count word.
struct figures
{
    // The three sizes are tied together: remaining is bufsize minus length. The byte for the
    // terminator is part of remaining and not of length.
    uint64_t bufsize, remaining, length;
    int64_t count;
    bool operator==(const figures &o) const
    {
        return bufsize == o.bufsize && remaining == o.remaining && length == o.length &&
               count == o.count;
    }
};

std::ostream &operator<<(std::ostream &out, const figures &f)
{
    return out << "{bufsize " << f.bufsize << ", remaining " << f.remaining << ", length "
               << f.length << ", count " << f.count << "}";
}

figures of(const strtool &s)
{
    return {s.bufsize, s.remaining, s.length(), s.referencecount ? *s.referencecount : -1};
}

// What the runtime's bounded formatter answers for a text that does not fit
// in room bytes: the whole length (C's vsnprintf) or a negative value
// (Windows' _vsnprintf).
bool notfitting(int result, int room)
{
    // A result equal to the room does not fit either, because the terminator needs a byte too: 6
    // characters in 6 bytes are one too many.
    return result < 0 || result >= room;
}

std::string text(const strtool &s)
{
    return s.buf ? std::string(s.buf, s.length()) : std::string();
}

// The layout rules every state keeps.
void expectsound(const strtool &s, const char *what)
{
    // The write position is derived from the text, so any change of buffer or length has to move
    // it as well.
    EXPECT_EQ(s.writepos, s.buf ? s.buf + s.length() : nullptr) << what;
    EXPECT_LE(s.remaining, s.bufsize) << what;
    if (s.autostorage && s.buf) {
        // The count word sits in the 8 bytes in front of the text, in the same block. A string
        // without a buffer, or one over an array, has no count.
        EXPECT_EQ((char *)s.referencecount, s.buf - 8) << what;
    } else {
        EXPECT_EQ(s.referencecount, nullptr) << what;
    }
}

// The state of an automatic string that has not allocated yet, and also of one that was moved from
// or assigned an empty string.
const figures none = {0, 0, 0, -1};

// A null text means that only the figures are compared, which suits the steps whose text would be
// long to spell out.
struct onestep
{
    const char *what;
    std::function<void(strtool &)> apply;
    figures after;
    const char *text;
};

// A buffer grows when the new bytes and a terminator exceed the free room. The new free room is
// then twice the old bufsize, added to the present length. With 5 bytes in 15, appending 20 needs
// 21 but only 10 are free, so the size becomes 5 + 30 = 35. A need equal to the free room does not
// grow: 59 bytes and the terminator fit exactly into 60.
TEST(Strtool, GrowthOfOneString)
{
    // Each step applies to the string the earlier steps left.
    const std::vector<onestep> steps = {
        {"5 bytes to a new string", [](strtool &s) { s.append("hello", 5); }, {15, 10, 5, 0}, "hello"},
        {"20 more: need 21, free room 30", [](strtool &s) { s.append(std::string(20, 'x').c_str()); },
         {35, 10, 25, 0}, "helloxxxxxxxxxxxxxxxxxxxx"},
        {"0 bytes leave a buffer with room alone", [](strtool &s) { s.append("zz", 0); },
         {35, 10, 25, 0}, nullptr},
        {"10 bytes: need 11, free room 70", [](strtool &s) { s.append("yyyyyyyyyy", 10); },
         {95, 60, 35, 0}, nullptr},
        {"59 bytes fill up to the terminator's byte",
         [](strtool &s) { s.append(std::string(59, 'w').c_str()); }, {95, 1, 94, 0}, nullptr},
        {"cstr with one free byte", [](strtool &s) { EXPECT_EQ(strlen(s.cstr()), 94u); },
         {95, 1, 94, 0}, nullptr},
        {"1 byte: need 2, free room 190", [](strtool &s) { s.append("v"); }, {284, 189, 95, 0}, nullptr},
        {"shrink", [](strtool &s) { s.shrink(); }, {96, 1, 95, 0}, nullptr},
        {"clear keeps the buffer", [](strtool &s) { s.clear(); }, {96, 96, 0, 0}, ""},
        {"grow(10) sets the free room", [](strtool &s) { s.grow(10); }, {10, 10, 0, 0}, ""},
        {"grow(0) does nothing", [](strtool &s) { s.grow(0); }, {10, 10, 0, 0}, ""},
        {"assign a text", [](strtool &s) { s = "abc"; }, {10, 7, 3, 0}, "abc"},
        {"assign a longer text: clear, then need 13 of 10", [](strtool &s) { s = "0123456789ab"; },
         {20, 8, 12, 0}, "0123456789ab"},
    };
    strtool s;
    EXPECT_EQ(of(s), none);
    EXPECT_EQ(s.autostorage, 1u);
    EXPECT_EQ(s.buf, nullptr);
    for (const auto &step : steps) {
        // The steps cannot be reordered or run alone, since the figures expected of each one
        // depend on the buffer left by the one before.
        step.apply(s);
        EXPECT_EQ(of(s), step.after) << step.what;
        if (step.text) {
            EXPECT_EQ(text(s), step.text) << step.what;
        }
        expectsound(s, step.what);
    }
}

int formatinto(strtool &s, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is held in a variable so that va_end runs before the function returns, as each
    // va_start requires.
    int r = s.vappendf(format, args);
    va_end(args);
    return r;
}

// Each case starts from a string without a buffer. The first size is 15 and doubles until the
// bytes and the terminator fit: 100 characters need 101, so 15, 30 and 60 are passed over for 120.
// Calls that ask for room allocate even for 0 bytes, whereas grow(0), clear, shrink and unshare
// leave the string without a buffer.
TEST(Strtool, FirstBufferOfANewString)
{
    const std::string forty(40, 'q'), ten(10, 'q'), hundred(100, 'f');
    uint64_t measured = 0;
    const std::vector<onestep> cases = {
        {"cstr", [](strtool &s) { EXPECT_STREQ(s.cstr(), ""); }, {15, 15, 0, 0}, ""},
        {"0 bytes still give a buffer", [](strtool &s) { s.append("", 0); }, {15, 15, 0, 0}, ""},
        {"an empty text", [](strtool &s) { s.append(""); }, {15, 15, 0, 0}, ""},
        {"another empty string", [](strtool &s) { s.append(strtool()); }, {15, 15, 0, 0}, ""},
        {"makeroom for 100 bytes: 15, 30, 60, 120", [](strtool &s) { s.makeroom(nullptr, 100); },
         {120, 120, 0, 0}, ""},
        {"makeroom for a text stores its length",
         [&](strtool &s) {
             // With a text given, a bound of 0 means no bound, so the whole of "abc" is measured.
             // A bound above 0 caps the length: 40 characters under 20 need 21 bytes, which takes
             // the size to 30.
             s.makeroom("abc", 0, &measured);
             EXPECT_EQ(measured, 3u);
         },
         {15, 15, 0, 0}, ""},
        {"makeroom: text of 40 bounded by 20", [&](strtool &s) { s.makeroom(forty.c_str(), 20); },
         {30, 30, 0, 0}, ""},
        {"makeroom: text of 10 under a bound of 40", [&](strtool &s) { s.makeroom(ten.c_str(), 40); },
         {15, 15, 0, 0}, ""},
        {"makeroom with nothing asked", [](strtool &s) { s.makeroom(); }, {15, 15, 0, 0}, ""},
        {"grow(0)", [](strtool &s) { s.grow(0); }, none, ""},
        {"clear", [](strtool &s) { s.clear(); }, none, ""},
        {"shrink", [](strtool &s) { s.shrink(); }, none, ""},
        {"unshare", [](strtool &s) { s.unshare(5); }, none, ""},
        {"empty format grows once and answers 0",
         [](strtool &s) { EXPECT_EQ(formatinto(s, ""), 0); }, {15, 15, 0, 0}, ""},
        {"short format: room for twice the format first",
         [](strtool &s) { EXPECT_EQ(s.appendf("n=%d", 42), 4); }, {15, 11, 4, 0}, "n=42"},
        {"100 characters by a short format: retried once in 120",
         [&](strtool &s) { EXPECT_EQ(s.appendf("%s", hundred.c_str()), 100); }, {120, 20, 100, 0},
         hundred.c_str()},
    };
    for (const auto &c : cases) {
        // A new string for each case keeps the figures independent of the order of the list.
        strtool s;
        c.apply(s);
        EXPECT_EQ(of(s), c.after) << c.what;
        EXPECT_EQ(text(s), c.text) << c.what;
        expectsound(s, c.what);
    }
}

// Through a reference, so that assigning a string to itself is no typo.
void assign(strtool &to, const strtool &from)
{
    to = from;
}

// The flag tells whether both strings point at one block after the step. When they do, the count
// is 1, for the one owner beyond the first.
struct pairstep
{
    const char *what;
    std::function<void(strtool &, strtool &)> apply;
    figures a, b;
    const char *texta, *textb;
    bool shared;
};

// A string that shares its block copies it before changing it, and this copy is sized exactly and
// not doubled: appending "!" to a shared "hello" takes 5 + 1 + 1 = 7 bytes and leaves 1 free. The
// other string keeps its block, and the count there drops back to 0. As in the growth test, every
// step builds on the one before.
TEST(Strtool, SharingBetweenTwoStrings)
{
    const std::vector<pairstep> steps = {
        {"a gets a text", [](strtool &a, strtool &) { a = "hello"; }, {15, 10, 5, 0}, none, "hello", "",
         false},
        {"b = a shares the block", [](strtool &a, strtool &b) { b = a; }, {15, 10, 5, 1},
         {15, 10, 5, 1}, "hello", "hello", true},
        {"b = a again changes nothing", [](strtool &a, strtool &b) { b = a; }, {15, 10, 5, 1},
         {15, 10, 5, 1}, "hello", "hello", true},
        {"a = b between sharers changes nothing", [](strtool &a, strtool &b) { a = b; },
         {15, 10, 5, 1}, {15, 10, 5, 1}, "hello", "hello", true},
        {"a = a changes nothing", [](strtool &a, strtool &) { assign(a, a); }, {15, 10, 5, 1}, {15, 10, 5, 1},
         "hello", "hello", true},
        {"appending to b copies length + 1 + n", [](strtool &, strtool &b) { b.append("!"); },
         {15, 10, 5, 0}, {7, 1, 6, 0}, "hello", "hello!", false},
        {"a = b drops a's old block", [](strtool &a, strtool &b) { a = b; }, {7, 1, 6, 1},
         {7, 1, 6, 1}, "hello!", "hello!", true},
        {"clear of a sharer copies the text first", [](strtool &a, strtool &) { a.clear(); },
         {7, 7, 0, 0}, {7, 1, 6, 0}, "", "hello!", false},
        {"shrink of a sharer leaves the other its block",
         [](strtool &a, strtool &b) {
             // The append grows the block first: 2 bytes are needed and 1 is free, so 6 + 2 * 7
             // gives 20. After the assignment b is a sharer, and shrinking gives it a new block of
             // 8 while a keeps the 20.
             b.append("?");
             a = b;
             b.shrink();
         },
         {20, 13, 7, 0}, {8, 1, 7, 0}, "hello!?", "hello!?", false},
        {"cstr of a sharer with room keeps sharing",
         [](strtool &a, strtool &b) {
             a = b;
             // The terminator goes into the free byte after the text, which no owner counts as its
             // own, so no private copy is needed.
             EXPECT_STREQ(a.cstr(), "hello!?");
         },
         {8, 1, 7, 1}, {8, 1, 7, 1}, "hello!?", "hello!?", true},
        {"b emptied by a move gives back its reference", [](strtool &, strtool &b) { b = strtool(); },
         {8, 1, 7, 0}, none, "hello!?", "", false},
        {"unshare of a private string does nothing", [](strtool &a, strtool &) { a.unshare(3); },
         {8, 1, 7, 0}, none, "hello!?", "", false},
        {"unshare(3) of a sharer copies with room for 3 and the terminator",
         [](strtool &a, strtool &b) {
             b = a;
             // The copy holds 7 bytes of text, 3 asked for and the terminator, 11 in all, of which
             // 4 are free.
             a.unshare(3);
         },
         {11, 4, 7, 0}, {8, 1, 7, 0}, "hello!?", "hello!?", false},
        {"appendf to a sharer: private copy, then room for twice the format",
         [](strtool &a, strtool &b) {
             b = a;
             // The private copy takes 7 + 1 = 8 bytes. Twice the two-byte format does not fit into
             // the one free byte, so the size becomes 7 + 2 * 8 = 23, and the digit leaves 15
             // free.
             EXPECT_EQ(a.appendf("%d", 7), 1);
         },
         {23, 15, 8, 0}, {11, 4, 7, 0}, "hello!?7", "hello!?", false},
        {"grow of a sharer", [](strtool &a, strtool &b) {
             b = a;
             // The free room is set to the 5 asked for, which makes 8 + 5 = 13 without any
             // doubling.
             a.grow(5);
         },
         {13, 5, 8, 0}, {23, 15, 8, 0}, "hello!?7", "hello!?7", false},
        {"an empty automatic source empties the destination", [](strtool &a, strtool &) {
             strtool empty;
             // The source has no block to share, so a gives up its own and returns to the state of
             // a new string.
             a = empty;
         },
         none, {23, 15, 8, 0}, "", "hello!?7", false},
    };
    strtool a, b;
    for (const auto &step : steps) {
        step.apply(a, b);
        EXPECT_EQ(of(a), step.a) << step.what;
        EXPECT_EQ(of(b), step.b) << step.what;
        EXPECT_EQ(text(a), step.texta) << step.what;
        EXPECT_EQ(text(b), step.textb) << step.what;
        // Two strings without a buffer have equal null pointers, which is not sharing; the second
        // test rules that out.
        EXPECT_EQ(a.buf == b.buf && a.buf, step.shared) << step.what;
        EXPECT_EQ(a.isshared(), step.shared) << step.what;
        expectsound(a, step.what);
        expectsound(b, step.what);
    }
}

TEST(Strtool, CopiesAndMovesKeepOneCountPerOwner)
{
    strtool a;
    a = "shared text";
    {
        strtool copy(a);
        EXPECT_EQ(copy.buf, a.buf);
        EXPECT_EQ(*a.referencecount, 1);
        strtool moved(std::move(copy));
        EXPECT_EQ(moved.buf, a.buf);
        EXPECT_EQ(copy.buf, nullptr);
        // The moved-from string must own nothing, otherwise its destructor would return a
        // reference that now belongs to the other string.
        EXPECT_EQ(of(copy), none);
        EXPECT_EQ(*a.referencecount, 1) << "a move hands the reference on";
        strtool other;
        other = "other";
        // The target's own block is given up here, and the reference that moved held passes to it
        // without a change of the count.
        other = std::move(moved);
        EXPECT_EQ(other.buf, a.buf);
        EXPECT_EQ(*a.referencecount, 1);
        // Moving between two sharers leaves one reference.
        strtool sharer(a);
        // Three strings own the block now: a, other and sharer.
        EXPECT_EQ(*a.referencecount, 2);
        // The target gives back its reference and takes over the other's, so two owners remain and
        // the count is 1.
        sharer = std::move(other);
        EXPECT_EQ(*a.referencecount, 1);
        strtool &same = sharer;
        // Through the reference this is a move onto itself, which must neither drop the reference
        // nor empty the string.
        sharer = std::move(same);
        EXPECT_EQ(*a.referencecount, 1);
        EXPECT_EQ(text(sharer), "shared text");
    }
    // The strings of the inner scope have returned their references, and a is the only owner left.
    EXPECT_EQ(*a.referencecount, 0);

    // A fixed source keeps its array: copies and moves take its bytes.
    char array[8];
    strtool fixed(array, sizeof(array));
    fixed = "abc";
    strtool copy(fixed);
    // The array belongs to the caller and cannot be handed over, so a move from it is a copy and
    // leaves the source as it was.
    strtool moved(std::move(fixed));
    for (const strtool *s : {&copy, &moved}) {
        EXPECT_EQ(s->autostorage, 1u);
        EXPECT_NE(s->buf, array);
        EXPECT_EQ(text(*s), "abc");
    }
    EXPECT_EQ(text(fixed), "abc");
    EXPECT_EQ(fixed.buf, array);
    strtool target;
    target = std::move(fixed);
    EXPECT_EQ(text(target), "abc");
    EXPECT_EQ(fixed.buf, array);
}

TEST(Strtool, AppendingItsOwnText)
{
    // Growth frees the old block: the bytes must be taken from the new one.
    strtool s;
    s = "abcdefghij";
    // Six doublings turn 10 bytes into 640.
    for (int i = 0; i < 6; i++)
        s.append(s);
    EXPECT_EQ(s.length(), 640u);
    std::string expected;
    for (int i = 0; i < 64; i++)
        expected += "abcdefghij";
    EXPECT_EQ(text(s), expected);
    // The argument points at the last ten bytes of the string's own buffer, not at a separate
    // text.
    s.append(s.buf + 630, 10);
    EXPECT_EQ(text(s), expected + "abcdefghij");
    // The source lies inside the text that is being replaced, so its bytes have to remain readable
    // after the length has been reset.
    s = s.cstr() + 640;
    EXPECT_EQ(text(s), "abcdefghij");
}

TEST(Strtool, FixedArray)
{
    char array[4];
    {
        strtool s(array, sizeof(array));
        EXPECT_EQ(s.autostorage, 0u);
        EXPECT_EQ(of(s), figures({4, 4, 0, -1}));
        // An array cannot grow, so an append stores what fits and drops the rest without reporting
        // it.
        s.append("abcdef");
        EXPECT_EQ(of(s), figures({4, 0, 4, -1}));
        EXPECT_EQ(std::string(array, 4), "abcd") << "no terminator";
        s.append("x");
        s.append("", 0);
        EXPECT_EQ(std::string(array, 4), "abcd");
        EXPECT_EQ(of(s), figures({4, 0, 4, -1}));
        // The array is full, so the terminator takes the place of the 'd'. The length falls to 3
        // and one byte becomes free.
        EXPECT_STREQ(s.cstr(), "abc");
        EXPECT_EQ(of(s), figures({4, 1, 3, -1}));
        // The byte freed by the first call is still there, so a second call does not shorten the
        // text again.
        EXPECT_STREQ(s.cstr(), "abc") << "asked twice";
        EXPECT_PRED2(notfitting, s.appendf("%s", "hello"), 1) << "does not fit: the formatter's result";
        // Text that does not fit is not cut as it is with append: the length stays as it was
        // before the call.
        EXPECT_EQ(of(s), figures({4, 1, 3, -1}));
        expectsound(s, "fixed");
    }
    EXPECT_STREQ(array, "abc");
}

// The array is inspected only after the string has been destroyed, since that is when the
// terminator is written. The last flag is false where the formatter may have written beyond the
// text before it turned out not to fit.
struct releasecase
{
    const char *what;
    size_t size;
    std::function<void(strtool &)> apply;
    const char *array; // what the array holds after release
    bool restkept;     // the bytes after the terminator are as they were
};

TEST(Strtool, FixedArrayAfterRelease)
{
    const std::vector<releasecase> cases = {
        {"full: the last byte gives way", 4, [](strtool &s) { s.append("abcdef"); }, "abc", true},
        {"not full: terminated after the text", 8, [](strtool &s) { s.append("abc"); }, "abc", true},
        {"one byte", 1, [](strtool &s) { s.append("a"); }, "", true},
        {"untouched", 5, [](strtool &) {}, "", true},
        {"cleared", 6, [](strtool &s) {
             // Neither assigning nor clearing writes past the three letters: byte 3 must still
             // hold its filler at the end.
             s = "abc";
             s.clear();
             s.append("xy");
         },
         "xy", true},
        {"formatted text that fits", 8,
         [](strtool &s) { EXPECT_EQ(s.appendf("%d-%d", 12, 34), 5); }, "12-34", true},
        {"formatted text one byte too long", 8,
         [](strtool &s) {
             s.append("ab");
             // Two bytes are taken and six are free. The six characters would fit, but not their
             // terminator, so the attempt counts as failed and the text remains "ab".
             EXPECT_PRED2(notfitting, s.appendf("%s", "cdefgh"), 6);
             EXPECT_EQ(s.length(), 2u);
         },
         "ab", false},
        {"formatting into a full array", 3,
         [](strtool &s) {
             s.append("abc");
             // Formatting with no free byte must fail without touching the text.
             EXPECT_PRED2(notfitting, s.appendf("%d", 5), 0);
             EXPECT_EQ(s.length(), 3u);
         },
         "ab", true},
        {"assigned from automatic: what fits", 6,
         [](strtool &s) {
             strtool source;
             source = "0123456789";
             // Six of the ten digits fit. On release the last one gives way to the terminator,
             // which leaves "01234".
             s = source;
             EXPECT_EQ(s.length(), 6u);
             EXPECT_EQ(*source.referencecount, 0) << "nothing shared";
         },
         "01234", true},
        {"joined and cut", 8,
         [](strtool &s) {
             strtool x, y;
             x = "xxx";
             y = "yyy";
             const strtool *parts[] = {&x, &y};
             // "xxx, yyy" is exactly 8 bytes and fills the array, so its last y is lost to the
             // terminator on release.
             s.join(parts, 2, ", ");
         },
         "xxx, yy", true},
    };
    for (const auto &c : cases) {
        // The filler shows any write outside the text, and the vector has exactly the size under
        // test.
        std::vector<char> array(c.size, '#');
        {
            strtool s(array.data(), array.size());
            c.apply(s);
            expectsound(s, c.what);
        }
        EXPECT_STREQ(array.data(), c.array) << c.what;
        // The check begins after the terminator, whose own position has already been covered by
        // comparing the string.
        for (size_t i = strlen(c.array) + 1; c.restkept && i < c.size; i++)
            EXPECT_EQ(array[i], '#') << c.what << " byte " << i;
    }
}

TEST(Strtool, AutomaticFromFixedCopiesBytes)
{
    char array[16];
    strtool fixed(array, sizeof(array));
    fixed = "from the array";
    strtool s;
    s = fixed;
    EXPECT_EQ(s.autostorage, 1u);
    EXPECT_NE(s.buf, array);
    EXPECT_EQ(text(s), "from the array");
    // The 14 characters and a terminator need 15 bytes, exactly the first size, so the buffer is
    // not doubled.
    EXPECT_EQ(of(s), figures({15, 1, 14, 0}));
    // Changing the array afterwards must not show through in s, which it would if the two shared
    // storage.
    fixed.clear();
    fixed.append("!");
    EXPECT_EQ(text(s), "from the array");
}

TEST(Strtool, Formatting)
{
    strtool s;
    s = "x";
    // The count returned covers the new characters only: the brackets, the bars, "ab", the 5-wide
    // number and "1.50" make 15, without the "x" already there.
    EXPECT_EQ(s.appendf("[%s|%5d|%.2f]", "ab", 42, 1.5), 15);
    EXPECT_EQ(text(s), "x[ab|   42|1.50]");
    // Longer than twice the format: retried in a buffer made big enough.
    std::string big(5000, 'z');
    EXPECT_EQ(s.appendf("<%s>", big.c_str()), 5002);
    EXPECT_EQ(text(s), "x[ab|   42|1.50]<" + big + ">");
    // At least one free byte has to remain after formatting, for the terminator.
    EXPECT_GT(s.remaining, 0u);
    expectsound(s, "formatted");
}

TEST(Strtool, FormatterWithoutALength)
{
    // A wide character outside the C locale makes the formatter fail
    // outright: the call answers that and leaves the text alone.
    strtool s;
    s = "kept";
    // 0x100 has no single-byte form in the C locale, so converting it fails, and no larger buffer
    // would help.
    const wchar_t bad[] = {0x100, 0};
    EXPECT_LT(s.appendf("%ls", bad), 0);
    EXPECT_EQ(text(s), "kept");
    expectsound(s, "failed format");
    char array[8];
    strtool fixed(array, sizeof(array));
    EXPECT_LT(fixed.appendf("%ls", bad), 0);
    EXPECT_EQ(fixed.length(), 0u);
}

struct substringcase
{
    uint64_t start, n;
    const char *text;
    figures after;
};

TEST(Strtool, Substrings)
{
    // A length beyond the end is cut to what is left: from 2 in "hello" that is 3 bytes, even when
    // 100 are asked for. An empty piece still gets the first buffer of 15.
    const substringcase cases[] = {
        {2, 100, "llo", {15, 12, 3, 0}},
        {1, 0, "", {15, 15, 0, 0}},
        {0, UINT64_MAX, "hello", {15, 10, 5, 0}},
        {4, 1, "o", {15, 14, 1, 0}},
        {1, 3, "ell", {15, 12, 3, 0}},
    };
    strtool s;
    s = "hello";
    for (const auto &c : cases) {
        strtool piece = s.substring(c.start, c.n);
        EXPECT_EQ(text(piece), c.text) << c.start << "," << c.n;
        EXPECT_EQ(of(piece), c.after) << c.start << "," << c.n;
        // A piece is a copy with a block of its own, even when it covers the whole text.
        EXPECT_NE(piece.buf, s.buf);
    }
    // Without a length the piece runs to the end.
    EXPECT_EQ(text(s.substring(3)), "lo");
    char array[8];
    strtool fixed(array, sizeof(array));
    fixed = "fixed";
    strtool piece = fixed.substring(1, 3);
    EXPECT_EQ(piece.autostorage, 1u);
    EXPECT_EQ(text(piece), "ixe");
}

// The report names the expression exactly, the file and a line; the
// platform decides the order (the C library's "file:line: ... expression",
// or Windows' "expression, file ..., line ..."). On Windows GoogleTest
// matches with its own simple expressions, which have no alternatives.
std::string exactly(const std::string &expression, const char *file)
{
    std::string expr;
    for (char c : expression) {
        // Characters with a meaning in a regular expression are escaped, so that brackets and
        // operators in the checked condition match literally.
        if (strchr("\\^$.|?*+()[]{}", c))
            expr += '\\';
        expr += c;
    }
    // Only the expression is escaped above; the file name is inserted as it is, so callers pass it
    // with its dot already escaped.
    std::string place = std::string("mod/") + file;
#if GTEST_USES_SIMPLE_RE
    return expr + ".*" + place + ", line \\d+";
#else
    return "(" + place + ":[0-9]+:.*" + expr + ")|(" + expr + ".*" + place + ", line [0-9]+)";
#endif
}

TEST(StrtoolDeathTest, GrowingFixedStorage)
{
    const std::string check = exactly("autostorage && \"no auto storage\"", "strtool\\.cpp");
    // The statement runs in a child process, so the failed check ends that process and the test
    // goes on.
    EXPECT_DEATH(
        {
            char array[4];
            strtool s(array, sizeof(array));
            s.grow(10);
        },
        check);
    // Two bytes are free, but two more and a terminator need three. Unlike append, makeroom does
    // not settle for less: it insists on the full room, which an array cannot provide.
    EXPECT_DEATH(
        {
            char array[4];
            strtool s(array, sizeof(array));
            s.append("ab");
            s.makeroom(nullptr, 2);
        },
        check);
}

TEST(StrtoolDeathTest, SubstringOutsideTheText)
{
    // The start has to lie strictly below the length. An empty string therefore has no valid
    // start, and 5 is already outside "hello".
    const std::string check = exactly("pstart < length()", "strtool\\.cpp");
    EXPECT_DEATH(
        {
            strtool s;
            s.substring(0, 1);
        },
        check);
    EXPECT_DEATH(
        {
            strtool s;
            s = "hello";
            s.substring(5, 1);
        },
        check);
}

TEST(StrtoolDeathTest, SharingACountThatIsNotInFrontOfItsText)
{
    // Sharing finds the count at a fixed distance in front of the text, so the assignment must
    // refuse a source whose count pointer says otherwise.
    EXPECT_DEATH(
        {
            // A string of another layout: its count word lies elsewhere.
            int64_t elsewhere = 0;
            strtool old;
            old = "old layout";
            old.referencecount = &elsewhere;
            strtool s;
            s = old;
        },
        exactly("(!in.buf || (char*)in.referencecount == ADJUST_STRTOOL_BUFFER(in.buf, -)) && "
                "\"recompile everything\"",
                "strtool\\.h"));
}

TEST(StrtoolDeathTest, NegativeCount)
{
    // Nothing after the change uses the string, so it is its release at the end of the block that
    // meets the negative count.
    EXPECT_DEATH(
        {
            strtool s;
            s = "counted";
            *s.referencecount = -1;
        },
        exactly("rc >= 0", "strtool\\.h"));
}

} // namespace
