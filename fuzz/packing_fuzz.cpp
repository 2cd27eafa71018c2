// Every reader over arbitrary bytes, checked against a plain decoding of the
// encodings: never past limit, statusreadpast exactly when bytes were
// missing. Every value read is then written again through the three buffer
// types, which must agree and read back the same.
//
// Input: byte 0 the script length (mod 32), byte 1 the room of the cut
// bytebuffer and the packet's growth step, then the script (each byte: low
// two bits the reader, the rest the room for a text), then the packed bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <vector>

#include "shared/packing.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

enum { readsignedop, readunsignedop, readfloatop, readstringop };

struct value
{
    int op = 0;
    uint32_t word = 0;      // the integer or the float's bits
    std::vector<char> text; // a text with its terminator
};

// The plain decoding: the byte at i, 0 past the end.
struct source
{
    const uchar *data;
    int length;
    uchar at(int i) const { return i < length ? data[i] : 0; }
};

// Bytes a signed value starting at pos takes, and its value.
int signedlength(const source &s, int pos)
{
    uchar first = s.at(pos);
    return first == 0x80 ? 3 : first == 0x81 ? 5 : 1;
}

int32_t signedvalue(const source &s, int pos)
{
    uchar first = s.at(pos);
    if (first == 0x80)
        return (int16_t)(s.at(pos + 1) | s.at(pos + 2) << 8);
    if (first == 0x81)
        return (int32_t)((uint32_t)s.at(pos + 1) | (uint32_t)s.at(pos + 2) << 8 |
                         (uint32_t)s.at(pos + 3) << 16 | (uint32_t)s.at(pos + 4) << 24);
    return (int8_t)first;
}

// Unsigned: 7 bits a byte while bit 7 is set, the fourth byte whole.
uint32_t unsignedvalue(const source &s, int pos, int &length)
{
    uint32_t u = 0;
    for (length = 1; length <= 4; length++) {
        uchar c = s.at(pos + length - 1);
        if (length == 4) {
            u |= (uint32_t)c << 21;
            break;
        }
        u |= (uint32_t)(c & 0x7F) << (7 * (length - 1));
        if (!(c & 0x80))
            break;
    }
    if (u & (1u << 28))
        u |= 0xE0000000u;
    return u;
}

void readone(bytebuffer &b, const source &s, int op, int room, value &v)
{
    int pos = b.pos;
    uchar status = b.status;
    int left = b.limit - pos;
    int need = 0;
    v.op = op;
    switch (op) {
    case readsignedop:
        need = signedlength(s, pos);
        v.word = (uint32_t)readsigned(b);
        check(v.word == (uint32_t)signedvalue(s, pos));
        break;
    case readunsignedop:
        v.word = readunsigned(b);
        check(v.word == unsignedvalue(s, pos, need));
        break;
    case readfloatop: {
        need = 4;
        float f = readfloat(b);
        memcpy(&v.word, &f, 4);
        for (int i = 0; i < 4; i++)
            check(((v.word >> (8 * i)) & 0xFF) == s.at(pos + i));
        break;
    }
    default: {
        v.text.assign(room, 'x');
        readstring(v.text.data(), b, room);
        int length = (int)strnlen(v.text.data(), room);
        check(length < room);
        v.text.resize(length + 1);
        // Each stored byte came from one signed value; a cut one stops it.
        int p = pos;
        for (int i = 0; i < length; i++) {
            check(v.text[i] == (char)signedvalue(s, p));
            p += signedlength(s, p);
        }
        need = p - pos;
        bool cut = length == room - 1 && p < b.limit && (char)signedvalue(s, p) != 0;
        if (!cut && p < b.limit) {
            check((char)signedvalue(s, p) == 0);
            need += signedlength(s, p);
        } else if (cut) {
            need += signedlength(s, p);
        }
        break;
    }
    }
    bool past = need > left;
    check(b.pos == (past ? b.limit : pos + need));
    check(b.status == (past ? (status | statusreadpast) : status));
}

template <class buffer> void writeall(buffer &b, const std::vector<value> &values)
{
    for (const value &v : values) {
        if (v.op == readsignedop)
            writesigned(b, (int)v.word);
        else if (v.op == readunsignedop)
            writeunsigned(b, v.word);
        else if (v.op == readfloatop) {
            float f;
            memcpy(&f, &v.word, 4);
            writefloat(b, f);
        } else
            writestring(v.text.data(), b);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > (1u << 16))
        return 0;
    int room = data[1];
    int scriptlength = data[0] % 32;
    if (scriptlength > (int)size - 2)
        scriptlength = (int)size - 2;
    const uint8_t *script = data + 2;
    int length = (int)size - 2 - scriptlength;
    const uint8_t *payload = script + scriptlength;
    static const uint8_t defaultscript[] = {readsignedop, readunsignedop, readfloatop,
                                            readstringop | 15 << 2};
    if (scriptlength == 0) {
        script = defaultscript;
        scriptlength = sizeof defaultscript;
    }

    // An exact-size heap copy, so that a read one past the end is caught.
    uchar *packed = (uchar *)malloc(length ? length : 1);
    memcpy(packed, payload, length);
    source s = {packed, length};

    // Run the script until the bytes are used up, then once more at the end.
    std::vector<value> values;
    bytebuffer b(packed, length);
    int rounds = 0;
    while (rounds < 2) {
        for (int i = 0; i < scriptlength; i++) {
            values.emplace_back();
            readone(b, s, script[i] & 3, 1 + (script[i] >> 2), values.back());
        }
        if (b.pos == b.limit)
            rounds++;
    }

    // Written again: a bytevector, a growing packet and a cut bytebuffer.
    bytevector v;
    writeall(v, values);
    ENetPacket *packet = enet_packet_create(nullptr, 0, 0);
    packetwriter w(packet, 1 + room % 16);
    writeall(w, values);
    check(w.status == 0 && w.pos == v.used && w.limit == (int)packet->dataLength);
    check(v.used == 0 || memcmp(packet->data, v.data, v.used) == 0);
    enet_packet_destroy(packet);

    uchar *cutroom = (uchar *)malloc(room ? room : 1);
    bytebuffer cut(cutroom, room);
    writeall(cut, values);
    check(cut.pos == (v.used < room ? v.used : room));
    check(cut.status == (v.used > room ? statuswritepast : 0));
    check(cut.pos == 0 || memcmp(cutroom, v.data, cut.pos) == 0);
    free(cutroom);

    bytebuffer again(v.data, v.used);
    for (const value &x : values) {
        value y;
        source vs = {v.data, v.used};
        readone(again, vs, x.op, (int)x.text.size() + 1, y);
        check(y.word == x.word || x.op == readstringop);
        check(y.text == x.text);
    }
    check(again.pos == again.limit && again.status == 0);

    free(packed);
    return 0;
}
