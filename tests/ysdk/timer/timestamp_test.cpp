/*
 * Checks stamps on two wrapping clocks, one for the game and one for real time, which the tests
 * move by hand instead of waiting. A typical test sets a stamp as an offset from now, advances the
 * clocks and asks whether it has elapsed and how much time is left. The last test also runs the
 * file system, to send stamps through a file.
 */
#include "ysdk/timer/timestamp.h"

#include "ysdk/yfile/yfile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class Timestamp : public testing::Test {
  protected:
    // Both clocks read 1 after this. clocks_to measures from the real clock, so the game clock
    // lands on the same value only while the two agree.
    void SetUp() override { timestamp_clocks_reset(); }
    // Moves both clocks to the value given.
    static void clocks_to(int v) { timestamp_advance_clocks(v - timestamp_real_now()); }
};

} // namespace

TEST_F(Timestamp, ClocksStartAtOneAndWrap) {
    EXPECT_EQ(timestamp_game_now(), 1);
    EXPECT_EQ(timestamp_real_now(), 1);
    timestamp_advance_clocks(TIMESTAMP_WRAP - 2);
    EXPECT_EQ(timestamp_game_now(), TIMESTAMP_WRAP - 1);
    // WRAP - 1 + 3 is WRAP + 2, which comes round to 2.
    timestamp_advance_clocks(3);
    EXPECT_EQ(timestamp_game_now(), 2);
    EXPECT_EQ(timestamp_real_now(), 2);
}

TEST_F(Timestamp, UnsetStamp) {
    timestamp t;
    timestamp_real r;
    EXPECT_FALSE(timestamp_elapsed(t));
    EXPECT_EQ(timestamp_time_left(t), 1072800000);
    EXPECT_FALSE(timestamp_real_valid(r));
    EXPECT_FALSE(timestamp_real_elapsed(r));
    timestamp_real_set(r, 0);
    EXPECT_TRUE(timestamp_real_valid(r));
    EXPECT_TRUE(timestamp_real_elapsed(r));
    timestamp_real_invalidate(r);
    EXPECT_FALSE(timestamp_real_valid(r));
}

TEST_F(Timestamp, StampAcrossTheWrapElapsesOnTime) {
    clocks_to(TIMESTAMP_WRAP - 500);
    timestamp t;
    timestamp_set(t, 1000);
    // WRAP - 500 + 1000 is WRAP + 500, stored as 500: smaller than the clock, yet still ahead of
    // it.
    EXPECT_EQ(t.value, 500);
    EXPECT_EQ(timestamp_time_left(t), 1000);
    timestamp_advance_clocks(999);
    EXPECT_FALSE(timestamp_elapsed(t));
    EXPECT_EQ(timestamp_time_left(t), 1);
    timestamp_advance_clocks(1);
    EXPECT_TRUE(timestamp_elapsed(t));
    EXPECT_EQ(timestamp_time_since(t), 0);
}

TEST_F(Timestamp, NegativeDelayLiesInThePastAcrossTheWrap) {
    clocks_to(100);
    timestamp t;
    timestamp_set(t, -300);
    EXPECT_EQ(t.value, TIMESTAMP_WRAP - 200);
    EXPECT_TRUE(timestamp_elapsed(t));
    EXPECT_EQ(timestamp_time_left(t), -300);
    EXPECT_EQ(timestamp_time_since(t), 300);
}

// Up to HALF ahead is the future; one step more tips over into the past, and the reverse holds
// going back.
TEST_F(Timestamp, HalfRangeDecidesPastOrFuture) {
    struct {
        int ahead; // stamp minus now
        bool elapsed;
    } cases[] = {
        {1, false}, {TIMESTAMP_HALF, false}, {TIMESTAMP_HALF + 1, true},
        {0, true},  {-TIMESTAMP_HALF, true}, {-TIMESTAMP_HALF - 1, false},
    };
    for (auto c : cases) {
        timestamp_clocks_reset();
        // Keeps the lowest stamp, HALF + 1 behind the clock, at 9: a negative value could be
        // mistaken for the unset -1.
        clocks_to(TIMESTAMP_HALF + 10);
        timestamp t;
        t.value = timestamp_game_now() + c.ahead;
        EXPECT_EQ(timestamp_elapsed(t), c.elapsed) << c.ahead;
        int left = timestamp_time_left(t);
        EXPECT_GE(left, -TIMESTAMP_HALF);
        EXPECT_LE(left, TIMESTAMP_HALF);
    }
}

TEST_F(Timestamp, PauseStopsOnlyTheGameClock) {
    timestamp g;
    timestamp_real r;
    timestamp_set(g, 100);
    timestamp_real_set(r, 100);
    timestamp_pause();
    timestamp_pause();
    timestamp_advance_clocks(500);
    EXPECT_FALSE(timestamp_elapsed(g));
    EXPECT_TRUE(timestamp_real_elapsed(r));
    // Pauses nest: two were made, so after this one the game clock still stands and the next 500
    // does not reach the stamp.
    timestamp_unpause();
    timestamp_advance_clocks(500);
    EXPECT_FALSE(timestamp_elapsed(g));
    timestamp_unpause();
    timestamp_advance_clocks(100);
    EXPECT_TRUE(timestamp_elapsed(g));
}

TEST_F(Timestamp, RandomDelayStaysInRange) {
    for (int i = 0; i < 200; ++i) {
        timestamp t;
        timestamp_set_random(t, 20, 25);
        int left = timestamp_time_left(t);
        EXPECT_GE(left, 20);
        EXPECT_LE(left, 25);
    }
}

TEST_F(Timestamp, SavedStampsKeepTheirTimeLeftAndUnsetStaysUnset) {
    auto root =
        std::filesystem::temp_directory_path() / ("cindrath_stamp_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    yfile_shutdown();
    yfile_init(root.c_str(), false);
    yfile_add_path_type("", ".dat", true);

    timestamp running, unset;
    timestamp_set(running, 700);
    {
        yfile f;
        ASSERT_EQ(yfile_open(f, "stamps.dat", YFILE_WRITE, 0), YFILE_OK);
        timestamp_write(running, f);
        timestamp_write(unset, f);
        yfile_close(f);
    }
    // What is saved is the time left, not the clock value, so 700 still remain after these 5000.
    timestamp_advance_clocks(5000);
    yfile_shutdown(); // the folder is scanned at start: see the new file
    yfile_init(root.c_str(), false);
    yfile_add_path_type("", ".dat", true);
    timestamp a, b;
    // Anything but -1, so that the check below proves the read stored the unset mark.
    b.value = 123;
    {
        yfile f;
        ASSERT_EQ(yfile_open(f, "stamps.dat", YFILE_READ, 0), YFILE_OK);
        timestamp_read(a, f);
        timestamp_read(b, f);
        yfile_close(f);
    }
    EXPECT_EQ(timestamp_time_left(a), 700);
    EXPECT_EQ(b.value, -1);
    EXPECT_FALSE(timestamp_elapsed(b));
    yfile_shutdown();
    std::filesystem::remove_all(root);
}
