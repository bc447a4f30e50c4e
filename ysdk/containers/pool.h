#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Named fixed array of N records handed out through a free list. Records are
// raw storage: the pool neither constructs nor destroys them. A free record's
// first pointer-sized word links to the next free one.
template <typename T, int32_t N> struct pool {
    static_assert(sizeof(T) >= sizeof(void *), "a pool record must hold its free-list link");
    static_assert(N > 0, "a pool needs at least one record");

    alignas(T) alignas(void *) unsigned char items[sizeof(T) * N];
    unsigned char *free_head;
    const char *name;
    int32_t free_count;
    int32_t used_count;
    int32_t used_peak;

    explicit pool(const char *pool_name)
        : free_head(items), name(pool_name), free_count(N), used_count(0), used_peak(0) {
        for (int32_t i = 0; i < N; i++) {
            unsigned char *next = i + 1 < N ? items + sizeof(T) * (i + 1) : nullptr;
            std::memcpy(items + sizeof(T) * i, &next, sizeof next);
        }
    }
    pool(const pool &) = delete;
    pool &operator=(const pool &) = delete;

    T *record(int32_t i) { return reinterpret_cast<T *>(items + sizeof(T) * i); }
    int32_t index_of(const T *p) const {
        return static_cast<int32_t>((reinterpret_cast<const unsigned char *>(p) - items) /
                                    static_cast<std::ptrdiff_t>(sizeof(T)));
    }
};

template <typename T, int32_t N> T *pool_alloc(pool<T, N> &p) {
    if (!p.free_head) return nullptr;
    unsigned char *rec = p.free_head;
    std::memcpy(&p.free_head, rec, sizeof p.free_head);
    p.free_count--;
    p.used_count++;
    if (p.used_count > p.used_peak) p.used_peak = p.used_count;
    return reinterpret_cast<T *>(rec);
}

// No check that the record belongs here or is not already free.
template <typename T, int32_t N> void pool_free(pool<T, N> &p, T *record) {
    unsigned char *rec = reinterpret_cast<unsigned char *>(record);
    std::memcpy(rec, &p.free_head, sizeof p.free_head);
    p.free_head = rec;
    p.free_count++;
    p.used_count--;
}

template <typename T, int32_t N> int32_t pool_free_count(const pool<T, N> &p) {
    return p.free_count;
}

template <typename T, int32_t N> int32_t pool_reset_peak(pool<T, N> &p) {
    int32_t peak = p.used_peak;
    p.used_peak = p.used_count;
    return peak;
}
