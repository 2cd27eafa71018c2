// stdiostream reading a 64 MB file in 4 KB reads and line by line, beside
// plain fread and fgets on the same file. The file is made in a private
// temporary directory when the program starts and removed at its end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "shared/stdiostream.h"

namespace {

// Two pairs of loops differ only in the reader they use: one pair adds up bytes, the other counts
// lines. A global object writes the input file before main runs, and each iteration then opens it,
// reads it to the end and closes it, so opening and closing are part of the measured time.
// Throughput is worked out from this constant, not from the totals read, so the file must be
// exactly this long.
const size_t filesize = 64u << 20;

struct samplefile
{
    std::string directory, path;

    samplefile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "micblender-bench-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy of the
        // pattern.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            abort();
        directory = buf.data();
        path = directory + "/lines.txt";
        // Lines of 20 to 100 characters, as in configuration and map files.
        FILE *out = fopen(path.c_str(), "wb");
        // The fixed seed gives repeated runs the same lines to read.
        std::mt19937 random(5489);
        std::string line;
        for (size_t written = 0; written < filesize; written += line.size()) {
            // The length, 20 + 0 to 80, includes the newline that replaces the last letter.
            line.assign(20 + random() % 81, 'a' + random() % 26);
            line.back() = '\n';
            // With 30 bytes left, a 75-character line is cut to 30 and loses its newline, so the
            // file ends exactly at filesize.
            if (written + line.size() > filesize)
                line.resize(filesize - written);
            fwrite(line.data(), 1, line.size(), out);
        }
        fclose(out);
    }

    ~samplefile()
    {
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
};

// Made before the first benchmark starts its clock.
const samplefile sample;

const std::string &samplepath()
{
    return sample.path;
}

void FreadBlocks(benchmark::State &state)
{
    std::vector<char> block(4096);
    for (auto _ : state) {
        FILE *f = fopen(samplepath().c_str(), "rb");
        size_t total = 0;
        // 64 MB makes 16384 full blocks; the next fread returns 0 and ends the loop.
        while (size_t n = fread(block.data(), 1, block.size(), f))
            total += n;
        fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)filesize);
}

void StdiostreamBlocks(benchmark::State &state)
{
    std::vector<char> block(4096);
    for (auto _ : state) {
        stdiostream s;
        s.open(samplepath().c_str(), "rb");
        stream *in = &s;
        size_t total = 0;
        while (int n = in->read(block.data(), (int)block.size()))
            total += n;
        in->close();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)filesize);
}

void FgetsLines(benchmark::State &state)
{
    // Longer than the longest line of 100 characters, so one fgets call takes one whole line.
    char line[512];
    for (auto _ : state) {
        FILE *f = fopen(samplepath().c_str(), "rb");
        size_t lines = 0;
        while (fgets(line, sizeof line, f))
            lines++;
        fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)filesize);
}

void StdiostreamLines(benchmark::State &state)
{
    char line[512];
    for (auto _ : state) {
        stdiostream s;
        s.open(samplepath().c_str(), "rb");
        // Reads go through the base pointer, as in code that knows only a stream.
        stream *in = &s;
        size_t lines = 0;
        while (in->readline(line, sizeof line))
            lines++;
        in->close();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)filesize);
}

} // namespace

BENCHMARK(FreadBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(StdiostreamBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(FgetsLines)->Unit(benchmark::kMillisecond);
BENCHMARK(StdiostreamLines)->Unit(benchmark::kMillisecond);
