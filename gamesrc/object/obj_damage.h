#pragma once

// Damage: the one operation every hurt goes through, with the rules that
// decide whether it counts (invulnerability, shields, spawn protection,
// teams, self damage, difficulty, the netgame's fall-damage setting) before
// the type's own handler; explosions with falloff and line of sight; and
// what a crater does to the objects in its way.

#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/object/object.h"

struct collide_info;

// Below this an amount does nothing at all.
constexpr float DAMAGE_MIN_AMOUNT = 0.001f;
// A player hurting himself on a server takes this share.
constexpr float DAMAGE_SELF_FACTOR = 0.75f;
// Sound of an invulnerable player's entity hit on a server.
constexpr int DAMAGE_GOD_SOUND = 87;

// What the type's handler took (entities), else 0. hit may be null, part -1;
// both go to the handler unchanged. forced passes every rule.
float obj_apply_damage(obj_handle target, float amount, obj_handle source, int damage_type,
                       const collide_info *hit, int part, bool forced);
// Entities, clutter, corpses and explosive projectiles within radius of
// centre take amount, less with distance, unless the level lies between.
// False when the amount, radius or centre is unusable and nothing was hit.
bool obj_damage_area(const vector &centre, float amount, float radius, obj_handle source,
                     int damage_type);
void obj_area_hit(object *o, const vector &centre, float amount, float radius, obj_handle source,
                  int damage_type);
// A crater step: objects in the boxes of loose pieces, and near the centre,
// are woken to fall, or removed.
void obj_crater_hit_objects(const vector &centre, float radius, const vector *box_min,
                            const vector *box_max, int boxes, bool remove);
