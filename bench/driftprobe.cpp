// Counts the breaks of the steady tone in a recording of the drift runs
// (bench/drift.sh): blocks of 10 ms after the first prefill that one sine
// (within the pitch the resampler's ratio may move it by) does not fit,
// whose level strays or whose phase jumps (tests/fixtures/signal.h, the
// end-to-end tests' own finder).
//   driftprobe RECORDING.wav FREQUENCY AMPLITUDE [FROM]
// prints "breaks N in M minutes"; with FROM, those from second FROM of the
// recording on.
#include "plugin/audio/resampler.h"
#include "tests/fixtures/signal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: driftprobe RECORDING.wav FREQUENCY AMPLITUDE [FROM]\n");
        return 2;
    }
    recordedsound sound = readwav(argv[1]);
    if (sound.rate == 0)
        return 1;
    double frequency = atof(argv[2]) / sound.rate, amplitude = atof(argv[3]);
    std::vector<double> x = channelsamples(sound, 0);
    const size_t block = (size_t)sound.rate / 100;
    size_t first = 0;
    while (first < x.size() && std::fabs(x[first]) < amplitude / 4)
        first++;
    first += block;
    if (argc == 5)
        first = std::max(first, (size_t)(atof(argv[4]) * sound.rate));
    if (first >= x.size()) {
        printf("breaks - in 0 minutes (no tone)\n");
        return 0;
    }
    std::vector<size_t> breaks =
        tonebreaks(x, first, frequency, 1.1 * resamplerlimit * frequency, amplitude, block);
    printf("breaks %zu in %.2f minutes\n", breaks.size(), (x.size() - first) / (60.0 * sound.rate));
    return 0;
}
