#include "host/sound.h"

#include "host/options.h"

#include "plugin/audio/sampleformats.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// M_PI is not standard C++
static const double pi = 3.14159265358979323846;

int samplebytes(int32_t formatcode)
{
    const sampleformat *f = findsampleformat(formatcode);
    return f ? f->bytes : 0;
}

void hostsound::settone(const audioformat &toformat, double tonefrequency, double toneamplitude)
{
    format = toformat;
    frequency = tonefrequency;
    amplitude = toneamplitude;
    phase = 0;
    wav.clear();
}

// One sample stored in the host format, clipped to [-1, 1] (a file of
// floating-point samples may hold more).
static void storesample(uint8_t *at, int32_t formatcode, double value)
{
    value = std::max(-1.0, std::min(1.0, value));
    switch (formatcode) {
    case hostformats16: {
        int16_t s = (int16_t)lrint(value * 32767);
        memcpy(at, &s, 2); // little-endian machines only, as the module's format is
        break;
    }
    case hostformats8:
        *at = (uint8_t)(int8_t)lrint(value * 127);
        break;
    case hostformatu8:
        *at = (uint8_t)(128 + lrint(value * 127));
        break;
    }
}

// The file's frames with channels channels: each channel takes the file's
// channel of its number (counted round again where the file has fewer),
// and a single channel takes the average of all.
static std::vector<float> mapchannels(const soundfile &file, int channels)
{
    size_t frames = file.samples.size() / file.channels;
    std::vector<float> out(frames * channels);
    for (size_t n = 0; n < frames; n++) {
        const float *in = &file.samples[n * file.channels];
        for (int c = 0; c < channels; c++) {
            if (channels > 1 || file.channels == 1) {
                out[n * channels + c] = in[c % file.channels];
                continue;
            }
            float sum = 0;
            for (int k = 0; k < file.channels; k++)
                sum += in[k];
            out[n * channels + c] = sum / file.channels;
        }
    }
    return out;
}

// Frames of channels resampled from one rate to another with speexdsp.
static bool resample(std::vector<float> &sound, int channels, int fromrate, int torate,
                     std::string &error)
{
    int status = 0;
    SpeexResamplerState *resampler = speex_resampler_init(
        (spx_uint32_t)channels, (spx_uint32_t)fromrate, (spx_uint32_t)torate, 8, &status);
    if (!resampler) {
        error = std::string("cannot resample: ") + speex_resampler_strerror(status);
        return false;
    }
    // The filter's delay is skipped at the start and flushed with silence at
    // the end, so the output lines up with the input and has its length.
    speex_resampler_skip_zeros(resampler);
    size_t inframes = sound.size() / channels;
    size_t latency = (size_t)speex_resampler_get_input_latency(resampler);
    size_t outframes = (size_t)((double)inframes * torate / fromrate + 0.5);
    sound.resize(sound.size() + latency * channels, 0);
    std::vector<float> output((outframes + 1) * channels);
    spx_uint32_t taken = (spx_uint32_t)(sound.size() / channels),
                 made = (spx_uint32_t)(output.size() / channels);
    speex_resampler_process_interleaved_float(resampler, sound.data(), &taken, output.data(),
                                              &made);
    speex_resampler_destroy(resampler);
    output.resize((size_t)std::min<spx_uint32_t>(made, (spx_uint32_t)outframes) * channels);
    sound = std::move(output);
    return true;
}

bool readsoundfile(const char *path, soundfile &sound, std::string &error)
{
    if (!decodesoundfile(path, sound, error))
        return false;
    // The resampler's work grows with the ratio of the rates: a file that
    // claims billions of samples a second would keep the host from starting.
    if (sound.rate < lowestrate || sound.rate > highestrate) {
        error = "the file's rate of " + std::to_string(sound.rate) + " Hz is outside " +
                std::to_string((int)lowestrate) + " to " + std::to_string((int)highestrate);
        return false;
    }
    if (sound.channels <= 0 || sound.samples.size() < (size_t)sound.channels) {
        error = "the file holds no sound";
        return false;
    }
    return true;
}

bool hostsound::loadwav(const audioformat &toformat, const soundfile &file, std::string &error)
{
    int channels = toformat.channels;
    std::vector<float> sound = mapchannels(file, channels);
    if (file.rate != toformat.rate && !resample(sound, channels, file.rate, toformat.rate, error))
        return false;
    int bytes = samplebytes(toformat.format);
    size_t frames = sound.size() / channels;
    if (frames == 0) {
        error = "the file holds no sound";
        return false;
    }
    std::vector<uint8_t> stored(frames * channels * bytes);
    for (size_t i = 0; i < frames * channels; i++)
        storesample(&stored[i * bytes], toformat.format, sound[i]);
    format = toformat;
    frequency = 0;
    wav = std::move(stored);
    position = 0;
    return true;
}

void hostsound::render(uint8_t *buffer, int length)
{
    if (!wav.empty()) {
        for (int done = 0; done < length;) {
            size_t part = std::min((size_t)(length - done), wav.size() - position);
            memcpy(buffer + done, wav.data() + position, part);
            done += (int)part;
            position = (position + part) % wav.size();
        }
        return;
    }
    int bytes = samplebytes(format.format);
    int framebytes = bytes * format.channels;
    if (framebytes == 0)
        return;
    double step = frequency / format.rate;
    for (int frame = 0; frame + framebytes <= length; frame += framebytes) {
        double value = amplitude * sin(2 * pi * phase);
        for (int c = 0; c < format.channels; c++)
            storesample(buffer + frame + c * bytes, format.format, value);
        phase += step;
        phase -= floor(phase);
    }
}
