// The SDL_RWops bridge driven by SDL's own readers: SDL_LoadWAV_RW and
// SDL_LoadBMP_RW over a stored or a deflated member of an archive made of
// the input, against the same readers over SDL's memory record of the same
// bytes. Both must succeed or fail together and give the same sound or
// picture.
//
// Input: byte 0's low bit stores (0) or deflates (1) the member, bit 1
// picks the WAV (0) or the BMP (1) reader; the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "SDL.h"
#include "fuzz/sdlleaks.h"
#include "shared/rwops.h"
#include "shared/zip.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/zipbuilder.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

uint32_t little32(const std::string &b, size_t at)
{
    return (uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

// SDL 1.2's readers take header fields without checking that they arrived
// (a missing field holds whatever its stack held) and take each WAV chunk's
// declared length from the heap before reading it. Files that make them do
// so would measure SDL, not the bridge, and are left out: a WAV file must
// hold every chunk header SDL reads, up to its data chunk, and every chunk
// it declares, and give ADPCM a block size; a BMP file its whole header and
// a picture of sane size.
// SDL 1.2 decodes ADPCM by dividing by the block size (and the channels)
// the format gives, unchecked: a zero ends the process.
bool adpcmbydivision(const std::string &format)
{
    if (format.size() < 16)
        return false;
    unsigned tag = (uint8_t)format[0] | (uint8_t)format[1] << 8;
    unsigned channels = (uint8_t)format[2] | (uint8_t)format[3] << 8;
    unsigned blockalign = (uint8_t)format[12] | (uint8_t)format[13] << 8;
    return (tag == 2 || tag == 0x11) && (channels == 0 || blockalign == 0);
}

bool wavfits(const std::string &file)
{
    if (file.size() < 12)
        return false;
    bool formatseen = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        std::string magic = file.substr(at, 4);
        uint32_t length = little32(file, at + 4);
        if (length > file.size() - at - 8)
            return false;
        if (!formatseen && magic != "fact" && magic != "LIST") {
            if (magic != "fmt ")
                return true; // refused by SDL here
            if (adpcmbydivision(file.substr(at + 8, length)))
                return false;
            formatseen = true;
        } else if (formatseen && magic == "data") {
            return true;
        }
        at += 8 + (size_t)length;
    }
    return false;
}

bool bmpfits(const std::string &file)
{
    if (file.size() < 18)
        return false;
    int64_t width, height;
    if (little32(file, 14) == 12) {
        if (file.size() < 26)
            return false;
        width = (uint8_t)file[18] | (uint8_t)file[19] << 8;
        height = (uint8_t)file[20] | (uint8_t)file[21] << 8;
    } else {
        if (file.size() < 54)
            return false;
        width = (int32_t)little32(file, 18);
        height = (int32_t)little32(file, 22);
    }
    return llabs(width) * llabs(height) <= (1 << 22);
}

struct sound
{
    bool loaded = false;
    SDL_AudioSpec wavformat;
    std::string bytes;
};

sound loadwav(SDL_RWops *record)
{
    sound out;
    Uint8 *buffer = nullptr;
    Uint32 length = 0;
    memset(&out.wavformat, 0, sizeof out.wavformat);
    if (SDL_LoadWAV_RW(record, 0, &out.wavformat, &buffer, &length)) {
        out.loaded = true;
        out.bytes.assign((const char *)buffer, length);
        SDL_FreeWAV(buffer);
    }
    return out;
}

bool samesound(const sound &a, const sound &b)
{
    return a.loaded == b.loaded &&
           (!a.loaded || (a.wavformat.freq == b.wavformat.freq && a.wavformat.format == b.wavformat.format &&
                          a.wavformat.channels == b.wavformat.channels && a.wavformat.samples == b.wavformat.samples &&
                          a.bytes == b.bytes));
}

// The picture as a text: size, depth, masks, palette and the rows' bytes.
std::string loadbmp(SDL_RWops *record)
{
    SDL_Surface *image = SDL_LoadBMP_RW(record, 0);
    if (!image)
        return "none";
    const SDL_PixelFormat *f = image->format;
    std::string out = std::to_string(image->w) + "x" + std::to_string(image->h) + " " +
                      std::to_string(f->BitsPerPixel) + " " + std::to_string(f->Rmask) + " " +
                      std::to_string(f->Gmask) + " " + std::to_string(f->Bmask) + " ";
    // The colours the surface was made with: SDL sets the count from the
    // file, which may claim more.
    if (f->palette && f->BitsPerPixel <= 8) {
        int colours = f->palette->ncolors < (1 << f->BitsPerPixel) ? f->palette->ncolors : 1 << f->BitsPerPixel;
        out.append((const char *)f->palette->colors, colours * sizeof(SDL_Color));
    }
    // The pixels of a row, never its padding (and never past the pitch,
    // for the odd depths a file can ask for).
    int rowbytes = image->w * f->BytesPerPixel;
    if (rowbytes > image->pitch)
        rowbytes = image->pitch;
    for (int y = 0; y < image->h; y++)
        out.append((const char *)image->pixels + y * image->pitch, rowbytes);
    SDL_FreeSurface(image);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0; // an empty member is not mounted
    std::string file((const char *)data + 1, size - 1);
    bool deflated = data[0] & 1, bitmap = data[0] & 2;
    if (bitmap ? !bmpfits(file) : !wavfits(file))
        return 0;
    static const std::string archive = "/tmp/rwops_fuzz_" + std::to_string(getpid()) + ".zip";
    zipbuilder zip;
    zip.add("rwops/file", file, deflated ? 8 : 0);
    std::vector<unsigned char> bytes = zip.build();
    FILE *out = fopen(archive.c_str(), "wb");
    check(out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
    fclose(out);
    check(mountarchive(archive.c_str(), "", ""));

    std::unique_ptr<stream> member(openmember("rwops\\file", "rb"));
    check(member != nullptr);
    SDL_RWops *bridge = makerwops(member.get());
    SDL_RWops *memory = SDL_RWFromMem(&file[0], (int)file.size());
    check(bridge && memory);
    if (bitmap) {
        std::string a = loadbmp(bridge), b = loadbmp(memory);
        // A pixel offset before the start of the file: SDL's memory record
        // stops the seek at its start, a deflated member refuses a seek to
        // a negative position.
        bool beforestart = (int32_t)little32(file, 10) < 0;
        if (a != b && !(deflated && beforestart && a == "none")) {
            fprintf(stderr, "through the bridge: %.40s (%zu bytes)\nfrom memory: %.40s (%zu bytes)\n", a.c_str(),
                    a.size(), b.c_str(), b.size());
            abort();
        }
    } else {
        check(samesound(loadwav(bridge), loadwav(memory)));
    }
    SDL_FreeRW(bridge);
    SDL_RWclose(memory);
    member.reset();
    check(unmountarchive(archive.c_str()));
    unlink(archive.c_str());
    return 0;
}
