#include "host/sound.h"

#include "host/options.h"

#include "plugin/sampleformats.h"

#include <SDL.h>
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

// Converts sound between sample formats and channel counts at one rate
// through SDL; false with SDL's reason in error.
static bool convert(std::vector<uint8_t> &sound, Uint16 fromformat, Uint8 fromchannels,
                    Uint16 toformat, Uint8 tochannels, int rate, std::string &error)
{
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, fromformat, fromchannels, rate, toformat, tochannels, rate) < 0) {
        error = SDL_GetError();
        return false;
    }
    size_t length = sound.size();
    sound.resize(length * (cvt.len_mult > 0 ? cvt.len_mult : 1));
    cvt.buf = sound.data();
    cvt.len = (int)length;
    if (SDL_ConvertAudio(&cvt) < 0) {
        error = SDL_GetError();
        return false;
    }
    sound.resize((size_t)cvt.len_cvt);
    return true;
}

// Signed 16-bit frames of channels resampled from one rate to another with
// speexdsp. SDL 1.2 itself only converts rates by factors of two.
static bool resample(std::vector<uint8_t> &sound, int channels, int fromrate, int torate,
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
    size_t inframes = sound.size() / (2 * channels);
    size_t latency = (size_t)speex_resampler_get_input_latency(resampler);
    size_t outframes = (size_t)((double)inframes * torate / fromrate + 0.5);
    std::vector<spx_int16_t> input(sound.size() / 2 + latency * channels, 0);
    memcpy(input.data(), sound.data(), inframes * 2 * channels);
    std::vector<spx_int16_t> output((outframes + 1) * channels);
    spx_uint32_t taken = (spx_uint32_t)(input.size() / channels),
                 made = (spx_uint32_t)(output.size() / channels);
    speex_resampler_process_interleaved_int(resampler, input.data(), &taken, output.data(), &made);
    speex_resampler_destroy(resampler);
    made = std::min<spx_uint32_t>(made, (spx_uint32_t)outframes);
    sound.assign((const uint8_t *)output.data(),
                 (const uint8_t *)(output.data() + (size_t)made * channels));
    return true;
}

static unsigned little16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

// SDL 1.2 divides by an ADPCM file's block size while it decodes and its
// converter runs over the end of its filter list for zero channels, both
// unchecked: the format chunk is looked at first and such files refused.
// Files without one are left to SDL to refuse.
static bool sdlcanread(const char *path, std::string &error)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return true;
    unsigned char header[12], chunk[8], format[16];
    bool riff = fread(header, 1, 12, file) == 12 && !memcmp(header, "RIFF", 4) &&
                !memcmp(header + 8, "WAVE", 4);
    bool found = false;
    while (riff && !found && fread(chunk, 1, 8, file) == 8) {
        unsigned long size =
            chunk[4] | chunk[5] << 8 | chunk[6] << 16 | (unsigned long)chunk[7] << 24;
        if (!memcmp(chunk, "fmt ", 4))
            found = size >= 16 && fread(format, 1, 16, file) == 16;
        else if (fseek(file, (long)size, SEEK_CUR) != 0)
            break;
    }
    fclose(file);
    if (!found)
        return true;
    unsigned tag = little16(format), channels = little16(format + 2),
             blockalign = little16(format + 12);
    if ((Uint8)channels == 0) // SDL keeps the count in a byte
        error = "the file gives no channels";
    else if ((tag == 2 || tag == 0x11) && blockalign == 0)
        error = "the file's ADPCM blocks have no size";
    return error.empty();
}

bool hostsound::loadwav(const audioformat &toformat, const char *path, std::string &error)
{
    SDL_AudioSpec file;
    Uint8 *data = nullptr;
    Uint32 length = 0;
    if (!sdlcanread(path, error))
        return false;
    if (!SDL_LoadWAV(path, &file, &data, &length)) {
        error = SDL_GetError();
        return false;
    }
    std::vector<uint8_t> sound(data, data + length);
    SDL_FreeWAV(data);
    // The resampler's work grows with the ratio of the rates: a file that
    // claims billions of samples a second would keep the host from starting.
    if (file.freq < lowestrate || file.freq > highestrate) {
        error = "the file's rate of " + std::to_string(file.freq) + " Hz is outside " +
                std::to_string((int)lowestrate) + " to " + std::to_string((int)highestrate);
        return false;
    }
    // Through signed 16-bit at the file's rate, which the resampler takes.
    Uint16 wide = AUDIO_S16SYS, to = (Uint16)toformat.format;
    Uint8 channels = (Uint8)toformat.channels;
    if (!convert(sound, file.format, file.channels, wide, channels, file.freq, error) ||
        (file.freq != toformat.rate &&
         !resample(sound, channels, file.freq, toformat.rate, error)) ||
        !convert(sound, wide, channels, to, channels, toformat.rate, error))
        return false;
    // Whole frames only, so that the loop keeps the channels in step.
    size_t frame = (size_t)toformat.channels * samplebytes(toformat.format);
    sound.resize(sound.size() / frame * frame);
    if (sound.empty()) {
        error = "the file holds no sound";
        return false;
    }
    format = toformat;
    frequency = 0;
    wav = std::move(sound);
    position = 0;
    return true;
}

// One sample in [-1, 1] stored in the host format.
static void storesample(uint8_t *at, int32_t formatcode, double value)
{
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
