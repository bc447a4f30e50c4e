/*
 * Stores flags one bit each in a byte buffer, freeing that buffer only when the array is marked as
 * its owner.
 */
#include "ysdk/strings/bitarray.h"

#include <cstdlib>
#include <cstring>

void bitarray_wrap(bitarray &ba, void *buffer, int n) {
    ba.data = static_cast<uint8_t *>(buffer);
    // Rounds up to whole bytes: 10 bits need 17 >> 3 = 2. The buffer stays the caller's and must
    // outlive the array.
    ba.bytes = (n + 7) >> 3;
    ba.owns = false;
}

void bitarray_dtor(bitarray &ba) {
    if (ba.owns) std::free(ba.data);
    ba.data = nullptr;
    ba.bytes = 0;
    ba.owns = false;
}

void bitarray_fill(bitarray &ba, bool value) {
    std::memset(ba.data, value ? 0xFF : 0x00, static_cast<size_t>(ba.bytes));
}

bool bitarray_test(const bitarray &ba, int i) {
    return (ba.data[i >> 3] >> (i & 7)) & 1;
}

void bitarray_set(bitarray &ba, int i, bool value) {
    uint8_t mask = static_cast<uint8_t>(1u << (i & 7));
    if (value)
        ba.data[i >> 3] |= mask;
    else
        ba.data[i >> 3] &= static_cast<uint8_t>(~mask);
}
