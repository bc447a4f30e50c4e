#pragma once

// Bytes the program holds from the heap right now: what a test that must
// see memory given back compares, not the resident size a sanitizer's or
// the allocator's caches blur.

#include <cstddef>

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's own count; its header is not installed with every
// compiler.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

inline size_t heap_bytes_in_use() {
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}
