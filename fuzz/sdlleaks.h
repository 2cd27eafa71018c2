// SDL 1.2's WAV reader loses blocks of its own on some damaged files (MS
// ADPCM ones among them), whoever calls it: leaks of SDL's, left out of the
// targets that drive it. Include in one file of a target only.
#ifndef MICBLENDER_FUZZ_SDLLEAKS_H
#define MICBLENDER_FUZZ_SDLLEAKS_H

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libSDL-1.2.so\n";
}

#endif
