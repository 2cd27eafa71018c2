// The 8-bit character set: tables, both conversions, cleantext and the
// converted string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shared/charset.h"
#include "tests/fixtures/files.h"

namespace {

// Checks the conversions between UTF-8 and an 8-bit character set, the class and case tables,
// cleantext and convertedstring, mostly by running rows of literal bytes through them. The helpers
// from and to call fromutf8 and toutf8 with a limited output room, trim the buffer to the count
// returned and pair it with the number of input bytes consumed. That second number matters as much
// as the output, since a caller feeding text in pieces must present the unconsumed tail again.
// toutf8 is also compared with tomodel, a plain loop over single characters, and a round trip
// checks the two directions against each other.
typedef std::vector<uchar> bytes;

struct conversion
{
    bytes out;
    int consumed;
};

conversion from(const bytes &in, int room = 64)
{
    bytes out(room);
    // The conversion adds to this count instead of setting it, so it has to start at zero.
    int used = 0;
    out.resize(fromutf8(out.data(), room, in.data(), (int)in.size(), &used));
    return {out, used};
}

conversion to(const bytes &in, int room = 64)
{
    bytes out(room);
    int used = 0;
    out.resize(toutf8(out.data(), room, in.data(), (int)in.size(), &used));
    return {out, used};
}

// One row for either direction: in is UTF-8 in the fromutf8 table and 8-bit text in the toutf8
// table, and room limits the output, not the input.
struct conversioncase
{
    const char *what;
    bytes in;
    int room;
    bytes out;
    int consumed;
};

// An unfinished sequence at the end of the input is left unconsumed from its lead byte on, so that
// it can be completed later. One broken by another byte is dropped, and the breaking byte is read
// afresh: 0xC3 0x41 consumes two bytes and gives 0x41.
TEST(Charset, FromUtf8Cases)
{
    // 0xC3 0xA9 carries the bits of 0xE9, which the set holds at 0x8B. The overlong pair 0xC1 0x81
    // gives (1 << 6) | 1 = 0x41 and is accepted as that letter. Room counts output bytes, so with
    // room for one, the pair 0xC3 0xA9 still fits and the 0x41 behind it stays unconsumed.
    const conversioncase cases[] = {
        {"two-byte letter", {0x41, 0xC3, 0xA9}, 64, {0x41, 0x8B}, 3},
        {"cyrillic look-alike", {0xD0, 0x90}, 64, {0x41}, 2},
        {"beyond U+07FF writes nothing", {0xE2, 0x82, 0xAC}, 64, {}, 3},
        {"lead byte at the end stays", {0x41, 0xC3}, 64, {0x41}, 1},
        {"three-byte lead short of input", {0x41, 0xE2, 0x82}, 64, {0x41}, 1},
        {"abandoned lead", {0xC3, 0x41}, 64, {0x41}, 2},
        {"abandoned after good continuation", {0xE2, 0x82, 0x41, 0x42}, 64, {0x41, 0x42}, 4},
        {"room for one", {0xC3, 0xA9, 0x41}, 1, {0x8B}, 2},
        {"stray continuation skipped", {0x80, 0xBF, 0x41}, 64, {0x41}, 3},
        {"0xFE and 0xFF skipped", {0xFE, 0xFF, 0x42}, 64, {0x42}, 3},
        {"NUL copied", {0x00, 0x41}, 64, {0x00, 0x41}, 2},
        {"overlong form decodes by its bits", {0xC1, 0x81}, 64, {0x41}, 2},
        {"overlong NUL maps to nothing", {0xC0, 0x80}, 64, {}, 2},
        {"U+0001 maps to nothing", {0xC0, 0x81}, 64, {}, 2},
        {"U+007F maps to nothing", {0xC1, 0xBF}, 64, {}, 2},
        {"tab by two bytes", {0xC0, 0x89}, 64, {0x09}, 2},
        {"five continuations consumed", {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80, 0x41}, 64, {0x41}, 7},
        {"unmapped latin", {0xC4, 0x80}, 64, {}, 2},
        {"no room at all", {0x41}, 0, {}, 0},
        {"ASCII run cut by room", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}, 6,
         {'a', 'b', 'c', 'd', 'e', 'f'}, 6},
    };
    for (const auto &c : cases) {
        conversion r = from(c.in, c.room);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.consumed, c.consumed) << c.what;
    }
}

