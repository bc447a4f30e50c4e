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

// A second free of a record, or a free of what is not a record, would put a
// record on the free list twice and hand it out to two owners: a checking
// build refuses it, says so, and keeps the list and the counts true.
TEST(Pool, ACheckingBuildRefusesAndReportsABadFree) {
    if (!POOL_CHECK_FREES) GTEST_SKIP() << "frees are checked in debug and sanitizer builds";
    static pool<record, 4> p("checked");
    record *a = pool_alloc(p);
    record *b = pool_alloc(p);
    ASSERT_TRUE(pool_free(p, a));
    const int32_t reported = pool_bad_free_count();
    struct {
        const char *name;
        record *rec;
        const char *says;
    } const cases[] = {
        {"the same record again", a, "record 0 "},
        {"a pointer into a record", reinterpret_cast<record *>(&b->value), "not a record"},
        {"a record of no pool", new record, "not a record"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pool_free(p, c.rec));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("pool \"checked\""), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(pool_free_count(p), 3);
        EXPECT_EQ(pool_recount_free(p), 3);
    }
    delete cases[2].rec;
    EXPECT_EQ(pool_bad_free_count() - reported, 3);
    EXPECT_EQ(p.bad_frees, 3);
    // a went back once, so it is handed out once.
    EXPECT_EQ(pool_alloc(p), a);
    EXPECT_NE(pool_alloc(p), a);
    EXPECT_TRUE(pool_free(p, b));
}

TEST(Pool, TheRecountWalksTheFreeList) {
    static pool<record, 3> p("recount");
    EXPECT_EQ(pool_recount_free(p), 3);
    record *a = pool_alloc(p);
    EXPECT_EQ(pool_recount_free(p), 2);
    // A list that loops back on itself, as two frees of one record leave it
    // where nothing checks, is no count at all.
    record *b = pool_alloc(p);
    std::memcpy(b, &b, sizeof b);
    unsigned char *head = p.free_head;
    p.free_head = reinterpret_cast<unsigned char *>(b);
    EXPECT_EQ(pool_recount_free(p), -1);
    p.free_head = head;
    pool_free(p, b);
    pool_free(p, a);
    EXPECT_EQ(pool_recount_free(p), 3);
}
