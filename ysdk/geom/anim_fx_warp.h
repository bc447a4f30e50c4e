#pragma once

// Space warps: animated force fields of an effect file that push the
// particles of the emitters naming them, planar along the warp's axis or
// spherical from its centre, weakened with distance and roughened by noise.
// Every warp of every loaded effect is on one ring, where emitters find
// theirs by name while their file is read.

#include "ysdk/geom/anim_fx.h"
#include "ysdk/math/matrix.h"

struct ymesh;

// Attach flags of a warp instance.
enum : uint32_t {
    FX_WARP_NO_KEYS = 1u << 29,
    FX_WARP_ON_PROP = 1u << 30,
    FX_WARP_PROP_MASK = (1u << 29) - 1,
};

struct anim_fx_warp_instance {
    const anim_fx_warp *warp = nullptr;
    ymesh *carrier = nullptr;
    uint32_t attach = 0;
    float last_frame = 0.0f;
    vector pos = {0, 0, 0}, prev_pos = {0, 0, 0};
    quat rot = {0, 0, 0, 1}, prev_rot = {0, 0, 0, 1};
};

// What one emitter step uses of a warp.
struct anim_fx_warp_sample {
    vector pos;
    vector dir; // unit
    float strength, decay, turbulence, frequency, scale;
};

void anim_fx_warp_ring_init();
void anim_fx_warp_ring_add(anim_fx_warp *w);
void anim_fx_warp_ring_remove(anim_fx_warp *w);
// The first warp on the ring with that name read from that file (both
// exact); null when none or the ring is not enabled.
anim_fx_warp *anim_fx_warp_find(const char *name, const char *file_name);

void anim_fx_warp_instance_create(anim_fx_warp_instance &wi, const anim_fx_warp *w);
void anim_fx_warp_instance_update(anim_fx_warp_instance &wi, float r);
void anim_fx_warp_sample_at(const anim_fx_warp_instance &wi, anim_fx_warp_sample &out, float a);

// Gradient noise in three dimensions: 0 at every lattice point. Its tables
// are drawn from the engine's random generator on first use.
float anim_fx_noise3(float x, float y, float z);
// Builds the tables again on the next call (tests seed the generator first).
void anim_fx_noise_reset();

// How an effect part attached to a prop point of its carrier finds that
// point: the mesh handle plugs this in; without it attachments are ignored.
using anim_fx_prop_fn = bool (*)(ymesh *carrier, int prop, vector *pos, matrix *orient);
extern anim_fx_prop_fn anim_fx_carrier_prop;
// Moves p (and r when given) into the prop point's frame; false without one.
bool anim_fx_to_prop(ymesh *carrier, int prop, vector *p, quat *r);
