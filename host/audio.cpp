#include "host/audio.h"

#include <SDL.h>

// [audio-thread] The order of a real host's pass: own sound, then the module.
static void audiocallback(void *user, Uint8 *stream, int length)
{
    hostaudio *audio = (hostaudio *)user;
    audio->sound.render(stream, length);
    audio->module->audio->mix(stream, length);
    if (audio->recording)
        audio->recording->record(stream, length);
}

bool hostaudio::openoutput(const audioformat &format, std::string &error)
{
    SDL_AudioSpec wanted{}, obtained{};
    wanted.freq = format.rate;
    wanted.format = (Uint16)format.format;
    wanted.channels = (Uint8)format.channels;
    wanted.samples = (Uint16)format.samples;
    wanted.callback = audiocallback;
    wanted.userdata = this;
    if (SDL_OpenAudio(&wanted, &obtained) < 0)
    {
        error = SDL_GetError();
        return false;
    }
    open = true;
    granted.channels = obtained.channels;
    granted.rate = obtained.freq;
    granted.format = obtained.format;
    granted.samples = obtained.samples;
    if (samplebytes(granted.format) == 0)
    {
        error = "the sound output offers an unsupported sample format";
        close();
        return false;
    }
    return true;
}

void hostaudio::start()
{
    // SDL's pause flag is a plain value; its lock, which every callback takes,
    // is what hands the callback everything set up before.
    SDL_LockAudio();
    SDL_PauseAudio(0);
    SDL_UnlockAudio();
}

void hostaudio::close()
{
    if (open)
        SDL_CloseAudio();
    open = false;
}
