// Value packing: the encodings byte by byte through all three buffer types,
// the cut-offs at the end of a buffer, and a real ENet packet that grows or
// cannot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <enet/enet.h>
#include <functional>
#include <vector>

#include "shared/packing.h"

namespace {

typedef std::vector<uchar> bytes;

// What one write of a value gives through each buffer type: a roomy
// bytebuffer, a packetwriter over an empty ENet packet that grows one byte at
// a time, and a bytevector. The three must agree.
struct packed
{
    bytes buffer, packet, vector;
};

// Runs w against three fresh targets, so w must be generic over the buffer type and must not keep
// state between calls. The bytes are copied into result before any storage goes away.
template <class write> packed packwith(write w)
{
    packed result;
    uchar room[64] = {};
    bytebuffer b(room, sizeof room);
    w(b);
    EXPECT_EQ(b.status, 0);
    result.buffer.assign(room, room + b.pos);

    ENetPacket *packet = enet_packet_create(nullptr, 0, 0);
    packetwriter p(packet, 1);
    w(p);
    EXPECT_EQ(p.status, 0);
    // With a growstep of 1, no spare room can hide a mistake: a three-byte value enlarges the
    // packet to exactly three bytes, and a float to pos + 4.
    EXPECT_EQ(p.limit, p.pos) << "grown by exactly the bytes written";
    EXPECT_EQ((int)packet->dataLength, p.limit);
    // The bytes are taken from packet->data after the writes, because enlarging the packet can
    // move its payload. The copy has to come before enet_packet_destroy.
    result.packet.assign(packet->data, packet->data + p.pos);
    enet_packet_destroy(packet);

    bytevector v;
    w(v);
    result.vector.assign(v.data, v.data + v.used);
    return result;
}

void expectpacked(const packed &p, const bytes &expected)
{
    EXPECT_EQ(p.buffer, expected);
    EXPECT_EQ(p.packet, expected);
    EXPECT_EQ(p.vector, expected);
}

struct signedcase
{
    int value;
    bytes encoded;
};

// The rows sit on both sides of each change of form. Values from -126 to 127 are their own single
// byte; 0x80 announces two more bytes and 0x81 four more, low byte first. So -127 and -128, whose
// single bytes would be 0x81 and 0x80, need the 16-bit form: -127 becomes 80 81 FF. Likewise 200
// is 0x00C8 and gives 80 C8 00.
const signedcase signedcases[] = {
    {0, {0x00}},
    {5, {0x05}},
    {127, {0x7F}},
    {-1, {0xFF}},
    {-126, {0x82}},
    {-127, {0x80, 0x81, 0xFF}},
    {-128, {0x80, 0x80, 0xFF}},
    {128, {0x80, 0x80, 0x00}},
    {200, {0x80, 0xC8, 0x00}},
    {-200, {0x80, 0x38, 0xFF}},
    {32767, {0x80, 0xFF, 0x7F}},
    {-32768, {0x80, 0x00, 0x80}},
    {32768, {0x81, 0x00, 0x80, 0x00, 0x00}},
    {-32769, {0x81, 0xFF, 0x7F, 0xFF, 0xFF}},
    {100000, {0x81, 0xA0, 0x86, 0x01, 0x00}},
    {-100000, {0x81, 0x60, 0x79, 0xFE, 0xFF}},
    {INT32_MAX, {0x81, 0xFF, 0xFF, 0xFF, 0x7F}},
    {INT32_MIN, {0x81, 0x00, 0x00, 0x00, 0x80}},
};

TEST(Packing, SignedEncoding)
{
    for (const signedcase &c : signedcases) {
        SCOPED_TRACE(c.value);
        expectpacked(packwith([&](auto &b) { writesigned(b, c.value); }), c.encoded);
        // The reader gets its own writable copy of the expected bytes, not what was just written,
        // so a matching mistake in writer and reader cannot cancel out.
        bytes in = c.encoded;
        bytebuffer r(in.data(), (int)in.size());
        EXPECT_EQ(readsigned(r), c.value);
        // Reading must end exactly at limit: a value that is right but took too few bytes would
        // put every later read out of step.
        EXPECT_EQ(r.pos, r.limit);
        EXPECT_EQ(r.status, 0);
    }
}

struct unsignedcase
{
    uint32_t value;
    bytes encoded;
    uint32_t readback; // bits 29-31 come back as copies of bit 28
};

// Seven bits go into each byte, lowest first, and bit 7 says that another follows: 300 is 0x12C,
// giving 0x2C with the mark (AC) and then 02. The fourth byte has no mark and carries bits 21 to
// 28 whole. So 0x10000000 ends in 0x80 and reads back as 0xF0000000, while 0x80000000 has none of
// its set bits stored and reads back as 0.
const unsignedcase unsignedcases[] = {
    {0, {0x00}, 0},
    {127, {0x7F}, 127},
    {128, {0x80, 0x01}, 128},
    {300, {0xAC, 0x02}, 300},
    {16383, {0xFF, 0x7F}, 16383},
    {16384, {0x80, 0x80, 0x01}, 16384},
    {2097151, {0xFF, 0xFF, 0x7F}, 2097151},
    {2097152, {0x80, 0x80, 0x80, 0x01}, 2097152},
    {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
    {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
    {0xF0000000, {0x80, 0x80, 0x80, 0x80}, 0xF0000000},
    {0x10000000, {0x80, 0x80, 0x80, 0x80}, 0xF0000000},
    {0x80000000, {0x80, 0x80, 0x80, 0x00}, 0},
    {0x20000001, {0x81, 0x80, 0x80, 0x00}, 1},
};

TEST(Packing, UnsignedEncoding)
{
    for (const unsignedcase &c : unsignedcases) {
        SCOPED_TRACE(c.value);
        expectpacked(packwith([&](auto &b) { writeunsigned(b, c.value); }), c.encoded);
        bytes in = c.encoded;
        bytebuffer r(in.data(), (int)in.size());
        EXPECT_EQ(readunsigned(r), c.readback);
        EXPECT_EQ(r.pos, r.limit);
        EXPECT_EQ(r.status, 0);
    }
}

// The same encodings with bytes after them, all bits set, so that a reader
// taking more than the value's own bytes at once shows it: each value ends
// where its encoding does, whatever follows and however much is left.
TEST(Packing, UnsignedReadFollowedByOtherBytes)
{
    // For example, 127 followed by four 0xFF bytes must still leave pos at 1, and 128 must stop
    // after 80 01. With after at 0 the value ends at the very limit, where a reader that loads
    // four bytes at a time has nothing more to load.
    for (const unsignedcase &c : unsignedcases) {
        for (int after = 0; after <= 4; after++) {
            SCOPED_TRACE(testing::Message() << c.value << " with " << after << " bytes after");
            bytes in = c.encoded;
            in.insert(in.end(), after, 0xFF);
            bytebuffer r(in.data(), (int)in.size());
            EXPECT_EQ(readunsigned(r), c.readback);
            EXPECT_EQ(r.pos, (int)c.encoded.size());
            EXPECT_EQ(r.status, 0);
        }
    }
}

struct textcase
{
    const char *text;
    bytes encoded;
};

// Each character is written as a signed value, followed by a 0. Bytes 0x80 and 0x81 are therefore
// -128 and -127 and take three bytes each, while 0xFF is -1 and stays one byte. An encoded text
// can be longer than its character count plus one.
const textcase textcases[] = {
    {"", {0x00}},
    {"hello", {'h', 'e', 'l', 'l', 'o', 0x00}},
    {"\x41\x80\x42", {0x41, 0x80, 0x80, 0xFF, 0x42, 0x00}},
    {"\x81\xFF\x7F", {0x80, 0x81, 0xFF, 0xFF, 0x7F, 0x00}},
};

TEST(Packing, TextEncoding)
{
    for (const textcase &c : textcases) {
        SCOPED_TRACE(c.text);
        expectpacked(packwith([&](auto &b) { writestring(c.text, b); }), c.encoded);
        bytes in = c.encoded;
        bytebuffer r(in.data(), (int)in.size());
        char text[16];
        readstring(text, r, sizeof text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(r.pos, r.limit);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Packing, FloatEncoding)
{
    // A float is its four raw bytes, low byte first, with no marker: 1.5f is 0x3FC00000. Negative
    // zero is checked through its bytes because -0.0f == 0.0f would hide a lost sign.
    expectpacked(packwith([](auto &b) { writefloat(b, 1.5f); }), {0x00, 0x00, 0xC0, 0x3F});
    expectpacked(packwith([](auto &b) { writefloat(b, -0.0f); }), {0x00, 0x00, 0x00, 0x80});
    bytes in = {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x80, 0xBF};
    bytebuffer r(in.data(), (int)in.size());
    EXPECT_EQ(readfloat(r), 1.5f);
    EXPECT_EQ(readfloat(r), -1.0f);
    EXPECT_EQ(r.pos, 8);
    EXPECT_EQ(r.status, 0);
}

TEST(Packing, MixedValuesReadBackInOrder)
{
    // Nothing in the stream names the type of a value, so the reads must repeat the order and the
    // kinds of the writes. The five values take 1, 3, 5, 4 and 5 bytes; one wrong length would
    // spoil everything after it.
    bytevector v;
    writesigned(v, -5);
    writeunsigned(v, 70000);
    writestring("name", v);
    writefloat(v, 0.25f);
    writesigned(v, 1 << 20);
    bytebuffer r(v.data, v.used);
    EXPECT_EQ(readsigned(r), -5);
    EXPECT_EQ(readunsigned(r), 70000u);
    char text[8];
    readstring(text, r, sizeof text);
    EXPECT_STREQ(text, "name");
    EXPECT_EQ(readfloat(r), 0.25f);
    EXPECT_EQ(readsigned(r), 1 << 20);
    EXPECT_EQ(r.pos, r.limit);
    EXPECT_EQ(r.status, 0);
}

// Writes into a bytebuffer of limit bytes inside a larger block: what fits
// is kept, the rest is dropped with statuswritepast, nothing past limit is
// touched.
struct cutcase
{
    const char *name;
    int limit;
    std::function<void(bytebuffer &)> write;
    bytes stored;
};

TEST(Packing, WritesAreCutAtTheEndOfAFullBuffer)
{
    // A value is cut in the middle, not refused as a whole. 1000 is 0x03E8 and encodes as 80 E8
    // 03, so two bytes of room keep 80 E8. In the last case the 7 fits and 300 (80 2C 01) loses
    // only its high byte.
    const cutcase cases[] = {
        {"signed 1000 in 2", 2, [](bytebuffer &b) { writesigned(b, 1000); }, {0x80, 0xE8}},
        {"signed in 0", 0, [](bytebuffer &b) { writesigned(b, 1); }, {}},
        {"unsigned 2097152 in 3", 3, [](bytebuffer &b) { writeunsigned(b, 2097152); },
         {0x80, 0x80, 0x80}},
        {"float in 2", 2, [](bytebuffer &b) { writefloat(b, 1.5f); }, {0x00, 0x00}},
        {"text in 3", 3, [](bytebuffer &b) { writestring("hello", b); }, {'h', 'e', 'l'}},
        {"second value", 3,
         [](bytebuffer &b) {
             writesigned(b, 7);
             writesigned(b, 300);
         },
         {0x07, 0x80, 0x2C}},
    };
    for (const cutcase &c : cases) {
        SCOPED_TRACE(c.name);
        uchar block[16];
        // 0xEE occurs in none of the encodings used here, so any byte written beyond limit shows
        // up in the loop below.
        memset(block, 0xEE, sizeof block);
        bytebuffer b(block, c.limit);
        c.write(b);
        EXPECT_EQ(b.status, statuswritepast);
        EXPECT_EQ(b.pos, c.limit);
        EXPECT_EQ(bytes(block, block + c.limit), c.stored);
        for (int i = c.limit; i < (int)sizeof block; i++)
            EXPECT_EQ(block[i], 0xEE) << "byte " << i << " past limit";
    }
}

TEST(Packing, WriteThatFitsExactlySetsNoStatus)
{
    uchar block[3];
    bytebuffer b(block, 3);
    // 1000 takes exactly three bytes. Being full is not an error; the status is set only when a
    // byte has no room.
    writesigned(b, 1000);
    EXPECT_EQ(b.pos, 3);
    EXPECT_EQ(b.status, 0);
}

// Reads past the end: the missing bytes read as 0, statusreadpast is set and
// pos stops at limit.
struct pastcase
{
    const char *name;
    bytes in;
    // The result is widened to 64 bits so that signed and unsigned readers can share one table
    // without changing a value.
    std::function<int64_t(bytebuffer &)> read;
    int64_t value;
};

TEST(Packing, ReadsPastTheEndGiveZeroBytes)
{
    auto sig = [](bytebuffer &b) { return (int64_t)readsigned(b); };
    auto uns = [](bytebuffer &b) { return (int64_t)readunsigned(b); };
    // The zeros take the place of the missing high bytes. {80 E8} reads as 0x00E8, which is 232
    // and not -24, and a missing byte also ends an unsigned value because it carries no mark: FF
    // FF gives 0x7F + (0x7F << 7) = 0x3FFF.
    const pastcase cases[] = {
        {"signed, nothing", {}, sig, 0},
        {"signed, lone 16-bit marker", {0x80}, sig, 0},
        {"signed, lone 32-bit marker", {0x81}, sig, 0},
        {"signed, low byte only", {0x80, 0xE8}, sig, 0xE8},
        {"signed, two of four", {0x81, 0x01, 0x02}, sig, 0x0201},
        {"unsigned, nothing", {}, uns, 0},
        {"unsigned, mark then nothing", {0x80}, uns, 0},
        {"unsigned, two marks", {0xFF, 0xFF}, uns, 0x3FFF},
        {"unsigned, three marks", {0x81, 0x82, 0x83}, uns, 1 + (2 << 7) + (3 << 14)},
    };
    for (const pastcase &c : cases) {
        SCOPED_TRACE(c.name);
        bytes in = c.in;
        bytebuffer b(in.data(), (int)in.size());
        EXPECT_EQ(c.read(b), c.value);
        EXPECT_EQ(b.status, statusreadpast);
        EXPECT_EQ(b.pos, b.limit);
    }
}

TEST(Packing, ReadFloatTakesWhatIsLeft)
{
    bytes in = {0x11, 0x22};
    bytebuffer b(in.data(), 2);
    float f = readfloat(b);
    EXPECT_EQ(b.status, statusreadpast);
    EXPECT_EQ(b.pos, 2);
    // The result is compared as bytes, which shows that the two bytes present stay in the low half
    // and the missing ones are zero.
    uchar got[4];
    memcpy(got, &f, 4);
    EXPECT_EQ(bytes(got, got + 4), bytes({0x11, 0x22, 0x00, 0x00}));
}

TEST(Packing, StatusBitsAccumulate)
{
    uchar block[1];
    bytebuffer b(block, 1);
    // 500 needs three bytes, so only its marker 0x80 is stored. After pos is set back to 0,
    // reading that lone marker runs past the end and adds the second bit to the first. A caller
    // can therefore check status once, after a whole series of calls.
    writesigned(b, 500);
    EXPECT_EQ(b.status, statuswritepast);
    b.pos = 0;
    readsigned(b);
    EXPECT_EQ(b.status, statuswritepast | statusreadpast);
    writesigned(b, 1);
    readsigned(b);
    EXPECT_EQ(b.status, statuswritepast | statusreadpast) << "never cleared";
}

// readstring from pos: at most size - 1 characters kept, the rest of the
// text and its terminator consumed; the end of the buffer ends a text.
struct readstringcase
{
    const char *name;
    bytes in;
    int from, size;
    const char *text;
    int pos, status;
    int next; // the signed value read after it, or -1 for none
};

TEST(Packing, ReadString)
{
    const bytes hello = {'h', 'e', 'l', 'l', 'o', 0x00, 0x09};
    // In the first case the reader takes four bytes, keeps "hel" and stops at pos 4, so the next
    // read gives the 'o' and not the 9 after the terminator. With size 1, the one byte consumed is
    // the terminator at 5. In the last case the marker has no value bytes left: it reads as 0,
    // which ends the text, and sets statusreadpast.
    const readstringcase cases[] = {
        {"cut at size, four bytes consumed, the rest stays", hello, 0, 4, "hel", 4, 0, 'o'},
        {"size 1 still consumes one byte", hello, 5, 1, "", 6, 0, 9},
        {"ends with the buffer, no terminator needed", {'h', 'i'}, 0, 8, "hi", 2, 0, -1},
        {"an empty text at the end is no read past it", {'h', 'i'}, 2, 8, "", 2, 0, -1},
        {"a marker at the end", {'a', 0x80}, 0, 8, "a", 2, statusreadpast, -1},
    };
    for (const readstringcase &c : cases) {
        SCOPED_TRACE(c.name);
        bytes in = c.in;
        bytebuffer b(in.data(), (int)in.size());
        b.pos = c.from;
        char text[8];
        // Filling with 'x' makes sure that the terminator found by the comparison was put there by
        // readstring.
        memset(text, 'x', sizeof text);
        readstring(text, b, c.size);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(b.pos, c.pos);
        EXPECT_EQ(b.status, c.status);
        // -1 can mean "none" because no case expects a negative value here.
        if (c.next >= 0) {
            EXPECT_EQ(readsigned(b), c.next);
        }
    }
}

TEST(Packing, ByteVectorGrowth)
{
    bytevector v;
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.capacity, 0);
    // Nothing is allocated until the first write, which gives 8 bytes; the ninth byte then moves
    // the capacity to 16.
    const int expected[] = {8, 8, 8, 8, 8, 8, 8, 8, 16, 16};
    for (int i = 0; i < 10; i++) {
        writesigned(v, i + 1);
        EXPECT_EQ(v.capacity, expected[i]) << i;
        EXPECT_EQ(v.used, i + 1);
    }
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(v.data[i], i + 1);
    for (int i = 10; i < 16; i++)
        EXPECT_EQ(v.data[i], 0) << "bytes past used are zero";

    // A float asks for its four bytes together: 6 used plus 4 is more than 8, so the storage grows
    // before the vector is full.
    bytevector f;
    for (int i = 0; i < 6; i++)
        writesigned(f, 1);
    EXPECT_EQ(f.capacity, 8);
    writefloat(f, 2.0f);
    EXPECT_EQ(f.capacity, 16);
    EXPECT_EQ(f.used, 10);

    bytevector first;
    writefloat(first, 2.0f);
    EXPECT_EQ(first.capacity, 8);

    // No bytes touch nothing: neither the storage nor the bytes given.
    bytevector none;
    writeblock(none, "", 0);
    writeblock(none, nullptr, 0);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.used, 0);
}

TEST(Packing, PacketGrowsAcrossManyWrites)
{
    ENetPacket *packet = enet_packet_create(nullptr, 0, 0);
    packetwriter w(packet, 16);
    // The values walk through many encoded lengths: the signed ones run from -20000 to 16963 and
    // pass through the one-byte range near i = 540, and the unsigned ones take four bytes from i =
    // 512 on.
    for (int i = 0; i < 1000; i++) {
        writesigned(w, i * 37 - 20000);
        writeunsigned(w, (uint32_t)i * 4099u);
        if (i % 100 == 0) {
            writefloat(w, (float)i);
            writestring("step", w);
        }
        ASSERT_LE(w.pos, w.limit);
        // Enlarging can move the payload, so the writer must take over the new address and length
        // each time. A stale pointer would write into freed memory.
        ASSERT_EQ(w.data, packet->data);
        ASSERT_EQ(w.limit, (int)packet->dataLength);
    }
    EXPECT_EQ(w.status, 0);
    EXPECT_GT(w.limit, 16 * 100) << "enlarged many times";
    EXPECT_LT(w.limit - w.pos, 16 + 4) << "by growstep at a time";

    // The reader's limit is w.pos, not dataLength, so that the spare bytes of the last enlargement
    // are not taken for values.
    bytebuffer r(packet->data, w.pos);
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(readsigned(r), i * 37 - 20000);
        ASSERT_EQ(readunsigned(r), (uint32_t)i * 4099u);
        if (i % 100 == 0) {
            EXPECT_EQ(readfloat(r), (float)i);
            char text[8];
            readstring(text, r, sizeof text);
            EXPECT_STREQ(text, "step");
        }
    }
    EXPECT_EQ(r.pos, r.limit);
    EXPECT_EQ(r.status, 0);

    // A packetwriter is read as the bytebuffer it starts with.
    w.pos = 0;
    EXPECT_EQ(readsigned(w), -20000);
    enet_packet_destroy(packet);
}

TEST(Packing, PacketGrowthCoversAFloat)
{
    ENetPacket *packet = enet_packet_create(nullptr, 3, 0);
    packetwriter w(packet, 2);
    writesigned(w, 1);
    writesigned(w, 2);
    // Two bytes are used of a limit of 3. Adding the growstep gives 5, too few for a float ending
    // at 6, so the larger figure wins. The next single byte then grows the limit from 6 to 8.
    writefloat(w, 1.5f);
    EXPECT_EQ(w.limit, 6) << "pos + 4 when growstep is smaller";
    EXPECT_EQ(w.pos, 6);
    EXPECT_EQ(w.status, 0);
    writesigned(w, 3);
    EXPECT_EQ(w.limit, 8) << "limit + growstep";
    bytebuffer r(packet->data, w.pos);
    EXPECT_EQ(readsigned(r), 1);
    EXPECT_EQ(readsigned(r), 2);
    EXPECT_EQ(readfloat(r), 1.5f);
    EXPECT_EQ(readsigned(r), 3);
    enet_packet_destroy(packet);
}

// ENet's allocator, which can be told to refuse, so that enet_packet_resize
// really fails.
bool refuseallocation = false;

void *ENET_CALLBACK testmalloc(size_t size)
{
    return refuseallocation ? nullptr : malloc(size);
}

void ENET_CALLBACK testfree(void *memory)
{
    free(memory);
}

// ENet calls this when an allocation returns null, and its default handler aborts the program. An
// empty one lets the failure come back to the caller.
void ENET_CALLBACK testnomemory() {}

TEST(Packing, PacketThatCannotGrow)
{
    ENetCallbacks callbacks = {testmalloc, testfree, testnomemory};
    ASSERT_EQ(enet_initialize_with_callbacks(ENET_VERSION, &callbacks), 0);

    const uchar payload[4] = {9, 9, 9, 9};
    struct cannotgrow
    {
        const char *name;
        int growstep;
        bool refuse;
    } cases[] = {{"growstep 0", 0, false}, {"growstep negative", -4, false},
                 {"resize refused", 16, true}};
    for (const cannotgrow &c : cases) {
        SCOPED_TRACE(c.name);
        ENetPacket *packet = enet_packet_create(payload, 4, 0);
        uchar *data = packet->data;
        packetwriter w(packet, c.growstep);
        // The refusal covers the two writes alone: the packet itself must be created first, and
        // later allocations must work again.
        refuseallocation = c.refuse;
        writesigned(w, 5);
        writesigned(w, 100000);
        refuseallocation = false;
        EXPECT_EQ(w.status, statuswritepast);
        EXPECT_EQ(w.pos, 4);
        EXPECT_EQ(w.limit, 4);
        EXPECT_EQ(packet->data, data);
        EXPECT_EQ(packet->dataLength, 4u);
        // 5 takes the first byte, and 100000 (81 A0 86 01 00) keeps the three bytes that fit.
        EXPECT_EQ(bytes(data, data + 4), bytes({0x05, 0x81, 0xA0, 0x86}));
        enet_packet_destroy(packet);
    }
    enet_deinitialize();
}

TEST(Packing, PacketOverCallerMemoryIsNotEnlarged)
{
    // ENet would only relabel the length of a payload it does not own.
    uchar block[8];
    memset(block, 0xEE, sizeof block);
    // ENet keeps using block as the payload and does not free it on destroy, so it may live on the
    // stack. The packet claims 2 of the 8 bytes; the other six show any write beyond them.
    ENetPacket *packet = enet_packet_create(block, 2, ENET_PACKET_FLAG_NO_ALLOCATE);
    packetwriter w(packet, 16);
    writesigned(w, 1000);
    EXPECT_EQ(w.status, statuswritepast);
    EXPECT_EQ(w.pos, 2);
    EXPECT_EQ(packet->dataLength, 2u);
    EXPECT_EQ(bytes(block, block + 2), bytes({0x80, 0xE8}));
    for (int i = 2; i < 8; i++)
        EXPECT_EQ(block[i], 0xEE) << i;
    enet_packet_destroy(packet);
}

TEST(Packing, PacketWriterWithoutPacketIsAByteBuffer)
{
    uchar block[2];
    packetwriter w(block, 2);
    writesigned(w, 1000);
    EXPECT_EQ(w.status, statuswritepast);
    EXPECT_EQ(bytes(block, block + 2), bytes({0x80, 0xE8}));

    // The cast picks the packet constructor, since a bare nullptr would fit the byte pointer one
    // equally well. Without a packet there is no room at all, so both writes are dropped and pos
    // stays 0.
    packetwriter none((ENetPacket *)nullptr, 16);
    writefloat(none, 1.0f);
    writesigned(none, 1);
    EXPECT_EQ(none.pos, 0);
    EXPECT_EQ(none.status, statuswritepast);
}

} // namespace
