// The level alarm: 17 s after it is raised or after the player's last shot.

#include "gamesrc/event/event_types.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/player/undercover.h"
#include "tests/support/script_stand_ins.h"
#include "ysdk/timer/timestamp.h"

#include <gtest/gtest.h>

namespace {

void run(int ms) {
    // Frames of 100 ms, as the player's frame checks the alarm once each.
    for (int t = 0; t < ms; t += 100) {
        timestamp_advance_clocks(100);
        undercover_do_frame();
    }
}

TEST(LevelAlarm, AShotKeepsItGoingSeventeenSecondsMore) {
    undercover_level_init();
    undercover_start_alert();
    ASSERT_TRUE(undercover_alert_is_on());
    run(10000);
    undercover_extend_alert(); // a shot at 10 s
    undercover_start_alert();  // a second raise changes nothing
    run(16900);
    EXPECT_TRUE(undercover_alert_is_on());
    run(200);
    EXPECT_FALSE(undercover_alert_is_on());
}

TEST(LevelAlarm, AShotRaisesNoneAndTurnOffsEndItAtOnce) {
    undercover_level_init();
    undercover_extend_alert();
    run(500);
    EXPECT_FALSE(undercover_alert_is_on());
    run(17000);

    undercover_start_alert();
    undercover_stop_alert();
    EXPECT_FALSE(undercover_alert_is_on());
    undercover_start_alert();
    undercover_level_init();
    EXPECT_FALSE(undercover_alert_is_on());
    EXPECT_FALSE(undercover_is_active());
    run(17100); // the timer left running ends nothing twice
    EXPECT_FALSE(undercover_alert_is_on());
}

TEST(LevelAlarm, TheAlarmEventRaisesAndEndsIt) {
    undercover_level_init();
    undercover_install();
    event_alarm alarm;
    alarm.type = EVENT_ALARM;
    alarm.turn_on();
    EXPECT_TRUE(undercover_alert_is_on());
    alarm.turn_off();
    EXPECT_FALSE(undercover_alert_is_on());
    script_services = {};
    script_stand_ins_reset();
}

} // namespace
