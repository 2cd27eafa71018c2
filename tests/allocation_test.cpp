// The module's allocation operators as a program that links them gets them:
// running out of memory ends the process at once, in every variant, rather
// than throwing or answering null.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

// Under AddressSanitizer an impossible request is answered with null, as the
// system's allocator answers it, rather than reported by the sanitizer.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// More than any heap gives; volatile, so that the compiler does not see it.
volatile size_t impossible = SIZE_MAX / 2;

struct variant
{
    const char *name;
    void *(*allocate)(size_t);
};

const variant variants[] = {
    {"new", [](size_t n) { return operator new(n); }},
    {"new[]", [](size_t n) { return operator new[](n); }},
    {"new nothrow", [](size_t n) { return operator new(n, std::nothrow); }},
    {"new[] nothrow", [](size_t n) { return operator new[](n, std::nothrow); }},
};

TEST(AllocationDeathTest, ExhaustionEndsTheProcess)
{
    for (const variant &v : variants)
        EXPECT_DEATH(v.allocate(impossible), "") << v.name;
}

} // namespace
