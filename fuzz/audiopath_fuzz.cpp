// The plug-in's audio path without a device: fuzzed sequences of setformat,
// control variables (start builds the capture buffers for the format before
// PortAudio, which is not running, refuses the stream), capture callbacks
// with fuzzed blocks and mix passes over fuzzed host buffers. A model of the
// ring (ten host chunks growing to four of the largest bursts, the newest
// bytes dropped when full), of the mixer's waiting for the prefill share and
// its margin, and of the drift controller's bursts dropped says, with the
// reference blend, what every pass must leave in the host's buffer. Once the
// controller has started the resampler, the frames it makes are not
// predicted: such a pass must blend whole frames of what it made into the
// buffer's front, leave the rest untouched, take whole frames from the
// ring's front, and use the ring up when it makes fewer frames than asked.
//
// Input: a script; each step's first byte picks the step, the bytes after
// it its arguments, the same bytes serving as sample data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/modulehost.h"
#include "plugin/audiostate.h"
#include "plugin/capture.h"
#include "plugin/controlvariables.h"
#include "plugin/devices.h"
#include "plugin/driftcontroller.h"
#include "plugin/sampleformats.h"
#include "plugin/micblender.h"
#include "plugin/mixer.h"
#include "plugin/settings.h"
#include "tests/fixtures/blendreference.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

struct script
{
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    // low byte first, in this order with every compiler
    int next16()
    {
        int low = next();
        return low | next() << 8;
    }
    bool done() const { return at >= size; }
    // count bytes of the script from here, repeated when it runs short
    std::vector<uint8_t> bytes(size_t count)
    {
        std::vector<uint8_t> out(count);
        for (size_t i = 0; i < count; i++)
            out[i] = size ? data[(at + i) % size] : 0;
        return out;
    }
};

// What the module's buffers and the mixer's state should be.
struct model
{
    int32_t size = 0;     // the ring's size in use
    int32_t capacity = 0; // what it may grow to
    int32_t chunk = 0;    // the host's chunk in bytes
    int format = 0;       // the host code the buffers were made for
    int samplebytes = 0;
    int framebytes = 0;
    std::deque<uint8_t> ring;
    size_t taken = 0; // bytes read from the ring: where its read position stands within a frame
    int32_t largestblock = 0, sincecallback = 0, largestburst = 0;
    bool waiting = true;
    driftcontroller drift;
    bool resampler = false; // the buffers came with a resampler
    int32_t reach = 0;
    bool resampling = false;

    int32_t fill() const { return (int32_t)ring.size(); }
    int32_t jitter() const { return largestblock > largestburst ? largestblock : largestburst; }
    int32_t share() const { return (int32_t)(readsetting(settings.prefill) * size); }
    void take(size_t n)
    {
        ring.erase(ring.begin(), ring.begin() + n);
        taken += n;
    }
};

// Ten chunks, or four bursts of frames when those are more.
int32_t ringsize(const model &m, int32_t frames)
{
    int32_t chunks = 10 * m.chunk, bursts = 4 * frames * m.framebytes;
    return chunks > bursts ? chunks : bursts;
}

const int formats[] = {hostformats8, hostformats16, hostformatu8, 0x1234, 0};

void setformatstep(script &s)
{
    audioformat f;
    f.channels = s.next() % 5;
    f.rate = s.next() % 4 ? 44100 : 0;
    f.format = formats[s.next() % 5];
    f.samples = s.next16() % 1025;
    setformat(&f);
}

// start makes the buffers for the format when every field is given.
void startstep(model &m)
{
    const audioformat &f = hostformat;
    setvar("start", "1");
    check(!captureopen());
    if (!f.channels || !f.rate || !f.format || !f.samples || selecteddevice == -1)
        return;
    const sampleformat *known = findsampleformat(f.format);
    m = model();
    m.format = f.format;
    m.samplebytes = known ? known->bytes : 0;
    m.framebytes = f.channels * m.samplebytes;
    m.chunk = m.framebytes * f.samples;
    m.size = 10 * m.chunk;
    m.capacity = m.size ? ringsize(m, 8192) : 0;
    driftreset(m.drift, f.rate);
    // Every format the host can name has a resampler, for up to eight channels.
    m.resampler = m.size > 0;
    m.reach = capture.resampling.reach;
    check(capture.ring.size == m.size && capture.ring.capacity == m.capacity &&
          capture.framebytes == m.framebytes && (capture.resampling.state != nullptr) == m.resampler &&
          (!m.resampler || m.reach > 0));
}

void setvarstep(script &s)
{
    static const char *const names[] = {"mixratio", "srcgain", "mixgain", "prefill", "debug", "stop", "device"};
    const char *name = names[s.next() % 7];
    std::string value;
    for (int n = s.next() % 8; n > 0; n--)
        value += (char)(s.next() | 0x20);
    setvar(name, value.c_str());
}

// Every callback counts its block into the jitter, which lets the ring grow.
void callbackstep(script &s, model &m)
{
    unsigned long frames = s.next16() % 3000;
    PaStreamCallbackFlags flags = s.next() & 3;
    std::vector<uint8_t> block = s.bytes(frames * m.framebytes + 1);
    check(capturecallback(block.data(), nullptr, frames, nullptr, flags, nullptr) == paContinue);
    driftoffered(m.drift, (int32_t)frames);
    m.sincecallback = 0;
    if ((int32_t)frames > m.largestblock)
        m.largestblock = (int32_t)frames;
    if (m.size > 0) {
        int32_t grown = ringsize(m, m.jitter());
        grown = grown < m.capacity ? grown : m.capacity;
        m.size = grown > m.size ? grown : m.size;
    }
    size_t stored = frames * m.framebytes;
    if (stored > (size_t)m.size - m.ring.size())
        stored = (size_t)m.size - m.ring.size();
    m.ring.insert(m.ring.end(), block.begin(), block.begin() + stored);
    check(capture.ring.size == m.size && capture.ring.fill == m.fill());
}

