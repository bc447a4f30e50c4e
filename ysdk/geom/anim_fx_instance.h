#pragma once

// One playing copy of an effect: its clock and play state, and the state
// animation writes per node (mesh vertices, light slots, particles, dummy
// transforms). Created stopped; the mesh handle starts, advances, stops
// and draws it.

#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_emitter.h"
#include "ysdk/geom/anim_fx_light.h"
#include "ysdk/math/matrix.h"

#include <vector>

struct ymesh;

// Attach flags of a mesh node instance.
enum : uint32_t {
    FX_MESH_INST_HIDDEN = 1u << 31,
    FX_MESH_INST_ON_INSTANCE = 1u << 30,
    FX_MESH_INST_ON_PROP = 1u << 29,
    FX_MESH_INST_PROP_MASK = (1u << 29) - 1,
};

struct anim_fx_mesh_instance {
    const anim_fx_mesh *node = nullptr;
    vector centre = {0, 0, 0};
    float width = 0, height = 0;
    ymesh *carrier = nullptr;
    uint32_t attach = 0;
    vector inst_pos = {0, 0, 0};
    matrix inst_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector draw_pos = {0, 0, 0};
    matrix draw_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<vector> vertices;
    std::vector<anim_fx_uv> uvs; // face count x 3
    bool visible = false;
    float frame = 0.0f; // the effect frame of the last draw, for material tracks
};

void anim_fx_mesh_instance_create(anim_fx_mesh_instance &mi, const anim_fx_mesh *node);
void anim_fx_mesh_instance_update(anim_fx_mesh_instance &mi, float frame);
void anim_fx_mesh_instance_draw(anim_fx_mesh_instance &mi, float frame, const vector *pos,
                                const matrix *orient);

// Attach flags of a dummy instance.
enum : uint32_t {
    FX_DUMMY_FROZEN = 1u << 30,
    FX_DUMMY_ON_PROP = 1u << 29,
    FX_DUMMY_PROP_MASK = (1u << 29) - 1,
};

struct anim_fx_dummy_instance {
    const anim_fx_dummy *dummy = nullptr;
    uint32_t attach = 0;
    ymesh *carrier = nullptr;
    vector pos = {0, 0, 0};
    quat rot = {0, 0, 0, 1};
};

void anim_fx_dummy_instance_update(anim_fx_dummy_instance &di, float frame);

// Instance flags.
enum : int {
    FX_INST_ENDING = 0x1,
    FX_INST_LOOP = 0x2,
    FX_INST_STOPPED = 0x4,
    FX_INST_DRAW_STOPPED = 0x8,
    FX_INST_FIXED_TIME = 0x10,
    FX_INST_NEVER_CULL = 0x20,
};

struct anim_fx_instance {
    int flags = FX_INST_STOPPED;
    float fixed_time = 0.0f;
    anim_fx *fx = nullptr;
    float time = 0.0f;
    float frame = 0.0f;
    std::vector<anim_fx_mesh_instance> meshes;
    std::vector<anim_fx_light_instance> lights;
    std::vector<anim_fx_emitter_instance> emitters;
    std::vector<anim_fx_dummy_instance> dummies;

    anim_fx_instance() = default;
    // Gives up the light slots and the effect camera.
    ~anim_fx_instance();
    anim_fx_instance(const anim_fx_instance &) = delete;
    anim_fx_instance &operator=(const anim_fx_instance &) = delete;
};

void anim_fx_instance_create(anim_fx_instance &inst, anim_fx *fx);
// Starting: looping, or once (draw_stopped: keep drawing meshes while
// ending or stopped).
void anim_fx_instance_start(anim_fx_instance &inst, bool loop, bool draw_stopped);
void anim_fx_instance_stop(anim_fx_instance &inst);
void anim_fx_instance_set_ending(anim_fx_instance &inst, bool ending);
// True while playing or finishing, false once stopped.
bool effect_instance_advance(anim_fx_instance &inst, float dt, const vector *pos,
                             const matrix *orient);
void anim_fx_instance_finish(anim_fx_instance &inst);
// Draws one node by the effect's numbering: 0 for a mesh node or particle
// (drawn or skipped); for lights, dummies and whole emitters nothing is
// drawn and the kind minus 1 comes back; -1 for an index out of range.
int anim_fx_instance_draw_node(anim_fx_instance &inst, int index, const vector *pos,
                               const matrix *orient);
// Live particles of every emitter.
int anim_fx_instance_live_particles(const anim_fx_instance &inst);

// The active effect camera, or the zero vector and identity when no
// instance owns it.
void anim_fx_camera_query(vector *pos, quat *rot);
