#pragma once

// The player's disguise state and the level alarm. The alarm lasts 17 s
// after it is raised or after the player's last shot, whichever is later.

#include "gamesrc/gamewide/player_head.h"

constexpr int UNDERCOVER_ALARM_MS = 17000;
constexpr int UNDERCOVER_ALARM_SOUND = 51; // of the game's sound table
// A handgun drawn with the switch animation shows its silencer this late.
constexpr int UNDERCOVER_SILENCER_CHECK_MS = 300;

void undercover_install();
// Game start, once the entity classes are read: the disguise classes and
// the scientist's first-person skin.
void undercover_init();
// The local player's body swapped for a disguise (kind 0 the suit, else
// the scientist) carrying the silenced undercover handgun, and back.
// Nothing happens without a body, or without the class to swap to.
void undercover_start(int kind);
void undercover_stop();
// The scientist's skin on the first-person mesh (kind 1 only).
void undercover_set_fpgun_skin();
// Level start: no disguise, no alarm (the timer stays).
void undercover_level_init();
int undercover_kind();

void undercover_start_alert();
void undercover_extend_alert();
void undercover_stop_alert();
// Ends a run-out alarm; at the end of the player's frame.
void undercover_do_frame();
