// The bomb-defuse puzzle: its clock by difficulty, the codes' rules, the
// door, pausing, and the two endings.
#include "fe_env.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/bomb_defuse.h"
#include "tests/support/interface_probes.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs the puzzle inside the game's state machine: gameplay is entered first, the puzzle is pushed
// on top, and fe_frames moves time on. The tests read their results from bomb_defuse_get_view.
// Directions mostly go straight to bomb_defuse_enter_direction, and come as keys where the reading
// of keys matters. The argument of fe_reset is the length of a frame in seconds, which the frame
// counts below depend on.
class BombDefuse : public testing::Test {
  protected:
    void SetUp() override { fe_reset(0.01f); }
    void TearDown() override {
        fe_reset();
        game_set_difficulty(0);
        game_campaign_ended = false;
    }
    // Each change of state gets a frame to take effect. Gameplay has to lie beneath, as it is the
    // state a failed puzzle returns to.
    void enter(int difficulty) {
        game_set_difficulty(difficulty);
        gameseq_set_state(GS_GAMEPLAY, true);
        fe_frames(1);
        gameseq_push_state(GS_BOMB_DEFUSE, false, 0);
        fe_frames(1);
        ASSERT_EQ(gameseq_get_state(), GS_BOMB_DEFUSE);
    }
    // Reads the view afresh each time, since both the stage and the place in the code move with
    // every entry.
    static int next_direction() {
        bomb_defuse_view v = bomb_defuse_get_view();
        return v.stage == 1 ? v.code1[v.entered] : v.code2[v.entered];
    }
    // One further round the four directions, so 3 becomes 0 and the result always differs from the
    // right one.
    static int wrong_direction() { return (next_direction() + 1) % 4; }
};

TEST_F(BombDefuse, ClockStartsByDifficultyAndReadsAsDigits) {
    const struct {
        int difficulty;
        const char *clock;
    } starts[] = {{0, "00:01:00.00"}, {1, "00:00:40.00"}, {2, "00:00:35.00"}, {3, "00:00:30.00"}};
    for (const auto &s : starts) {
        // Frames of no length, so those run by enter() take nothing off the clock and the text can
        // be compared exactly.
        fe_reset(0.0f);
        enter(s.difficulty);
        EXPECT_STREQ(bomb_defuse_get_view().clock, s.clock) << s.difficulty;
        EXPECT_TRUE(bomb_defuse_get_view().ticking);
    }
    char text[16];
    bomb_defuse_clock_text(61.5f, text);
    EXPECT_STREQ(text, "00:01:01.50");
    // A time below zero reads as zero, without a minus sign.
    bomb_defuse_clock_text(-1.0f, text);
    EXPECT_STREQ(text, "00:00:00.00");
}

TEST_F(BombDefuse, AWrongDirectionRestartsTheCodeAndTheDoorIgnoresInput) {
    enter(0);
    for (int i = 0; i < 3; ++i)
        bomb_defuse_enter_direction(next_direction());
    EXPECT_EQ(bomb_defuse_get_view().entered, 3);
    bomb_defuse_enter_direction(wrong_direction());
    EXPECT_EQ(bomb_defuse_get_view().entered, 0);
    // The first code is four long. After the wrong entry it has to be given again from its start,
    // and the fourth hit leads to stage 2.
    for (int i = 0; i < 4; ++i)
        bomb_defuse_enter_direction(next_direction());
    fe_frames(1);
    bomb_defuse_view v = bomb_defuse_get_view();
    EXPECT_EQ(v.stage, 2);
    EXPECT_EQ(v.entered, 0);
    EXPECT_TRUE(v.door_opening);
    // An arrow while the door opens is not read; the clock runs on.
    const float before = v.time_left;
    fe_key(SDL_SCANCODE_UP);
    fe_frames(1);
    v = bomb_defuse_get_view();
    EXPECT_EQ(v.entered, 0);
    EXPECT_LT(v.time_left, before);
    // 110 frames of 0.01 s are 1.1 s, a little more than the one second the door needs.
    fe_frames(110); // 100 units at 100 a second
    v = bomb_defuse_get_view();
    EXPECT_FALSE(v.door_opening);
    EXPECT_EQ(v.door_y, 293.0f);

    // Keys count again: the arrow matching the next direction.
    const SDL_Scancode arrows[4] = {SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT,
                                    SDL_SCANCODE_DOWN};
    // The table is indexed by the direction's number: 0 is up, 1 right, 2 left and 3 down.
    fe_key(arrows[next_direction()]);
    fe_frames(1);
    EXPECT_EQ(bomb_defuse_get_view().entered, 1);
    // The arrow gave the first of seven directions; these are the other six.
    for (int i = 1; i < 7; ++i)
        bomb_defuse_enter_direction(next_direction());
    fe_frames(1);
    EXPECT_TRUE(bomb_defuse_get_view().success);
    EXPECT_FALSE(bomb_defuse_get_view().ticking);
    // 2000 frames of 0.01 s give the ending 20 s to play out.
    fe_frames(2000);
    EXPECT_TRUE(game_campaign_ended);
    EXPECT_NE(gameseq_get_state(), GS_BOMB_DEFUSE);
}

TEST_F(BombDefuse, PauseStopsTheClockAndTheTicking) {
    enter(2);
    fe_frames(10);
    fe_key(SDL_SCANCODE_PAUSE);
    fe_frames(1);
    bomb_defuse_view v = bomb_defuse_get_view();
    ASSERT_TRUE(v.paused);
    EXPECT_FALSE(v.ticking);
    const float left = v.time_left;
    fe_frames(50);
    // Compared for equality, so even one frame's time lost while paused would fail.
    EXPECT_EQ(bomb_defuse_get_view().time_left, left);
    fe_key(SDL_SCANCODE_PAUSE);
    fe_frames(2);
    v = bomb_defuse_get_view();
    EXPECT_FALSE(v.paused);
    EXPECT_TRUE(v.ticking);
    EXPECT_LT(v.time_left, left);
}

TEST_F(BombDefuse, RunningOutWarnsFlashesAndReturnsToTheGame) {
    fe_reset(0.5f);
    enter(3);
    // 30 s at half a second a frame: the 30 s and 10 s warnings on the way.
    fe_frames(45);
    bomb_defuse_view v = bomb_defuse_get_view();
    EXPECT_EQ(v.warnings_played & 3, 3);
    // Now 65 frames, or 32.5 s, have passed, more than the 30 s given, so the third warning bit is
    // set as well.
    fe_frames(20);
    v = bomb_defuse_get_view();
    EXPECT_EQ(v.warnings_played, 7);
    // The ending may be in any of its phases by now, or already over.
    EXPECT_TRUE(v.failing || v.fading_back || gameseq_get_state() != GS_BOMB_DEFUSE);
    fe_frames(20);
    EXPECT_EQ(gameseq_get_state(), GS_GAMEPLAY);
    EXPECT_EQ(bomb_defuse_get_view().overlay_alpha, 0.0f);
}

} // namespace
