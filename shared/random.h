// The process-wide pseudo-random generator: MT19937 with the reference
// seeding and output, advanced one state word per draw so that every draw
// costs the same. Not locked: callers draw and seed from one thread at a time.
// Beside it, the processor count.
//
// Rules that surprise: an unseeded generator seeds itself from the clock, so
// seed it for a repeatable sequence.
#ifndef MICBLENDER_RANDOM_H
#define MICBLENDER_RANDOM_H

#include <cstdint>

// Restarts the sequence with the reference initialisation from seed.
void seedrandom(uint32_t seed);

// The next number of the sequence. A generator nobody seeded seeds itself
// on its first draw with the calendar time in seconds plus 5489.
uint32_t randomword();

// Logical processors of the machine; at least 1.
int processorcount();

#endif
