// The mix settings the control variables set. The audio and callback threads
// read them without a lock; each is one 32-bit float or one byte, written
// whole (relaxed atomics say so to the compiler and to ThreadSanitizer).
#ifndef MICBLENDER_SETTINGS_H
#define MICBLENDER_SETTINGS_H

#include <atomic>

struct mixsettings
{
    std::atomic<float> mixratio{1.0f}; // weight of the captured sound, the host's gets 2 - mixratio
    std::atomic<float> srcgain{1.0f};  // gain of the host's own sound
    std::atomic<float> mixgain{1.0f};  // gain of the captured sound
    std::atomic<float> prefill{0.2f};  // share of the ring that must be filled before blending
    std::atomic<bool> debug{false};    // send the level-8 diagnostics
};

extern mixsettings settings;

inline float readsetting(const std::atomic<float> &value)
{
    return value.load(std::memory_order_relaxed);
}

inline bool debugging()
{
    return settings.debug.load(std::memory_order_relaxed);
}

#endif
