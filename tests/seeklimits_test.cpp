// Seeks by offsets at and near both 64-bit limits, from each origin, on
// every kind of stream: no sum overflows (the sanitizer build watches), and
// each answers what a seek just inside the limits answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/fileopen.h"
#include "shared/gzipstream.h"
#include "shared/utf8stream.h"
#include "shared/zip.h"
#include "shared/zipmemberstream.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/librarypath.h"
#include "tests/fixtures/memorystream.h"
#include "tests/fixtures/mountedarchive.h"
#include "tests/fixtures/zipbuilder.h"

namespace {

// Where a far seek leaves a stream positioned at 3.
enum outcome
{
    failsstays,  // false, still at 3
    failsended,  // false, and reading has ended
    atstart,     // true, at 0
    atend,       // true, at the end of the data
    failsorlimit // false and still at 3, or true at INT64_MAX where the system allows it
};

struct kind
{
    const char *name;
    std::function<stream *()> open;
    outcome forward, backward, backfromend;
};

struct farseek
{
    int64_t offset;
    int whence;
    bool forward;
};

const farseek farseeks[] = {
    {INT64_MAX, SEEK_CUR, true},
    {INT64_MAX - 2, SEEK_CUR, true}, // one past the limit from 3
    {INT64_MAX - 3, SEEK_CUR, true}, // the limit itself
    {INT64_MAX, SEEK_SET, true},
    {INT64_MAX, SEEK_END, true},
    {INT64_MAX - 999, SEEK_END, true}, // one past the limit from the end
    {INT64_MIN, SEEK_CUR, false},
    {INT64_MIN + 1, SEEK_CUR, false},
    {INT64_MIN, SEEK_SET, false},
    {INT64_MIN, SEEK_END, false},
    {INT64_MIN + 999, SEEK_END, false},
};

struct SeekLimits : testing::Test
{
    tempdirectory temp;
    const std::string data = sometext(1000);
    std::vector<std::unique_ptr<memorystream>> sources;

    memorystream *source(const std::string &bytes)
    {
        sources.push_back(std::make_unique<memorystream>(bytes, true));
        return sources.back().get();
    }
};

TEST_F(SeekLimits, EveryStreamKind)
{
    std::string file = temp.path + "/data.txt";
    writebytes(file, data.data(), data.size());
    memorystream member;
    {
        std::unique_ptr<gzipstream> gz(opengzipfile(nullptr, "wb", &member, 6));
        ASSERT_NE(gz, nullptr);
        ASSERT_EQ(gz->write(data.data(), (int)data.size()), (int)data.size());
    }
    zipbuilder zip;
    zip.add("stored", data).add("deflated", data, 8);
    scopedmount mounted(zip.write(temp.path + "/members.zip"));
    ASSERT_TRUE(mounted.mounted);

    const kind kinds[] = {
        {"file", [&] { return opendiskfile(librarypath(file).c_str(), "rb"); }, failsorlimit, failsstays,
         failsstays},
        {"gzip", [&] { return opengzipfile(nullptr, "rb", source(member.text())); }, failsended, failsstays,
         failsended},
        {"utf8", [&] { return openutf8textfile(nullptr, "r", source(data)); }, failsended, failsstays,
         failsended},
        {"stored member", [] { return openmember("stored", "rb"); }, atend, atstart, atstart},
        {"deflated member", [] { return openmember("deflated", "rb"); }, atend, failsstays, failsstays},
    };
    for (const kind &k : kinds) {
        for (const farseek &f : farseeks) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(f.offset) + " from " +
                         std::to_string(f.whence));
            std::unique_ptr<stream> s(k.open());
            ASSERT_NE(s, nullptr);
            char byte;
            ASSERT_TRUE(s->seek(3, SEEK_SET));
            outcome expected = f.forward ? k.forward : f.whence == SEEK_END ? k.backfromend : k.backward;
            bool moved = s->seek(f.offset, f.whence);
            if (expected == failsorlimit && moved) {
                EXPECT_EQ(s->tell(), INT64_MAX);
                continue;
            }
            EXPECT_EQ(moved, expected == atstart || expected == atend);
            switch (expected) {
            case failsstays:
            case failsorlimit:
            case atstart:
                EXPECT_EQ(s->tell(), expected == atstart ? 0 : 3);
                ASSERT_EQ(s->read(&byte, 1), 1);
                EXPECT_EQ(byte, data[expected == atstart ? 0 : 3]);
                break;
            case atend:
                EXPECT_EQ(s->tell(), (int64_t)data.size());
                EXPECT_EQ(s->read(&byte, 1), 0);
                break;
            case failsended:
                EXPECT_EQ(s->tell(), -1);
                EXPECT_TRUE(s->atend());
                EXPECT_EQ(s->read(&byte, 1), 0);
                break;
            }
        }
    }
}

} // namespace
