// fromutf8 and toutf8 against glibc's iconv doing the nearest job (UTF-8 to
// ISO-8859-1 dropping what it cannot convert, and back).
#include <benchmark/benchmark.h>

#include <iconv.h>
#include <random>
#include <string>
#include <vector>

#include "shared/charset.h"

namespace {

// About 1 MB of UTF-8: ASCII-heavy prose, or a mix where every third
// character needs two bytes.
std::string sampletext(bool mixed)
{
    const char *words[] = {"the ", "microphone ", "blends ", "into ", "host ", "sound ", "and ",
                           "every ", "buffer ", "pass ", ".\n"};
    const char *letters[] = {"\xC3\xA9", "\xC3\xBC", "\xC3\x9F", "\xC3\xA0", "\xC3\xB1", "\xC3\xB6"};
    std::mt19937 random(5489);
    std::string text;
    while (text.size() < (1u << 20)) {
        if (mixed) {
            for (int i = 0; i < 3; i++) {
                text += (char)('a' + random() % 26);
                text += letters[random() % 6];
            }
            text += ' ';
        } else {
            text += words[random() % 11];
        }
    }
    return text;
}

void runiconv(benchmark::State &state, const char *to, const char *from, const std::string &in)
{
    iconv_t cd = iconv_open(to, from);
    std::vector<char> out(in.size() * 2 + 16);
    for (auto _ : state) {
        char *src = const_cast<char *>(in.data());
        size_t srcleft = in.size();
        char *dst = out.data();
        size_t dstleft = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &src, &srcleft, &dst, &dstleft);
        benchmark::DoNotOptimize(dst);
    }
    iconv_close(cd);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void BM_fromutf8(benchmark::State &state)
{
    std::string in = sampletext(state.range(0));
    std::vector<uchar> out(in.size());
    for (auto _ : state) {
        int n = fromutf8(out.data(), (int)out.size(), (const uchar *)in.data(), (int)in.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void BM_iconv_from_utf8(benchmark::State &state)
{
    runiconv(state, "ISO-8859-1//IGNORE", "UTF-8", sampletext(state.range(0)));
}

// The 8-bit form of the sample, for the way back.
std::vector<uchar> eightbit(bool mixed)
{
    std::string in = sampletext(mixed);
    std::vector<uchar> out(in.size());
    out.resize(fromutf8(out.data(), (int)out.size(), (const uchar *)in.data(), (int)in.size()));
    return out;
}

void BM_toutf8(benchmark::State &state)
{
    std::vector<uchar> in = eightbit(state.range(0));
    std::vector<uchar> out(in.size() * 2);
    for (auto _ : state) {
        int n = toutf8(out.data(), (int)out.size(), in.data(), (int)in.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void BM_iconv_to_utf8(benchmark::State &state)
{
    // Latin-1 of the same text: the ASCII part is the same, the letters
    // differ in code but not in size.
    std::string in = sampletext(state.range(0));
    iconv_t cd = iconv_open("ISO-8859-1//IGNORE", "UTF-8");
    std::string latin(in.size(), '\0');
    char *src = in.data(), *dst = latin.data();
    size_t srcleft = in.size(), dstleft = latin.size();
    iconv(cd, &src, &srcleft, &dst, &dstleft);
    iconv_close(cd);
    latin.resize(latin.size() - dstleft);
    runiconv(state, "UTF-8", "ISO-8859-1", latin);
}

} // namespace

// Argument 0: ASCII-heavy text; 1: mixed text.
BENCHMARK(BM_fromutf8)->Arg(0)->Arg(1);
BENCHMARK(BM_iconv_from_utf8)->Arg(0)->Arg(1);
BENCHMARK(BM_toutf8)->Arg(0)->Arg(1);
BENCHMARK(BM_iconv_to_utf8)->Arg(0)->Arg(1);
