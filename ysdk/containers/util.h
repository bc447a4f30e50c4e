/*
 * Supplies an integer maximum, tests of bits 4 and 7 in a flag word, and empty functions.
 */
#pragma once

#include <cstdint>

inline int max_int(int a, int b) {
    return a > b ? a : b;
}

inline bool g_face_attr_flag4(uint32_t flags) {
    return (flags & (1u << 4)) != 0;
}

inline bool g_face_attr_flag7(uint32_t flags) {
    return (flags & (1u << 7)) != 0;
}

inline void noop_func() {}
inline void noop_dtor() {}
inline void noop_func_b() {}
