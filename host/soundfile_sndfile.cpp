/*
 * Decodes a whole file through libsndfile into interleaved floats, leaving limits on rate and
 * emptiness to readsoundfile.
 */
#include "host/soundfile.h"

#include <sndfile.h>

const char *const soundfilekinds =
    "a sound file libsndfile reads: WAV of any sample format, FLAC, Ogg Vorbis, AIFF";

bool decodesoundfile(const char *path, soundfile &sound, std::string &error)
{
    SF_INFO info = {};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (!file) {
        // No handle exists after a failed open, so the reason comes from the library's global
        // state.
        error = sf_strerror(nullptr);
        return false;
    }
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.samples.clear();
    // In blocks: a header's frame count is not trusted for the size.
    std::vector<float> block(4096 * (size_t)info.channels);
    // Counts are in frames: 4096 stereo frames fill 8192 floats.
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;)
        sound.samples.insert(sound.samples.end(), block.begin(),
                             block.begin() + got * info.channels);
    // Zero frames can mean the end or a failed read; only the handle's error tells, so it is asked
    // before closing.
    bool good = sf_error(file) == SF_ERR_NO_ERROR;
    if (!good)
        error = sf_strerror(file);
    sf_close(file);
    return good;
}