TEST(Charset, SplitSequencePresentedAgain)
{
    // The caller keeps the split sequence: the lead byte left over here is given again together
    // with its continuation.
    conversion first = from({0x41, 0xC3});
    EXPECT_EQ(first.consumed, 1);
    conversion second = from({0xC3, 0xA9});
    EXPECT_EQ(second.out, bytes({0x8B}));
    EXPECT_EQ(second.consumed, 2);
}

TEST(Charset, ConsumedIsAddedTo)
{
    bytes in = {0x41, 0x42};
    uchar out[4];
    // Each of the two calls adds the two bytes it consumed: 5 + 2 + 2 = 9.
    int used = 5;
    fromutf8(out, 4, in.data(), 2, &used);
    toutf8(out, 4, in.data(), 2, &used);
    EXPECT_EQ(used, 9);
    EXPECT_EQ(fromutf8(out, 4, in.data(), 2), 2); // consumed is optional
}

TEST(Charset, ToUtf8Cases)
{
    // A formatting code takes the byte after it along, so 0x0C 0x33 0x78 consumes three bytes and
    // writes only 0x78. A letter is never half written: with room for three, 0x41 0x42 0x8B stops
    // after two, as the letter needs two bytes and one is left.
    const conversioncase cases[] = {
        {"two-byte letter", {0x8B}, 64, {0xC3, 0xA9}, 1},
        {"letter at 0x01", {0x01}, 64, {0xC3, 0x80}, 1},
        {"formatting code dropped", {0x0C, 0x33, 0x78}, 64, {0x78}, 3},
        {"form feed at the end consumed alone", {0x41, 0x0C}, 64, {0x41}, 2},
        {"no room for two bytes", {0x8B}, 1, {}, 0},
        {"ASCII then cut before a letter", {0x41, 0x42, 0x8B}, 3, {0x41, 0x42}, 2},
        {"full before a form feed", {0x41, 0x0C, 0x31}, 1, {0x41}, 1},
        {"cyrillic", {0xFF}, 64, {0xD2, 0x91}, 1},
        {"NUL written", {0x00}, 64, {0x00}, 1},
        {"letter at 0x7F", {0x7F}, 64, {0xC3, 0x9C}, 1},
    };
    for (const auto &c : cases) {
        conversion r = to(c.in, c.room);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.consumed, c.consumed) << c.what;
    }
}

// toutf8 written out one character at a time, as its rules read.
conversion tomodel(const bytes &in, int room)
{
    bytes out;
    size_t i = 0;
    while (i < in.size()) {
        unsigned u = charcodepoints[in[i]];
        if (u >= 0x80) {
            if (room - (int)out.size() < 2)
                break;
            // Two bytes hold eleven bits, so this relies on table entries below 0x800. For 0xE9
            // the parts are 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            out.push_back((uchar)(0xC0 | (u >> 6)));
            out.push_back((uchar)(0x80 | (u & 0x3F)));
            i++;
        } else if ((int)out.size() >= room) {
            // Room is tested before the formatting code, so a full output leaves such a code
            // unconsumed although it would write nothing.
            break;
        } else if (u == charformat) {
            // The code and the byte after it go together; at the end of the input the code goes
            // alone.
            i += i + 1 < in.size() ? 2 : 1;
        } else {
            out.push_back((uchar)u);
            i++;
        }
    }
    return {out, (int)i};
}

