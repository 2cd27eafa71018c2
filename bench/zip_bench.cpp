// Zip archives beside libzip on the same files: mounting archives of 20,000
// to 200,000 small members against zip_open, and looking members up in them
// against zip_name_locate; reading the corpus's large deflated and stored
// members against zip_fopen/zip_fread, the deflated read also beside bare
// raw inflate of the same bytes held in memory, the floor. The archives of
// many members are made with libzip in a private temporary directory when
// the program starts and removed at its end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <zip.h>
#include <zlib.h>

#include "shared/zip.h"
#include "shared/zipmemberstream.h"

namespace {

// 65,535 is the most a classic end record counts; past it, zip64.
const int membercounts[] = {20000, 40000, 65535, 80000, 200000};
const char *const bigdeflated = MICBLENDER_CORPUS_DIR "/infozip-big.zip";
const char *const bigstored = MICBLENDER_CORPUS_DIR "/infozip-big-stored.zip";
const char *const bigmember = "bigdata.bin";

// Does not return, so callers go on to use the handle they have just tested without a branch of
// their own.
void fail(const char *what)
{
    fprintf(stderr, "zip_bench: %s\n", what);
    abort();
}

// One archive of stored members named and sized as in a large package of
// map files and configuration; the names in a fixed shuffled order, as the
// archive has them and as mounted.
struct manymembers
{
    std::string path;
    std::vector<std::string> names, mounted;

    manymembers(const std::string &directory, int count)
    {
        path = directory + "/many" + std::to_string(count) + ".zip";
        int error = 0;
        zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive)
            fail("cannot create an archive");
        std::vector<std::string> contents(count);
        for (int i = 0; i < count; i++) {
            contents[i] = "// member " + std::to_string(i) + "\n" + std::string(40 + i % 200, 'a' + i % 26) + "\n";
            char name[80];
            snprintf(name, sizeof name, "packages/base/d%03d/f%06d.cfg", i % 1000, i);
            names.push_back(name);
            zip_source_t *source = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
            zip_int64_t index = source ? zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0 || zip_set_file_compression(archive, (zip_uint64_t)index, ZIP_CM_STORE, 0) != 0)
                fail("cannot add a member");
        }
        if (zip_close(archive) != 0)
            fail("cannot write an archive");
        std::shuffle(names.begin(), names.end(), std::mt19937(count));
        for (std::string name : names) {
            std::replace(name.begin(), name.end(), '/', '\\');
            mounted.push_back(name);
        }
    }
};

struct manyarchives
{
    std::string directory;
    std::map<int, manymembers> archives;

    manyarchives()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "micblender-bench-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            fail("no temporary directory");
        directory = buf.data();
        for (int count : membercounts)
            archives.emplace(count, manymembers(directory, count));
    }

    ~manyarchives()
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
};

// Made before the first benchmark starts its clock.
const manyarchives many;

const manymembers &archiveof(const benchmark::State &state)
{
    return many.archives.at((int)state.range(0));
}

void membercountargs(benchmark::internal::Benchmark *b)
{
    for (int count : membercounts)
        b->Arg(count);
}

// Mounting and unmounting; the counter found is how many of the members
// the mounted archive then finds.
void BM_mount_ours(benchmark::State &state)
{
    const manymembers &archive = archiveof(state);
    for (auto _ : state) {
        if (!mountarchive(archive.path.c_str(), nullptr, nullptr))
            fail("mount refused");
        unmountarchive(archive.path.c_str());
    }
    mountarchive(archive.path.c_str(), nullptr, nullptr);
    int found = 0;
    for (const std::string &name : archive.mounted) {
        stream *member = openmember(name.c_str(), "rb");
        found += member != nullptr;
        delete member;
    }
    unmountarchive(archive.path.c_str());
    state.counters["found"] = found;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_mount_ours)->Apply(membercountargs)->Unit(benchmark::kMillisecond);

