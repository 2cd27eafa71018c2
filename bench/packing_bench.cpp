// Packing and unpacking a million mixed integers against a plain LEB128
// varint coder (zigzag for signed values) with the same bounds test per byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <enet/enet.h>
#include <random>
#include <vector>

#include "shared/packing.h"

namespace {

const int valuecount = 1000000;

// Mostly small values, as packed data usually holds: half fit one byte, the
// rest two to four; all survive the unsigned encoding.
std::vector<uint32_t> mixedunsigned()
{
    // The fixed seed gives every unsigned benchmark the same values, so their times and bytes per
    // value compare directly.
    std::mt19937 random(1);
    std::vector<uint32_t> values(valuecount);
    for (uint32_t &v : values) {
        uint32_t kind = random() % 20;
        // Of 20 kinds, 10 get 7 bits, 6 get 14, 3 get 21 and 1 gets 28. In varint form that is at
        // most 0.5*1 + 0.3*2 + 0.15*3 + 0.05*4 = 1.75 bytes a value on average.
        uint32_t bits = kind < 10 ? 7 : kind < 16 ? 14 : kind < 19 ? 21 : 28;
        v = random() & ((1u << bits) - 1);
    }
    return values;
}

std::vector<int32_t> mixedsigned()
{
    std::mt19937 random(2);
    std::vector<int32_t> values(valuecount);
    for (int32_t &v : values) {
        uint32_t kind = random() % 20;
        int32_t range = kind < 10 ? 100 : kind < 17 ? 30000 : 1 << 30;
        // Values run from -range to range - 1, so a range of 100 gives -100 to 99. The doubling is
        // unsigned because twice 1 << 30 does not fit an int32_t; the remainder is below 2^31, so
        // it converts back unchanged.
        v = (int32_t)(random() % (2 * (uint32_t)range)) - range;
    }
    return values;
}

// The baseline coder.
struct varintbuffer
{
    // The next byte goes to or comes from data[pos], and limit is one past the last usable byte.
    // Once past is set, nothing here clears it, so one look after a whole run tells whether any
    // byte missed the bounds.
    uchar *data;
    int pos, limit;
    bool past;
};

// A byte that finds no room is dropped and pos stays at limit.
inline void varintput(varintbuffer &b, uchar c)
{
    if (b.pos < b.limit)
        b.data[b.pos++] = c;
    else
        b.past = true;
}

// The 0 returned past the end has its high bit clear, so it also ends the loop in varintread.
inline uchar varintget(varintbuffer &b)
{
    if (b.pos < b.limit)
        return b.data[b.pos++];
    b.past = true;
    return 0;
}

// Seven bits go out at a time, lowest first, with the high bit set on every byte but the last. 300
// becomes 0xAC, 0x02: the cast keeps the low byte of 300 | 0x80, and 300 >> 7 leaves 2. Zero still
// takes one byte.
inline void varintwrite(varintbuffer &b, uint32_t u)
{
    while (u >= 0x80) {
        varintput(b, (uchar)(u | 0x80));
        u >>= 7;
    }
    varintput(b, (uchar)u);
}

// Puts the groups back lowest first: 0xAC, 0x02 gives 44 + (2 << 7) = 300. The shift stops at 28,
// so at most five bytes are taken even if the fifth still has its high bit set.
inline uint32_t varintread(varintbuffer &b)
{
    uint32_t u = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        uchar c = varintget(b);
        u |= (uint32_t)(c & 0x7F) << shift;
        if (!(c & 0x80))
            break;
    }
    return u;
}

// Interleaves the signs so that small magnitudes stay small: 0, -1, 1, -2 become 0, 1, 2, 3. The
// right shift spreads the sign into a mask of all ones for negative values, which flips the
// doubled bits.
inline uint32_t zigzag(int32_t v) { return ((uint32_t)v << 1) ^ (uint32_t)(v >> 31); }
// The low bit holds the sign: 3 gives 1 ^ -1 = -2, and 2 gives 1 ^ 0 = 1.
inline int32_t unzigzag(uint32_t u) { return (int32_t)(u >> 1) ^ -(int32_t)(u & 1); }

// A 32-bit value takes at most five varint bytes, so the baseline cannot run out of room. The
// fixed-buffer benchmarks share this space, and those that unpack fill it themselves first, so
// none depends on what ran before.
std::vector<uchar> room(5 * valuecount);

void finish(benchmark::State &state, int bytes)
{
    state.SetItemsProcessed(state.iterations() * valuecount);
    state.counters["bytes_per_value"] = (double)bytes / valuecount;
}

void BM_pack_unsigned(benchmark::State &state)
{
    std::vector<uint32_t> values = mixedunsigned();
    int used = 0;
    for (auto _ : state) {
        bytebuffer b(room.data(), (int)room.size());
        for (uint32_t v : values)
            writeunsigned(b, v);
        // Together these two make the status and the bytes written count as used, so the compiler
        // cannot drop the stores being timed.
        benchmark::DoNotOptimize(b.status);
        benchmark::ClobberMemory();
        used = b.pos;
    }
    finish(state, used);
}
BENCHMARK(BM_pack_unsigned);

