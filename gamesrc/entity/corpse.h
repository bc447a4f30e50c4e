#pragma once

// Corpses (type 7): what is left when an entity dies, or a dead body the
// level places. A corpse keeps the entity's mesh (or its class's corpse
// mesh) in the last pose of its death, falls and settles under the physics
// step, cools, can burn, carries what the entity held and casts a blob
// shadow; when more than five lie about the oldest fade out. The save
// image keeps their 532-byte records.
//
// Who calls what: entity death and the level make corpses (corpse_create);
// the object frame moves them and the physics reports their contacts; the
// renderer marks the ones it did not draw (corpse_mark_unrendered).

#include "gamesrc/object/object.h"
#include "gamesrc/entity/shadow.h"
#include "ysdk/gr/gr.h"
#include "ysdk/strings/string.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct entity;

// Corpse flags.
enum : uint32_t {
    CF_FADING = 0x1,
    CF_KEEP = 0x2, // the entity asked for its body to stay
    CF_STATE_POSE = 0x4,
    CF_POSE_AGAIN = 0x8,
    CF_UNRENDERED = 0x10,
    CF_DROPPED = 0x20,
    CF_LEVEL_PLACED = 0x40,
    CF_SHADOW = 0x80,
    CF_BURNT = 0x100,
    CF_BURNING = 0x200,
    CF_CLASS_BIT = 0x400,
};

constexpr int CORPSE_MAX_REMOVABLE = 5;
constexpr float CORPSE_HARD_LANDING = 20.0f;
constexpr int CORPSE_SOUND_DROP = 33;
constexpr int CORPSE_SOUND_BURST = 34;
constexpr int CORPSE_SAVE_RECORD_SIZE = 532;
constexpr int CORPSE_SAVE_MAX_RECORDS = 32;
constexpr int CORPSE_SAVE_MAX_SPHERES = 13;
constexpr int CORPSE_SAVE_NAME_SIZE = 32;

struct corpse : object {
    float birth_time = 0.0f;
    float fade = 0.0f;
    int32_t class_index = -1;
    uint32_t cflags = 0; // CF_*
    string death_anim;
    timestamp emitter_timer;
    float temperature = 0.0f;
    int32_t entity_word = 0;
    int32_t death_action = -1, drop_action = -1, carry_action = -1;
    int32_t hit_side = 2;
    ymesh *held_mesh = nullptr;
    obj_handle item = -1;
    void *fire = nullptr;
    int32_t sound = -1;
    gr_color light{255, 255, 255, 255};
    shadow_caster shadow;
};

void corpse_init();
void corpse_install();

// The entity is flagged dead whatever happens; null when the pool is full.
corpse *corpse_create(entity *e, const char *death_anim, const vector &pos, const matrix &orient,
                      bool level_placed, bool pose_now);
corpse *corpse_from_handle(obj_handle handle);
bool corpse_is_fading(const corpse *c);
bool corpse_is_removable(const corpse *c);
void corpse_fade_out(corpse *c);

void corpse_move(object *o);
int corpse_contact(object *o);
bool corpse_settle(corpse *c);
void corpse_render(object *o);
void corpse_delete(object *o);
float corpse_damage(object *o, float amount, obj_handle source, int damage_type,
                    const collide_info *hit, int part);
void corpse_mark_unrendered();
void corpse_update_spheres(corpse *c);

// The save image's records: 532 bytes per corpse in list order, at most 32
// (persistent ones left out). Restore flags unlisted corpses dead and makes
// the missing ones.
int corpse_save(uint8_t *block, int capacity);
void corpse_restore(const uint8_t *records, int count);
void corpse_reload_mesh(corpse *c, const char *character);
// The same for a corpse carried into the next level.
void corpse_reinit_carried(object *o, const char *mesh_file);