// The prefill share, and above it two margins of the jitter (at least the
// pass) where the ring has room for three, one where it has room for two.
bool prefilled(const model &m, int32_t length)
{
    if (m.size <= 0 || (float)m.fill() / (float)m.size < readsetting(settings.prefill))
        return false;
    int32_t margin = std::max(m.jitter() * m.framebytes, length), share = m.share();
    if (share + 3 * margin <= m.size)
        return m.fill() >= share + 2 * margin;
    return share + 2 * margin > m.size || m.fill() >= share + margin;
}

blendsettings gains()
{
    blendsettings g;
    g.mixratio = readsetting(settings.mixratio);
    g.srcgain = readsetting(settings.srcgain);
    g.mixgain = readsetting(settings.mixgain);
    return g;
}

// A pass of whole frames over a ring read in whole frames goes to the drift
// controller: it may drop a burst of the oldest frames, and start the
// resampler once it steers. Answers whether the resampler makes the frames.
driftlevels levels(const model &m, int32_t frames)
{
    int32_t fb = m.framebytes;
    return {m.fill() / fb + (m.resampling ? m.reach : 0), frames, m.jitter(), m.share() / fb, m.size / fb};
}

bool compensate(model &m, int32_t frames)
{
    int32_t fb = m.framebytes;
    driftstep step = driftpass(m.drift, levels(m, frames));
    if (step.drop > 0) {
        int32_t stored = m.fill() / fb;
        m.take((size_t)(step.drop < stored ? step.drop : stored) * fb);
    }
    if (step.steer && !m.resampling && m.fill() / fb >= frames + 2 * m.reach)
        m.resampling = true;
    return m.resampling;
}

// What the resampler made is not predicted; the pass must have blended a
// prefix of it, all asked for unless it underflowed and used the ring up,
// taken whole frames from the ring's front, and left the rest of the host's
// buffer as it was.
void resampledpass(model &m, const std::vector<uint8_t> &host, const std::vector<uint8_t> &buffer)
{
    size_t length = host.size(), fb = (size_t)m.framebytes;
    int32_t consumed = m.fill() - capture.ring.fill;
    check(consumed >= 0 && consumed % (int32_t)fb == 0 && (size_t)capture.scratchsize >= length);
    std::vector<uint8_t> made(capture.scratch, capture.scratch + length);
    std::vector<uint8_t> full = blendbuffers(m.format, made, host, gains());
    size_t changed = 0;
    for (size_t i = 0; i < length; i++)
        if (buffer[i] != host[i])
            changed = i + 1;
    size_t blended = capture.waiting ? (changed + fb - 1) / fb * fb : length;
    check(blended <= length && (!capture.waiting || (blended < length && capture.ring.fill == 0)));
    check(std::equal(buffer.begin(), buffer.begin() + blended, full.begin()) &&
          std::equal(buffer.begin() + blended, buffer.end(), host.begin() + blended));
    m.take(consumed);
    m.waiting = capture.waiting;
}

// Answers the captured bytes that go into the host's buffer by the formula.
std::vector<uint8_t> drain(model &m, int32_t length)
{
    int32_t n = length < m.fill() ? length : m.fill();
    if (length > m.fill())
        m.waiting = true;
    std::vector<uint8_t> drained(m.ring.begin(), m.ring.begin() + n);
    m.take(n);
    return drained;
}

void mixstep(script &s, model &m)
{
    int32_t length = s.next16() % 9000;
    std::vector<uint8_t> host = s.bytes(length);
    std::vector<uint8_t> buffer = host;
    check(mixcapture(buffer.data(), length) == 1);
    std::vector<uint8_t> expected = host;
    int32_t fb = m.framebytes;
    if (fb > 0 && !m.waiting) {
        m.sincecallback += length / fb;
        if (m.sincecallback > m.largestburst)
            m.largestburst = m.sincecallback;
    }
    bool blends = !m.waiting || prefilled(m, length);
    if (blends && m.waiting) {
        m.waiting = false;
        driftresume(m.drift, levels(m, length / fb));
    }
    if (blends) {
        bool framed = m.resampler && length % fb == 0 && m.taken % (size_t)fb == 0 && m.fill() % fb == 0;
        if (framed && compensate(m, length / fb)) {
            check(capture.resampling.active);
            resampledpass(m, host, buffer);
            check(capture.ring.fill == m.fill());
            return;
        }
        std::vector<uint8_t> drained = drain(m, length);
        if (m.samplebytes > 0)
            expected = blendbuffers(m.format, drained, host, gains());
    }
    check(buffer == expected && capture.ring.fill == m.fill() && capture.waiting == m.waiting &&
          capture.resampling.active == m.resampling);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    recordinghost &host = modulehost();
    // A device chosen, so that start gets as far as the stream; PortAudio
    // is not initialised and refuses it.
    selecteddevice = 0;
    model m;
    audioformat none = {};
    setformat(&none);
    setvar("stop", "1");
    // No buffers, and the mixer's and drift compensation's state of the
    // last input gone with them.
    replacebuffers(0);
    settings.prefill = 0.2f;
    settings.mixratio = settings.srcgain = settings.mixgain = 1.0f;
    settings.debug = false;

    script s{data, size};
    for (int steps = 0; !s.done() && steps < 256; steps++) {
        switch (s.next() % 6) {
        case 0: setformatstep(s); break;
        case 1: startstep(m); break;
        case 2: setvarstep(s); break;
        case 3: callbackstep(s, m); break;
        default: mixstep(s, m); break;
        }
        checkmessages(host);
    }
    return 0;
}
