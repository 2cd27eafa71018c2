// Mounts arbitrary bytes as a zip archive (by the automatic rules and with
// a given mount directory and strip prefix), then reads every member to its
// end, in pieces, two at a time and with seeks; and checks the archive
// against libzip: where both accept it, every member libzip reads whole
// (stored or deflated, not empty, not encrypted, its CRC right) is mounted
// under its normalised name with libzip's size and libzip's bytes, read
// without failing when they have the directory's CRC-32; one whose CRC-32
// libzip finds wrong fails here too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <zip.h>
#include <zlib.h>

#include "fuzz/readlines.h"
#include "shared/littleendian.h"
#include "shared/paths.h"
#include "shared/zip.h"
#include "shared/zipmemberstream.h"

enum { membercap = 256 };

static void check(bool condition)
{
    if (!condition)
        abort();
}

// Every byte up to the end of the data, in reads of the given size.
static std::string drain(stream *s, int piece)
{
    std::vector<char> buf(piece);
    std::string all;
    for (;;) {
        int n = s->read(buf.data(), piece);
        check(n >= 0 && n <= piece);
        all.append(buf.data(), n);
        if (n < piece)
            return all;
    }
}

static void readmember(const char *name, uint32_t salt)
{
    stream *s = openmember(name, "rb");
    if (!s)
        return;
    int64_t size = s->size();
    check(size > 0);
    std::string all = drain(s, 1 + (int)(salt % 4099));
    // back to a point inside, forwards, and past either end
    int64_t target = (int64_t)(salt % (uint64_t)size);
    if (s->seek(target, SEEK_SET)) {
        check(s->tell() == target);
        std::string rest = drain(s, 997);
        if ((size_t)target <= all.size())
            check(rest == all.substr(target, rest.size()));
    }
    s->seek(-1, SEEK_CUR);
    drain(s, 997);
    s->seek(0, SEEK_END);
    s->seek(-(int64_t)(salt % 100), SEEK_END);
    s->seek(-1, SEEK_SET);
    drain(s, 64);
    check(s->atend() || s->tell() >= 0);
    delete s;

    // Lines from whole buffers as from a byte at a time, the two streams
    // sharing the archive's handle.
    std::unique_ptr<stream> fast(openmember(name, "rb")), reference(openmember(name, "rb"));
    check(fast && reference);
    comparereadlines(*fast, *reference, salt);
}

// Two members read by turns through the one file handle.
static void readbyturns(const char *first, const char *second)
{
    stream *a = openmember(first, "rb");
    stream *b = openmember(second, "rb");
    char buf[733];
    for (int turn = 0; turn < 64 && a && b; turn++) {
        check(a->read(buf, 511) <= 511);
        check(b->read(buf, 733) <= 733);
    }
    delete a;
    delete b;
}

static void exercise(const char *archivename)
{
    mountedzip *archive = findarchive(archivename);
    check(archive != nullptr);
    std::vector<std::string> names;
    for (int b = 0; b < memberbuckets && (int)names.size() < membercap; b++)
        for (membernode *node = archive->members.buckets[b]; node && (int)names.size() < membercap; node = node->next)
            names.push_back(node->key);
    check(!names.empty());
    uint32_t salt = 0;
    for (const std::string &name : names) {
        check(findmember(archive, name.c_str()) != nullptr);
        readmember(name.c_str(), salt = salt * 31 + 17);
    }
    readbyturns(names.front().c_str(), names.back().c_str());
    check(archive->openstreams == 0);

    stringlist list;
    int archives = listmembers("", nullptr, list);
    check(archives >= 0 && archives <= mountedarchives().length);
    releasestrings(list);
    list.release();
}

enum libzipread
{
    libzipwhole,  // read without complaint
    libzipbadcrc, // all read, but the CRC-32 disagrees
    libzipother   // not read, for any other reason
};

// One libzip entry read whole: its bytes, or what libzip found wrong.
static libzipread readwithlibzip(zip_t *za, zip_uint64_t index, zip_uint64_t size, std::string &bytes)
{
    zip_file_t *file = zip_fopen_index(za, index, 0);
    if (!file)
        return libzipother;
    bytes.assign(size + 1, '\0');
    zip_int64_t got = zip_fread(file, &bytes[0], size + 1);
    bool badcrc = got < 0 && zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_CRC;
    bool whole = got == (zip_int64_t)size;
    bool closed = zip_fclose(file) == 0;
    if (closed && whole) {
        bytes.resize(size);
        return libzipwhole;
    }
    return badcrc ? libzipbadcrc : libzipother;
}

// Whether libzip reads another directory than the library from the end
// record at end. The library takes the zip64 end record only for the fields
// the end record marks as too large for it; libzip takes it whenever a
// locator stands before the end record. With nothing marked, the two differ
// when the zip64 end record gives another count, size or offset.
static bool zip64endoverrules(const uint8_t *data, size_t size, size_t end)
{
    if (end < 20 || size - end < 22)
        return false;
    const uint8_t *record = data + end;
    uint64_t entries = readuint16(record + 10), dirsize = readuint32(record + 12),
             diroffset = readuint32(record + 16);
    if (entries == 0xffff || dirsize == 0xffffffffu || diroffset == 0xffffffffu ||
        readuint32(record - 20) != 0x07064b50)
        return false;
    uint64_t at = readuint64(record - 12);
    if (at > size || size - at < 56)
        return false;
    const uint8_t *end64 = data + at;
    return readuint64(end64 + 24) != entries || readuint64(end64 + 32) != entries ||
           readuint64(end64 + 40) != dirsize || readuint64(end64 + 48) != diroffset;
}

