// The string tool against std::string doing the same jobs: building 1 MB by
// small appends (both sides reserved, or neither), formatting 100,000 short
// lines (std::string with snprintf) and copying or assigning a 1 KB string
// 1,000,000 times (sharing against copying).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mod/strtool.h"

namespace {

const char *const words[] = {"the ", "microphone ", "blends ", "into ", "host ", "sound ", "and ",
                             "every ", "buffer ", "pass ", ".\n"};
const size_t wordcount = sizeof(words) / sizeof(words[0]);
const size_t megabyte = 1 << 20;
const int lines = 100000;
const int copies = 1000000;
const int keptcount = 1000;

struct word
{
    const char *text;
    size_t length;
};

std::vector<word> wordlist()
{
    std::vector<word> out;
    for (const char *w : words)
        out.push_back({w, strlen(w)});
    return out;
}

// Argument 0: both strings start empty and grow as they go; 1: both are
// given the whole megabyte (and a terminator) before the first append, so
// neither pays for growth or page faults inside the loop.
void BM_strtool_appends(benchmark::State &state)
{
    bool reserved = state.range(0);
    std::vector<word> list = wordlist();
    for (auto _ : state) {
        strtool s;
        if (reserved)
            s.makeroom(nullptr, megabyte + 16);
        for (size_t i = 0; s.length() < megabyte; i++)
            s.append(list[i % wordcount].text, list[i % wordcount].length);
        benchmark::DoNotOptimize(s.buf);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * megabyte);
}

void BM_stdstring_appends(benchmark::State &state)
{
    bool reserved = state.range(0);
    std::vector<word> list = wordlist();
    for (auto _ : state) {
        std::string s;
        if (reserved)
            s.reserve(megabyte + 16);
        for (size_t i = 0; s.size() < megabyte; i++)
            s.append(list[i % wordcount].text, list[i % wordcount].length);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * megabyte);
}

// Argument 0: numbered lines of a word (about 15 characters); 1: tiny
// lines, shorter than twice their format.
void BM_strtool_appendf(benchmark::State &state)
{
    bool tiny = state.range(0);
    for (auto _ : state) {
        strtool s;
        for (int i = 0; i < lines; i++) {
            if (tiny)
                s.appendf("%s=%d\n", "x", i % 10);
            else
                s.appendf("%d: %s\n", i, words[i % wordcount]);
        }
        benchmark::DoNotOptimize(s.buf);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * lines);
}

void BM_stdstring_snprintf(benchmark::State &state)
{
    bool tiny = state.range(0);
    for (auto _ : state) {
        std::string s;
        char line[64];
        for (int i = 0; i < lines; i++) {
            int n = tiny ? snprintf(line, sizeof(line), "%s=%d\n", "x", i % 10)
                         : snprintf(line, sizeof(line), "%d: %s\n", i, words[i % wordcount]);
            s.append(line, n);
        }
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * lines);
}

std::string kilobyte()
{
    std::string out;
    for (size_t i = 0; out.size() < 1024; i++)
        out += words[i % wordcount];
    out.resize(1024);
    return out;
}

// A fresh copy each time, released at once.
void BM_strtool_copyconstruct(benchmark::State &state)
{
    strtool source;
    source = kilobyte().c_str();
    for (auto _ : state) {
        for (int i = 0; i < copies; i++) {
            strtool copy(source);
            benchmark::DoNotOptimize(copy.buf);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * copies);
}

void BM_stdstring_copyconstruct(benchmark::State &state)
{
    std::string source = kilobyte();
    for (auto _ : state) {
        for (int i = 0; i < copies; i++) {
            std::string copy(source);
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * copies);
}

// Assignment into kept strings (std::string reuses their storage). Two
// sources take turns, one per round over the kept strings, so that every
// assignment replaces what the other source left: with one source, a kept
// string would already share it from the second round on.
void BM_strtool_assign(benchmark::State &state)
{
    strtool sources[2];
    sources[0] = kilobyte().c_str();
    sources[1] = kilobyte().c_str();
    std::vector<strtool> kept(keptcount);
    for (auto _ : state) {
        for (int round = 0; round < copies / keptcount; round++) {
            const strtool &from = sources[round & 1];
            for (strtool &to : kept) {
                to = from;
                benchmark::DoNotOptimize(to.buf);
            }
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * copies);
}

void BM_stdstring_assign(benchmark::State &state)
{
    std::string sources[2] = {kilobyte(), kilobyte()};
    std::vector<std::string> kept(keptcount);
    for (auto _ : state) {
        for (int round = 0; round < copies / keptcount; round++) {
            const std::string &from = sources[round & 1];
            for (std::string &to : kept) {
                to = from;
                benchmark::DoNotOptimize(to.data());
            }
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * copies);
}

} // namespace

BENCHMARK(BM_strtool_appends)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stdstring_appends)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strtool_appendf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stdstring_snprintf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strtool_copyconstruct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stdstring_copyconstruct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strtool_assign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stdstring_assign)->Unit(benchmark::kMillisecond);
