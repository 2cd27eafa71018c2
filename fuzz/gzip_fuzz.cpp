// Gzip members from arbitrary bytes over a memory source: opening, reading
// in pieces, seeking back and to the end, the trailer's length; and the
// same bytes written as a member and read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include "fuzz/readlines.h"
#include "shared/gzipstream.h"
#include "tests/fixtures/memorystream.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

std::vector<unsigned char> readall(gzipstream &gz, int piece)
{
    std::vector<unsigned char> all;
    std::vector<unsigned char> buf(piece);
    int got;
    while ((got = gz.read(buf.data(), piece)) > 0) {
        all.insert(all.end(), buf.begin(), buf.begin() + got);
        if (gz.tell() >= 0)
            check(gz.tell() == (int64_t)all.size());
    }
    check(got == 0 && gz.atend() && gz.tell() == -1);
    return all;
}

// Whether the raw deflate data from dataoffset ends properly, is followed
// by a trailer's 8 bytes that match it, and gives the bytes read, inflated
// in one call by zlib alone.
bool wholedata(const uint8_t *data, size_t size, int64_t dataoffset, const std::vector<unsigned char> &all)
{
    if (dataoffset < 0 || (size_t)dataoffset > size)
        return false;
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    std::vector<unsigned char> out(all.size() + 1);
    z.next_in = (Bytef *)data + dataoffset;
    z.avail_in = (uInt)(size - dataoffset);
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    bool ended = inflate(&z, Z_FINISH) == Z_STREAM_END;
    size_t produced = z.total_out;
    ended = ended && z.avail_in >= 8;
    const Bytef *trailer = z.next_in;
    inflateEnd(&z);
    if (!ended || produced != all.size() || (produced != 0 && memcmp(out.data(), all.data(), produced) != 0))
        return false;
    uint32_t crc = (uint32_t)crc32(0, out.data(), (uInt)produced);
    return (trailer[0] | trailer[1] << 8 | trailer[2] << 16 | (uint32_t)trailer[3] << 24) == crc &&
           (trailer[4] | trailer[5] << 8 | trailer[6] << 16 | (uint32_t)trailer[7] << 24) == (uint32_t)produced;
}

void readmember(const uint8_t *data, size_t size)
{
    memorystream source(std::string((const char *)data, size), true);
    std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "rb", &source));
    if (!gz)
        return;
    int piece = 1 + (int)(size % 4099);
    int64_t dataoffset = gz->dataoffset;
    std::vector<unsigned char> all = readall(*gz, piece);
    check(gz->datacrc() == crc32(0, all.data(), (uInt)all.size()));
    // How much of corrupt or cut data comes out before the end depends on
    // the output windows; only sound members must read alike every way.
    bool sound = wholedata(data, size, dataoffset, all);
    // Damage never reads as a clean end, nor a sound member as damaged.
    check(gz->failed() == !sound);

    // Again, with a seek back from the middle to a third.
    source.position = 0;
    gz.reset(opengzipfile(nullptr, "rb", &source));
    check(gz != nullptr);
    std::vector<unsigned char> buf(all.size() / 2 + 64);
    int half = gz->read(buf.data(), (int)(all.size() / 2));
    check(half == (int)(all.size() / 2) || !sound);
    int64_t third = (int64_t)(all.size() / 3);
    int64_t stored = gz->storedtell();
    int64_t length = gz->size();
    check(gz->storedtell() == stored);
    check(size < 4 ? length == -1 : length == (int64_t)(data[size - 4] | data[size - 3] << 8 | data[size - 2] << 16 | (uint32_t)data[size - 1] << 24));
    if (gz->seek(third, SEEK_SET)) {
        int n = gz->read(buf.data(), 64);
        check(n >= 0);
        if (sound)
            check((size_t)(third + n) <= all.size() && (n == 0 || memcmp(buf.data(), all.data() + third, n) == 0));
    }
    bool wasreading = !gz->atend();
    check(gz->seek(0, SEEK_END) == wasreading && gz->atend());

    // Lines from whole buffers as from a byte at a time.
    std::string bytes((const char *)data, size);
    memorystream first(bytes, true), second(bytes, true);
    std::unique_ptr<gzipstream> fast(opengzipfile(nullptr, "rb", &first));
    std::unique_ptr<gzipstream> reference(opengzipfile(nullptr, "rb", &second));
    check(fast && reference);
    comparereadlines(*fast, *reference, (uint32_t)size);
}

void writemember(const uint8_t *data, size_t size)
{
    memorystream sink;
    int level = size ? data[0] % 10 : 6;
    std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "wb", &sink, level));
    check(gz != nullptr);
    check(gz->write(data, (int)size) == (int)size);
    gz->close();
    sink.position = 0;
    gz.reset(opengzipfile(nullptr, "rb", &sink));
    check(gz != nullptr);
    std::vector<unsigned char> back = readall(*gz, 4096);
    check(back.size() == size && (size == 0 || memcmp(back.data(), data, size) == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    readmember(data, size);
    writemember(data, size);
    return 0;
}
