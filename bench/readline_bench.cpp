// Reading a text of a million lines line by line: the file stream beside
// fgets, the gzip stream beside zlib's gzgets, and a deflated zip member
// beside gzgets over the same deflate data and beside reading the member
// in 64 KB blocks; the two also beside the interface's byte-by-byte
// readline, which they used before. The files are made in a private
// directory when the program starts.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/scratchdirectory.h"
#include "bench/zipwriter.h"
#include "shared/gzipstream.h"
#include "shared/stdiostream.h"
#include "shared/zipmemberstream.h"

namespace {

const int linecount = 1000000;
const char *const membername = "lines.txt";

void fail(const char *why)
{
    fprintf(stderr, "readline_bench: %s\n", why);
    abort();
}

// Lines of 20 to 100 characters, as in configuration and map files.
std::string lines()
{
    std::mt19937 random(5489);
    std::string text;
    for (int i = 0; i < linecount; i++) {
        std::string line(20 + random() % 81, (char)('a' + random() % 26));
        line.back() = '\n';
        text += line;
    }
    return text;
}

void writefile(const std::string &path, const std::string &bytes)
{
    FILE *out = fopen(path.c_str(), "wb");
    if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0)
        fail("cannot write a file");
}

struct samplefiles
{
    scratchdirectory scratch;
    std::string text = scratch.path + "/lines.txt";
    std::string gzip = scratch.path + "/lines.gz";
    std::string zip = scratch.path + "/lines.zip";

    samplefiles()
    {
        std::string data = lines();
        writefile(text, data);
        gzFile out = gzopen(gzip.c_str(), "wb6");
        if (!out || gzwrite(out, data.data(), (unsigned)data.size()) != (int)data.size() || gzclose(out) != Z_OK)
            fail("cannot write the gzip file");
        writefile(zip, ziparchive({{membername, data, true}}));
    }
};

// Made before the first benchmark starts its clock.
const samplefiles samples;

// Reads every line of a new reader (a callable answering the next line
// into its buffer, or false), once per iteration.
template <class Makereader> void readlines(benchmark::State &state, Makereader makereader)
{
    char line[512];
    size_t count = 0;
    for (auto _ : state) {
        auto next = makereader();
        for (count = 0; next(line, (int)sizeof line);)
            count++;
    }
    if (count != (size_t)linecount)
        fail("not every line was read");
    state.SetItemsProcessed(state.iterations() * (int64_t)linecount);
}

// A stream's lines through the interface, as a program reads them, or by
// the interface's own byte-by-byte reading (what the streams did before).
auto streamlines(stream *opened, bool bytewise = false)
{
    if (!opened)
        fail("cannot open");
    std::shared_ptr<stream> s(opened);
    return [s, bytewise](char *buf, int size) {
        return bytewise ? s->stream::readline(buf, size) : s->readline(buf, size);
    };
}

void BM_fgets(benchmark::State &state)
{
    readlines(state, [] {
        std::shared_ptr<FILE> f(fopen(samples.text.c_str(), "rb"), fclose);
        return [f](char *buf, int size) { return fgets(buf, size, f.get()) != nullptr; };
    });
}
BENCHMARK(BM_fgets)->Unit(benchmark::kMillisecond);

void BM_stdiostream(benchmark::State &state)
{
    readlines(state, [] {
        stdiostream *file = new stdiostream;
        file->open(samples.text.c_str(), "rb");
        return streamlines(file);
    });
}
BENCHMARK(BM_stdiostream)->Unit(benchmark::kMillisecond);

void BM_gzgets(benchmark::State &state)
{
    readlines(state, [] {
        std::shared_ptr<gzFile_s> f(gzopen(samples.gzip.c_str(), "rb"), gzclose);
        return [f](char *buf, int size) { return gzgets(f.get(), buf, size) != nullptr; };
    });
}
BENCHMARK(BM_gzgets)->Unit(benchmark::kMillisecond);

void BM_gzipstream(benchmark::State &state)
{
    readlines(state, [] { return streamlines(opengzipfile(samples.gzip.c_str(), "rb")); });
}
BENCHMARK(BM_gzipstream)->Unit(benchmark::kMillisecond);

void BM_gzipstreambytewise(benchmark::State &state)
{
    readlines(state, [] { return streamlines(opengzipfile(samples.gzip.c_str(), "rb"), true); });
}
BENCHMARK(BM_gzipstreambytewise)->Unit(benchmark::kMillisecond);

// The member of the archive, mounted for the benchmark's run.
struct mountedsample
{
    mountedsample()
    {
        if (!mountarchive(samples.zip.c_str(), "", ""))
            fail("mount refused");
    }
    ~mountedsample() { unmountarchive(samples.zip.c_str()); }
};

void BM_zipmember(benchmark::State &state)
{
    mountedsample mounted;
    readlines(state, [] { return streamlines(openmember(membername, "rb")); });
}
BENCHMARK(BM_zipmember)->Unit(benchmark::kMillisecond);

void BM_zipmemberbytewise(benchmark::State &state)
{
    mountedsample mounted;
    readlines(state, [] { return streamlines(openmember(membername, "rb"), true); });
}
BENCHMARK(BM_zipmemberbytewise)->Unit(benchmark::kMillisecond);

void BM_zipmemberblocks(benchmark::State &state)
{
    mountedsample mounted;
    std::vector<char> block(65536);
    for (auto _ : state) {
        std::unique_ptr<stream> s(openmember(membername, "rb"));
        if (!s)
            fail("no member");
        int64_t total = 0;
        for (int n; (n = s->read(block.data(), (int)block.size())) > 0;)
            total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)linecount);
}
BENCHMARK(BM_zipmemberblocks)->Unit(benchmark::kMillisecond);

} // namespace
