#include "host/sound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// M_PI is not standard C++
static const double pi = 3.14159265358979323846;

int samplebytes(int32_t formatcode)
{
    switch (formatcode)
    {
    case hostformats16:
        return 2;
    case hostformats8:
    case hostformatu8:
        return 1;
    default:
        return 0;
    }
}

void hostsound::settone(const audioformat &toformat, double tonefrequency, double toneamplitude)
{
    format = toformat;
    frequency = tonefrequency;
    amplitude = toneamplitude;
    phase = 0;
    wav.clear();
}

bool hostsound::loadwav(const audioformat &toformat, const char *path, std::string &error)
{
    SDL_AudioSpec spec;
    Uint8 *data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path, &spec, &data, &length))
    {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, (Uint16)toformat.format,
                          (Uint8)toformat.channels, toformat.rate) < 0)
    {
        error = SDL_GetError();
        SDL_FreeWAV(data);
        return false;
    }
    std::vector<uint8_t> converted((size_t)length * (cvt.len_mult > 0 ? cvt.len_mult : 1));
    memcpy(converted.data(), data, length);
    SDL_FreeWAV(data);
    cvt.buf = converted.data();
    cvt.len = (int)length;
    if (SDL_ConvertAudio(&cvt) < 0)
    {
        error = SDL_GetError();
        return false;
    }
    // Whole frames only, so that the loop keeps the channels in step.
    size_t frame = (size_t)toformat.channels * samplebytes(toformat.format);
    converted.resize((size_t)cvt.len_cvt / frame * frame);
    if (converted.empty())
    {
        error = "the file holds no sound";
        return false;
    }
    format = toformat;
    frequency = 0;
    wav = std::move(converted);
    position = 0;
    return true;
}

// One sample in [-1, 1] stored in the host format.
static void storesample(uint8_t *at, int32_t formatcode, double value)
{
    switch (formatcode)
    {
    case hostformats16:
    {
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
    if (!wav.empty())
    {
        for (int done = 0; done < length;)
        {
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
    for (int frame = 0; frame + framebytes <= length; frame += framebytes)
    {
        double value = amplitude * sin(2 * pi * phase);
        for (int c = 0; c < format.channels; c++)
            storesample(buffer + frame + c * bytes, format.format, value);
        phase += step;
        phase -= floor(phase);
    }
}
