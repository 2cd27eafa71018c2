// Lines read from whole buffers (the file, gzip and zip member streams'
// readline) against the byte-by-byte reading of the stream interface, on
// two streams over the same bytes: the same answers, the same text in the
// buffer, the same positions, through a run of line reads of every size
// mixed with reads, byte reads and seeks.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/gzipstream.h"
#include "shared/stdiostream.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/memorystream.h"
#include "tests/fixtures/mountedarchive.h"
#include "tests/fixtures/zipbuilder.h"

namespace {

typedef std::unique_ptr<stream> streamptr;

// Texts whose lines meet the buffers' edges every way.
std::vector<std::string> texts()
{
    std::vector<std::string> all = {"a", "\n", "abc\n", "no newline at the end", "\n\n\n",
                                    std::string("nul\0inside\n\0\n", 13)};
    all.push_back(std::string(20000, 'x') + "\nshort\n" + std::string(40000, 'y'));
    std::string many;
    unsigned seed = 7;
    while (many.size() < 70000) {
        seed = seed * 1103515245 + 12345;
        many += std::string((seed >> 16) % 150, (char)('a' + seed % 26)) + "\n";
    }
    all.push_back(many);
    // a newline on either side of the 16384-byte buffers' edge
    for (size_t at : {16383u, 16384u, 16385u}) {
        std::string edge(40000, 'e');
        edge[at] = '\n';
        all.push_back(edge);
    }
    return all;
}

const int sizes[] = {0, 1, 2, 3, 7, 64, 4096, 16384, 20001, 70000};

// One run on two streams over one text, fast reading by its readline and
// reference by the interface's byte-by-byte one: the same operations on
// both, every answer compared.
void compare(stream &fast, stream &reference, const std::string &text)
{
    unsigned seed = (unsigned)text.size();
    int lines = 0;
    for (int step = 0; step < 100000; step++) {
        seed = seed * 1103515245 + 12345;
        unsigned pick = (seed >> 8) % 100;
        SCOPED_TRACE("step " + std::to_string(step) + ", pick " + std::to_string(pick));
        if (pick < 80) {
            int size = sizes[(seed >> 20) % (sizeof sizes / sizeof sizes[0])];
            std::vector<char> a(size + 1, '#'), b(size + 1, '#');
            bool gota = fast.readline(a.data(), size);
            bool gotb = reference.stream::readline(b.data(), size);
            ASSERT_EQ(gota, gotb) << "size " << size;
            ASSERT_EQ(a, b) << "size " << size;
            if (!gota && ++lines > 3)
                break; // at the end, asked again a few times
        } else if (pick < 88) {
            int n = 1 + (int)((seed >> 16) % 300);
            std::string a(n, '\0'), b(n, '\0');
            ASSERT_EQ(fast.read(&a[0], n), reference.read(&b[0], n));
            ASSERT_EQ(a, b);
        } else if (pick < 94) {
            ASSERT_EQ(fast.getbyte(), reference.getbyte());
        } else {
            // back (or on) to a position both have reached
            int64_t at = reference.tell();
            if (at < 0)
                continue;
            int64_t target = pick < 97 ? at - (int64_t)((seed >> 12) % 300) : at + (int64_t)((seed >> 12) % 50);
            if (target < 0)
                target = 0;
            ASSERT_EQ(fast.seek(target, SEEK_SET), reference.seek(target, SEEK_SET)) << target;
        }
        int64_t a = fast.tell(), b = reference.tell();
        // The fast reading may learn of the end with the last line, the
        // other with the read after it.
        if (a >= 0 && b >= 0) {
            ASSERT_EQ(a, b);
        }
    }
    EXPECT_TRUE(fast.atend());
    EXPECT_TRUE(reference.atend());
    EXPECT_EQ(fast.failed(), reference.failed());
}

struct ReadLine : testing::Test
{
    tempdirectory temp;
    std::string path(const std::string &name) { return temp.path + "/" + name; }
};

TEST_F(ReadLine, FileStream)
{
    for (const std::string &text : texts()) {
        SCOPED_TRACE("text of " + std::to_string(text.size()));
        writebytes(path("lines.txt"), text.data(), text.size());
        stdiostream fast, reference;
        ASSERT_TRUE(fast.open(librarypath(path("lines.txt")).c_str(), "rb"));
        ASSERT_TRUE(reference.open(librarypath(path("lines.txt")).c_str(), "rb"));
        compare(fast, reference, text);
    }
}

TEST_F(ReadLine, GzipStream)
{
    for (const std::string &text : texts()) {
        SCOPED_TRACE("text of " + std::to_string(text.size()));
        memorystream written;
        std::unique_ptr<gzipstream> out(opengzipfile(nullptr, "wb", &written, 6));
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->write(text.data(), (int)text.size()), (int)text.size());
        out->close();
        // a source that cannot seek too: back then means from the start
        for (bool positions : {true, false}) {
            memorystream a(written.text(), positions), b(written.text(), positions);
            std::unique_ptr<gzipstream> fast(opengzipfile(nullptr, "rb", &a));
            std::unique_ptr<gzipstream> reference(opengzipfile(nullptr, "rb", &b));
            ASSERT_NE(fast, nullptr);
            ASSERT_NE(reference, nullptr);
            compare(*fast, *reference, text);
        }
    }
}

TEST_F(ReadLine, ZipMembers)
{
    std::vector<std::string> all = texts();
    zipbuilder zip;
    for (size_t i = 0; i < all.size(); i++) {
        zip.add("stored" + std::to_string(i), all[i], 0);
        zip.add("deflated" + std::to_string(i), all[i], 8);
    }
    scopedmount mounted(zip.write(path("lines.zip")), "", "");
    ASSERT_TRUE(mounted.mounted);
    for (size_t i = 0; i < all.size(); i++) {
        for (const char *kind : {"stored", "deflated"}) {
            std::string name = kind + std::to_string(i);
            SCOPED_TRACE(name);
            // the two share the archive's handle, taking turns
            streamptr fast(openmember(name.c_str(), "rb"));
            streamptr reference(openmember(name.c_str(), "rb"));
            ASSERT_NE(fast, nullptr);
            ASSERT_NE(reference, nullptr);
            compare(*fast, *reference, all[i]);
        }
    }
}

// Damage shows at the same line either way: the bytes before it come out,
// then the end, and failed.
TEST_F(ReadLine, DamagedDataEndAlike)
{
    std::string text = texts()[7];
    memorystream written;
    std::unique_ptr<gzipstream> out(opengzipfile(nullptr, "wb", &written, 6));
    out->write(text.data(), (int)text.size());
    out->close();
    std::string cut = written.text().substr(0, written.text().size() / 2);
    memorystream a(cut, true), b(cut, true);
    std::unique_ptr<gzipstream> fast(opengzipfile(nullptr, "rb", &a));
    std::unique_ptr<gzipstream> reference(opengzipfile(nullptr, "rb", &b));
    ASSERT_NE(fast, nullptr);
    compare(*fast, *reference, text);
    EXPECT_TRUE(fast->failed());
}

} // namespace
