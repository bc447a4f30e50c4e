/*
 * Tests named slots through which a test replaces a function or a table. stand_in_set fills a slot
 * by name and type, and the using code asks STAND_IN_OF and falls back to its own when that is
 * null. Passing through a stand_ins_scope empties the slots.
 */
#include "tests/support/stand_ins.h"

#include <gtest/gtest.h>

namespace {

int twice(int x) {
    return 2 * x;
}
STAND_IN(stand_in_test_twice, int(int));
int run_twice(int x) {
    if (auto fn = STAND_IN_OF(stand_in_test_twice)) return fn(x);
    return twice(x);
}

STAND_IN(stand_in_test_table, const int);

// Two files that gave one name to two slots.
stand_in_for<void()> shared_a("stand_in_test_shared");
stand_in_for<void()> shared_b("stand_in_test_shared");

} // namespace

TEST(StandIn, SetByNameReachesTheSlotUntilEverySlotIsCleared) {
    stand_in_set<int(int)>("stand_in_test_twice", [](int x) { return x + 100; });
    static const int seven = 7;
    stand_in_set("stand_in_test_table", &seven);
    EXPECT_EQ(run_twice(1), 101);
    ASSERT_NE(STAND_IN_OF(stand_in_test_table), nullptr);
    EXPECT_EQ(*STAND_IN_OF(stand_in_test_table), 7);

    stand_in_set<int(int)>("stand_in_test_twice", nullptr);
    EXPECT_EQ(run_twice(1), 2) << "null puts the slot's own code back";
    EXPECT_NE(STAND_IN_OF(stand_in_test_table), nullptr) << "and only that slot's";

    // The table slot is still filled from above, so the scope has two slots of different types to
    // clear.
    stand_in_set<int(int)>("stand_in_test_twice", [](int) { return 0; });
    { stand_ins_scope scope; }
    EXPECT_EQ(run_twice(3), 6);
    EXPECT_EQ(STAND_IN_OF(stand_in_test_table), nullptr);
}

TEST(StandInDeathTest, StopsOnANameNoSlotHasAnotherTypeOrASharedName) {
    // The name is misspelt on purpose. Name and type are checked even when the value is null.
    EXPECT_DEATH(stand_in_set<int(int)>("stand_in_test_twise", nullptr),
                 "no slot named \"stand_in_test_twise\"");
    EXPECT_DEATH(
        stand_in_set<long(int)>("stand_in_test_twice", nullptr),
        "slot \"stand_in_test_twice\" holds int \\(\\*\\)\\(int\\), not long \\(\\*\\)\\(int\\)");
    // Constness is part of the type that must match.
    EXPECT_DEATH(stand_in_set<int>("stand_in_test_table", nullptr),
                 "holds int const\\*, not int\\*");
    EXPECT_DEATH(stand_in_set<void()>("stand_in_test_shared", nullptr),
                 "two slots are named \"stand_in_test_shared\"");
}
