/*
 * Plugs the effect module into the mesh handle: anim_fx_use_ymesh fills the ymesh_fx hooks with
 * functions that cast the untyped pointers back and pass the call on. Two kinds of pointer come
 * through: the effect data, which many instances can share, and one running instance of it. An
 * instance is created stopped, set going by set_state_weight or play_action, moved on by advance
 * and drawn by render at its current frame. Hooks that take a node number resolve it with
 * anim_fx_node_lookup, and render counts on the particle nodes being numbered straight after the
 * mesh nodes.
 */
#include "ysdk/geom/anim_fx_handle.h"

#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_instance.h"
#include "ysdk/geom/anim_fx_warp.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/hook.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

anim_fx *fx_of(void *data) {
    return static_cast<anim_fx *>(data);
}
anim_fx_instance *inst_of(void *instance) {
    return static_cast<anim_fx_instance *>(instance);
}

// A restart is a fresh run: the emitters spawn again after a finish.
void start(anim_fx_instance &inst, bool loop, bool draw_stopped) {
    // The ending flag has to be cleared here because anim_fx_instance_start leaves it alone when
    // looping. With it still set, the next advance would take the finishing path and stop the
    // effect again.
    anim_fx_instance_set_ending(inst, false);
    anim_fx_instance_start(inst, loop, draw_stopped);
    for (anim_fx_emitter_instance &ei : inst.emitters)
        ei.stop_spawning = false;
}

// Unlike a bare anim_fx_instance_stop this also rewinds to frame 0 and drops the draw-stopped
// flag, so neither meshes nor particles are drawn afterwards.
void stop(void *instance) {
    anim_fx_instance &inst = *inst_of(instance);
    inst.flags &= ~(FX_INST_LOOP | FX_INST_DRAW_STOPPED);
    anim_fx_instance_stop(inst);
    inst.time = 0.0f;
    inst.frame = 0.0f;
}

// Case is ignored and the lowest matching node wins; a null name or no match gives -1.
int find_node(void *data, const char *name) {
    const anim_fx *fx = fx_of(data);
    if (!name) return -1;
    const int n = anim_fx_node_count(fx);
    for (int i = 0; i < n; i++) {
        const char *own = anim_fx_node_name(fx, i);
        if (own && strcasecmp(own, name) == 0) return i;
    }
    return -1;
}

// Where a node is in the effect's space; particles and meshes face no way.
bool node_transform(void *instance, int node, vector *pos, matrix *orient) {
    // Only an unknown node number fails, and then the outputs are untouched. Kinds without a case
    // below succeed with the origin and no rotation.
    anim_fx_instance &inst = *inst_of(instance);
    int kind, within, slot;
    if (!anim_fx_node_lookup(inst.fx, node, &kind, &within, &slot)) return false;
    vector p = zero_vector;
    matrix o = identity_matrix;
    switch (kind) {
    case FX_NODE_MESH:
        p = inst.meshes[(size_t)within].centre;
        break;
    case FX_NODE_PARTICLE: {
        const anim_fx_emitter_instance &ei = inst.emitters[(size_t)within];
        // The particle list may be shorter than the slot number, in which case the origin stands.
        // The slot's age is not looked at, so a dead particle reports its last position.
        if ((size_t)slot < ei.particles.size()) p = ei.particles[(size_t)slot].pos;
        break;
    }
    case FX_NODE_LIGHT:
        p = inst.lights[(size_t)within].local_pos;
        break;
    case FX_NODE_DUMMY:
        p = inst.dummies[(size_t)within].pos;
        quat_to_matrix(o, inst.dummies[(size_t)within].rot);
        break;
    case FX_NODE_EMITTER:
        p = inst.emitters[(size_t)within].local_pos;
        quat_to_matrix(o, inst.emitters[(size_t)within].local_rot);
        break;
    }
    // Either output may be null when the caller wants just the other.
    if (pos) *pos = p;
    if (orient) *orient = o;
    return true;
}

// The whole effect (node -1) about its origin, or one mesh node's own sphere;
// other nodes have none.
void bsphere(void *data, int node, vector *centre, float *radius) {
    const anim_fx *fx = fx_of(data);
    vector c = zero_vector;
    float r = 0.0f;
    if (node < 0) {
        // Without meshes there is nothing to measure, so a fixed 25 is used. Otherwise the sphere
        // must reach the far side of the furthest mesh: a centre 30 away with radius 5 asks for
        // 35.
        r = fx->meshes.empty() ? 25.0f : 0.0f;
        for (const anim_fx_mesh &m : fx->meshes)
            r = std::max(r, vector_length(m.centre) + m.radius);
    } else {
        int kind, within, slot;
        if (anim_fx_node_lookup(fx, node, &kind, &within, &slot) && kind == FX_NODE_MESH) {
            c = fx->meshes[(size_t)within].centre;
            r = fx->meshes[(size_t)within].radius;
        }
    }
    if (centre) *centre = c;
    if (radius) *radius = r;
}

