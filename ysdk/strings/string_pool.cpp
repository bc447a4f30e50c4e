/*
 * Packs C strings one after another into a fixed buffer and hands out pointers into it, which stay
 * put because entries are never moved. Interning walks the entries from the start, so its cost
 * grows with their number.
 */
#include "ysdk/strings/string_pool.h"

#include "ysdk/strings/str_util.h"

#include <cstdlib>
#include <cstring>

void string_pool_init(string_pool &sp, void *buffer, int capacity, bool owned) {
    sp.data = static_cast<char *>(buffer);
    sp.capacity = capacity;
    sp.owned = owned;
    sp.used = 0;
    sp.count = 0;
}

void string_pool_init_alloc(string_pool &sp, int capacity) {
    void *p = std::malloc(static_cast<size_t>(capacity > 0 ? capacity : 1));
    if (!p) std::abort();
    string_pool_init(sp, p, capacity, true);
}

void string_pool_free(string_pool &sp) {
    if (sp.owned) std::free(sp.data);
    sp = string_pool{};
}

char *string_pool_add(string_pool &sp, const char *s) {
    if (!s || !sp.data) return nullptr;
    size_t n = std::strlen(s) + 1;
    // n counts the terminator: in 8 bytes with "abc" stored (4 used), "abcd" needs 5 and is
    // refused.
    if (n > static_cast<size_t>(sp.capacity - sp.used)) return nullptr;
    char *dst = sp.data + sp.used;
    std::memcpy(dst, s, n);
    sp.used += static_cast<int>(n);
    ++sp.count;
    return dst;
}

char *string_pool_intern(string_pool &sp, const char *s) {
    if (!s) return nullptr;
    char *p = sp.data;
    for (int i = 0; i < sp.count; ++i) {
        // The comparison ignores case, so the spelling added first is returned for later ones.
        if (str_icmp(p, s) == 0) return p;
        p += std::strlen(p) + 1;
    }
    return string_pool_add(sp, s);
}
