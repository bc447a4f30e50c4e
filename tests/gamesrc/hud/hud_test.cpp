// The HUD on the local player with a body: hud.tbl's sections, the
// countdown text, the message queue with its tokens, the message log's ring,
// the radio personas, the damage indicators and the charge bar's colours.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/hud/hud_personas.h"
#include "gamesrc/hud/hud_status.h"
#include "gamesrc/save_restore/save_restore.h"
#include "tests/gamesrc/hud/hud_fixture.h"
#include "tests/support/hud_probes.h"

#include <cstring>
#include <numeric>

namespace {

TEST_F(HudWorld, EachSectionReadsUntilItsEndOrAnIndexOutsideTheTable) {
    hud_read_table(640);
    EXPECT_EQ(hud_coords[0].x, 10);
    EXPECT_EQ(hud_coords[0].y, 400);
    EXPECT_EQ(hud_coords[39].x, 0) << "read after index 48 ended the section";
    hud_set_resolution(800);
    // 0 instead of the earlier 10 shows that a change of width clears the old positions, and not
    // 99 that the row after -1 was skipped.
    EXPECT_EQ(hud_coords[0].x, 0) << "a negative index ends a section too";
    EXPECT_EQ(hud_coords[5].x, 3);
    hud_set_resolution(900);
    EXPECT_EQ(hud_coords[0].x, 0) << "an unknown width keeps the table";
    hud_set_resolution(1024);
    EXPECT_EQ(hud_coords[0].x, 20);
    EXPECT_EQ(hud_coords[37].y, 500);
    // The colours stand before the sections and do not depend on the width.
    EXPECT_EQ(hud_colors[HUD_COLOR_MID].g, 200);
    EXPECT_EQ(hud_colors[HUD_COLOR_MSG_BG].a, 160);
}

TEST_F(HudWorld, AMissingTableOrSectionEndIsFatal) {
    // The first section runs into the header of the next one without an #End of its own.
    tables["hud.tbl"] = std::string(hud_fixture::colors) + "#640x480\n0 1 2\n#800x600\n#End\n";
    mount();
    EXPECT_EXIT(hud_read_table(640), testing::ExitedWithCode(1), "hud.tbl");
    tables.erase("hud.tbl");
    mount();
    EXPECT_EXIT(hud_read_table(640), testing::ExitedWithCode(1), "Unable to open hud.tbl");
}

TEST(HudCountdown, MinutesAndSecondsGetTheirLeadingZeros) {
    // 605.5 seconds are 10 minutes and 5.5 seconds, and both parts are filled up to two digits
    // before the point. 612.25 leaves 12.25 seconds, shown as 12.2.
    const struct {
        float seconds;
        const char *text;
    } cases[] = {{605.5f, "Countdown: 10:05.5"},
                 {65.0f, "Countdown: 01:05.0"},
                 {9.0f, "Countdown: 00:09.0"},
                 {612.25f, "Countdown: 10:12.2"},
                 {70.5f, "Countdown: 01:10.5"}};
    char text[64];
    for (const auto &c : cases) {
        hud_countdown_text(text, sizeof text, c.seconds);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
}

TEST_F(HudWorld, NewerMessagesFlushTheOlderOnesAndTheNewestStays) {
    // A duration of 0 stands for 4000 ms, but a message with others waiting behind it gets just
    // 200 ms. So "first" goes at 200 ms, "second" at 400, and "third", with nothing behind it,
    // stays its full time.
    hud_msg_add("first", 0);
    hud_msg_add("second", 0);
    hud_msg_add("third", 0);
    EXPECT_EQ(shown(), "first");
    EXPECT_EQ(after(199), "first");
    EXPECT_EQ(after(1), "second");
    EXPECT_EQ(after(200), "third");
    EXPECT_EQ(after(3999), "third") << "the last waits its full 4000 ms";
    EXPECT_EQ(after(1), "");
    EXPECT_EQ(hud_msg_queued(), 0);

    hud_msg_add("long", 10000);
    EXPECT_EQ(after(1000), "long");
    // "long" has had 1000 of its 10000 ms; from this moment it has 200 left.
    hud_msg_add("cut", -5);
    EXPECT_EQ(after(200), "cut") << "a new message cuts the shown one to 200 ms";
    EXPECT_EQ(after(3999), "cut") << "a duration below 1 is 4000 ms";
    EXPECT_EQ(after(1), "");

    for (int i = 0; i < 9; ++i)
        hud_msg_add(("m" + std::to_string(i)).c_str(), 0);
    hud_msg_add("", 0);
    hud_msg_add(nullptr, 0);
    EXPECT_EQ(hud_msg_queued(), 8) << "the ninth is dropped";
    hud_level_init();
    EXPECT_EQ(hud_msg_queued(), 0);
    EXPECT_EQ(shown(), "");
}

TEST_F(HudWorld, TokensNameTheLocalPlayersBindings) {
    // Takes the key away, so that $RELOAD$ names a known control with nothing to show.
    me()->settings.controls.controls[CONTROL_RELOAD].key1 = -1;
    const std::string long_text(249, 'x');
    // Token names are matched with their case, so $use$ is unknown and vanishes like $FOO$. A
    // single $ is ordinary text. The last case has 249 + 6 = 255 characters and is accepted, but
    // "Spacebar" would make it 257, so the result is cut to 255 and ends in "Spaceb". A text of
    // 256 is replaced as a whole.
    const struct {
        std::string text, shown;
    } cases[] = {
        {"Press $USE$ to open", "Press Enter to open"},
        {"$FOO$ done", " done"},
        {"$RELOAD$!", "!"},
        {"log: $MESSAGE_LOG$", "log: ?"},
        {"$use$", ""},
        {"Costs 5$ a crate", "Costs 5$ a crate"},
        {"$JUMP$$CROUCH$", "SpacebarC"},
        {std::string(256, 'y'), HUD_MSG_TOO_LONG},
        {long_text + "$JUMP$", long_text + "Spaceb"},
    };
    for (const auto &c : cases) {
        // With the queue empty the new message is shown at once instead of waiting its turn.
        hud_msg_clear();
        hud_msg_add(c.text.c_str(), 0);
        EXPECT_EQ(shown(), c.shown) << c.text;
    }
}

TEST_F(HudWorld, TheLogRingKeepsEightyEntriesAndTheirTotalHeight) {
    const int fh = gr_get_font_height(hud_font_default);
    ASSERT_GT(fh, 0);
    message_log_add(std::string(256, 'z').c_str(), 0);
    EXPECT_EQ(save_get_message_log_count(), 0) << "too long to log";
    // 6-pixel letters wrap at 300 pixels: 50 to a line.
    for (int i = 0; i < 81; ++i) {
        std::string text;
        for (int w = 0; w < i % 42; ++w)
            text += "word" + std::to_string(w % 10) + " ";
        text += "end";
        message_log_add(text.c_str(), i);
    }
    EXPECT_EQ(save_get_message_log_count(), 80);
    const int newest = save_get_message_log_newest();
    EXPECT_EQ(kind_at(newest), 80);
    EXPECT_EQ(kind_at((newest + 1) % 80), 1) << "the 81st replaced the oldest";
    int sum = 0, tallest = 0;
    for (int i = 0; i < 80; ++i) {
        sum += height_at(i);
        tallest = std::max(tallest, height_at(i));
    }
    // The total is kept as entries come and go, so the height of the overwritten entry must have
    // been taken off again.
    EXPECT_EQ(save_get_message_log_height(), sum);
    // Eight words of six letters fit on a line of 50. Forty words fill five lines, and the last
    // word with "end" makes the sixth.
    EXPECT_EQ(tallest, 7 * fh) << "six lines at most, and one spare";
    const char *text = reinterpret_cast<const char *>(save_get_message_log_entry(newest));
    EXPECT_EQ(text[0], '"');
    EXPECT_NE(std::strchr(text, '\n'), nullptr);
    // The log puts the text in quotes, so the closing one follows the last word.
    EXPECT_EQ(std::string(text).substr(std::strlen(text) - 4), "end\"");
}

TEST_F(HudWorld, PersonasSpeakIntoTheLogAndTheBoxOnlyWhenWanted) {
    ASSERT_EQ(hud_persona_count, HUD_MAX_PERSONAS) << "the eleventh is ignored";
    EXPECT_STREQ(hud_personas[0].display_name.c_str(), "Commander Tallis");
    EXPECT_STREQ(hud_personas[1].display_name.c_str(), "");
    EXPECT_EQ(hud_persona_find("ORIN"), 1);

    // Both ends of the valid range are tried. A bad speaker gives a message on the screen but
    // nothing in the log.
    EXPECT_FALSE(hud_personas_play_message("lost", -1, -1));
    EXPECT_FALSE(hud_personas_play_message("lost", HUD_MAX_PERSONAS, -1));
    EXPECT_EQ(shown(), "Asked to play message an undefined persona type");
    EXPECT_EQ(save_get_message_log_count(), 0);

    // The player's option holds back the box but not the log entry, and the call returns false
    // because nobody appears.
    me()->options[PLAYER_OPT_MESSAGES] = 0;
    EXPECT_FALSE(hud_personas_play_message("quiet", 1, -1));
    EXPECT_EQ(save_get_message_log_count(), 1);
    EXPECT_EQ(kind_at(save_get_message_log_newest()), 1);
    EXPECT_EQ(hud_persona_current, -1);

    me()->options[PLAYER_OPT_MESSAGES] = 1;
    EXPECT_TRUE(hud_personas_play_message("Move out.", 0, -1));
    EXPECT_EQ(hud_persona_current, 0);
    EXPECT_EQ(hud_persona_alpha_target, 1.0f);
    EXPECT_STREQ(hud_personas[0].text, "Move out.");
    // Without a voice the box stays 2000 ms.
    EXPECT_NEAR(timestamp_time_left(hud_personas[0].display_timer), 2000, 1);
    hud_level_init();
    // -1 means that no one is speaking; a new level ends the message before its time is up.
    EXPECT_EQ(hud_persona_current, -1);
}

TEST_F(HudWorld, AHitLightsItsIndicatorWhichFadesInASecond) {
    me()->flags |= 1u << 14; // from the right: indicator 1
    // The frame that takes in the hit sets the indicator to full without fading it. Later calls
    // subtract the time in seconds: 1 - 0.75 is 0.25, and another 0.5 stops at 0 instead of going
    // negative.
    hud_damage_indicators_decay(me(), 0.25f);
    EXPECT_EQ(me()->damage_indicators[1], 1.0f);
    EXPECT_EQ(me()->damage_indicators[0], 0.0f);
    EXPECT_EQ(me()->flags & PLAYER_FLAG_HIT_DIRECTIONS, 0u) << "the bits are used up";
    hud_damage_indicators_decay(me(), 0.75f);
    EXPECT_FLOAT_EQ(me()->damage_indicators[1], 0.25f);
    hud_damage_indicators_decay(me(), 0.5f);
    EXPECT_EQ(me()->damage_indicators[1], 0.0f);
    me()->damage_indicators[3] = 0.5f;
    hud_level_init();
    EXPECT_EQ(me()->damage_indicators[3], 0.0f);
}

TEST_F(HudWorld, MarkersStayPackedInTheOrderTheyCame) {
    // One more than fits, with objects numbered from 100. Object 131 is the last one kept.
    for (int i = 0; i < HUD_MAX_MARKERS + 1; ++i)
        hud_marker_add(100 + i, 7);
    EXPECT_EQ(hud_marker_count, HUD_MAX_MARKERS) << "the 33rd is dropped";
    hud_marker_remove(101);
    // Removing an object that has no marker changes nothing, so the count below is down by just
    // one.
    hud_marker_remove(999);
    ASSERT_EQ(hud_marker_count, HUD_MAX_MARKERS - 1);
    EXPECT_EQ(hud_markers[0].object, 100);
    EXPECT_EQ(hud_markers[1].object, 102) << "the gap is closed";
    EXPECT_EQ(hud_markers[HUD_MAX_MARKERS - 2].object, 100 + HUD_MAX_MARKERS - 1);
    hud_marker_flash(102, 1500);
    EXPECT_NEAR(timestamp_time_left(hud_markers[1].flash), 1500, 1);
    // A negative value means the marker is not flashing; the other marker's timer was left alone.
    EXPECT_LT(hud_markers[0].flash.value, 0);
    hud_level_init();
    EXPECT_EQ(hud_marker_count, 0);
}

TEST(HudColors, TheChargeBarBlendsLowMidAndFull) {
    // Set directly, without a table. The HudWorld tests read their own colours again in SetUp, so
    // these do not reach them.
    hud_colors[HUD_COLOR_LOW] = {200, 0, 0, 255};
    hud_colors[HUD_COLOR_MID] = {100, 100, 0, 255};
    hud_colors[HUD_COLOR_FULL] = {0, 200, 100, 255};
    // Half charge is the middle colour, and each half of the range blends towards its end: 0.75
    // lies midway between mid and full, giving 50, 150, 50. Values below 0 count as 0. At 0.99999
    // green is just under 200 and must be rounded, not cut down to 199.
    const struct {
        float f;
        int r, g, b;
    } cases[] = {{1.0f, 0, 200, 100},    {0.5f, 100, 100, 0},  {0.0f, 200, 0, 0},
                 {-0.5f, 200, 0, 0},     {0.75f, 50, 150, 50}, {0.25f, 150, 50, 0},
                 {0.99999f, 0, 200, 100}};
    for (const auto &c : cases) {
        const gr_color got = hud_charge_color(c.f);
        EXPECT_EQ(got.r, c.r) << c.f;
        EXPECT_EQ(got.g, c.g) << c.f;
        EXPECT_EQ(got.b, c.b) << c.f;
    }
    EXPECT_EQ(hud_dimmed_alpha(70), 21);
    // Dimming keeps three tenths: 70 gives 21, and 255 gives 76.5, which is rounded up.
    EXPECT_EQ(hud_dimmed_alpha(255), 77);
}

} // namespace
