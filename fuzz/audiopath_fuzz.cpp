// The plug-in's audio path without a device: fuzzed sequences of setformat,
// control variables (start builds the capture buffers for the format before
// PortAudio, which is not running, refuses the stream), capture callbacks
// with fuzzed blocks and mix passes over fuzzed host buffers. A model of the
// ring (whole frames, its size fixed by the latency plan's rule, the oldest
// frames dropped to make room), of the jitter estimate, of the mixer's waiting
// for the plan's start level and of the drift controller's dropped backlogs
// (the plug-in's own plan, estimate and controller fed with the model's
// state) says, with the reference blend, what every pass must leave in the
// host's buffer: whole frames blended, a trailing partial frame untouched.
// Once the controller has started the resampler, the frames it makes are not
// predicted: such a pass must blend whole frames of what it made into the
// buffer's front, leave the rest untouched, take whole frames from the
// ring's front, and use the ring up when it makes fewer frames than asked;
// the pass where steering ends blends the rest straight from the ring, with
// the frames inside the filter handed back in front of it, and those must be
// the newest frames taken.
//
// Input: a script; each step's first byte picks the step, the bytes after
// it its arguments, the same bytes serving as sample data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/modulehost.h"
#include "plugin/audio/audiostate.h"
#include "plugin/audio/capturecallback.h"
#include "plugin/device/capture.h"
#include "plugin/face/controlvariables.h"
#include "plugin/device/devices.h"
#include "plugin/audio/driftcontroller.h"
#include "plugin/audio/jitterestimate.h"
#include "plugin/audio/latencyplan.h"
#include "plugin/audio/sampleformats.h"
#include "plugin/micblender.h"
#include "plugin/audio/mixer.h"
#include "plugin/audio/ringbuffer.h"
#include "plugin/face/settings.h"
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
    int32_t size = 0; // the ring's size in frames
    int32_t rate = 0; // the host's rate and chunk (frames) the buffers were made for
    int32_t chunk = 0;
    int format = 0; // the host code the buffers were made for
    int samplebytes = 0;
    int framebytes = 0;
    std::deque<uint8_t> ring; // whole frames, the oldest first
    // The newest frames blended or resampled from the ring, as many as the
    // resampler keeps (it starts from them and hands the newest back).
    std::vector<uint8_t> recent;
    int32_t recentframes = 0;
    jitterestimate jitter;
    bool waiting = true;
    bool blended = false;
    driftcontroller drift;
    bool resampler = false; // the buffers came with a resampler
    int32_t reach = 0;
    bool resampling = false;

    int32_t fill() const { return framebytes > 0 ? (int32_t)(ring.size() / framebytes) : 0; }
};

// The state of buffers made for a stream at rate.
void resetmodel(model &m, int32_t rate)
{
    m = model();
    jitterreset(m.jitter, rate);
    driftreset(m.drift, rate);
}

void remember(model &m, const std::vector<uint8_t> &frames)
{
    if (!m.resampler)
        return;
    m.recent.insert(m.recent.end(), frames.begin(), frames.end());
    m.recent.erase(m.recent.begin(), m.recent.end() - (ptrdiff_t)m.recentframes * m.framebytes);
}

