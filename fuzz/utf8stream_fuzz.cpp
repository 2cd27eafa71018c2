// UTF-8 text streams from arbitrary bytes over a memory source: read in
// pieces and by readline, the text equals one decoding of the whole source
// without its byte order mark; a seek back lands on the same character.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shared/charset.h"
#include "shared/utf8stream.h"
#include "tests/fixtures/memorystream.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t start = size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    std::vector<uchar> expected(size - start + 1);
    int length = fromutf8(expected.data(), (int)(size - start), data + start, (int)(size - start));
    expected.resize(length);
    std::string bytes((const char *)data, size);
    // Piece sizes from the input itself, so that each input replays alike.
    uint32_t state = (uint32_t)size * 2654435761u + 1;
    auto piece = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return 1 + (int)(state % 5000);
    };

    memorystream source(bytes, true);
    std::unique_ptr<utf8textstream> text(openutf8textfile(nullptr, "r", &source));
    check(text != nullptr);
    std::vector<uchar> got;
    std::vector<uchar> buf(5000);
    for (int n; (n = text->read(buf.data(), piece())) > 0;) {
        got.insert(got.end(), buf.begin(), buf.begin() + n);
        check(text->position == (int64_t)got.size());
        check(text->tell() == text->position || (text->atend() && text->tell() == -1));
    }
    check(got == expected && text->atend() && text->tell() == -1);

    source.position = 0;
    text.reset(openutf8textfile(nullptr, "r", &source));
    got.clear();
    std::vector<char> line(5001);
    while (true) {
        int size = 1 + piece();
        if (!text->readline(line.data(), size))
            break;
        // The text may hold NULs: the line's length is how far it moved.
        size_t n = (size_t)text->position - got.size();
        check(n <= (size_t)size - 1 && line[n] == '\0');
        got.insert(got.end(), line.begin(), line.begin() + n);
    }
    check(got == expected);

    if (expected.size() > 2) {
        source.position = 0;
        text.reset(openutf8textfile(nullptr, "r", &source));
        int64_t far = (int64_t)expected.size() - 1, near = far / 2;
        check(text->seek(far, SEEK_SET) && text->getbyte() == expected[far]);
        check(text->seek(near, SEEK_SET) && text->getbyte() == expected[near]);
        check(text->seek(-1, SEEK_CUR) && text->getbyte() == expected[near]);
        check(!text->seek((int64_t)expected.size() + 1, SEEK_SET) && text->atend());
    }
    return 0;
}
