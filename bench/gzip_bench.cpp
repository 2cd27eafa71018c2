// gzipstream over a file beside zlib's own gzwrite and gzread: a 64 MB
// mixed payload written at levels 1 and 6 and read back, in 64 KB pieces.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/scratchdirectory.h"
#include "shared/gzipstream.h"
#include "tests/fixtures/payload.h"

namespace {

// 64 MB is exactly 1024 pieces of 64 KB. The write loops pass a full piece at each step, without a
// shorter last one, so this size must stay a multiple of piece or the last write would read past
// the payload's end.
const size_t payloadsize = 64u << 20;
const int piece = 64 << 10;

// Made before the first benchmark starts its clock.
const std::vector<unsigned char> payloadbytes = mixedpayload(payloadsize, 11);

const std::vector<unsigned char> &payload()
{
    return payloadbytes;
}

const scratchdirectory scratch;

std::string memberpath(int level)
{
    return scratch.path + "/level" + std::to_string(level) + ".gz";
}

// The stream is destroyed on return, so a timed caller pays for its teardown too, as BM_gzwrite
// pays for gzclose inside its loop. With no benchmark state to report through, a failed open ends
// the process.
void writewithstream(const std::string &path, int level)
{
    std::unique_ptr<gzipstream> gz(opengzipfile(path.c_str(), "wb", nullptr, level));
    if (!gz)
        abort();
    const std::vector<unsigned char> &data = payload();
    for (size_t at = 0; at < data.size(); at += piece)
        gz->write(&data[at], piece);
}

void BM_gzipstreamwrite(benchmark::State &state)
{
    int level = (int)state.range(0);
    for (auto _ : state)
        writewithstream(memberpath(level), level);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)payloadsize);
}

void BM_gzwrite(benchmark::State &state)
{
    int level = (int)state.range(0);
    std::string path = scratch.path + "/zlib.gz";
    // zlib takes the compression level from a digit in the mode, so level 6 opens with "wb6".
    std::string mode = "wb" + std::to_string(level);
    const std::vector<unsigned char> &data = payload();
    for (auto _ : state) {
        gzFile out = gzopen(path.c_str(), mode.c_str());
        for (size_t at = 0; at < data.size(); at += piece)
            gzwrite(out, &data[at], piece);
        gzclose(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)payloadsize);
}

// Both readers read the member the stream wrote at the level.
const std::string &readablemember(int level)
{
    // Ten slots cover levels 0 to 9, and an empty one marks a member not yet written. The first
    // call for a level writes it before the caller's timed loop; later calls, from either reader,
    // reuse it. The suffix keeps it apart from the file BM_gzipstreamwrite rewrites.
    static std::string paths[10];
    if (paths[level].empty()) {
        paths[level] = memberpath(level) + ".read";
        writewithstream(paths[level], level);
    }
    return paths[level];
}

void BM_gzipstreamread(benchmark::State &state)
{
    const std::string &path = readablemember((int)state.range(0));
    std::vector<unsigned char> buf(piece);
    for (auto _ : state) {
        std::unique_ptr<gzipstream> gz(opengzipfile(path.c_str(), "rb"));
        size_t total = 0;
        // Both the end of the data and an error end this loop, so only the total tells a full read
        // from a broken one.
        for (int got; (got = gz->read(buf.data(), piece)) > 0;)
            total += got;
        if (total != payloadsize)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)payloadsize);
}

void BM_gzread(benchmark::State &state)
{
    const std::string &path = readablemember((int)state.range(0));
    std::vector<unsigned char> buf(piece);
    for (auto _ : state) {
        gzFile in = gzopen(path.c_str(), "rb");
        size_t total = 0;
        for (int got; (got = gzread(in, buf.data(), piece)) > 0;)
            total += got;
        gzclose(in);
        if (total != payloadsize)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)payloadsize);
}

} // namespace

// The argument is the compression level; for the two readers it picks the member written at that
// level.
BENCHMARK(BM_gzipstreamwrite)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_gzwrite)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_gzipstreamread)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_gzread)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(3);
