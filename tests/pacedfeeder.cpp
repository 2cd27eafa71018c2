// A microphone on its own clock for the drift tests: feeds a sine tone into
// a named pipe (the FIFO that a PulseAudio pipe source reads) at 44100 x
// (1 + PPM / 10^6) frames per second, in blocks of 10 ms, for SECONDS, then
// closes it. The seconds are the monotonic clock's, or with CLOCKSOURCE
// those of a PulseAudio source (the monitor of the sink the host plays to:
// its clock is the host's, whatever it is against the monotonic one).
// Signed 16-bit stereo, the samples of sinebytes (tests/fixtures/signal.h),
// so a test can rebuild them.
//   pacedfeeder [--stall AT:MS | --drop AT:MS]... FIFO PPM SECONDS FREQUENCY
//               AMPLITUDE [CLOCKSOURCE]
// --stall stops the writing for MS milliseconds from second AT of the tone
// and then writes what was missed at once, as a microphone that stalls and
// then delivers its backlog; --drop stops it as long and the missed frames
// are never written, as a microphone whose frames are lost.
#include "tests/fixtures/signal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

static const int rate = 44100, channels = 2, blockframes = 441, framebytes = channels * 2;

static void writeall(int fd, const uint8_t *bytes, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            perror("pacedfeeder: write");
            exit(1);
        }
        bytes += written;
        size -= (size_t)written;
    }
}

struct stall
{
    double from, to; // seconds of the tone
    bool dropped;    // the frames missed are never written
};

// The stall that frame falls in, or null.
static const stall *stallat(const std::vector<stall> &stalls, size_t frame)
{
    for (const stall &s : stalls)
        if (frame >= s.from * rate && frame < s.to * rate)
            return &s;
    return nullptr;
}

// Reads the stall options at the front of the arguments; false on a bad one.
static bool readstalls(int &argc, char **&argv, std::vector<stall> &stalls)
{
    while (argc > 2 && (!strcmp(argv[1], "--stall") || !strcmp(argv[1], "--drop"))) {
        double at = 0, milliseconds = 0;
        char end = 0;
        if (sscanf(argv[2], "%lf:%lf%c", &at, &milliseconds, &end) != 2 || at < 0 ||
            milliseconds <= 0)
            return false;
        stalls.push_back({at, at + milliseconds / 1000, !strcmp(argv[1], "--drop")});
        argc -= 2;
        argv += 2;
    }
    return true;
}

// Waits until block is due by the monotonic clock.
static void monotonicpace(size_t block, double blockseconds)
{
    static timespec start;
    if (block == 0)
        clock_gettime(CLOCK_MONOTONIC, &start);
    double due = start.tv_sec + start.tv_nsec / 1e9 + block * blockseconds;
    timespec at = {(time_t)due, (long)((due - std::floor(due)) * 1e9)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

int main(int argc, char **argv)
{
    std::vector<stall> stalls;
    if (!readstalls(argc, argv, stalls) || (argc != 6 && argc != 7)) {
        fprintf(stderr, "usage: pacedfeeder [--stall AT:MS | --drop AT:MS]... FIFO PPM SECONDS "
                        "FREQUENCY AMPLITUDE [CLOCKSOURCE]\n");
        return 2;
    }
    double ppm = atof(argv[2]), seconds = atof(argv[3]);
    std::vector<uint8_t> tone = sinebytes(atof(argv[4]), atof(argv[5]), rate, channels, seconds);
    // The pace is the point: ahead of the other programs where allowed.
    setpriority(PRIO_PROCESS, 0, -10);
    FILE *clock = nullptr;
    if (argc == 7) {
        std::string command =
            "exec parec --device=" + std::string(argv[6]) +
            " --raw --format=s16le --rate=44100 --channels=2 --latency-msec=10 2>/dev/null";
        clock = popen(command.c_str(), "r");
        if (!clock) {
            perror("pacedfeeder: parec");
            return 1;
        }
    }
    int fd = open(argv[1], O_WRONLY);
    if (fd < 0) {
        perror("pacedfeeder: open");
        return 1;
    }
    const double blockseconds = blockframes / (rate * (1 + ppm / 1e6));
    std::vector<uint8_t> ticks((size_t)blockframes * framebytes);
    size_t frames = tone.size() / framebytes, written = 0;
    double due = 0;
    for (size_t block = 0; written < frames; block++) {
        if (!clock) {
            monotonicpace(block, blockseconds);
            due = (double)(block + 1) * blockframes;
        } else {
            if (fread(ticks.data(), ticks.size(), 1, clock) != 1) {
                fprintf(stderr, "pacedfeeder: the clock source ended\n");
                return 1;
            }
            due += blockframes * (1 + ppm / 1e6);
        }
        size_t until = std::min(frames, (size_t)due);
        const stall *stalled = stallat(stalls, until);
        if (!stalled)
            writeall(fd, tone.data() + written * framebytes, (until - written) * framebytes);
        if (!stalled || stalled->dropped)
            written = until;
    }
    close(fd);
    if (clock)
        pclose(clock);
    return 0;
}
