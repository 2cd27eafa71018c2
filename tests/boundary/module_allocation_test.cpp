// The module keeps its allocation operators to itself: a host with its own
// operator new loads it, and no allocation made by the module's code reaches
// the host's operators. (Libraries the module depends on, such as a C++ sound
// library under PortAudio, rightly use the process's operators; the host's
// operator tells them apart by its caller's address.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/fixtures/module.h"

static std::atomic<long> hostallocations{0};
static std::atomic<long> moduleallocations{0};
static std::atomic<const void *> modulebase{nullptr};

// Out of line, so that the return address is the caller's and the compiler
// does not pair an inlined malloc with an inlined free.
#define HOSTOPERATOR __attribute__((noinline))

static void countcaller(void *caller)
{
    hostallocations++;
    if (modulebase && imagebase(caller) == modulebase)
        moduleallocations++;
}

HOSTOPERATOR void *operator new(size_t size)
{
    countcaller(__builtin_return_address(0));
    void *p = malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
HOSTOPERATOR void *operator new[](size_t size)
{
    countcaller(__builtin_return_address(0));
    void *p = malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
HOSTOPERATOR void operator delete(void *p) noexcept { free(p); }
HOSTOPERATOR void operator delete(void *p, size_t) noexcept { free(p); }
HOSTOPERATOR void operator delete[](void *p) noexcept { free(p); }
HOSTOPERATOR void operator delete[](void *p, size_t) noexcept { free(p); }

namespace {

// The module stays loaded for the whole program, as a host keeps it: its
// dependencies' static objects then stay reachable.
void *loadmodule()
{
    const moduleexports &module = ::loadmodule();
    if (module.handle)
        modulebase = imagebase((const void *)module.getapiversion);
    return module.handle;
}

TEST(ModuleBoundary, HostKeepsItsOwnOperatorNew)
{
    long before = hostallocations;
    // A direct call: a new-expression whose result is unused may be elided.
    void *mine = operator new(sizeof(int));
    EXPECT_EQ(hostallocations, before + 1) << "the host's own allocations use its operator";
    operator delete(mine);

    void *module = loadmodule();
    ASSERT_NE(module, nullptr);
    auto getapiversion = (int (*)())modulesymbol(::loadmodule(), "getapiversion");
    ASSERT_NE(getapiversion, nullptr);
    EXPECT_EQ(getapiversion(), pluginapiversion);
    EXPECT_EQ(moduleallocations, 0);
}

// init builds the device registry (entries, names, the pointer array) and
// unload releases it: all with the module's own operators.
TEST(ModuleBoundary, InitAndUnloadUseTheModulesOperators)
{
    ASSERT_NE(loadmodule(), nullptr);
    virtualdevices devices;
    devices.addconstantcapture("first", 0);
    devices.addconstantcapture("second", 0);
    {
        modulesession session(devices);
        ASSERT_NE(session.descriptor, nullptr);
        EXPECT_EQ(session.setvar("devices"), 1);
        session.setformat(2, 22050, hostformats16, 256);
        EXPECT_EQ(session.setvar("start"), 1);
        EXPECT_EQ(session.setvar("stop"), 1);
        EXPECT_EQ(session.unload(), 0);
    }
    EXPECT_EQ(moduleallocations, 0);
}

TEST(ModuleBoundary, OnlyTwoEntriesVisible)
{
    ASSERT_NE(loadmodule(), nullptr);
    const moduleexports &module = ::loadmodule();
    EXPECT_NE(modulesymbol(module, "getapiversion"), nullptr);
    EXPECT_NE(modulesymbol(module, "init"), nullptr);
    EXPECT_EQ(modulesymbol(module, "unload"), nullptr);
    EXPECT_EQ(modulesymbol(module, "setvar"), nullptr);
    EXPECT_EQ(modulesymbol(module, "mix"), nullptr);
}

} // namespace
