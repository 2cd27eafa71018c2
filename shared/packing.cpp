// The parts of value packing that are more than a byte step: enlarging an
// ENet packet, growing a byte vector, and the float and text readers.
#include "shared/packing.h"

#include <climits>
#include <enet/enet.h>

#include "shared/common.h"

packetwriter::packetwriter(ENetPacket *packet, int growstep)
    : bytebuffer(packet ? packet->data : nullptr, packet ? (int)packet->dataLength : 0),
      packet(packet), growstep(growstep)
{
}

void enlargepacket(packetwriter &w, int k)
{
    if (!w.packet || w.growstep <= 0)
        return;
    // ENet only relabels the length of a payload it does not own; writing
    // into that would run past the caller's memory.
    if (w.packet->flags & ENET_PACKET_FLAG_NO_ALLOCATE)
        return;
    int64_t length = (int64_t)w.limit + w.growstep;
    if (length < (int64_t)w.pos + k)
        length = (int64_t)w.pos + k;
    if (length > INT_MAX)
        return;
    // A failed resize leaves the packet as it was; the write then does not
    // fit and sets statuswritepast.
    enet_packet_resize(w.packet, (size_t)length);
    w.data = w.packet->data;
    w.limit = (int)w.packet->dataLength;
}

void growbytes(bytevector &v, int k)
{
    growstorage(v.data, v.capacity, v.used, v.used + k);
}

float readfloat(bytebuffer &b)
{
    uchar bytes[4] = {0, 0, 0, 0};
    int n = b.limit - b.pos;
    if (n < 4)
        b.status |= statusreadpast;
    else
        n = 4;
    if (n > 0)
        memcpy(bytes, b.data + b.pos, n);
    b.pos += n;
    float f;
    memcpy(&f, bytes, 4);
    return f;
}

void readstring(char *text, bytebuffer &b, int size)
{
    if (size < 1)
        return;
    int stored = 0;
    while (stored < size) {
        if (b.pos == b.limit) {
            text[stored++] = 0;
            break;
        }
        char x = (char)readsigned(b);
        text[stored++] = x;
        if (x == 0)
            break;
    }
    if (text[stored - 1] != 0)
        text[size - 1] = 0; // cut: the rest stays in the buffer
}