// In seconds. A looping effect reports what is left of the current round. Past the last frame a
// tiny positive value stands for "not done yet" until the live particle count is zero.
float time_left(void *instance) {
    const anim_fx_instance &inst = *inst_of(instance);
    if (inst.flags & FX_INST_STOPPED) return 0.0f;
    const float left = ((float)inst.fx->frame_count - inst.frame) / ANIM_FX_FPS;
    if (left > 0.0f) return left;
    // Still finishing while sparks fly.
    return anim_fx_instance_live_particles(inst) > 0 ? 0.0001f : 0.0f;
}

// Each kind keeps its hidden mark in its own place: a bit of the attach word, or the light's own
// setter. Particle nodes cannot be hidden one by one and are ignored, as is an unknown node.
void hide_one(anim_fx_instance &inst, int node, bool hidden) {
    int kind, within, slot;
    if (!anim_fx_node_lookup(inst.fx, node, &kind, &within, &slot)) return;
    auto mark = [hidden](uint32_t &word, uint32_t bit) {
        if (hidden)
            word |= bit;
        else
            word &= ~bit;
    };
    switch (kind) {
    case FX_NODE_MESH:
        mark(inst.meshes[(size_t)within].attach, FX_MESH_INST_HIDDEN);
        break;
    case FX_NODE_LIGHT:
        anim_fx_light_instance_set_hidden(inst.lights[(size_t)within], hidden);
        break;
    case FX_NODE_DUMMY:
        mark(inst.dummies[(size_t)within].attach, FX_DUMMY_HIDDEN);
        break;
    case FX_NODE_EMITTER:
        mark(inst.emitters[(size_t)within].attach, FX_EMITTER_HIDDEN);
        break;
    default:
        break;
    }
}

void set_node_hidden(void *instance, int node, bool hidden, bool same_name) {
    anim_fx_instance &inst = *inst_of(instance);
    hide_one(inst, node, hidden);
    const char *name = anim_fx_node_name(inst.fx, node);
    // With same_name, every other node of the same name follows. The match here is case-sensitive,
    // unlike the one in find_node.
    if (!same_name || !name) return;
    const int n = anim_fx_node_count(inst.fx);
    for (int i = 0; i < n; i++) {
        const char *other = anim_fx_node_name(inst.fx, i);
        if (i != node && other && std::strcmp(other, name) == 0) hide_one(inst, i, hidden);
    }
}

// Both kinds of slash separate folders, so "fx\a/sub.yfx" gives "sub.yfx". The result points into
// the path given and lives only as long as it does.
const char *base_name(const char *path) {
    const char *out = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') out = p + 1;
    return out;
}

// A part of 0 or more draws that single node and reports whether the number was accepted; a
// negative part draws the whole effect. Lights are placed first in both cases.
bool render(void *instance, int part, const vector &pos, const matrix &orient,
            ymesh_render_info *) {
    anim_fx_instance &inst = *inst_of(instance);
    const anim_fx &fx = *inst.fx;
    for (anim_fx_light_instance &li : inst.lights)
        anim_fx_light_instance_update(li, inst.frame, &pos, &orient);
    if (part >= 0) return anim_fx_instance_draw_node(inst, part, &pos, &orient) >= 0;
    const int meshes = (int)fx.meshes.size();
    // Plain nodes, then the alpha pass, then the additive pass.
    auto pass = [&](int bits) {
        // With bits 0 this takes the meshes that have neither pass flag. A mesh with both flags is
        // drawn in both later passes.
        for (int i = 0; i < meshes; i++) {
            const int f = fx.meshes[(size_t)i].flags;
            if (bits ? (f & bits) != 0 : !(f & (FX_MESH_ALPHA_PASS | FX_MESH_ADDITIVE_PASS)))
                anim_fx_instance_draw_node(inst, i, &pos, &orient);
        }
    };
    // This one effect, known by its file name, is drawn in plain node order without sorting into
    // passes.
    if (strcasecmp(base_name(fx.name), "sub.yfx") == 0) {
        for (int i = 0; i < meshes; i++)
            anim_fx_instance_draw_node(inst, i, &pos, &orient);
    } else {
        pass(0);
        pass(FX_MESH_ALPHA_PASS);
        pass(FX_MESH_ADDITIVE_PASS);
    }
    // Each emitter owns as many node numbers as its capacity, whether or not the particles are
    // alive. With 3 meshes and capacities 10 and 20, the loop draws nodes 3 to 32.
    int particles = 0;
    for (const anim_fx_emitter &e : fx.emitters)
        particles += e.capacity;
    for (int i = 0; i < particles; i++)
        anim_fx_instance_draw_node(inst, meshes + i, &pos, &orient);
    // True while the effect runs, or when it has stopped but was asked to stay on show.
    return !(inst.flags & FX_INST_STOPPED) || (inst.flags & FX_INST_DRAW_STOPPED);
}

} // namespace