// With the archive mounted without a mount directory or strip prefix.
static void comparewithlibzip(const uint8_t *data, size_t size, const char *archivename)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(data, size, 0, &error);
    zip_t *za = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!za) {
        if (source)
            zip_source_free(source);
        return;
    }
    mountedzip *archive = findarchive(archivename);
    check(archive != nullptr);
    std::set<std::string> taken;
    zip_int64_t entries = zip_get_num_entries(za, 0);
    // The library takes the first end record its backward search finds;
    // libzip weighs every one it sees and may take another directory.
    int endrecords = 0;
    size_t end = 0;
    for (size_t at = 0; at + 4 <= size; at++)
        if (readuint32(data + at) == 0x06054b50) {
            endrecords++;
            end = at;
        }
    if (endrecords > 1 || zip64endoverrules(data, size, end)) {
        zip_discard(za);
        return;
    }
    // libzip shows a NUL in a name as a space, where the library's names,
    // NUL-terminated texts, end: with a space in any name, which member
    // comes first under a name cannot be told.
    for (zip_int64_t i = 0; i < entries; i++) {
        const char *raw = zip_get_name(za, (zip_uint64_t)i, ZIP_FL_ENC_RAW);
        if (raw && strchr(raw, ' ')) {
            zip_discard(za);
            return;
        }
    }
    for (zip_int64_t i = 0; i < entries && i < 4 * membercap; i++) {
        zip_stat_t st;
        const char *raw = zip_get_name(za, (zip_uint64_t)i, ZIP_FL_ENC_RAW);
        if (!raw || zip_stat_index(za, (zip_uint64_t)i, ZIP_FL_ENC_RAW, &st) != 0)
            continue;
        std::string name = normalizedcopy(raw);
        // Members are used with a name, a size and a method of 0, or of 8
        // with compressed bytes.
        bool usable = raw[0] && st.size > 0 &&
                      (st.comp_method == ZIP_CM_STORE || (st.comp_method == ZIP_CM_DEFLATE && st.comp_size > 0));
        std::string expected;
        // A size beyond what the archive could hold (deflate's largest
        // ratio) is left to libzip alone: it would take the block first.
        bool holdable = st.size <= 1032 * (zip_uint64_t)size;
        // The first usable member of a name is mounted under it.
        if (!usable || !taken.insert(name).second || !holdable || st.encryption_method != ZIP_EM_NONE)
            continue;
        libzipread read = readwithlibzip(za, (zip_uint64_t)i, st.size, expected);
        if (read == libzipother)
            continue;
        zipmember *member = findmember(archive, name.c_str());
        if (!member) {
            fprintf(stderr, "libzip reads %s (%zu bytes), not mounted\n", name.c_str(), name.size());
            abort();
        }
        // A member whose local header lacks its signature is passed over;
        // libzip takes only the lengths from it.
        int64_t at = member->headeroffset;
        if ((uint64_t)at + 4 > size || readuint32(data + at) != localsignature)
            continue;
        std::unique_ptr<stream> s(openmember(name.c_str(), "rb"));
        if (!s) {
            fprintf(stderr, "libzip reads %s, its stream does not open\n", name.c_str());
            abort();
        }
        if (read == libzipbadcrc) {
            // Damage libzip sees never reads as a clean end here.
            drain(s.get(), 65536);
            if (!s->failed()) {
                fprintf(stderr, "libzip finds %s's CRC-32 wrong, the library reads it clean\n", name.c_str());
                abort();
            }
            continue;
        }
        std::string ours = s->size() == (int64_t)st.size ? drain(s.get(), 65536) : "";
        // libzip does not always compare a CRC-32 (not a stored member's
        // with a data descriptor): the bytes' own decide.
        bool crcright = (st.valid & ZIP_STAT_CRC) &&
                        crc32(0, (const Bytef *)expected.data(), (uInt)expected.size()) == st.crc;
        if (ours == expected && crcright && s->failed()) {
            fprintf(stderr, "libzip reads %s with its CRC-32, the library says it failed\n", name.c_str());
            abort();
        }
        if (s->size() != (int64_t)st.size || ours != expected) {
            fprintf(stderr, "%s differs from libzip's: size %lld, libzip's %llu; %zu bytes, libzip's %zu\n",
                    name.c_str(), (long long)s->size(), (unsigned long long)st.size, ours.size(), expected.size());
            abort();
        }
    }
    zip_discard(za);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = "/tmp/zip_fuzz_" + std::to_string(getpid()) + ".zip";
    FILE *file = fopen(path.c_str(), "wb");
    check(file != nullptr);
    check(size == 0 || fwrite(data, 1, size, file) == size);
    fclose(file);

    // the archive name as mounting forms it
    std::string archivename = path;
    for (char &c : archivename)
        if (c == '/')
            c = '\\';
    for (int way = 0; way < 3; way++) {
        bool mounted = way == 0   ? mountarchive(path.c_str(), nullptr, nullptr)
                       : way == 1 ? mountarchive(path.c_str(), "mounted/here", "packages\\")
                                  : mountarchive(path.c_str(), "", "");
        if (!mounted)
            break; // the same bytes are refused whatever the rules
        if (way < 2)
            exercise(archivename.c_str());
        else
            comparewithlibzip(data, size, archivename.c_str());
        check(unmountarchive(path.c_str()));
    }
    check(mountedarchives().length == 0);
    unlink(path.c_str());
    return 0;
}
