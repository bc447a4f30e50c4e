/*
 * Keeps elements in one heap buffer, where count is the used part and capacity the allocated part.
 * Additions go through varray_push, which calls varray_grow when the two are equal; removal and
 * clearing leave capacity alone. The functions work directly on the public fields, so count must
 * stay between 0 and capacity. Indexes are not checked, and pointers to elements go stale when the
 * buffer is replaced.
 */
#pragma once

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>
#include <utility>

// Growable array: grows by doubling from 16 and keeps insertion order. Owns
// its buffer; elements are copied by assignment when it grows.
template <typename T> struct varray {
    int32_t count = 0;
    int32_t capacity = 0;
    T *data = nullptr;

    varray() = default;
    explicit varray(int32_t initial_capacity);
    ~varray() { delete[] data; }

    varray(const varray &) = delete;
    varray &operator=(const varray &) = delete;
    // The source is left empty with a null pointer, so its destructor does not delete the buffer
    // taken here.
    varray(varray &&o) noexcept : count(o.count), capacity(o.capacity), data(o.data) {
        o.count = o.capacity = 0;
        o.data = nullptr;
    }
    varray &operator=(varray &&o) noexcept {
        // Without this test a self-move would delete the very buffer it is about to take over.
        if (this != &o) {
            delete[] data;
            count = o.count;
            capacity = o.capacity;
            data = o.data;
            o.count = o.capacity = 0;
            o.data = nullptr;
        }
        return *this;
    }

    T &operator[](int32_t i) { return data[i]; }
    const T &operator[](int32_t i) const { return data[i]; }
    T *begin() { return data; }
    T *end() { return data + count; }
    const T *begin() const { return data; }
    const T *end() const { return data + count; }
};

template <typename T> void varray_grow(varray<T> &a, int32_t new_capacity) {
    // Requests at or below the present capacity change nothing, so this cannot shrink the buffer
    // or cut off elements.
    if (new_capacity <= a.capacity) return;
    // Every slot is default-constructed, so T needs a default constructor and slots past count
    // already hold objects that can be assigned to.
    T *buffer = new T[new_capacity];
    for (int32_t i = 0; i < a.count; i++)
        buffer[i] = std::move(a.data[i]);
    delete[] a.data;
    a.data = buffer;
    a.capacity = new_capacity;
}

template <typename T> void varray_init(varray<T> &a, int32_t initial_capacity) {
    // The fields are overwritten without a delete, so the array must own no buffer when it gets
    // here. A size of 0 puts off the allocation until the first push.
    a.count = 0;
    a.capacity = 0;
    a.data = nullptr;
    if (initial_capacity != 0) varray_grow(a, initial_capacity);
}

inline void varray_init_int(varray<int32_t> &a, int32_t initial_capacity) {
    varray_init(a, initial_capacity);
}

inline void varray_vector_init(varray<vector> &a, int32_t initial_capacity) {
    varray_init(a, initial_capacity);
}

template <typename T> varray<T>::varray(int32_t initial_capacity) {
    if (initial_capacity != 0) varray_grow(*this, initial_capacity);
}

template <typename T> void varray_push(varray<T> &a, const T &value) {
    if (a.count == a.capacity) {
        // Copy first: value may live in the buffer that is about to go.
        T copy = value;
        // An empty array goes to 16, 32, 64; one started at 3 goes to 6, then 12.
        varray_grow(a, a.capacity == 0 ? 16 : a.capacity * 2);
        a.data[a.count++] = std::move(copy);
        return;
    }
    a.data[a.count++] = value;
}

template <typename T> int32_t varray_add(varray<T> &a, const T &value) {
    varray_push(a, value);
    return a.count - 1;
}

inline void varray_vector_add(varray<vector> &a, const vector &v) {
    varray_push(a, v);
}

inline void varray_matrix_add(varray<matrix> &a, const matrix &m) {
    varray_push(a, m);
}

template <typename T> int32_t varray_size(const varray<T> &a) {
    return a.count;
}

template <typename T> T *varray_get(varray<T> &a, int32_t i) {
    return &a.data[i];
}

template <typename T> const T *varray_get(const varray<T> &a, int32_t i) {
    return &a.data[i];
}

inline vector *varray_vector_get(varray<vector> &a, int32_t i) {
    return &a.data[i];
}

template <typename T> int32_t varray_find(const varray<T> &a, const T &value) {
    // Takes the lowest matching index; T must have operator==.
    for (int32_t i = 0; i < a.count; i++)
        if (a.data[i] == value) return i;
    return -1;
}

template <typename T> int32_t varray_count_value(const varray<T> &a, const T &value) {
    int32_t n = 0;
    for (int32_t i = 0; i < a.count; i++)
        if (a.data[i] == value) n++;
    return n;
}

template <typename T> void varray_add_unique(varray<T> &a, const T &value) {
    if (varray_find(a, value) < 0) varray_push(a, value);
}

inline int32_t varray_vector_find(const varray<vector> &a, const vector &v) {
    // Equality is whatever vec3_equal says, not operator== as in varray_find.
    for (int32_t i = 0; i < a.count; i++)
        if (vec3_equal(a.data[i], v)) return i;
    return -1;
}

inline void varray_vector_add_unique(varray<vector> &a, const vector &v) {
    if (varray_vector_find(a, v) < 0) varray_push(a, v);
}

// Keeps the order of the remaining elements.
template <typename T> void varray_remove(varray<T> &a, int32_t index) {
    // The index must lie in 0 to count - 1. For a b c d and index 1, count drops to 3, then c and
    // d move down one slot.
    a.count--;
    for (int32_t i = index; i < a.count; i++)
        a.data[i] = std::move(a.data[i + 1]);
}

template <typename T> void varray_remove_value(varray<T> &a, const T &value) {
    // Only the first match goes. The index is settled before anything moves, so value may refer to
    // an element of the same array.
    int32_t i = varray_find(a, value);
    if (i >= 0) varray_remove(a, i);
}

template <typename T> void varray_clear(varray<T> &a) {
    // The buffer and its objects stay for reuse; varray_release is what frees them.
    a.count = 0;
}

template <typename T> void varray_release(varray<T> &a) {
    delete[] a.data;
    // Resetting the fields keeps the destructor from deleting twice and lets a later push start
    // afresh.
    a.data = nullptr;
    a.count = 0;
    a.capacity = 0;
}

template <typename T> void varray_free(varray<T> &a) {
    varray_release(a);
}
