// The module's global allocation and release operators. Every variant is
// defined here so that a block taken by one is always given back by its
// partner from this same file: in the module they are bound internally and a
// host that loads it keeps its own.
#include <cstdlib>
#include <new>

#include "platform/platform.h"

static void *allocate(size_t size)
{
    void *p = malloc(size ? size : 1);
    if (!p)
        platformabort();
    return p;
}

void *operator new(size_t size) { return allocate(size); }
void *operator new[](size_t size) { return allocate(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return allocate(size); }

void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