// Runs of plain text are copied many bytes at a time: every kind of
// character that ends or continues such a run, at every offset across two
// runs' lengths, with room to spare, exactly enough, and one byte short.
// Nothing past the bytes written is touched.
TEST(Charset, ToUtf8RunsAroundOtherCharacters)
{
    const bytes others[] = {{0x8B}, {0x01}, {0x7F}, {0x00}, {0x0B}, {0x0C, 0x31}, {0x0C},
                            {0x09}, {0x0A}, {0x0D}, {0x1F}, {0x20}, {0x7E}, {0xFF, 0x80}};
    for (const bytes &other : others) {
        // The text has 48 letters, so the run before the inserted character is 0 to 40 long and
        // the one after it 48 down to 8.
        for (size_t at = 0; at <= 40; at++) {
            bytes in;
            for (size_t i = 0; i < 48; i++)
                in.push_back((uchar)('a' + i % 26));
            in.insert(in.begin() + at, other.begin(), other.end());
            // The model, given ample room, tells the full output length. For 0x8B at offset 5 that
            // is 48 + 2 = 50, so the rooms tried are 70, 50, 49 and 5; the last holds just the run
            // before the character.
            int need = (int)tomodel(in, 1 << 20).out.size();
            for (int room : {need + 20, need, need - 1, (int)at}) {
                SCOPED_TRACE(testing::Message() << "character " << (int)other[0] << " at " << at
                                                << ", room " << room);
                conversion want = tomodel(in, room);
                // The 16 bytes past room are not announced to toutf8, so a copy that overshoots
                // the limit changes a 0xEE there.
                bytes out(room + 16, 0xEE);
                int used = 0;
                int n = toutf8(out.data(), room, in.data(), (int)in.size(), &used);
                ASSERT_EQ(bytes(out.begin(), out.begin() + n), want.out);
                EXPECT_EQ(used, want.consumed);
                EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](uchar b) { return b == 0xEE; }));
            }
        }
    }
}

TEST(Charset, EveryCharacterRoundTrips)
{
    for (int c = 0; c < 256; c++) {
        // The formatting code writes nothing in UTF-8, so it cannot come back.
        if (c == charformat)
            continue;
        conversion utf8 = to({(uchar)c});
        ASSERT_EQ(utf8.consumed, 1) << c;
        conversion back = from(utf8.out);
        EXPECT_EQ(back.out, bytes({(uchar)c})) << "character " << c;
        EXPECT_EQ(back.consumed, (int)utf8.out.size()) << c;
    }
    // The whole set in one text, too.
    bytes all;
    for (int c = 0; c < 256; c++)
        if (c != charformat)
            all.push_back((uchar)c);
    // 255 characters of at most two bytes each need no more than 510, so room does not cut the
    // text.
    EXPECT_EQ(from(to(all, 1024).out, 1024).out, all);
}

TEST(Charset, DecodeMapping)
{
    int mapped = 0;
    // The range runs on past U+07FF, the last code point two bytes can hold, so a mapping up there
    // would upset the count.
    for (unsigned u = 0; u < 0x900; u++) {
        uchar c = decodecodepoint(u);
        if (!c)
            continue;
        mapped++;
        // A character that does not lead back to u is an additional mapping, allowed only from
        // U+0400 on.
        if (charcodepoints[c] != u) {
            EXPECT_GE(u, 0x400u) << "only Cyrillic look-alikes map elsewhere: " << u;
        }
    }
    // Every character but NUL, plus the 28 Cyrillic look-alikes.
    EXPECT_EQ(mapped, 255 + 28);
    const struct { unsigned u; uchar c; } lookalikes[] = {
        {0x0401, 0x11}, {0x0410, 0x41}, {0x0451, 0x8D}, {0x0457, 0x91}, {0x0458, 0x6A},
        {0x0405, 0x53}, {0x043E, 0x6F},
    };
    for (auto l : lookalikes)
        EXPECT_EQ(decodecodepoint(l.u), l.c) << l.u;
    // Zero answers both for NUL and for an unmapped code point, so fromutf8 has to treat NUL apart
    // to copy it as it does.
    EXPECT_EQ(decodecodepoint(0x0000), 0);
    EXPECT_EQ(decodecodepoint(0x0008), 0);
    EXPECT_EQ(decodecodepoint(0x001F), 0);
    EXPECT_EQ(decodecodepoint(0x0009), 0x09);
    EXPECT_EQ(decodecodepoint(0x0491), 0xFF);
    EXPECT_EQ(decodecodepoint(0x0800), 0);
}