void BM_varint_pack_unsigned(benchmark::State &state)
{
    std::vector<uint32_t> values = mixedunsigned();
    int used = 0;
    for (auto _ : state) {
        varintbuffer b = {room.data(), 0, (int)room.size(), false};
        for (uint32_t v : values)
            varintwrite(b, v);
        benchmark::DoNotOptimize(b.past);
        benchmark::ClobberMemory();
        used = b.pos;
    }
    finish(state, used);
}
BENCHMARK(BM_varint_pack_unsigned);

void BM_unpack_unsigned(benchmark::State &state)
{
    std::vector<uint32_t> values = mixedunsigned();
    // Packing happens once, outside the timed loop. Each pass then reads through a new buffer that
    // ends where the packed bytes end.
    bytebuffer packed(room.data(), (int)room.size());
    for (uint32_t v : values)
        writeunsigned(packed, v);
    for (auto _ : state) {
        bytebuffer b(room.data(), packed.pos);
        // The sum makes every decoded value matter to the result, so no read can be optimized
        // away; being unsigned, it may wrap freely.
        uint32_t sum = 0;
        for (int i = 0; i < valuecount; i++)
            sum += readunsigned(b);
        benchmark::DoNotOptimize(sum);
    }
    finish(state, packed.pos);
}
BENCHMARK(BM_unpack_unsigned);

void BM_varint_unpack_unsigned(benchmark::State &state)
{
    std::vector<uint32_t> values = mixedunsigned();
    varintbuffer packed = {room.data(), 0, (int)room.size(), false};
    for (uint32_t v : values)
        varintwrite(packed, v);
    for (auto _ : state) {
        varintbuffer b = {room.data(), 0, packed.pos, false};
        uint32_t sum = 0;
        for (int i = 0; i < valuecount; i++)
            sum += varintread(b);
        benchmark::DoNotOptimize(sum);
    }
    finish(state, packed.pos);
}
BENCHMARK(BM_varint_unpack_unsigned);

void BM_pack_signed(benchmark::State &state)
{
    std::vector<int32_t> values = mixedsigned();
    int used = 0;
    for (auto _ : state) {
        bytebuffer b(room.data(), (int)room.size());
        for (int32_t v : values)
            writesigned(b, v);
        benchmark::DoNotOptimize(b.status);
        benchmark::ClobberMemory();
        used = b.pos;
    }
    finish(state, used);
}
BENCHMARK(BM_pack_signed);

void BM_varint_pack_signed(benchmark::State &state)
{
    std::vector<int32_t> values = mixedsigned();
    int used = 0;
    for (auto _ : state) {
        varintbuffer b = {room.data(), 0, (int)room.size(), false};
        // The zigzag step is timed as part of the baseline. Without it -1 would be written as
        // 0xFFFFFFFF in five bytes instead of one; with it, -64 to 63 fit one byte.
        for (int32_t v : values)
            varintwrite(b, zigzag(v));
        benchmark::DoNotOptimize(b.past);
        benchmark::ClobberMemory();
        used = b.pos;
    }
    finish(state, used);
}
BENCHMARK(BM_varint_pack_signed);

void BM_unpack_signed(benchmark::State &state)
{
    std::vector<int32_t> values = mixedsigned();
    bytebuffer packed(room.data(), (int)room.size());
    for (int32_t v : values)
        writesigned(packed, v);
    for (auto _ : state) {
        bytebuffer b(room.data(), packed.pos);
        int32_t sum = 0;
        for (int i = 0; i < valuecount; i++)
            sum += readsigned(b);
        benchmark::DoNotOptimize(sum);
    }
    finish(state, packed.pos);
}
BENCHMARK(BM_unpack_signed);

void BM_varint_unpack_signed(benchmark::State &state)
{
    std::vector<int32_t> values = mixedsigned();
    varintbuffer packed = {room.data(), 0, (int)room.size(), false};
    for (int32_t v : values)
        varintwrite(packed, zigzag(v));
    for (auto _ : state) {
        varintbuffer b = {room.data(), 0, packed.pos, false};
        int32_t sum = 0;
        for (int i = 0; i < valuecount; i++)
            sum += unzigzag(varintread(b));
        benchmark::DoNotOptimize(sum);
    }
    finish(state, packed.pos);
}
BENCHMARK(BM_varint_unpack_signed);

// The growing buffer types on the same values, each starting empty.
void BM_pack_unsigned_bytevector(benchmark::State &state)
{
    std::vector<uint32_t> values = mixedunsigned();
    int used = 0;
    for (auto _ : state) {
        // Made inside the loop, so each pass pays again for growing from empty, where
        // BM_pack_unsigned writes into room that is already there.
        bytevector v;
        for (uint32_t x : values)
            writeunsigned(v, x);
        benchmark::DoNotOptimize(v.data);
        used = v.used;
    }
    finish(state, used);
}
BENCHMARK(BM_pack_unsigned_bytevector);

void BM_pack_unsigned_packet(benchmark::State &state)
{
    std::vector<uint32_t> values = mixedunsigned();
    int used = 0;
    for (auto _ : state) {
        ENetPacket *packet = enet_packet_create(nullptr, 0, 0);
        packetwriter w(packet, 1 << 16);
        for (uint32_t x : values)
            writeunsigned(w, x);
        benchmark::DoNotOptimize(w.status);
        used = w.pos;
        // Destroyed on every pass, or packets would pile up over the iterations; creating and
        // freeing the packet are therefore part of the time.
        enet_packet_destroy(packet);
    }
    finish(state, used);
}
BENCHMARK(BM_pack_unsigned_packet);

} // namespace
