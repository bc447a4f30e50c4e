#include "gamesrc/player/undercover.h"

#include "gamesrc/event/script_hooks.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/player/player_hooks.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

namespace {

uint8_t active = 0;
int kind = 0;
uint8_t alarm_on = 0;
snd_handle alarm_sound = -1;
timestamp alarm_timer;

} // namespace

void undercover_install() {
    player_hook.undercover_extend_alert = undercover_extend_alert;
    item_hook.undercover_active = undercover_is_active;
    script_services.alarm_start = undercover_start_alert;
    script_services.alarm_stop = undercover_stop_alert;
}

void undercover_level_init() {
    active = 0;
    alarm_on = 0;
}

bool undercover_is_active() {
    return active != 0;
}
int undercover_kind() {
    return kind;
}

void undercover_start_alert() {
    if (alarm_on) return;
    alarm_sound = snd_play_2d(UNDERCOVER_ALARM_SOUND, 0, 0.0f, 1.0f);
    timestamp_set(alarm_timer, UNDERCOVER_ALARM_MS);
    alarm_on = 1;
}

void undercover_extend_alert() {
    timestamp_set(alarm_timer, UNDERCOVER_ALARM_MS);
}

void undercover_stop_alert() {
    if (alarm_sound != -1) snd_stop(alarm_sound);
    alarm_sound = -1;
    alarm_on = 0;
}

bool undercover_alert_is_on() {
    return alarm_on != 0;
}

void undercover_do_frame() {
    if (alarm_timer.value != -1 && timestamp_elapsed(alarm_timer)) {
        undercover_stop_alert();
        timestamp_invalidate(alarm_timer);
    }
}
