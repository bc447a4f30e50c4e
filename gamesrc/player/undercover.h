#pragma once

// The player's disguise state and the level alarm. The alarm lasts 17 s
// after it is raised or after the player's last shot, whichever is later.

constexpr int UNDERCOVER_ALARM_MS = 17000;
constexpr int UNDERCOVER_ALARM_SOUND = 51; // of the game's sound table

void undercover_install();
// Level start: no disguise, no alarm (the timer stays).
void undercover_level_init();
bool undercover_is_active();
int undercover_kind();

void undercover_start_alert();
void undercover_extend_alert();
void undercover_stop_alert();
bool undercover_alert_is_on();
// Ends a run-out alarm; once a frame after the player's frame.
void undercover_do_frame();
