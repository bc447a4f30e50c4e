/*
 * Checks the growable array's growth policy, buffer reuse, ordered removal and lookups, then the
 * small helpers for clamping, maximum and flag bits. Appends go through varray_add or its vector
 * and matrix forms, and the tests read count, capacity and data directly to see when a buffer is
 * replaced. Each test builds its own arrays, so none depends on another.
 */
#include "ysdk/containers/util.h"
#include "ysdk/containers/varray.h"
#include "ysdk/math/fastmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Varray, GrowsFrom16ByDoubling) {
    varray<int> a;
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.data, nullptr);
    // The rows run on one array, so appends is a running total and must not fall from row to row.
    // The 17th append finds 16 slots full and moves to 32; the 65th finds 64 full and moves to
    // 128.
    struct {
        int appends, capacity;
    } steps[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {65, 128}};
    int added = 0;
    for (const auto &s : steps) {
        for (; added < s.appends; added++)
            ASSERT_EQ(varray_add(a, added * 3), added);
        EXPECT_EQ(a.capacity, s.capacity) << s.appends;
    }
    for (int i = 0; i < added; i++)
        ASSERT_EQ(*varray_get(a, i), i * 3);

    varray<int> b(5);
    EXPECT_EQ(b.capacity, 5);
    for (int i = 0; i < 5; i++)
        varray_add(b, i);
    EXPECT_EQ(b.capacity, 5);
    // Growth doubles whatever capacity is there: the sixth element takes 5 to 10, not to 16.
    varray_add(b, 5);
    EXPECT_EQ(b.capacity, 10);

    varray<int> c;
    varray_init(c, 0);
    EXPECT_EQ(c.capacity, 0);
    // An explicit grow takes the size asked for, 40, without rounding it to a power of two.
    varray_grow(c, 40);
    EXPECT_EQ(c.capacity, 40);
    varray_grow(c, 20); // never shrinks
    EXPECT_EQ(c.capacity, 40);
}

TEST(Varray, ClearKeepsTheBuffer) {
    varray<int> a;
    for (int i = 0; i < 20; i++)
        varray_add(a, i);
    int *buffer = a.data;
    varray_clear(a);
    EXPECT_EQ(varray_size(a), 0);
    // Twenty appends had already brought the capacity to 32, so 32 more fit after the clear and
    // only the 33rd moves the data.
    for (int i = 0; i < 32; i++)
        varray_add(a, i);
    EXPECT_EQ(a.data, buffer);
    varray_add(a, 32);
    EXPECT_NE(a.data, buffer);
    EXPECT_EQ(a.capacity, 64);

    varray_release(a);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.data, nullptr);
}

TEST(Varray, RemoveKeepsOrder) {
    int items[4];
    int *a = &items[0], *b = &items[1], *c = &items[2], *d = &items[3];
    int outsider = 0;
    struct {
        // A non-null remove_value selects removal by value, and remove_index is then unused. The
        // outsider row expects all four elements to stay.
        int remove_index;
        int *remove_value;
        std::vector<int *> expected;
    } cases[] = {
        {1, nullptr, {a, c, d}}, {3, nullptr, {a, b, c}},       {0, nullptr, {b, c, d}},
        {-1, c, {a, b, d}},      {-1, &outsider, {a, b, c, d}},
    };
    for (const auto &tc : cases) {
        varray<int *> arr;
        for (int *p : {a, b, c, d})
            varray_add(arr, p);
        if (tc.remove_value)
            varray_remove_value(arr, tc.remove_value);
        else
            varray_remove(arr, tc.remove_index);
        ASSERT_EQ(varray_size(arr), static_cast<int>(tc.expected.size()));
        for (int i = 0; i < varray_size(arr); i++)
            EXPECT_EQ(arr[i], tc.expected[i]);
    }
}

TEST(Varray, PointerAndVectorLookups) {
    int x = 0, y = 0;
    varray<int *> p;
    varray_add_unique(p, &x);
    varray_add_unique(p, &y);
    varray_add_unique(p, &x);
    // A plain add takes duplicates: the second unique add of &x was dropped, so this one makes
    // three entries, two of them &x.
    varray_add(p, &x);
    EXPECT_EQ(varray_size(p), 3);
    EXPECT_EQ(varray_find(p, &y), 1);
    EXPECT_EQ(varray_count_value(p, &x), 2);
    EXPECT_EQ(varray_find(p, static_cast<int *>(nullptr)), -1);

    varray<vector> v;
    varray_vector_add(v, {1, 2, 3});
    varray_vector_add_unique(v, {1, 2, 3});
    // Differs from 3 only in the fifth decimal, yet must count as a new vector, so the comparison
    // may not use a tolerance that wide.
    varray_vector_add_unique(v, {1, 2, 3.00001f});
    EXPECT_EQ(varray_size(v), 2);
    EXPECT_EQ(varray_vector_find(v, {1, 2, 3.00001f}), 1);
    EXPECT_EQ(varray_vector_find(v, {0, 0, 0}), -1);
    EXPECT_EQ(varray_vector_get(v, 0)->y, 2.0f);

    varray<matrix> m;
    varray_matrix_add(m, identity_matrix);
    EXPECT_EQ(m[0].fvec.z, 1.0f);
}

TEST(Varray, AddingAnOwnElementWhileGrowing) {
    varray<vector> v;
    for (int i = 0; i < 16; i++)
        varray_vector_add(v, {float(i), 0, 0});
    varray_vector_add(v, v[3]); // the source lives in the buffer being replaced
    EXPECT_EQ(v[16].x, 3.0f);
}

TEST(SmallUtils, ClampAndMax) {
    // NaN must come out as the lower bound. Every ordered comparison with NaN is false, so a plain
    // pair of range tests would let it through.
    struct {
        float in, out;
    } cases[] = {{5, 1}, {-3, 0}, {0.5f, 0.5f}, {std::nanf(""), 0}, {0, 0}, {1, 1}};
    for (const auto &c : cases) {
        float x = c.in;
        clamp_float(x, 0, 1);
        EXPECT_EQ(x, c.out) << c.in;
    }
    EXPECT_EQ(max_int(3, 7), 7);
    EXPECT_EQ(max_int(-1, -5), -1);
    EXPECT_TRUE(g_face_attr_flag4(0x10));
    EXPECT_FALSE(g_face_attr_flag4(0x04));
    EXPECT_TRUE(g_face_attr_flag7(0x80));
    EXPECT_FALSE(g_face_attr_flag7(0x40));
}
