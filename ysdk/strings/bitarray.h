#pragma once

#include <cstdint>

// Bit i is bit (i & 7) of byte i >> 3. No index checks: callers keep i below
// 8 * bytes.
struct bitarray {
    uint8_t *data = nullptr;
    int bytes = 0;
    bool owns = false;
};

void bitarray_wrap(bitarray &ba, void *buffer, int n);
void bitarray_dtor(bitarray &ba);
void bitarray_fill(bitarray &ba, bool value);
bool bitarray_test(const bitarray &ba, int i);
void bitarray_set(bitarray &ba, int i, bool value);
