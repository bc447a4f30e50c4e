#pragma once

// What the particles ask of modules that come after them: the level's push
// regions, and the entity, AI, player and damage services that a damaging
// particle needs. The modules fill these in when they start; until then a
// member does nothing and the particle does what the comment says.

#include <cstdint>

#include "ysdk/math/vector.h"
#include "ysdk/os/hook.h"

struct g_room;
struct object;

// A level region that pushes particles with the "wind" flags.
struct particle_region {
    uint32_t flags = 0; // 0x2 pushes touched particles only, 0x10 radial
    vector centre{0, 0, 0};
    vector direction{0, 0, 1};
    float strength = 0.0f;
    float radius_sq = 0.0f; // squared radius, for the falloffs
    // The cosine of the cone the region's spread turns a push in; 1: none.
    float spread_cos = 1.0f;
};
constexpr uint32_t PARTICLE_REGION_SURFACE = 0x2;
constexpr uint32_t PARTICLE_REGION_WEAKER_OUT = 0x4; // strength falls towards the edge
constexpr uint32_t PARTICLE_REGION_STRONGER_OUT = 0x8;
constexpr uint32_t PARTICLE_REGION_RADIAL = 0x10;

// The level's active region around a point; false: none.
bool particle_region_at(const vector &p, particle_region *out);

struct particle_services {

    // An entity's nano shield breaks (whether it is up, the entity's head
    // says); unfilled: it stays.
    void (*nano_shield_break)(object *e) = hook_does_nothing;
    // The entity's class ignores fire ($Flags2 0x10); unfilled: no class does.
    bool (*fire_proof)(object *e) = hook_answers_false;
    // A shield bearer holding its shield; unfilled: none does.
    bool (*holds_shield)(object *e) = hook_answers_false;
    // The AI runs from an object for a while (a burning body's too);
    // unfilled: no AI.
    void (*flee_from)(object *e, int32_t from, float seconds) = hook_does_nothing;
    // The splash clip where a particle of this radius falls into liquid;
    // unfilled: none.
    void (*liquid_splash)(g_room *room, const vector &at, float radius,
                          bool sound) = hook_does_nothing;
};
extern particle_services particle_hook;

// Start-up: fills the hooks that other modules keep for particles,
// emitters and clips (the object frame, the level renderer's room calls,
// the crater driver's smoke). Called once, before particle_init.
void particle_install();
