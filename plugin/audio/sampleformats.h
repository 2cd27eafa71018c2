// The host's sample formats in one table: the code the host gives in the
// audio format record, the name the host's command line and the tests use,
// the bytes one sample takes and the stored value of silence. The module
// takes these three and no other.
#ifndef MICBLENDER_SAMPLEFORMATS_H
#define MICBLENDER_SAMPLEFORMATS_H

#include "plugin/micblender.h"

#include <cstring>

struct sampleformat
{
    int32_t code;     // hostformats16, hostformats8 or hostformatu8
    const char *name; // "s16", "s8" or "u8"
    int bytes;        // per sample
    int silence;      // the stored value of silence: 128 for unsigned 8-bit, else 0
};

inline constexpr sampleformat sampleformats[] = {{hostformats16, "s16", 2, 0},
                                                 {hostformats8, "s8", 1, 0},
                                                 {hostformatu8, "u8", 1, 128}};

// The table's entry for code, or null for a code the module does not take.
inline const sampleformat *findsampleformat(int32_t code)
{
    for (const sampleformat &f : sampleformats)
        if (f.code == code)
            return &f;
    return nullptr;
}

// The entry of the format called name, or null.
inline const sampleformat *findsampleformatnamed(const char *name)
{
    for (const sampleformat &f : sampleformats)
        if (!strcmp(f.name, name))
            return &f;
    return nullptr;
}

#endif
