// The gzip and UTF-8 streams over a member of a mounted archive, opened by
// name as the library layers them, against the same streams over the same
// bytes in a file on disk: every read, line, byte, seek, position and length
// must come out alike, whatever the member's method.
//
// Input: byte 0's low bit stores (0) or deflates (1) the member, bit 1
// picks the gzip (0) or the UTF-8 (1) stream; the rest is the member's data.
#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "shared/gzipstream.h"
#include "shared/utf8stream.h"
#include "shared/zip.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/zipbuilder.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void writefile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    check(file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    fclose(file);
}

// What a stream answers to one fixed round of calls, one entry per call,
// and how many calls had been made when the source it reads from (when
// watched) had stopped.
struct transcript
{
    std::vector<std::string> entries;
    std::string bytes; // all the first reads gave
    size_t beforestop;

    transcript(stream *s, size_t datasize, stream *watched = nullptr)
    {
        beforestop = watched && watched->tell() < 0 ? 0 : SIZE_MAX;
        if (!s) {
            note("none", watched);
            return;
        }
        std::vector<char> buf(5000);
        uint32_t state = (uint32_t)datasize * 2654435761u + 1;
        for (int n = 1; n > 0;) {
            state = state * 1103515245u + 12345u;
            int piece = 1 + (int)(state >> 8) % 4999;
            n = s->read(buf.data(), piece);
            bytes.append(buf.data(), n > 0 ? n : 0);
            note(std::to_string(n) + ":" + std::string(buf.data(), n > 0 ? n : 0) + " " +
                     std::to_string(s->tell()) + " " + std::to_string(s->atend()),
                 watched);
        }
        // The trailer's length is read 4 bytes before the end: before the
        // start of a shorter source, where a member's seek stops at its
        // start and a file's fails.
        note(datasize >= 4 ? std::to_string(s->size()) : "short", watched);
        note(std::to_string(s->seek((int64_t)datasize / 3, SEEK_SET)) + " " + std::to_string(s->tell()), watched);
        char line[300];
        for (int i = 0; i < 3; i++)
            note(s->readline(line, sizeof line) ? line : "no line", watched);
        note(std::to_string(s->seek(-1, SEEK_CUR)) + " " + std::to_string(s->getbyte()), watched);
        // A header that claims more than the data holds skips past the end
        // of the source: a member's seek stops at its end, a file's goes on.
        note(std::to_string(std::min(s->storedtell(), (int64_t)datasize)), watched);
        note(std::to_string(s->seek(0, SEEK_END)) + " " + std::to_string(s->atend()) + " " +
                 std::to_string(s->getbyte()),
             watched);
    }

    void note(const std::string &entry, stream *watched)
    {
        entries.push_back(entry);
        if (watched && watched->tell() < 0 && beforestop == SIZE_MAX)
            beforestop = entries.size() - 1;
    }
};

void expectalike(const transcript &a, const transcript &b, size_t upto, const char *what)
{
    for (size_t i = 0; i < upto && (i < a.entries.size() || i < b.entries.size()); i++) {
        const std::string none = "(nothing)";
        const std::string &x = i < a.entries.size() ? a.entries[i] : none;
        const std::string &y = i < b.entries.size() ? b.entries[i] : none;
        if (x != y) {
            fprintf(stderr, "%s differ at call %zu:\n  %.200s\n  %.200s\n", what, i, x.c_str(), y.c_str());
            abort();
        }
    }
}

stream *openlayer(bool text, const char *path, stream *source)
{
    if (text)
        return openutf8textfile(path, "r", source);
    return opengzipfile(path, "rb", source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0; // an empty member is not mounted
    static const std::string scratch = "/tmp/layeredstreams_fuzz_" + std::to_string(getpid());
    static const std::string archive = scratch + ".zip", disk = scratch + ".data";
    std::string content((const char *)data + 1, size - 1);
    bool deflated = data[0] & 1, text = data[0] & 2;
    zipbuilder zip;
    zip.add("layers/data", content, deflated ? 8 : 0);
    writefile(archive, zip.build());
    writefile(disk, std::vector<unsigned char>(content.begin(), content.end()));
    check(mountarchive(archive.c_str(), "", ""));

    // By name, as the library layers them; over a member stream opened
    // here, whose state can be watched; over the file.
    std::unique_ptr<stream> byname(openlayer(text, "layers\\data", nullptr));
    transcript named(byname.get(), content.size());
    byname.reset();
    std::unique_ptr<stream> member(openmember("layers\\data", "rb"));
    check(member != nullptr);
    std::unique_ptr<stream> overmember(openlayer(text, nullptr, member.get()));
    transcript watched(overmember.get(), content.size(), member.get());
    std::unique_ptr<stream> overdisk(openlayer(text, disk.c_str(), nullptr));
    transcript ondisk(overdisk.get(), content.size());
    expectalike(named, watched, SIZE_MAX, "by name and over the member");
    if (!deflated) {
        expectalike(watched, ondisk, SIZE_MAX, "over the member and over the file");
    } else if (overmember && overdisk && watched.beforestop == SIZE_MAX) {
        // A deflated member reports its end with its last byte (inflate has
        // seen the end of the data), a file only when a read finds nothing
        // more; and read after a seek to its end it stops for good, where a
        // file stays usable. So the calls may differ; the bytes may not.
        check(watched.bytes == ondisk.bytes);
    }
    overmember.reset();
    member.reset();
    overdisk.reset();
    check(unmountarchive(archive.c_str()));
    unlink(archive.c_str());
    unlink(disk.c_str());
    return 0;
}