static void *anim_fx_handle_load(const char *name, int value) {
    return anim_fx_try_load(name, value);
}

static void anim_fx_handle_free_data(void *data) {
    anim_fx_free_one(fx_of(data));
}

// The caller owns the result and gives it back through instance_free. It refers to the effect
// data, which must outlive it.
static void *instance_create(void *data) {
    auto *inst = new anim_fx_instance;
    anim_fx_instance_create(*inst, fx_of(data));
    return inst;
}

static void instance_free(void *instance) {
    delete inst_of(instance);
}

static void anim_fx_handle_keep(void *data) {
    anim_fx_keep(fx_of(data));
}

static bool is_loaded(const char *name) {
    for (int i = 0; i < anim_fx_cache_count(); i++)
        if (strcasecmp(anim_fx_cache_get(i)->name, name) == 0) return true;
    return false;
}

static int node_count(void *data) {
    return anim_fx_node_count(fx_of(data));
}

static void anim_fx_handle_advance(void *instance, float dt, const vector &pos,
                                   const matrix &orient) {
    effect_instance_advance(*inst_of(instance), dt, &pos, &orient);
}

// The weight only switches: each call with a non-zero value restarts from frame 0, and zero stops
// without rewinding.
static void set_state_weight(void *instance, float weight) {
    if (weight != 0.0f)
        start(*inst_of(instance), true, false);
    else
        anim_fx_instance_stop(*inst_of(instance));
}

// Plays once. Bit 0 of flags keeps the effect drawn after it has stopped.
static void play_action(void *instance, float weight, int flags) {
    if (weight != 0.0f)
        start(*inst_of(instance), false, flags & 1);
    else
        anim_fx_instance_stop(*inst_of(instance));
}

static float anim_fx_handle_length(void *data) {
    return fx_of(data)->length();
}

static void preload_textures(void *data) {
    anim_fx_preload_textures(fx_of(data));
}

static int anim_fx_handle_material_count(void *data) {
    return fx_of(data)->material_count;
}

static mesh_material *anim_fx_handle_materials(void *data) {
    return fx_of(data)->materials;
}

// Swaps the table for every user of this effect data; null goes back to the effect's own. The
// pointer is kept, not copied, and material_count stays as it was.
static void use_materials(void *data, mesh_material *materials) {
    anim_fx *fx = fx_of(data);
    fx->materials = materials ? materials : fx->material_table.data();
}

// Every hook takes the function of the matching signature above, or an anim_fx function directly
// where no cast is needed.
void anim_fx_use_ymesh() {
    HOOK(ymesh_fx, load, anim_fx_handle_load);
    HOOK(ymesh_fx, free_data, anim_fx_handle_free_data);
    HOOK(ymesh_fx, instance_create, instance_create);
    HOOK(ymesh_fx, instance_free, instance_free);
    HOOK(ymesh_fx, keep, anim_fx_handle_keep);
    HOOK(ymesh_fx, keep_all, anim_fx_keep_all);
    HOOK(ymesh_fx, free_unkept, anim_fx_free_unkept);
    HOOK(ymesh_fx, free_all, anim_fx_free_all);
    HOOK(ymesh_fx, is_loaded, is_loaded);
    HOOK(ymesh_fx, node_count, node_count);
    HOOK(ymesh_fx, find_node, find_node);
    HOOK(ymesh_fx, node_transform, node_transform);
    HOOK(ymesh_fx, bsphere, bsphere);
    HOOK(ymesh_fx, advance, anim_fx_handle_advance);
    HOOK(ymesh_fx, set_state_weight, set_state_weight);
    HOOK(ymesh_fx, play_action, play_action);
    HOOK(ymesh_fx, stop, stop);
    HOOK(ymesh_fx, time_left, time_left);
    HOOK(ymesh_fx, length, anim_fx_handle_length);
    HOOK(ymesh_fx, preload_textures, preload_textures);
    HOOK(ymesh_fx, set_node_hidden, set_node_hidden);
    HOOK(ymesh_fx, material_count, anim_fx_handle_material_count);
    HOOK(ymesh_fx, materials, anim_fx_handle_materials);
    HOOK(ymesh_fx, use_materials, use_materials);
    HOOK(ymesh_fx, render, render);
    anim_fx_carrier_prop = ymesh_get_prop_transform;
}
