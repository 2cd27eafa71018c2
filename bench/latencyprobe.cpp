// latencyprobe: how long a sound takes from the virtual microphone to the
// virtual speakers of the private sound server (tests/fixtures/soundserver.sh).
//
// It plays clicks into the sink "microphone" and records two monitors at
// once: "microphone.monitor", which is what a capturing program records, and
// "speakers.monitor", which is what is heard. Each block read is dated with
// the server's own account of how long ago it was recorded, so both records
// share one clock; a click's latency is the time between its onset in the
// first and in the second. Whatever carries the sound across (the host with
// the module, or PulseAudio's module-loopback) runs meanwhile.
//
//   latencyprobe [clicks] [warm-up seconds]
//
// Prints one line per click and then
//   latency: median M ms, min A ms, max B ms, N of C clicks
// Exits 1 when no click came through.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const int rate = 44100;
const int blockframes = 256;       // about 6 ms per read
const double threshold = 0.1;      // onset: the first sample above this share of full scale
const double quietseconds = 0.2;   // below the threshold this long before the next onset counts
const double clickseconds = 0.002; // a short full-band burst
const double clickamplitude = 0.8;
const double intervalseconds = 0.6; // between clicks, more than any latency measured

typedef std::chrono::steady_clock clocktype;

double secondsnow()
{
    return std::chrono::duration<double>(clocktype::now().time_since_epoch()).count();
}

pa_simple *openstream(pa_stream_direction_t direction, const char *device, const char *name)
{
    pa_sample_spec streamformat = {PA_SAMPLE_S16LE, rate, 1};
    pa_buffer_attr attr;
    attr.maxlength = (uint32_t)-1;
    attr.tlength = blockframes * 2 * 2;
    attr.prebuf = (uint32_t)-1;
    attr.minreq = blockframes * 2;
    attr.fragsize = blockframes * 2;
    int error = 0;
    pa_simple *s = pa_simple_new(nullptr, "latencyprobe", direction, device, name, &streamformat, nullptr,
                                 &attr, &error);
    if (!s)
        fprintf(stderr, "latencyprobe: cannot open %s: %s\n", device, pa_strerror(error));
    return s;
}

// Onset times, in seconds of the shared clock, of the clicks in one record.
struct onsetfinder
{
    std::vector<double> onsets;
    double lastloud = -1e9;

    void block(const int16_t *samples, int frames, double endtime)
    {
        for (int i = 0; i < frames; i++) {
            if (std::abs(samples[i] / 32768.0) < threshold)
                continue;
            double t = endtime - (double)(frames - i) / rate;
            if (t - lastloud > quietseconds)
                onsets.push_back(t);
            lastloud = t;
        }
    }
};

struct recordthread
{
    const char *device;
    explicit recordthread(const char *device) : device(device) {}
    onsetfinder finder;
    std::thread thread;
    bool failed = false;

    void run(const std::atomic<bool> &stop)
    {
        pa_simple *s = openstream(PA_STREAM_RECORD, device, "click finder");
        if (!s) {
            failed = true;
            return;
        }
        std::vector<int16_t> samples(blockframes);
        while (!stop) {
            int error = 0;
            if (pa_simple_read(s, samples.data(), samples.size() * 2, &error) < 0) {
                fprintf(stderr, "latencyprobe: reading %s: %s\n", device, pa_strerror(error));
                failed = true;
                break;
            }
            // the last frame read was recorded latency ago
            pa_usec_t latency = pa_simple_get_latency(s, &error);
            finder.block(samples.data(), blockframes, secondsnow() - latency / 1e6);
        }
        pa_simple_free(s);
    }
};

// Plays silence with a click every interval after the warm-up.
bool playclicks(int clicks, double warmup)
{
    pa_simple *s = openstream(PA_STREAM_PLAYBACK, "microphone", "clicks");
    if (!s)
        return false;
    std::vector<int16_t> block(blockframes);
    long framesplayed = 0;
    long next = (long)(warmup * rate);
    long clicklength = (long)(clickseconds * rate);
    long end = next + (long)((clicks + 1) * intervalseconds * rate);
    bool good = true;
    for (int played = 0; framesplayed < end && good;) {
        for (int i = 0; i < blockframes; i++) {
            long n = framesplayed + i;
            bool inclick = played < clicks && n >= next && n < next + clicklength;
            // alternating signs: a burst with no DC that the onset test sees at once
            block[i] = inclick ? (int16_t)(((n - next) & 1 ? -1 : 1) * clickamplitude * 32767) : 0;
            if (played < clicks && n == next + clicklength) {
                played++;
                // vary the phase against any fixed block size downstream
                next += (long)((intervalseconds + 0.013 * (played % 7)) * rate);
            }
        }
        int error = 0;
        good = pa_simple_write(s, block.data(), block.size() * 2, &error) >= 0;
        if (!good)
            fprintf(stderr, "latencyprobe: playing: %s\n", pa_strerror(error));
        framesplayed += blockframes;
    }
    int error = 0;
    pa_simple_drain(s, &error);
    pa_simple_free(s);
    return good;
}

} // namespace

int main(int argc, char **argv)
{
    int clicks = argc > 1 ? atoi(argv[1]) : 10;
    double warmup = argc > 2 ? atof(argv[2]) : 1.5;
    if (clicks < 1 || warmup < 0) {
        fprintf(stderr, "usage: latencyprobe [clicks] [warm-up seconds]\n");
        return 2;
    }
    std::atomic<bool> stop{false};
    recordthread microphone("microphone.monitor"), speakers("speakers.monitor");
    microphone.thread = std::thread([&] { microphone.run(stop); });
    speakers.thread = std::thread([&] { speakers.run(stop); });
    bool played = playclicks(clicks, warmup);
    // let the last click come through
    std::this_thread::sleep_for(std::chrono::duration<double>(intervalseconds));
    stop = true;
    microphone.thread.join();
    speakers.thread.join();
    if (!played || microphone.failed || speakers.failed)
        return 1;

    std::vector<double> latencies;
    for (double sent : microphone.finder.onsets) {
        auto heard =
            std::upper_bound(speakers.finder.onsets.begin(), speakers.finder.onsets.end(), sent);
        if (heard == speakers.finder.onsets.end() || *heard - sent > intervalseconds) {
            printf("click at %.3f s: not heard\n", sent);
            continue;
        }
        latencies.push_back((*heard - sent) * 1000);
        printf("click at %.3f s: %.1f ms\n", sent, latencies.back());
    }
    if (latencies.empty()) {
        printf("latency: no click came through (%zu sent)\n", microphone.finder.onsets.size());
        return 1;
    }
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    printf("latency: median %.1f ms, min %.1f ms, max %.1f ms, %zu of %d clicks\n",
           sorted[sorted.size() / 2], sorted.front(), sorted.back(), latencies.size(), clicks);
    return 0;
}