TEST(Charset, ClassTable)
{
    // The letters outside ASCII have 0x40 on top of the flags of an ASCII letter of the same case:
    // 0x69 is 0x29 | 0x40 and 0x59 is 0x19 | 0x40.
    const struct { uchar c; int flags; } cases[] = {
        {0x00, 0x00}, {0x09, 0x02}, {0x0C, 0x02}, {0x20, 0x02}, {'5', 0x05}, {'!', 0x01},
        {'~', 0x01}, {'A', 0x29}, {'z', 0x19}, {0x01, 0x69}, {0x7F, 0x69}, {0x81, 0x59},
        {0x8B, 0x59}, {0xAD, 0x69}, {0xAE, 0x59}, {0xCE, 0x69}, {0xFF, 0x59}, {0xC7, 0x69},
    };
    for (auto c : cases)
        EXPECT_EQ(charflags(c.c), c.flags) << (int)c.c;
    // Any other combination fails, such as a character with both 0x20 and 0x10.
    const std::set<int> allowed = {0, 0x02, 0x05, 0x01, 0x29, 0x19, 0x69, 0x59};
    for (int c = 0; c < 256; c++)
        EXPECT_TRUE(allowed.count(charflags((uchar)c))) << c;
}

TEST(Charset, CaseTables)
{
    // The two tables are not inverses: 0xAD lowers to 'i', but 'i' uppers to 'I'. A general round
    // trip through them would therefore fail.
    const struct { uchar c, upper, lower; } cases[] = {
        {'a', 'A', 'a'}, {'Z', 'Z', 'z'}, {'1', '1', '1'},
        {0x8B, 0x0F, 0x8B},  // é, É
        {0x01, 0x01, 0x82},  // À, à
        {0x81, 0x81, 0x81},  // ß has no simple partner
        {0x9E, 0xC7, 0x9E},  // ÿ, Ÿ
        {0xC7, 0xC7, 0x9E},
        {0xAD, 0xAD, 'i'},   // İ lowers to i
        {0xAE, 'I', 0xAE},   // ı uppers to I
        {'i', 'I', 'i'},
        {0x9F, 0x9F, 0xA0},  // Ą, ą
        {0xAF, 0xAF, 0xB0},  // Ł, ł
        {0xCF, 0xCF, 0xCF},  // Cyrillic stays
        {0xFF, 0xFF, 0xFF},
    };
    for (auto c : cases) {
        EXPECT_EQ(touppercase(c.c), c.upper) << (int)c.c;
        EXPECT_EQ(tolowercase(c.c), c.lower) << (int)c.c;
    }
    // Only characters that change are checked, because digits and letters without a partner map to
    // themselves and need not have the flag of the other case.
    for (int c = 0; c < 256; c++) {
        uchar u = touppercase((uchar)c), l = tolowercase((uchar)c);
        if (u != c) {
            EXPECT_TRUE(charflags(u) & charupper) << c;
        }
        if (l != c) {
            EXPECT_TRUE(charflags(l) & charlower) << c;
        }
    }
}

// Input and output may be the same buffer because a sequence gives at most one byte, so writing
// does not overtake reading.
TEST(Charset, InPlaceMatchesCopy)
{
    bytes text;
    for (int i = 0; i < 300; i++)
        text.push_back((uchar)('a' + i % 26));
    bytes tail = {0xC3, 0xA9, 0xD0, 0x90, 0xE2, 0x82, 0xAC, 0x41, 0xC3};
    text.insert(text.end(), tail.begin(), tail.end());
    // The cuts give an empty text, a short run, the letters alone and the whole text. The whole is
    // 309 bytes, of which 308 are consumed, as the last 0xC3 lacks its continuation; 303 come out.
    for (size_t cut : {size_t(0), size_t(3), size_t(300), text.size()}) {
        bytes in(text.begin(), text.begin() + cut);
        conversion copy = from(in, (int)in.size() + 1);
        bytes place = in;
        int used = 0;
        int n = fromutf8(place.data(), (int)place.size(), place.data(), (int)place.size(), &used);
        EXPECT_EQ(bytes(place.begin(), place.begin() + n), copy.out) << cut;
        EXPECT_EQ(used, copy.consumed) << cut;
    }
}

