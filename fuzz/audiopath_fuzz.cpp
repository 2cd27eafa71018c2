// The plug-in's audio path without a device: fuzzed sequences of setformat,
// control variables (start builds the capture buffers for the format before
// PortAudio, which is not running, refuses the stream), capture callbacks
// with fuzzed blocks and mix passes over fuzzed host buffers. A model of the
// ring (ten host chunks, the newest bytes dropped when full) and the
// reference blend say what every pass must leave in the host's buffer.
//
// Input: a script; each step's first byte picks the step, the bytes after
// it its arguments, the same bytes serving as sample data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/modulehost.h"
#include "plugin/capture.h"
#include "plugin/controlvariables.h"
#include "plugin/devices.h"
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
    int next16() { return next() | next() << 8; }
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

// What the module's buffers should hold.
struct model
{
    int32_t size = 0;        // the ring's capacity
    int format = 0;          // the host code the buffers were made for
    int samplebytes = 0;
    int framebytes = 0;
    std::deque<uint8_t> ring;
};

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
    int bytes = known ? known->bytes : 0;
    m.format = f.format;
    m.samplebytes = bytes;
    m.framebytes = f.channels * bytes;
    m.size = 10 * m.framebytes * f.samples;
    m.ring.clear();
    check(capture.ring.size == m.size && capture.framebytes == m.framebytes);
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

void callbackstep(script &s, model &m)
{
    unsigned long frames = s.next16() % 3000;
    PaStreamCallbackFlags flags = s.next() & 3;
    std::vector<uint8_t> block = s.bytes(frames * m.framebytes + 1);
    check(capturecallback(block.data(), nullptr, frames, nullptr, flags, nullptr) == paContinue);
    size_t stored = frames * m.framebytes;
    if (stored > (size_t)m.size - m.ring.size())
        stored = (size_t)m.size - m.ring.size();
    m.ring.insert(m.ring.end(), block.begin(), block.begin() + stored);
    check(capture.ring.fill == (int32_t)m.ring.size());
}

void mixstep(script &s, model &m)
{
    int32_t length = s.next16() % 9000;
    std::vector<uint8_t> host = s.bytes(length);
    std::vector<uint8_t> buffer = host;
    check(mixcapture(buffer.data(), length) == 1);
    std::vector<uint8_t> expected = host;
    bool prefilled = m.size > 0 && (float)m.ring.size() / (float)m.size >= readsetting(settings.prefill);
    if (prefilled) {
        size_t n = (size_t)length < m.ring.size() ? (size_t)length : m.ring.size();
        std::vector<uint8_t> drained(m.ring.begin(), m.ring.begin() + n);
        m.ring.erase(m.ring.begin(), m.ring.begin() + n);
        blendsettings gains;
        gains.mixratio = readsetting(settings.mixratio);
        gains.srcgain = readsetting(settings.srcgain);
        gains.mixgain = readsetting(settings.mixgain);
        if (m.samplebytes > 0)
            expected = blendbuffers(m.format, drained, host, gains);
    }
    check(buffer == expected && capture.ring.fill == (int32_t)m.ring.size());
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
    ringreplace(capture.ring, 0);
    capture.framebytes = 0;
    settings.prefill = 0.2f;
    settings.mixratio = settings.srcgain = settings.mixgain = 1.0f;
    settings.debug = false;

    script s{data, size};
    for (int steps = 0; !s.done() && steps < 64; steps++) {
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
