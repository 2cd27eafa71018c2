// Reading a 100 MB member of a mounted archive whole, stored and deflated,
// in 64 KB reads. Built by bench/crccost.sh against this tree's library and
// against an earlier commit's, to set what the member's checks cost beside
// what reading cost before them; it uses only what both libraries offer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/scratchdirectory.h"
#include "bench/zipwriter.h"
#include "shared/zip.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/payload.h"

namespace {

const size_t membersize = 100u << 20;

struct samplearchive
{
    scratchdirectory scratch;
    std::string path = scratch.path + "/big.zip";

    samplearchive()
    {
        std::vector<unsigned char> payload = mixedpayload(membersize, 3);
        std::string data(payload.begin(), payload.end());
        std::string bytes = ziparchive({{"stored.bin", data, false}, {"deflated.bin", data, true}});
        FILE *out = fopen(path.c_str(), "wb");
        if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0)
            abort();
        // left mounted: the earlier library cannot unmount from a static
        // destructor that runs after its own list is gone
        if (!mountarchive(path.c_str(), "", ""))
            abort();
    }
};

// Made before the first benchmark starts its clock.
const samplearchive sample;

void readmember(benchmark::State &state, const char *name)
{
    std::vector<char> block(65536);
    for (auto _ : state) {
        std::unique_ptr<stream> s(openmember(name, "rb"));
        if (!s)
            abort();
        size_t total = 0;
        for (int n; (n = s->read(block.data(), (int)block.size())) > 0;)
            total += n;
        if (total != membersize)
            abort();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)membersize);
}

void BM_stored(benchmark::State &state)
{
    readmember(state, "stored.bin");
}
BENCHMARK(BM_stored)->Unit(benchmark::kMillisecond);

void BM_deflated(benchmark::State &state)
{
    readmember(state, "deflated.bin");
}
BENCHMARK(BM_deflated)->Unit(benchmark::kMillisecond);

} // namespace
