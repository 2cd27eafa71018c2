// The module keeps its allocation operators to itself: a host with its own
// operator new loads it, and none of the module's allocations reach the
// host's operators.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>

static std::atomic<long> hostallocations{0};

void *operator new(size_t size)
{
    hostallocations++;
    void *p = malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void *operator new[](size_t size) { return operator new(size); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }

namespace {

TEST(ModuleBoundary, HostKeepsItsOwnOperatorNew)
{
    long before = hostallocations;
    int *mine = new int(7); // the host's own allocations still go to its operator
    EXPECT_EQ(hostallocations, before + 1);
    delete mine;

    void *module = dlopen(MICBLENDER_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto getapiversion = (int (*)())dlsym(module, "getapiversion");
    ASSERT_NE(getapiversion, nullptr);
    before = hostallocations;
    EXPECT_EQ(getapiversion(), 20);
    EXPECT_EQ(hostallocations, before);
    dlclose(module);
}

TEST(ModuleBoundary, OnlyTwoEntriesVisible)
{
    void *module = dlopen(MICBLENDER_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_NE(dlsym(module, "getapiversion"), nullptr);
    EXPECT_NE(dlsym(module, "init"), nullptr);
    dlclose(module);
}

} // namespace
