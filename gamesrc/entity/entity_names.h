#pragma once

// The names entity, weapon, player and AI code share: the class tables
// (entity, weapon and ammo classes, movement modes, personas) and the two
// flag words of an entity, each bit with the one meaning it has everywhere.
// docs/entity-names.md tells where other code's names for these land.

#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_personas.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/weapon/ammo.h"
#include "gamesrc/weapon/weapon_class.h"

#include <cstdint>

// An entity's `flags` word. Bits not named here are unused.
enum : uint32_t {
    EF_DYING = 0x1,
    EF_JUMPING = 0x2, // a jump started; the object step puts the body in the fall mode
    EF_DEATH_SOUND_DONE = 0x4,
    EF_DEATH_ACTION = 0x8, // the mesh plays a primary action, no state
    EF_COMBAT_POSE = 0x10,
    EF_ENVIROSUIT = 0x40, // no suffocation; nothing to do with physics
    EF_RELOADING = 0x100,
    EF_CROUCHING = 0x400,
    EF_HOLSTERED = 0x800,
    EF_IN_LIQUID = 0x1000,
    EF_HEAD_IN_LIQUID = 0x2000,
    EF_HEADLAMP = 0x4000,
    EF_VEHICLE_STOPPED = 0x8000,
    EF_MANNED = 0x10000,
    EF_RENDER_OPTION = 0x40000,
    EF_RUN_WAYPOINTS = 0x100000,
    EF_HELMET = 0x200000, // worn and drawn; the corpse takes the helmet mesh over
    EF_ENDGAME_ON_DEATH = 0x400000,
    EF_COWARD = 0x800000,
    EF_TIMEOUT_LINE = 0x1000000,
    EF_CUSTOM_DEATH = 0x2000000,
    EF_CORPSE_CARRIED = 0x4000000,
    EF_HEAD_SHOT_KILL = 0x8000000,
    EF_CHEST_SHOT_KILL = 0x10000000,
    EF_AIM_POSE = 0x80000000u,
};

// An entity's `flags2` word. The power-ups, the drill's contact and the
// always-animate bit live here, not in `flags`.
enum : uint32_t {
    EF2_NO_HUM = 0x1,
    EF2_NO_SHADOW = 0x2,
    EF2_NO_SPREAD = 0x4,
    EF2_KEEP_CORPSE = 0x8,
    EF2_NEVER_FLEE = 0x10,
    EF2_SHIELD_OFF = 0x20,
    EF2_DRILL_CONTACT = 0x40, // the object step leaves the body out of physics this frame
    EF2_KEEP_RIDERS = 0x80,
    EF2_SILENT = 0x200,
    EF2_FROM_OTHER_LEVEL = 0x400,
    EF2_HOST_EJECTED = 0x800, // also what freezing a driller's physics sets
    EF2_DOUBLE_SHOT = 0x1000,
    EF2_FIRE_SPREAD = 0x2000,
    EF2_PATH_RESUMED = 0x4000,
    EF2_IGNITE = 0x8000,
    EF2_DAMAGE_AMP = 0x20000,   // scales area damage on a netgame server
    EF2_INVULNERABLE = 0x40000, // damage refused (sound 87 on a server)
    EF2_NANO_POWERUP = 0x80000,
    EF2_ALWAYS_ANIMATE = 0x80000000u, // stepped and animated out of sight too
};