TEST(Charset, CorpusTexts)
{
    for (const char *name : {"utf8-bom", "utf8-nobom", "utf8-bom-only"}) {
        bytes in = readbytes(corpuspath(std::string(name) + ".txt"));
        bytes expected = readbytes(corpuspath(std::string(name) + ".expected"));
        // The test steps over a byte order mark itself, so the consumed count below is measured
        // from behind it.
        size_t skip = in.size() >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF ? 3 : 0;
        bytes out(in.size());
        int used = 0;
        int n = fromutf8(out.data(), (int)out.size(), in.data() + skip, (int)(in.size() - skip), &used);
        out.resize(n);
        EXPECT_EQ(out, expected) << name;
        EXPECT_EQ(used, (int)(in.size() - skip)) << name;

        // In pieces of 7 bytes, presenting unconsumed bytes again.
        bytes pieces;
        size_t pos = skip;
        bytes pending;
        while (pos < in.size() || !pending.empty()) {
            size_t take = std::min<size_t>(7, in.size() - pos);
            pending.insert(pending.end(), in.begin() + pos, in.begin() + pos + take);
            pos += take;
            // As large as the input, so that only an unfinished sequence can leave bytes pending.
            bytes buf(pending.size());
            int got = 0;
            int w = fromutf8(buf.data(), (int)buf.size(), pending.data(), (int)pending.size(), &got);
            pieces.insert(pieces.end(), buf.begin(), buf.begin() + w);
            // If the seventh byte is a lead byte, six are consumed and it stays in front of the
            // next seven.
            pending.erase(pending.begin(), pending.begin() + got);
            // With the input used up, a leftover sequence can no longer be completed, and without
            // this exit the loop would not end.
            if (take == 0)
                break;
        }
        EXPECT_EQ(pieces, expected) << name << " in pieces";
    }
}

TEST(Charset, CleanText)
{
    const struct { const char *what, *in; bool keepspace; int maxlen; const char *out; } cases[] = {
        {"tab dropped", "a\tb", false, 10, "ab"},
        {"tab kept", "a\tb", true, 10, "a\tb"},
        {"formatting code dropped", "\f2red\f7", false, 10, "red"},
        {"form feed before the end", "x\f", false, 10, "x"},
        {"cut at maxlen", "abcdef", false, 3, "abc"},
        {"blank is whitespace", "a b", false, 10, "ab"},
        {"letters above 0x7F", "\x8B\x01", false, 10, "\x8B\x01"},
    };
    for (auto c : cases) {
        char out[32];
        // With no NUL in the fill, the text ends only where cleantext terminates it.
        memset(out, 'Z', sizeof out);
        cleantext(out, c.in, c.keepspace, c.maxlen);
        EXPECT_STREQ(out, c.out) << c.what;
    }
}

TEST(Charset, ConvertedString)
{
    // One object is used throughout, so each convert must also replace what the call before it
    // left.
    convertedstring s;
    EXPECT_STREQ(s.convert(nullptr), "");
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.data, nullptr);
    // The letter shrinks to one byte and the last sequence, beyond U+07FF, to none, which leaves
    // five characters, the blank included.
    EXPECT_STREQ(s.convert("Caf\xC3\xA9 \xE2\x82\xAC"), "Caf\x8B ");
    EXPECT_EQ(s.length, 5);
    EXPECT_STREQ(s.convert(""), "");
    // An empty result drops the earlier storage, yet convert still returns a readable text.
    // Callers should use the returned pointer, as data may be null.
    EXPECT_EQ(s.data, nullptr);
    EXPECT_STREQ(s.convert("mic"), "mic");
    EXPECT_EQ(s.length, 3);
}

} // namespace
