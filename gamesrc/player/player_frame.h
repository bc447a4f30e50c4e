#pragma once

// Each local player's frame: the use key (what the body is in front of:
// doors and switches through their triggers, vehicles and turrets,
// corpses, medics, monitors, its own remote charges), the objects
// controlled instead of the body, the delayed shots of thrown weapons, the
// warning sound and the end-of-game fade. The headlamp's light and the
// body's state animation are the body's frame's (entity_frame.h,
// entity_animate.h).

#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct object;
struct player;

constexpr int PLAYER_WARNING_SOUND = 50;
constexpr int PLAYER_CONTROL_SOUND = 37; // taking and leaving a monitor
constexpr int PLAYER_CHARGE_PICKUP_SOUND = 12;

// Hears each step of the player's frame by name (tests).
extern void (*player_frame_trace)(const char *step);

void player_frame_install();
// Level start, before the level's objects: no headlamp light.
void player_level_init_view();

// From the world step, after the other objects: every local player.
void player_do_frame_all();
void player_do_frame(player *p);

// The use key: the local checks first, then the full use (a netgame
// client asks its server instead).
void player_use(player *p);
// True when the local checks dealt with the key.
bool player_use_local(player *p);
void player_use_full(player *p);

void player_take_control(player *p, int32_t handle);
void player_release_controlled_object(player *p);

// A hit on the riot shield a local player holds leaves a mark on the
// shield in the hand, in the first free of the 25 places (none free: no
// mark). at and normal are the hit's, in the world.
constexpr float SHIELD_HIT_MIN_SIZE = 0.055f, SHIELD_HIT_MAX_SIZE = 0.08f;
constexpr float SHIELD_HIT_DEPTH = 0.1f;
void player_add_shield_hit(player *p, const object *shield, const vector &at, const vector &normal);
// A carried riot shield is spent: a local player's breaks in the hand,
// anyone else's is simply gone.
void player_shield_lost(object *carrier, object *shield);

// Where a delayed shot leaves from: 0.9 of the way to the first thing in
// the 2 units ahead of the eye, else those 2 units ahead.
vector player_launch_point(const entity *e);

// The entity exists and is not in a vehicle, or mans a jeep's gun.
bool player_first_person_applies(player *p);

// The body finished dying: the player has none; a netgame that forces
// respawns brings the local player back at once (a client asks).
void player_entity_gone(player *p);

// Fades the view to black over seconds, then calls done (null: leave the
// game and stop every sound).
// Advances a running fade; its darkness 0..1 (done called on reaching 1).
float player_end_fade_step(player *p, float frame_seconds);
