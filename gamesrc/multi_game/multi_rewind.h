#pragma once

// The server's judgement of a fast shot as the shooter saw it: every other
// player's body is put back where the shooter's screen showed it, the shot
// is traced through that world, and everything is put back.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct weapon_obj;

constexpr int MULTI_REWIND_SIZE = 32;
constexpr int MULTI_REWIND_HITS = 12; // level and object hits together
constexpr float MULTI_REWIND_RANGE = 2000.0f;

void multi_rewind_reset();
// A body at a playback time; the time is held inside the body's history.
void multi_rewind_add(entity *e, uint16_t time);
// Traces the projectile from where it is along its facing through the
// rewound bodies; the number of hits it made.
int multi_rewind_trace(entity *shooter, weapon_obj *trace);
// The server's fire of a client's fast shot: the visible projectile deals
// no damage, a trace of the same weapon does, against the shooter's view.
void multi_rewind_shot(entity *shooter, weapon_obj *shot, int weapon, bool alternate);
