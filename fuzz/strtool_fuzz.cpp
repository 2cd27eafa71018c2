// The fuzzer's bytes choose string-tool operations, run on several strings
// at once and on a std::string model of each; any difference in text, layout
// or counts aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fixtures/strtoolmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    strtoolmodel model;
    std::string failure = model.run(data, size);
    if (!failure.empty()) {
        fprintf(stderr, "strtool differs from its model: %s\n", failure.c_str());
        abort();
    }
    return 0;
}
