// The sound file --wav plays, read whole. soundfile_sndfile.cpp reads what
// libsndfile reads (WAV of every sample format, FLAC, Ogg Vorbis, AIFF and
// more); soundfile_sdl.cpp, in the Windows build, the WAV files SDL 1.2's
// loader takes.
#ifndef MICBLENDER_HOST_SOUNDFILE_H
#define MICBLENDER_HOST_SOUNDFILE_H

#include <string>
#include <vector>

struct soundfile
{
    std::vector<float> samples; // interleaved, full scale at 1
    int channels = 0;
    int rate = 0;
};

// The file at path; false with the reader's words for the reason in error.
bool decodesoundfile(const char *path, soundfile &sound, std::string &error);

// What --wav takes, as a refusal names it.
extern const char *const soundfilekinds;

#endif
