// MT19937, one state word per draw: when word i is recomputed, words i + 1
// and i + 397 (mod 624) hold what the reference block regeneration would
// use at that step, so the output is the reference output without the pause
// of regenerating all 624 words at once.
#include "shared/random.h"

#include "platform/platform.h"

namespace {

enum { statewords = 624, shift = 397 };

uint32_t randomstate[statewords];
int randomindex = statewords; // statewords: never seeded

} // namespace

void seedrandom(uint32_t seed)
{
    randomstate[0] = seed;
    for (uint32_t i = 1; i < statewords; i++) {
        uint32_t previous = randomstate[i - 1];
        randomstate[i] = 1812433253u * (previous ^ (previous >> 30)) + i;
    }
    randomindex = 0;
}

uint32_t randomword()
{
    int i = randomindex;
    if (i == statewords) {
        seedrandom((uint32_t)platformtime() + 5489u);
        i = 0;
    }
    int j = i + 1 < statewords ? i + 1 : 0;
    int k = i < statewords - shift ? i + shift : i + shift - statewords;
    uint32_t y = (randomstate[i] & 0x80000000u) | (randomstate[j] & 0x7FFFFFFFu);
    uint32_t word = randomstate[k] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0);
    randomstate[i] = word;
    randomindex = j;
    word ^= word >> 11;
    word ^= (word << 7) & 0x9D2C5680u;
    word ^= (word << 15) & 0xEFC60000u;
    word ^= word >> 18;
    return word;
}

int processorcount()
{
    int count = platformprocessorcount();
    return count > 0 ? count : 1;
}
