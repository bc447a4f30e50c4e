#include "ysdk/containers/pool.h"

#include <gtest/gtest.h>

namespace {

struct record {
    void *link;
    int value;
};

} // namespace

TEST(Pool, HandsOutRecordsInOrderAndAnswersNullWhenFull) {
    static pool<record, 4> p("test pool");
    EXPECT_STREQ(p.name, "test pool");
    EXPECT_EQ(pool_free_count(p), 4);

    record *r[4];
    for (int i = 0; i < 4; i++) {
        r[i] = pool_alloc(p);
        ASSERT_NE(r[i], nullptr);
        EXPECT_EQ(p.index_of(r[i]), i);
        EXPECT_EQ(pool_free_count(p), 3 - i);
    }
    EXPECT_EQ(pool_alloc(p), nullptr);
    EXPECT_EQ(pool_free_count(p), 0);
    EXPECT_EQ(p.used_count, 4);

    pool_free(p, r[2]);
    EXPECT_EQ(pool_free_count(p), 1);
    EXPECT_EQ(pool_alloc(p), r[2]);

    // Last freed, first reused.
    pool_free(p, r[0]);
    pool_free(p, r[3]);
    EXPECT_EQ(pool_alloc(p), r[3]);
    EXPECT_EQ(pool_alloc(p), r[0]);
}

TEST(Pool, PeakTracksTheMostInUse) {
    static pool<record, 8> p("peak");
    record *a = pool_alloc(p);
    record *b = pool_alloc(p);
    record *c = pool_alloc(p);
    pool_free(p, b);
    pool_free(p, c);
    EXPECT_EQ(p.used_count, 1);
    EXPECT_EQ(pool_reset_peak(p), 3);
    EXPECT_EQ(p.used_peak, 1);
    EXPECT_EQ(pool_reset_peak(p), 1);
    pool_free(p, a);
    EXPECT_EQ(p.free_count + p.used_count, 8);
}
