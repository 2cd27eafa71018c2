// Mounts arbitrary bytes as a zip archive (by the automatic rules and with
// a given mount directory and strip prefix), then reads every member whole,
// in pieces, two at a time and with seeks. Reads are capped so that a
// deflate bomb cannot turn one input into a hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "shared/zip.h"
#include "shared/zipmemberstream.h"

enum { readcap = 1 << 18, membercap = 256 };

static void check(bool condition)
{
    if (!condition)
        abort();
}

// Reads up to readcap bytes in pieces of the given size; answers the count.
static int64_t drain(stream *s, int piece)
{
    std::vector<char> buf(piece);
    int64_t total = 0;
    while (total < readcap) {
        int n = s->read(buf.data(), piece);
        check(n >= 0 && n <= piece);
        total += n;
        if (n < piece)
            break;
    }
    return total;
}

static void readmember(const char *name, uint32_t salt)
{
    stream *s = openmember(name, "rb");
    if (!s)
        return;
    int64_t size = s->size();
    check(size > 0);
    drain(s, 1 + (int)(salt % 4099));
    // back to a point inside, forwards, and past either end
    int64_t reach = size < readcap ? size : (int64_t)readcap;
    int64_t target = (int64_t)(salt % (uint64_t)reach);
    if (s->seek(target, SEEK_SET))
        check(s->tell() == target);
    s->seek(-1, SEEK_CUR);
    drain(s, 997);
    s->seek(0, SEEK_END);
    s->seek(-(int64_t)(salt % 100), SEEK_END);
    s->seek(-1, SEEK_SET);
    drain(s, 64);
    check(s->atend() || s->tell() >= 0);
    delete s;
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
    for (int way = 0; way < 2; way++) {
        bool mounted = way == 0 ? mountarchive(path.c_str(), nullptr, nullptr)
                                : mountarchive(path.c_str(), "mounted/here", "packages\\");
        if (!mounted)
            break; // the same bytes are refused whatever the rules
        exercise(archivename.c_str());
        check(unmountarchive(path.c_str()));
    }
    check(mountedarchives().length == 0);
    unlink(path.c_str());
    return 0;
}
