#pragma once

// Burning entities: fire sets a character alight with four emitters on its
// bones and a looping sound. It eats the body's life in five to eight
// seconds and spreads to whatever stands within two units; at death it
// passes to the corpse, which burns on for twelve seconds, dims and goes out
// by seventeen. At most eight things burn at once.

#include <cstdint>

struct object;
struct particle_emitter;

constexpr int BURN_MAX_RECORDS = 8;
// The spread test runs this often, not every frame.
constexpr int BURN_SPREAD_MS = 225;
constexpr float BURN_SPREAD_RADIUS = 2.0f;
// A corpse's body emitters stop after this, its fire is out by the second.
constexpr float BURN_CORPSE_EMIT_SECONDS = 12.0f;
constexpr float BURN_CORPSE_OUT_SECONDS = 17.0f;

struct burn_record {
    // 0 the lower legs, 1 the spine, 2 the head; 3 a second fire at the spine.
    particle_emitter *emitters[4] = {};
    int32_t object = -1; // the entity, later its corpse
    int32_t bone_left_leg = -1, bone_right_leg = -1, bone_spine = -1, bone_head = -1;
    int sound = -1;
    float volume = 1.0f;
    uint8_t on_corpse = 0;
    float burn_time = 0.0f; // seconds the corpse has burned
    int32_t source = -1;    // who lit it; a death by the fire is theirs
    burn_record *next = nullptr, *prev = nullptr;
};

void burn_init();
// Level start and cutscenes: nothing burns.
void entity_fire_reset_all();
// Sets the entity alight; null when nothing is free or it cannot burn (no
// character, a shield up, a missing bone). The caller keeps the record.
burn_record *entity_fire_start(int32_t entity_handle, int32_t source);
bool burn_find_bones(burn_record *r, object *o);
// Puts the fire out and lets go of whoever holds the record.
void entity_fire_record_clear(burn_record *r, bool keep_lists);
void burn_do_frame();
void burn_corpse_frame(burn_record *r);
// The fire follows the corpse made of the burning entity.
void burn_transfer_to_corpse(burn_record *r, int32_t corpse);
// How far the corpse has burnt, 0..1; 1 without a record.
float burn_fraction(const burn_record *r);
int32_t burn_get_source(const burn_record *r);
