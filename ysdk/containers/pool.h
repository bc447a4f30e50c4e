#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Debug and sanitizer builds check every free against a bit per record: a
// record freed twice, or a pointer that is not one of the pool's records,
// is refused and reported, so the free list and the counts stay true. The
// sanitizer build defines NDEBUG; the sanitizer's own switch turns it on.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define POOL_CHECK_FREES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_CHECK_FREES 1
#endif
#endif
#ifndef POOL_CHECK_FREES
#define POOL_CHECK_FREES 0
#endif

// Reports a free the pool refused: on stderr, with the caller's stack in a
// sanitizer build. why: "freed twice" or "not a record of this pool".
void pool_report_bad_free(const char *pool_name, const void *record, int32_t index,
                          const char *why);
// Frees refused by every pool since start-up.
int32_t pool_bad_free_count();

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
    int32_t bad_frees; // frees refused (checking builds only)
#if POOL_CHECK_FREES
    uint32_t free_bits[(N + 31) / 32]; // a record's bit is set while it is free
#endif

    explicit pool(const char *pool_name)
        : free_head(items), name(pool_name), free_count(N), used_count(0), used_peak(0),
          bad_frees(0) {
        for (int32_t i = 0; i < N; i++) {
            unsigned char *next = i + 1 < N ? items + sizeof(T) * (i + 1) : nullptr;
            std::memcpy(items + sizeof(T) * i, &next, sizeof next);
        }
#if POOL_CHECK_FREES
        for (uint32_t &w : free_bits)
            w = ~0u;
#endif
    }
    pool(const pool &) = delete;
    pool &operator=(const pool &) = delete;

    T *record(int32_t i) {
        return reinterpret_cast<T *>(items + sizeof(T) * i);
    }
    int32_t index_of(const T *p) const {
        return static_cast<int32_t>((reinterpret_cast<const unsigned char *>(p) - items) /
                                    static_cast<std::ptrdiff_t>(sizeof(T)));
    }
    // Whether p is the start of one of the pool's records.
    bool owns(const void *p) const {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        if (b < items || b >= items + sizeof(T) * N) return false;
        return static_cast<size_t>(b - items) % sizeof(T) == 0;
    }
};

template <typename T, int32_t N> T *pool_alloc(pool<T, N> &p) {
    if (!p.free_head) return nullptr;
    unsigned char *rec = p.free_head;
    std::memcpy(&p.free_head, rec, sizeof p.free_head);
    p.free_count--;
    p.used_count++;
    if (p.used_count > p.used_peak) p.used_peak = p.used_count;
#if POOL_CHECK_FREES
    int32_t i = p.index_of(reinterpret_cast<T *>(rec));
    p.free_bits[i / 32] &= ~(1u << (i % 32));
#endif
    return reinterpret_cast<T *>(rec);
}

// Whether the record may be freed: always in a build without checks;
// otherwise a record freed already, or a pointer that is not one of the
// pool's records, is reported and refused. A free that takes a record's
// parts apart first asks before it touches them.
template <typename T, int32_t N> bool pool_may_free(pool<T, N> &p, const T *record) {
#if POOL_CHECK_FREES
    if (!p.owns(record)) {
        p.bad_frees++;
        pool_report_bad_free(p.name, record, -1, "not a record of this pool");
        return false;
    }
    int32_t i = p.index_of(record);
    if (p.free_bits[i / 32] & (1u << (i % 32))) {
        p.bad_frees++;
        pool_report_bad_free(p.name, record, i, "freed twice");
        return false;
    }
#else
    (void)p;
    (void)record;
#endif
    return true;
}

// False when the free is refused (see pool_may_free); the pool is then
// left as it was.
template <typename T, int32_t N> bool pool_free(pool<T, N> &p, T *record) {
    if (!pool_may_free(p, record)) return false;
    unsigned char *rec = reinterpret_cast<unsigned char *>(record);
#if POOL_CHECK_FREES
    int32_t i = p.index_of(record);
    p.free_bits[i / 32] |= 1u << (i % 32);
#endif
    std::memcpy(rec, &p.free_head, sizeof p.free_head);
    p.free_head = rec;
    p.free_count++;
    p.used_count--;
    return true;
}

template <typename T, int32_t N> int32_t pool_free_count(const pool<T, N> &p) {
    return p.free_count;
}

template <typename T, int32_t N> int32_t pool_reset_peak(pool<T, N> &p) {
    int32_t peak = p.used_peak;
    p.used_peak = p.used_count;
    return peak;
}

// The records on the free list, counted by walking it; -1 when the list
// leaves the pool, loops or holds more than N. A whole pool answers its
// free count.
template <typename T, int32_t N> int32_t pool_recount_free(const pool<T, N> &p) {
    int32_t n = 0;
    for (const unsigned char *rec = p.free_head; rec; n++) {
        if (n >= N || !p.owns(rec)) return -1;
        std::memcpy(&rec, rec, sizeof rec);
    }
    return n;
}