// Takes out up to count of the oldest frames: blended, they are remembered.
std::vector<uint8_t> take(model &m, int32_t count, bool blended)
{
    count = count < m.fill() ? (count > 0 ? count : 0) : m.fill();
    std::vector<uint8_t> frames(m.ring.begin(), m.ring.begin() + (ptrdiff_t)count * m.framebytes);
    m.ring.erase(m.ring.begin(), m.ring.begin() + (ptrdiff_t)frames.size());
    if (blended)
        remember(m, frames);
    return frames;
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
    resetmodel(m, f.rate);
    m.rate = f.rate;
    m.chunk = f.samples;
    m.format = f.format;
    m.samplebytes = known ? known->bytes : 0;
    m.framebytes = f.channels * m.samplebytes;
    m.size = m.framebytes > 0 ? planringframes(f.rate, f.samples) : 0;
    // Every format the host can name has a resampler, for up to eight channels.
    m.resampler = m.size > 0;
    m.reach = capture.resampling.reach;
    m.recentframes = capture.resampling.recentframes;
    m.recent.assign((size_t)m.recentframes * m.framebytes, 0);
    check(capture.ring.size == m.size && capture.framebytes == m.framebytes &&
          capture.rate == m.rate && capture.chunk == m.chunk &&
          (capture.resampling.state != nullptr) == m.resampler &&
          (!m.resampler || (m.reach > 0 && m.recentframes >= m.reach)));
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

// Every callback counts its block into the jitter and the controller's rate
// window, whether or not it fits.
void callbackstep(script &s, model &m)
{
    unsigned long frames = s.next16() % 3000;
    PaStreamCallbackFlags flags = s.next() & 3;
    std::vector<uint8_t> block = s.bytes(frames * m.framebytes + 1);
    // the buffers start made are for the stream it numbered
    check(capturecallback(block.data(), nullptr, frames, nullptr, flags, (void *)(uintptr_t)capture.stream) ==
          paContinue);
    driftoffered(m.drift, (int32_t)frames);
    jitterblock(m.jitter, (int32_t)frames);
    if (m.size > 0) {
        m.ring.insert(m.ring.end(), block.begin(), block.begin() + (ptrdiff_t)frames * m.framebytes);
        size_t room = (size_t)m.size * m.framebytes;
        if (m.ring.size() > room)
            m.ring.erase(m.ring.begin(), m.ring.end() - (ptrdiff_t)room);
    }
    check(capture.ring.size == m.size && capture.ring.fill == m.fill() &&
          capture.jitter.peak == m.jitter.peak);
}

blendsettings gains()
{
    blendsettings g;
    g.mixratio = readsetting(settings.mixratio);
    g.srcgain = readsetting(settings.srcgain);
    g.mixgain = readsetting(settings.mixgain);
    return g;
}

// The host's bytes from frame at on, count frames of them, with captured
// blended in.
std::vector<uint8_t> blendedframes(const model &m, const std::vector<uint8_t> &captured,
                                   const std::vector<uint8_t> &host, size_t at, size_t count)
{
    size_t fb = (size_t)m.framebytes;
    std::vector<uint8_t> part(host.begin() + (ptrdiff_t)(at * fb),
                              host.begin() + (ptrdiff_t)((at + count) * fb));
    return blendbuffers(m.format, captured, part, gains());
}

// What the resampler knew before the pass.
struct resamplerbefore
{
    bool active;
    int32_t held; // frames inside its filter
    int64_t fed;
};

resamplerbefore readresampler()
{
    return {capture.resampling.active, resamplerheld(capture.resampling), capture.resampling.fed};
}

// The levels the drift controller reads before a pass: the model's ring and
// what the resampler holds.
driftlevels levels(const model &m, int32_t frames, const latencyplan &plan,
                   const resamplerbefore &r)
{
    return {m.fill() + r.held, frames, plan};
}

// Blending starts or resumes once the ring holds the plan's start level; the
// controller may drop what a paced source delivered above it.
bool resumes(model &m, int32_t frames, const latencyplan &plan, const resamplerbefore &r)
{
    if (m.size <= 0 || m.fill() < plan.start)
        return false;
    m.waiting = false;
    take(m, driftresume(m.drift, levels(m, frames, plan, r)), false);
    return true;
}

// The drift controller's pass: it may drop a backlog of the oldest frames,
// and start the resampler once it steers.
driftstep compensate(model &m, int32_t frames, const latencyplan &plan, const resamplerbefore &r)
{
    driftstep step = driftpass(m.drift, levels(m, frames, plan, r));
    if (step.drop > 0)
        take(m, step.drop, false);
    if (step.steer && !m.resampling && m.fill() >= frames + 2 * m.reach)
        m.resampling = true;
    return step;
}

// The module's ring, the oldest frame first.
std::vector<uint8_t> ringframes()
{
    ringregions regions;
    ringreadregions(capture.ring, capture.ring.fill, regions);
    std::vector<uint8_t> frames;
    for (int i = 0; i < 2; i++)
        frames.insert(frames.end(), regions.data[i],
                      regions.data[i] + (size_t)regions.frames[i] * capture.ring.framebytes);
    return frames;
}

// The frames of the ring that the resampler took in this pass: a start first
// runs the reach remembered frames through it.
int32_t resamplertook(const resamplerbefore &r)
{
    return (int32_t)(capture.resampling.fed - (r.active ? r.fed : capture.resampling.reach));
}

// A pass the resampler made: the first frames of the scratch buffer blended
// into the buffer's front, all of them unless it ran short and used the ring
// up, and whole frames taken from the ring's front.
void resampledpass(model &m, const std::vector<uint8_t> &host, const std::vector<uint8_t> &buffer,
                   int32_t frames, const resamplerbefore &r)
{
    size_t fb = (size_t)m.framebytes, length = host.size();
    std::vector<uint8_t> after = ringframes(), before(m.ring.begin(), m.ring.end());
    check(after.size() <= before.size() &&
          std::equal(after.begin(), after.end(), before.end() - (ptrdiff_t)after.size()));
    int32_t taken = (int32_t)((before.size() - after.size()) / fb);
    check(resamplertook(r) == taken);
    std::vector<uint8_t> made(capture.scratch, capture.scratch + (size_t)frames * fb);
    std::vector<uint8_t> full = blendedframes(m, made, host, 0, frames);
    size_t changed = 0;
    for (size_t i = 0; i < length; i++)
        if (buffer[i] != host[i])
            changed = i + 1;
    size_t blended = capture.waiting ? (changed + fb - 1) / fb * fb : (size_t)frames * fb;
    check(blended <= (size_t)frames * fb &&
          (!capture.waiting || (blended < (size_t)frames * fb && after.empty())));
    check(std::equal(buffer.begin(), buffer.begin() + (ptrdiff_t)blended, full.begin()) &&
          std::equal(buffer.begin() + (ptrdiff_t)blended, buffer.end(),
                     host.begin() + (ptrdiff_t)blended));
    take(m, taken, true);
    m.waiting = capture.waiting;
}

// The pass where steering ended: some frames made (into the scratch buffer's
// front), then the frames inside the filter handed back in front of the
// ring, and the rest of the pass blended straight from it, up to where the
// ring ran out (which then waits again).
void endedpass(model &m, const std::vector<uint8_t> &host, const std::vector<uint8_t> &buffer,
               int32_t frames, const resamplerbefore &r)
{
    size_t fb = (size_t)m.framebytes;
    int32_t taken = resamplertook(r),
            held = (int32_t)(capture.resampling.fed - capture.resampling.made);
    check(taken >= 0 && taken <= m.fill() && held >= 0 && held <= m.recentframes);
    take(m, taken, true);
    std::vector<uint8_t> unread(m.recent.end() - (ptrdiff_t)held * fb, m.recent.end());
    unread.insert(unread.end(), m.ring.begin(), m.ring.end());
    std::vector<uint8_t> after = ringframes();
    check(after.size() <= unread.size() &&
          std::equal(after.begin(), after.end(), unread.end() - (ptrdiff_t)after.size()));
    int32_t straight = (int32_t)((unread.size() - after.size()) / fb);
    check(straight <= frames && (!capture.waiting || after.empty()));
    std::vector<uint8_t> sent(unread.begin(), unread.begin() + (ptrdiff_t)straight * fb);
    std::vector<uint8_t> made(capture.scratch, capture.scratch + (size_t)frames * fb);
    std::vector<uint8_t> resampled = blendedframes(m, made, host, 0, frames);
    // The frames made come first: as many as the straight ones leave, or
    // fewer where the ring ran out and the rest of the buffer stays.
    bool matched = false;
    int32_t last = frames - straight - (capture.waiting ? 1 : 0),
            first = capture.waiting ? 0 : last;
    for (int32_t count = first; count <= last && !matched; count++) {
        size_t at = (size_t)count * fb, end = (size_t)(count + straight) * fb;
        std::vector<uint8_t> blended = blendedframes(m, sent, host, count, straight);
        matched = std::equal(buffer.begin(), buffer.begin() + (ptrdiff_t)at, resampled.begin()) &&
                  std::equal(blended.begin(), blended.end(), buffer.begin() + (ptrdiff_t)at) &&
                  std::equal(buffer.begin() + (ptrdiff_t)end, buffer.end(),
                             host.begin() + (ptrdiff_t)end);
    }
    check(matched);
    m.ring.assign(after.begin(), after.end());
    remember(m, sent);
    m.waiting = capture.waiting;
    m.resampling = false;
    driftended(m.drift);
}

void mixstep(script &s, model &m)
{
    int32_t length = s.next16() % 9000;
    std::vector<uint8_t> host = s.bytes(length);
    std::vector<uint8_t> buffer = host;
    resamplerbefore r = readresampler();
    check(mixcapture(buffer.data(), length) == 1);
    std::vector<uint8_t> expected = host;
    int32_t frames = m.framebytes > 0 ? length / m.framebytes : 0;
    if (m.blended)
        jitterpass(m.jitter, frames);
    latencyplan plan =
        planlatency(m.rate, m.chunk, frames, readsetting(settings.prefill), m.jitter.peak);
    if (frames > 0 && (!m.waiting || resumes(m, frames, plan, r))) {
        m.blended = true;
        driftstep step = {};
        if (m.resampler)
            step = compensate(m, frames, plan, r);
        if (m.resampling && !capture.resampling.active) {
            check(step.end);
            endedpass(m, host, buffer, frames, r);
            expected = buffer; // checked there
        } else if (m.resampling) {
            resampledpass(m, host, buffer, frames, r);
            expected = buffer;
        } else {
            // by the formula, whole frames straight from the ring
            if (frames > m.fill())
                m.waiting = true;
            expected = blendedframes(m, take(m, frames, true), host, 0, frames);
            expected.insert(expected.end(), host.begin() + (ptrdiff_t)frames * m.framebytes,
                            host.end());
        }
    }
    check(buffer == expected && capture.ring.fill == m.fill() && capture.waiting == m.waiting &&
          capture.blended == m.blended && capture.resampling.active == m.resampling &&
          capture.jitter.peak == m.jitter.peak && capture.drift.target == m.drift.target &&
          capture.drift.steering == m.drift.steering);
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
    replacebuffers(hostformat, 0);
    resetmodel(m, 0);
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
