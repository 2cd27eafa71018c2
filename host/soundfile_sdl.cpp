#include "host/soundfile.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

const char *const soundfilekinds = "a WAV file of 8- or 16-bit PCM or ADPCM sound";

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

bool decodesoundfile(const char *path, soundfile &sound, std::string &error)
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
    // Its samples as signed 16-bit, through SDL's converter.
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, file.format, file.channels, file.freq, AUDIO_S16SYS, file.channels,
                          file.freq) < 0) {
        error = SDL_GetError();
        SDL_FreeWAV(data);
        return false;
    }
    std::vector<Uint8> wide((size_t)length * (cvt.len_mult > 0 ? cvt.len_mult : 1));
    memcpy(wide.data(), data, length);
    SDL_FreeWAV(data);
    cvt.buf = wide.data();
    cvt.len = (int)length;
    if (SDL_ConvertAudio(&cvt) < 0) {
        error = SDL_GetError();
        return false;
    }
    size_t count = (size_t)cvt.len_cvt / 2;
    sound.samples.resize(count);
    for (size_t i = 0; i < count; i++) {
        Sint16 sample;
        memcpy(&sample, wide.data() + 2 * i, 2);
        sound.samples[i] = sample / 32768.0f;
    }
    sound.channels = file.channels;
    sound.rate = file.freq;
    return true;
}
