// The host's own sound, written into each output buffer before the module
// blends into it: a sine tone, silence, or a WAV file played in a loop.
#ifndef MICBLENDER_HOST_SOUND_H
#define MICBLENDER_HOST_SOUND_H

#include "host/soundfile.h"
#include "plugin/micblender.h"

#include <cstdint>
#include <string>
#include <vector>

struct hostsound
{
    audioformat format{};
    double frequency = 0;     // tone in Hz; 0 is silence
    double amplitude = 0;     // tone's peak, as a share of full scale
    double phase = 0;         // of the tone, in turns
    std::vector<uint8_t> wav; // the file in the output format, when one is played
    size_t position = 0;      // next byte of wav

    // A tone (or silence at frequency 0) in format.
    void settone(const audioformat &format, double frequency, double amplitude);
    // The file's sound, converted to format; false with the reason in error.
    bool loadwav(const audioformat &format, const soundfile &file, std::string &error);

    // [audio-thread] Fills the buffer of length bytes with the next sound.
    void render(uint8_t *buffer, int length);
};

// The sound file at path, read whole, when the host can play it: a rate it
// plays, and some sound. False with the reason in error.
bool readsoundfile(const char *path, soundfile &sound, std::string &error);

// Bytes of one sample of a host format code, or 0 for a code it does not know.
int samplebytes(int32_t formatcode);

#endif
