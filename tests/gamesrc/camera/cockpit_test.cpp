// A rider's instruments and the driller's external views.

#include "gamesrc/player/player.h"
#include "gamesrc/player/player_cockpit.h"
#include "gamesrc/player/player_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CockpitDigits, EachPlaceShowsItsDigit) {
    struct row {
        float value, scale;
        int frame;
    };
    // Frame 1 shows the digit 0, so the frame is the digit plus one. 57 at 0.1 gives 5.7, digit 5,
    // frame 6; at 1.0 only the last digit of 57 counts, 7, frame 8.
    const row rows[] = {
        {57, 0.01f, 1},    {57, 0.1f, 6},         {57, 1.0f, 8},   // armour 0 5 7
        {1234, 0.001f, 2}, {1234, 0.01f, 3},      {1234, 1.0f, 5}, // thousands down to ones
        {0, 1.0f, 1},      {-3, 1.0f, 1},         {-3, 0.1f, 1},   // a negative shows 0
        {0.3f, 0.1f, 1},   {99.99996f, 0.01f, 2},                  // the nudge rounds up
    };
    for (const row &r : rows)
        EXPECT_EQ(cockpit_digit_frame(r.value, r.scale), r.frame) << r.value << " at " << r.scale;
}

TEST(CockpitBars, FramesFollowTheShareOfTheMaximum) {
    struct row {
        float value, max;
        int frames, frame;
    };
    // An empty bar is frame 1 and a full one the last. With 9 frames, 1 of 100 gives ceil(0.08) +
    // 1 = 2, so a small rest still shows. A maximum of 0 gives frame 1.
    const row rows[] = {
        {50, 100, 9, 5}, // half with 9 frames: ceil(0.5 x 8) + 1
        {0, 100, 9, 1},  {100, 100, 9, 9},
        {1, 100, 9, 2},  {150, 100, 9, 9}, // over the maximum stays on the last frame
        {-5, 100, 9, 1}, {10, 0, 9, 1},
    };
    for (const row &r : rows)
        EXPECT_EQ(cockpit_bar_frame(r.value, r.max, r.frames), r.frame) << r.value << "/" << r.max;
}

TEST(ExternalViews, CycleThroughTheFourAndResetOnBoarding) {
    // Static, so that the lambda needs no capture to reach it.
    static std::vector<std::string> sounds;
    player_sound_trace = [](const char *s) { sounds.push_back(s); };
    player p;
    for (int expected : {1, 2, 3, 0}) {
        player_external_view_next(&p);
        EXPECT_EQ(p.external_view, expected);
    }
    EXPECT_EQ(sounds.size(), 4u);
    // Leaves view 0 first, so that the reset has something to undo.
    player_external_view_next(&p);
    p.chaingun_angle = 2.0f;
    p.chaingun_speed = 5.0f;
    player_external_view_reset(&p);
    EXPECT_EQ(p.external_view, 0);
    EXPECT_EQ(p.chaingun_angle, 0.0f);
    EXPECT_EQ(p.chaingun_speed, 0.0f);
    // The trace is global and would otherwise go on recording in later tests.
    player_sound_trace = nullptr;
}

} // namespace
