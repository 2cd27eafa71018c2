// utf8textstream reading a 32 MB UTF-8 text (the corpus text, repeated)
// beside the floor: fread of the same pieces and fromutf8 in place, the
// incomplete sequence at a piece's end carried over.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/scratchdirectory.h"
#include "shared/charset.h"
#include "shared/utf8stream.h"

namespace {

const size_t textsize = 32u << 20;

const scratchdirectory scratch;

std::string maketext()
{
    std::ifstream in(std::string(MICBLENDER_CORPUS_DIR) + "/utf8-nobom.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.empty())
        abort();
    std::string path = scratch.path + "/text.txt";
    FILE *out = fopen(path.c_str(), "wb");
    for (size_t written = 0; written < textsize; written += text.size())
        fwrite(text.data(), 1, text.size(), out);
    fclose(out);
    return path;
}

// Made before the first benchmark starts its clock.
const std::string textfile = maketext();

const std::string &textpath()
{
    return textfile;
}

void BM_utf8textstream(benchmark::State &state)
{
    int piece = (int)state.range(0);
    std::vector<char> buf(piece);
    int64_t characters = 0;
    for (auto _ : state) {
        std::unique_ptr<utf8textstream> text(openutf8textfile(textpath().c_str(), "r"));
        for (int got; (got = text->read(buf.data(), piece)) > 0;)
            characters += got;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)textsize);
    state.counters["characters"] = benchmark::Counter((double)characters, benchmark::Counter::kAvgIterations);
}

void BM_freadfromutf8(benchmark::State &state)
{
    int piece = (int)state.range(0);
    std::vector<uchar> buf(piece);
    int64_t characters = 0;
    for (auto _ : state) {
        FILE *in = fopen(textpath().c_str(), "rb");
        int kept = 0;
        for (size_t got; (got = fread(buf.data() + kept, 1, piece - kept, in)) > 0;) {
            int length = kept + (int)got, used = 0;
            characters += fromutf8(buf.data(), length, buf.data(), length, &used);
            kept = length - used;
            memmove(buf.data(), buf.data() + used, kept);
        }
        fclose(in);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)textsize);
    state.counters["characters"] = benchmark::Counter((double)characters, benchmark::Counter::kAvgIterations);
}

// The floor of any reader that fills a 4096-byte buffer of its own, as the
// stream does: fread of 4096 bytes less what is carried over, fromutf8 in
// place, then a copy into the caller's pieces. Beside the stream it shows
// what the fill's size costs against the plain reader at 64 KB pieces.
void BM_fill4096freadfromutf8(benchmark::State &state)
{
    int piece = (int)state.range(0);
    std::vector<uchar> buf(piece);
    uchar fill[4096];
    int64_t characters = 0;
    for (auto _ : state) {
        FILE *in = fopen(textpath().c_str(), "rb");
        int kept = 0, decoded = 0, handed = 0, copied = 0;
        for (;;) {
            if (handed == decoded) {
                memmove(fill, fill + decoded, kept);
                size_t got = fread(fill + kept, 1, sizeof fill - kept, in);
                if (got == 0)
                    break;
                int length = kept + (int)got, used = 0;
                decoded = fromutf8(fill, length, fill, length, &used);
                memmove(fill + decoded, fill + used, length - used);
                kept = length - used;
                handed = 0;
            }
            int n = decoded - handed < piece - copied ? decoded - handed : piece - copied;
            memcpy(buf.data() + copied, fill + handed, n);
            handed += n;
            copied += n;
            characters += n;
            if (copied == piece)
                copied = 0;
        }
        benchmark::DoNotOptimize(buf.data());
        fclose(in);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)textsize);
    state.counters["characters"] = benchmark::Counter((double)characters, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_utf8textstream)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_freadfromutf8)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_fill4096freadfromutf8)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->MinTime(2);
