// The host's command line and its --wav loader. The words before the first
// 0xFF byte (split at NUL) are parsed as options: a refusal says why, an
// accepted format, tone, volume and time lie in the ranges the usage text
// gives. The bytes after it are loaded as the --wav file in the format the
// options chose: loaded sound is whole frames, a refusal says why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/sdlleaks.h"
#include "host/options.h"
#include "host/sound.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool inrange(const hostoptions &o)
{
    const audioformat &f = o.format;
    bool channels = f.channels == 1 || f.channels == 2 || f.channels == 4 || f.channels == 6;
    bool format = f.format == hostformats16 || f.format == hostformats8 || f.format == hostformatu8;
    return channels && format && f.rate >= 1000 && f.rate <= 384000 && f.samples >= 16 && f.samples <= 32768 &&
           o.tone >= 0 && o.tone <= 100000 && o.volume >= 0 && o.volume <= 100 &&
           (o.time == -1 || (o.time >= 0 && o.time <= 1e6));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = "/tmp/hostoptions_fuzz_" + std::to_string(getpid()) + ".wav";
    std::string input((const char *)data, size);
    size_t cut = input.find('\xFF');
    std::string line = input.substr(0, cut);
    std::vector<std::string> words = {"micblender-host"};
    for (size_t from = 0; from <= line.size() && words.size() < 17;) {
        size_t at = line.find('\0', from);
        words.push_back(line.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    hostoptions options;
    std::string error;
    bool parsed = parseoptions((int)words.size(), argv.data(), options, error);
    check(parsed ? inrange(options) : !error.empty());
    if (!parsed)
        options = hostoptions();
    if (cut == std::string::npos)
        return 0;

    std::string file = input.substr(cut + 1);
    FILE *out = fopen(path.c_str(), "wb");
    check(out && fwrite(file.data(), 1, file.size(), out) == file.size());
    fclose(out);
    hostsound sound;
    soundfile wav;
    error.clear();
    if (readsoundfile(path.c_str(), wav, error) && sound.loadwav(options.format, wav, error)) {
        size_t frame = (size_t)options.format.channels * samplebytes(options.format.format);
        check(!sound.wav.empty() && sound.wav.size() % frame == 0);
    } else {
        check(!error.empty());
    }
    unlink(path.c_str());
    return 0;
}
