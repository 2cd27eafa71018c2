// Whole-file loading from every kind of source: the input's bytes as a file
// on disk and as a stored and a deflated member of an archive made here,
// each loaded raw and converted and compared with the bytes themselves; and
// the input mounted as an archive, every member loaded whole and compared
// with what reading its stream gives (none when the stream delivers fewer
// or more bytes than its declared size, or fails).
//
// Input: byte 0 picks the source (low two bits), the rest is the content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "shared/charset.h"
#include "shared/wholefile.h"
#include "shared/zip.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/zipbuilder.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

const std::string scratch = "/tmp/wholefile_fuzz_" + std::to_string(getpid());

void writefile(const std::string &path, const void *data, size_t size)
{
    FILE *file = fopen(path.c_str(), "wb");
    check(file != nullptr);
    check(size == 0 || fwrite(data, 1, size, file) == size);
    fclose(file);
}

// What loading bytes whole gives, raw or converted; none for no bytes.
std::unique_ptr<std::string> expectedload(const std::string *bytes, bool convert)
{
    if (!bytes || bytes->empty())
        return nullptr;
    if (!convert)
        return std::unique_ptr<std::string>(new std::string(*bytes));
    size_t start = bytes->compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::vector<uchar> out(bytes->size() + 1);
    int n = fromutf8(out.data(), (int)(bytes->size() - start), (const uchar *)bytes->data() + start,
                     (int)(bytes->size() - start));
    return std::unique_ptr<std::string>(new std::string((const char *)out.data(), n));
}

void checkload(const char *path, const std::string *bytes)
{
    for (bool convert : {false, true}) {
        int length = -7;
        std::unique_ptr<char[]> block(readwholefile(path, &length, convert));
        std::unique_ptr<std::string> expected = expectedload(bytes, convert);
        check(!block == !expected);
        if (block)
            check(length == (int)expected->size() && memcmp(block.get(), expected->data(), length) == 0 &&
                  block[length] == '\0');
        else
            check(length == -7);
    }
}

// The member's bytes as its stream delivers them, when they reach its
// declared size, end there and pass the stream's checks; none otherwise.
std::unique_ptr<std::string> memberbytes(stream *s)
{
    int64_t size = s->size();
    if (size <= 0 || size > 0x7FFFFFFE)
        return nullptr;
    std::string bytes;
    std::vector<char> buf(65536);
    while ((int64_t)bytes.size() < size) {
        int want = (int)std::min<int64_t>((int64_t)buf.size(), size - (int64_t)bytes.size());
        int n = s->read(buf.data(), want);
        bytes.append(buf.data(), n > 0 ? n : 0);
        if (n < want)
            return nullptr;
    }
    // Nothing more, and no damage seen at the end: else nothing is loaded.
    char beyond;
    if (s->read(&beyond, 1) != 0 || s->failed())
        return nullptr;
    return std::unique_ptr<std::string>(new std::string(bytes));
}

void loadmembers(const std::string &archive)
{
    if (!mountarchive(archive.c_str(), "", ""))
        return;
    std::string archivename = archive;
    for (char &c : archivename)
        if (c == '/')
            c = '\\';
    mountedzip *mounted = findarchive(archivename.c_str());
    check(mounted != nullptr);
    std::vector<std::string> names;
    for (int b = 0; b < memberbuckets && names.size() < 64; b++)
        for (membernode *node = mounted->members.buckets[b]; node && names.size() < 64; node = node->next)
            names.push_back(node->key);
    for (const std::string &name : names) {
        // A member whose local header is damaged does not open, and the
        // load would look for the name on disk.
        std::unique_ptr<stream> s(openmember(name.c_str(), "rb"));
        if (!s)
            continue;
        std::unique_ptr<std::string> bytes = memberbytes(s.get());
        s.reset();
        checkload(name.c_str(), bytes.get());
    }
    check(unmountarchive(archive.c_str()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    std::string content((const char *)data + 1, size - 1);
    std::string archive = scratch + ".zip";
    switch (data[0] & 3) {
    case 0: {
        std::string path = scratch + ".txt";
        writefile(path, content.data(), content.size());
        checkload(path.c_str(), &content);
        unlink(path.c_str());
        return 0;
    }
    case 1:
    case 2: {
        if (content.empty()) // an empty member is not mounted
            return 0;
        zipbuilder zip;
        zip.add("wholefile_fuzz/member.txt", content, (data[0] & 3) == 2 ? 8 : 0);
        std::vector<unsigned char> bytes = zip.build();
        writefile(archive, bytes.data(), bytes.size());
        check(mountarchive(archive.c_str(), "", ""));
        checkload("wholefile_fuzz\\member.txt", &content);
        check(unmountarchive(archive.c_str()));
        break;
    }
    default:
        writefile(archive, content.data(), content.size());
        loadmembers(archive);
    }
    check(mountedarchives().length == 0);
    unlink(archive.c_str());
    return 0;
}
