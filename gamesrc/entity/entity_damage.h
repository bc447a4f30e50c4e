#pragma once

// An entity hurt and killed: the armour rule of the server and of every
// other game, the class's damage factors, the threshold under which a body
// counts as dead, who gets the kill, and the reactions a hit starts.

#include "gamesrc/object/object.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct entity;

// Remaining life at or below this counts as dead; it is then pushed to
// DAMAGE_DEAD_LIFE so that the frame starts dying.
constexpr float DAMAGE_DEATH_THRESHOLD = 0.5f;
constexpr float DAMAGE_DEAD_LIFE = -0.1f;
// Damage as given above this makes the entity flinch.
constexpr float DAMAGE_FLINCH_MIN = 5.0f;
// Share of a hit of most types the armour takes.
constexpr float DAMAGE_ARMOUR_SHARE = 0.52f;

// Applies a hit; returns the damage dealt after the class's factor and
// before the armour. killer -1 none; responsible_uid finds a fire's
// source when there is no killer.
float entity_damage(entity *e, float damage, int32_t killer, int damage_type,
                    int32_t responsible_uid);
// The part of a hit the entity's armour takes (never more than it has).
float entity_armour_absorb(const entity *e, float damage, int damage_type);

// A cry of pain by the hit's severity (damage over the class's life), or
// the death cry once when the life is gone.
void entity_play_pain_sound(entity *e, float severity);
// Sound of an electrical hit.
constexpr int DAMAGE_SHOCK_SOUND = 35;

// Restarted when the local player's body starts dying: the red flash over
// the view, and the delay before a single player is asked what next. The
// in-game frame reads them.
constexpr int DEATH_FLASH_MS = 750;
constexpr int DEATH_MESSAGE_MS = 1500;
extern timestamp death_flash_timer;
extern timestamp death_message_timer;

// The death actions, entity action indexes.
enum : int {
    DEATH_GENERIC = 5,
    DEATH_BLAST_FORWARD = 6,
    DEATH_BLAST_BACKWARD = 7,
    DEATH_HEAD_FORWARD = 8,
    DEATH_HEAD_BACKWARD = 9,
    DEATH_HEAD_NEUTRAL = 10,
    DEATH_CHEST_FORWARD = 11,
    DEATH_CHEST_BACKWARD = 12,
    DEATH_CHEST_NEUTRAL = 13,
    DEATH_LEG_LEFT = 14,
    DEATH_LEG_RIGHT = 15,
    DEATH_CROUCH = 16,
};

// The death action to play: the hit's request when there is room to fall
// that way, a crouching death, or a random generic or leg one; -1 when the
// entity has no motion for any of them.
int entity_choose_death_action(entity *e);
// Whether a body falling forward (or backward) three physics radii finds
// open air at its height and floor under it.
bool entity_has_room_to_fall(entity *e, bool forward);

// Entity moving into other: whether other blocks it. A moving vehicle or
// a running crusher squashes what it meets (light bodies only, for a
// vehicle) and passes on.
bool entity_crush_check(entity *e, entity *other);

// Dying starts once the life is gone: the body stops, plays its death
// action and lets go of its weapon and voice.
void entity_start_dying(entity *e);
// Each frame while dying; the end of the death action finishes it.
void entity_dying_frame(entity *e);
// The entity is gone; a corpse lies where it fell, upright on a floor.
void entity_finish_dying(entity *e);

// Start-up: entities take their damage through entity_damage, and the
// entity frame starts and runs their deaths and crushes here.
void entity_damage_install();
