// The latency plan: the levels of the audio path from rate, chunk, pass,
// prefill and jitter.
#include "plugin/audio/latencyplan.h"

#include <climits>

enum
{
    chunksinring = 10 // the prefill share is of ten host chunks
};
const float largestprefill = 0.8f;

static int64_t larger(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

static int64_t smaller(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

// The room above the share: 100 ms of frames, and at least two passes so
// that one pass always fits under the ceiling with one to spare.
static int64_t ceilingroom(int32_t rate, int32_t pass)
{
    return larger(((int64_t)rate + 5) / 10, 2 * (int64_t)pass);
}

static int32_t frames32(int64_t frames)
{
    return (int32_t)smaller(larger(frames, 0), INT_MAX / 4);
}

latencyplan planlatency(int32_t rate, int32_t chunk, int32_t pass, float prefill, int32_t jitter)
{
    latencyplan p;
    int64_t room = ceilingroom(rate, pass);
    int64_t share = (int64_t)(prefill * (float)((int64_t)chunksinring * chunk));
    int64_t margin = smaller(larger(jitter, pass), room);
    int64_t ring = planringframes(rate, chunk);
    p.rate = rate;
    p.share = frames32(smaller(share, ring));
    p.margin = frames32(margin);
    p.ceiling = frames32(smaller(share + room, ring));
    p.held = frames32(smaller(share + margin, ring));
    p.start = frames32(smaller(share + 2 * margin, p.ceiling));
    p.drop = frames32(smaller(share + 2 * margin + pass, ring));
    return p;
}

int32_t planringframes(int32_t rate, int32_t chunk)
{
    if (rate <= 0 || chunk <= 0)
        return 0;
    // The largest share, the ceiling's room, a drop's headroom above it and
    // a block arriving on top: three rooms.
    int64_t share = (int64_t)(largestprefill * (float)((int64_t)chunksinring * chunk));
    int64_t frames = larger(share + 3 * ceilingroom(rate, chunk), (int64_t)chunksinring * chunk);
    return frames32(frames);
}

double planmilliseconds(double frames, int32_t rate)
{
    return rate > 0 ? frames * 1000.0 / rate : 0;
}