void BM_mount_libzip(benchmark::State &state)
{
    const manymembers &archive = archiveof(state);
    for (auto _ : state) {
        int error = 0;
        zip_t *za = zip_open(archive.path.c_str(), ZIP_RDONLY, &error);
        if (!za)
            fail("zip_open refused");
        benchmark::DoNotOptimize(zip_get_num_entries(za, 0));
        zip_discard(za);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_mount_libzip)->Apply(membercountargs)->Unit(benchmark::kMillisecond);

// One lookup an iteration, the members in a shuffled order.
void BM_lookup_ours(benchmark::State &state)
{
    const manymembers &archive = archiveof(state);
    if (!mountarchive(archive.path.c_str(), nullptr, nullptr))
        fail("mount refused");
    mountedzip *mounted = mountedarchives()[mountedarchives().length - 1];
    size_t next = 0;
    for (auto _ : state) {
        if (!findmember(mounted, archive.mounted[next].c_str()))
            fail("a member not found");
        next = next + 1 == archive.mounted.size() ? 0 : next + 1;
    }
    unmountarchive(archive.path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_lookup_ours)->Apply(membercountargs);

void BM_lookup_libzip(benchmark::State &state)
{
    const manymembers &archive = archiveof(state);
    int error = 0;
    zip_t *za = zip_open(archive.path.c_str(), ZIP_RDONLY, &error);
    if (!za)
        fail("zip_open refused");
    size_t next = 0;
    for (auto _ : state) {
        if (zip_name_locate(za, archive.names[next].c_str(), 0) < 0)
            fail("zip_name_locate found no member");
        next = next + 1 == archive.names.size() ? 0 : next + 1;
    }
    zip_discard(za);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_lookup_libzip)->Apply(membercountargs);

// --- Reading one large member whole, in reads of state.range(0) bytes.

void readours(benchmark::State &state, const char *archive)
{
    // Mounted once outside the timed loop, so an iteration covers only opening the member, reading
    // it to the end and deleting the stream.
    if (!mountarchive(archive, "", nullptr))
        fail("mount refused");
    std::vector<char> buf(state.range(0));
    int64_t total = 0;
    for (auto _ : state) {
        stream *s = openmember(bigmember, "rb");
        if (!s)
            fail("no member");
        // Stops at the first read that gives zero or less; total therefore counts bytes really
        // delivered, not a size assumed beforehand.
        for (int n; (n = s->read(buf.data(), (int)buf.size())) > 0;)
            total += n;
        delete s;
    }
    unmountarchive(archive);
    state.SetBytesProcessed(total);
}

void readlibzip(benchmark::State &state, const char *path)
{
    int error = 0;
    zip_t *archive = zip_open(path, ZIP_RDONLY, &error);
    if (!archive)
        fail("zip_open refused");
    std::vector<char> buf(state.range(0));
    int64_t total = 0;
    for (auto _ : state) {
        zip_file_t *file = zip_fopen(archive, bigmember, 0);
        if (!file)
            fail("zip_fopen refused");
        // zip_fread gives 0 at the end and -1 on error, so n has to be signed for the comparison
        // to stop the loop.
        for (zip_int64_t n; (n = zip_fread(file, buf.data(), buf.size())) > 0;)
            total += n;
        zip_fclose(file);
    }
    zip_discard(archive);
    state.SetBytesProcessed(total);
}

void BM_deflated_ours(benchmark::State &state)
{
    readours(state, bigdeflated);
}
BENCHMARK(BM_deflated_ours)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_deflated_libzip(benchmark::State &state)
{
    readlibzip(state, bigdeflated);
}
BENCHMARK(BM_deflated_libzip)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

// The member's compressed bytes, found through libzip's own view of the
// archive (the local header gives where they start).
std::vector<unsigned char> compressedbytes()
{
    int error = 0;
    zip_t *archive = zip_open(bigdeflated, ZIP_RDONLY, &error);
    zip_stat_t info;
    // The size comes from libzip rather than from the local header, where a zip writer may leave
    // it zero and put it after the data. info holds plain values and outlives the discard.
    if (!archive || zip_stat(archive, bigmember, 0, &info) != 0)
        fail("cannot read the member's size");
    zip_discard(archive);
    std::vector<unsigned char> file;
    FILE *in = fopen(bigdeflated, "rb");
    if (!in)
        fail("cannot open the archive");
    // Read from offset 0, so the large member must be the first one in the archive, with nothing
    // in front of it.
    unsigned char header[30];
    if (fread(header, 1, 30, in) != 30)
        fail("no local header");
    // The fixed header is 30 bytes, followed by the name and the extra field, whose lengths are
    // little-endian 16-bit values at offsets 26 and 28. For the 11-byte name bigdata.bin and, say,
    // a 28-byte extra field, the data starts at 30 + 11 + 28 = 69.
    long start = 30 + (header[26] | header[27] << 8) + (header[28] | header[29] << 8);
    std::vector<unsigned char> bytes(info.comp_size);
    if (fseek(in, start, SEEK_SET) != 0 || fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
        fail("cannot read the compressed bytes");
    fclose(in);
    return bytes;
}

void BM_deflated_bareinflate(benchmark::State &state)
{
    // Loaded before the timed loop, so no file access enters the measurement.
    std::vector<unsigned char> packed = compressedbytes();
    std::vector<unsigned char> buf(state.range(0));
    int64_t total = 0;
    for (auto _ : state) {
        // Zeroing selects zlib's default allocators, which inflateInit2 reads from the structure.
        z_stream inflater = {};
        // Negative window bits mean raw deflate without a zlib header or checksum, the form in
        // which zip members are held.
        if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
            fail("inflateInit2");
        inflater.next_in = packed.data();
        inflater.avail_in = (uInt)packed.size();
        int result = Z_OK;
        // All input is supplied at once while the same output buffer is refilled on each call.
        // Z_STREAM_END leaves the loop, as does any error code.
        while (result == Z_OK) {
            inflater.next_out = buf.data();
            inflater.avail_out = (uInt)buf.size();
            result = inflate(&inflater, Z_NO_FLUSH);
        }
        // total_out has summed the output of every call, so it must be read before the next
        // iteration starts a fresh stream.
        total += inflater.total_out;
        inflateEnd(&inflater);
    }
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_deflated_bareinflate)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

// A stored member needs no inflating, so this shows what the stream itself costs at each read
// size.
void BM_stored_ours(benchmark::State &state)
{
    readours(state, bigstored);
}
BENCHMARK(BM_stored_ours)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_stored_libzip(benchmark::State &state)
{
    readlibzip(state, bigstored);
}
BENCHMARK(BM_stored_libzip)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace
