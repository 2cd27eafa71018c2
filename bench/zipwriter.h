// A zip archive of stored and deflated members, written with zlib alone, for
// the benchmarks that read members (the tests have their own builder; the
// benchmarks build without the tests).
#ifndef MICBLENDER_BENCH_ZIPWRITER_H
#define MICBLENDER_BENCH_ZIPWRITER_H

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct benchmember
{
    std::string name, data;
    bool deflated;
};

inline void zipput16(std::string &out, unsigned v)
{
    out += (char)(v & 255);
    out += (char)(v >> 8 & 255);
}

inline void zipput32(std::string &out, uint32_t v)
{
    zipput16(out, v & 0xffff);
    zipput16(out, v >> 16);
}

// data raw-deflated at level 6.
inline std::string rawdeflate(const std::string &data)
{
    z_stream z = {};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        abort();
    std::string packed(deflateBound(&z, (uLong)data.size()), '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&packed[0];
    z.avail_out = (uInt)packed.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        abort();
    packed.resize(z.total_out);
    deflateEnd(&z);
    return packed;
}

// The archive's bytes: each member's local header and data, then the
// central directory and its end record.
inline std::string ziparchive(const std::vector<benchmember> &members)
{
    std::string out, directory;
    for (const benchmember &m : members) {
        std::string packed = m.deflated ? rawdeflate(m.data) : m.data;
        uint32_t crc = (uint32_t)crc32(0, (const Bytef *)m.data.data(), (uInt)m.data.size());
        auto fields = [&](std::string &to) {
            zipput16(to, 20); // version needed
            zipput16(to, 0);  // flags
            zipput16(to, m.deflated ? 8 : 0);
            zipput32(to, 0); // time and date
            zipput32(to, crc);
            zipput32(to, (uint32_t)packed.size());
            zipput32(to, (uint32_t)m.data.size());
            zipput16(to, (unsigned)m.name.size());
            zipput16(to, 0); // extra field
        };
        uint32_t offset = (uint32_t)out.size();
        zipput32(out, 0x04034b50);
        fields(out);
        out += m.name + packed;
        zipput32(directory, 0x02014b50);
        zipput16(directory, 20); // version made by
        fields(directory);
        zipput16(directory, 0); // comment
        zipput16(directory, 0); // disk
        zipput16(directory, 0); // attributes, internal
        zipput32(directory, 0); // and external
        zipput32(directory, offset);
        directory += m.name;
    }
    uint32_t at = (uint32_t)out.size();
    out += directory;
    zipput32(out, 0x06054b50);
    zipput32(out, 0); // this disk, the directory's disk
    zipput16(out, (unsigned)members.size());
    zipput16(out, (unsigned)members.size());
    zipput32(out, (uint32_t)directory.size());
    zipput32(out, at);
    zipput16(out, 0); // comment
    return out;
}

#endif
