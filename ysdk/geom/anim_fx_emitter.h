#pragma once

// The particle emitters of effect files: sources that spawn particles from
// a box or a sphere at an animated birth rate, push them with gravity and
// the effect's space warps, and let them die after a randomised life.
// Simulation runs in steps of at most one effect frame; an emitter outside
// the view only ages its particles, and catches up when seen again.

#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_warp.h"
#include "ysdk/math/matrix.h"

#include <vector>

struct ymesh;

struct anim_fx_particle {
    float age; // seconds; -1 dead
    float life;
    float spin;
    vector pos;
    vector vel;
};

// Attach flags of an emitter instance.
enum : uint32_t {
    FX_EMITTER_CULLED = 1u << 31,
    FX_EMITTER_HIDDEN = 1u << 30,
    FX_EMITTER_NO_FRAMES = 1u << 29,
    FX_EMITTER_ON_PROP = 1u << 28,
    FX_EMITTER_PROP_MASK = (1u << 28) - 1,
};

struct anim_fx_emitter_instance {
    const anim_fx_emitter *emitter = nullptr;
    int warp_count = 0;
    anim_fx_warp_instance warps[ANIM_FX_MAX_WARPS];
    bool stop_spawning = false;
    ymesh *carrier = nullptr;
    uint32_t attach = 0;
    float running_time = 0.0f;
    vector pos = {0, 0, 0}, prev_pos = {0, 0, 0};
    matrix orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The emitter frame at the last update.
    vector local_pos = {0, 0, 0};
    quat local_rot = {0, 0, 0, 1};
    float width = 0, length = 0, size = 0, speed = 0, speed_var = 0, opacity = 1;
    std::vector<anim_fx_particle> particles;
    int live = 0;
    float last_frame = 0.0f;
    float accumulator = 0.0f;
    float hidden_time = 0.0f;
};

void anim_fx_emitter_instance_create(anim_fx_emitter_instance &ei, const anim_fx_emitter *e);
// One frame of simulation at effect frame F; pos and orient (when given)
// place the emitter in the world. wrapped: the effect's clock went round in
// this step.
void anim_fx_emitter_update(anim_fx_emitter_instance &ei, float frame, const vector *pos,
                            const matrix *orient, bool wrapped, bool no_cull);
// Hands one particle to the particle renderer.
void anim_fx_particle_draw(const anim_fx_emitter_instance &ei, int slot, float frame);

// Pieces of the update, for tests.
void anim_fx_emitter_frame(anim_fx_emitter_instance &ei, float r);
void anim_fx_emitter_spawn(anim_fx_emitter_instance &ei, float r, float dt, const vector &v);
void anim_fx_emitter_catch_up(anim_fx_emitter_instance &ei, float r, const vector &v);
void anim_fx_particle_step(anim_fx_emitter_instance &ei, anim_fx_particle &p, float h,
                           const anim_fx_warp_sample *samples, int count);
// Longest life a particle of the emitter can have, in seconds.
float anim_fx_emitter_max_life(const anim_fx_emitter &e);

// The emitter's material, or null.
const mesh_material *anim_fx_emitter_material(const anim_fx_emitter &e);
