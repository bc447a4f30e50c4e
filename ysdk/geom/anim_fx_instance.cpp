/*
 * Runs one playing instance of an effect. Creation builds a state object for each mesh, light,
 * emitter and dummy of the shared effect data and leaves the instance stopped at its end. After a
 * start, effect_instance_advance turns elapsed time into an effect frame, wraps or finishes at the
 * end, and updates the parts for that frame; drawing then hands the stored results to the render
 * hooks. A finished effect passes through an ending state, in which only its emitters move, until
 * the last particle has died. All instances share one active camera, held by a single owner at a
 * time.
 */
#include "ysdk/geom/anim_fx_instance.h"

#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/geom/anim_fx_track.h"
#include "ysdk/geom/anim_fx_warp.h"

#include <algorithm>
#include <cmath>

namespace {

// The matrix made from the quaternion is applied with vector_unrotate, the same direction used for
// placing vertices on an instance, so the two agree.
vector rotate_by(const quat &q, const vector &v) {
    matrix m;
    quat_to_matrix(m, q);
    vector out;
    vector_unrotate(out, v, m);
    return out;
}

vector mul(const vector &a, const vector &b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// Vertex k of frame f: its offset plus the stored shorts scaled.
vector frame_vertex(const anim_fx_mesh_frame &f, int k) {
    // Positions are packed as three shorts per vertex, x, y, z. With scale 0.5 and offset 10, a
    // stored 4 becomes 12.
    const int16_t *p = f.positions + (size_t)k * 3;
    return f.offset + vector{p[0] * f.scale.x, p[1] * f.scale.y, p[2] * f.scale.z};
}

// Scale, then rotation, then position.
vector apply(const anim_fx_transform &t, const vector &v) {
    return rotate_by(t.rot, mul(v, t.scale)) + t.pos;
}

bool is_sprite(const anim_fx_mesh &n) {
    return (n.flags & (FX_MESH_SPRITE | FX_MESH_AXIS_SPRITE)) != 0;
}

// The keyframed chain at local tick time t.
void eval_keyframed(anim_fx_mesh_instance &mi, int t) {
    const anim_fx_mesh &n = *mi.node;
    const anim_fx_key_track &k = *n.track;
    // A channel without keys falls back to the first stored transform, and without that to no
    // movement, no rotation or scale 1.
    const anim_fx_transform *t0 = n.transform_count > 0 ? &n.transforms[0] : nullptr;
    const vector P = k.pos_count ? anim_fx_track_position(k, t) : (t0 ? t0->pos : zero_vector);
    const quat R = k.rot_count ? anim_fx_track_rotation(k, t) : (t0 ? t0->rot : identity_quat);
    const vector S = k.scale_count ? anim_fx_track_scale(k, t) : (t0 ? t0->scale : vector{1, 1, 1});
    auto chain = [&](const vector &v) {
        // The order matters: the node's base scale, base rotation and pivot come first, then the
        // track's scale, rotation and position. Scaling after the pivot also scales the pivot's
        // distance.
        const vector local = rotate_by(n.base_rot, mul(v, n.base_scale)) + n.pivot;
        return rotate_by(R, mul(local, S)) + P;
    };
    const anim_fx_mesh_frame &f0 = n.frames[0];
    for (int v = 0; v < n.vertex_count; v++)
        mi.vertices[(size_t)v] = chain(frame_vertex(f0, v));
    mi.centre = chain(f0.offset);
    // A negative stored width means the frame gives no sprite size, so the old one stays. The
    // sizes use the x and z scales, made positive because a mirroring scale is negative.
    if (is_sprite(n) && f0.width >= 0.0f) {
        mi.width = std::fabs(S.x * n.base_scale.x * f0.width);
        mi.height = std::fabs(S.z * n.base_scale.z * f0.height);
    }
}

// Transform frames a and b blended with weight w (positions, not rotations).
void eval_transforms(anim_fx_mesh_instance &mi, int a, int b, float w) {
    // Without transforms the vertices keep what they held before.
    const anim_fx_mesh &n = *mi.node;
    if (n.transform_count <= 0) return;
    a = std::clamp(a, 0, n.transform_count - 1);
    b = std::clamp(b, 0, n.transform_count - 1);
    const anim_fx_transform &ta = n.transforms[a], &tb = n.transforms[b];
    const anim_fx_mesh_frame &f0 = n.frames[0];
    for (int v = 0; v < n.vertex_count; v++) {
        const vector p = frame_vertex(f0, v);
        // Each vertex is placed by both transforms and the results are mixed in a straight line. A
        // point at (1,0,0) in one and (0,1,0) in the other passes through (0.5,0.5,0), nearer the
        // centre than either end.
        mi.vertices[(size_t)v] = anim_fx_lerp(apply(ta, p), apply(tb, p), w);
    }
    mi.centre = anim_fx_lerp(apply(ta, f0.offset), apply(tb, f0.offset), w);
    if (is_sprite(n) && f0.width >= 0.0f) {
        const vector s = anim_fx_lerp(ta.scale, tb.scale, w);
        mi.width = std::fabs(s.x * f0.width);
        mi.height = std::fabs(s.z * f0.height);
    }
}

void eval_vertex_frames(anim_fx_mesh_instance &mi, int a, int b, float w) {
    const anim_fx_mesh &n = *mi.node;
    const anim_fx_mesh_frame &fa = n.frames[a], &fb = n.frames[b];
    // Both frames need stored positions; if one has none, the last shape and size stay.
    if (!fa.positions || !fb.positions) return;
    for (int v = 0; v < n.vertex_count; v++)
        mi.vertices[(size_t)v] = anim_fx_lerp(frame_vertex(fa, v), frame_vertex(fb, v), w);
    mi.centre = anim_fx_lerp(fa.offset, fb.offset, w);
    mi.width = anim_fx_lerp(fa.width, fb.width, w);
    mi.height = anim_fx_lerp(fa.height, fb.height, w);
}

// The owner of the active effect camera, and where it is.
const anim_fx_instance *camera_owner = nullptr;
// Meaningful only while camera_owner is set; anim_fx_camera_query ignores them otherwise.
vector camera_pos = {0, 0, 0};
quat camera_rot = {0, 0, 0, 1};

bool camera_at(const anim_fx_camera &c, float frame, vector *pos, quat *rot) {
    const int i = anim_fx_floor(frame);
    // The following frame must also lie before last_frame. A camera from 10 to 20 covers whole
    // frames 10 to 18, since 19 + 1 is not below 20. The wider type keeps the + 1 from
    // overflowing.
    if (!(c.first_frame <= i && (long long)i + 1 < c.last_frame)) return false;
    const int k = i - c.first_frame;
    // Blending reads keys k and k + 1, so both must exist.
    if (k < 0 || k + 1 >= c.key_count) return false;
    const float w = frame - (float)i;
    *pos = anim_fx_lerp(c.keys[k].pos, c.keys[k + 1].pos, w);
    quat_slerp(*rot, c.keys[k].rot, c.keys[k + 1].rot, w);
    return true;
}

// Must run before an instance goes away, or the owner would point at freed memory. Does nothing
// for an instance that does not hold the camera.
void release_camera(const anim_fx_instance &inst) {
    if (camera_owner == &inst) camera_owner = nullptr;
}

} // namespace

void anim_fx_mesh_instance_create(anim_fx_mesh_instance &mi, const anim_fx_mesh *node) {
    mi = anim_fx_mesh_instance{};
    mi.node = node;
    mi.vertices.assign((size_t)node->vertex_count, zero_vector);
    // One coordinate per face corner, not per vertex, so a shared vertex can have different
    // coordinates on each face.
    mi.uvs.assign((size_t)node->face_count * 3, anim_fx_uv{0, 0});
}

void anim_fx_mesh_instance_update(anim_fx_mesh_instance &mi, float frame) {
    const anim_fx_mesh &n = *mi.node;
    // The mesh runs on its own clock: seconds since its start time, times its own frame rate.
    // Starting at 0.5 s with rate 30, an effect time of 1.5 s gives mesh frame 30.
    const float d = (frame / ANIM_FX_FPS - n.start_time) * (float)n.rate();
    // Written as a negated comparison so that a NaN also hides the mesh.
    if (n.frame_count <= 0 || !(d >= 0.0f) || d > (float)n.frame_count) {
        mi.visible = false;
        return;
    }
    const int i = anim_fx_floor(d);
    const int next = i + 1;
    const float w = (n.flags & FX_MESH_HOLD) ? 0.0f : d - (float)i;
    const bool va = n.flags & FX_MESH_VERTEX_ANIM;
    const bool keyed = n.keyframed() && n.track;
    const int last = n.frame_count - 1;
    // The last frame has no successor and is held. With 10 frames, 8.5 blends frames 8 and 9,
    // while anything from 9 to 10 shows frame 9.
    if (next < n.frame_count) {
        if (va)
            eval_vertex_frames(mi, i, next, w);
        else if (keyed)
            eval_keyframed(mi, anim_fx_ticks(frame / ANIM_FX_FPS) - anim_fx_ticks(n.start_time));
        else
            eval_transforms(mi, i, next, w);
        // Visibility comes from the frame being blended towards, so a mesh appears or vanishes one
        // mesh frame ahead of the flagged frame.
        mi.visible = n.frames[next].flags & FX_FRAME_VISIBLE;
    } else {
        if (va)
            eval_vertex_frames(mi, last, last, 0.0f);
        else if (keyed)
            eval_keyframed(mi,
                           anim_fx_ticks((float)n.frame_count / (float)n.rate() + n.start_time) -
                               anim_fx_ticks(n.start_time));
        else
            eval_transforms(mi, last, last, 0.0f);
        mi.visible = n.frames[last].flags & FX_FRAME_VISIBLE;
    }
    // Texture coordinates.
    const size_t per_set = mi.uvs.size();
    if (n.uv_set_count > 0 && per_set) {
        if ((n.flags & FX_MESH_UV_ANIM) && n.uv_set_count > 1) {
            const int sets = n.uv_set_count;
            // There may be fewer coordinate sets than frames; the last set then serves for the
            // rest. With 4 sets, frame 3 and later use set 3 for both ends of the blend.
            const anim_fx_uv *a = n.uv_sets[std::min(next < n.frame_count ? i : last, sets - 1)];
            const anim_fx_uv *b = n.uv_sets[std::min(next < n.frame_count ? next : last, sets - 1)];
            const float t = next < n.frame_count ? w : 0.0f;
            for (size_t k = 0; k < per_set; k++)
                mi.uvs[k] = {anim_fx_lerp(a[k].u, b[k].u, t), anim_fx_lerp(a[k].v, b[k].v, t)};
        } else {
            std::copy(n.uv_sets[0], n.uv_sets[0] + per_set, mi.uvs.begin());
        }
    }
    // Attachment.
    if (mi.attach & FX_MESH_INST_ON_INSTANCE) {
        // Placement changes the vertices themselves, which works because they were evaluated
        // afresh above. Placing on an instance takes precedence over a prop.
        auto place = [&](vector &p) {
            vector out;
            vector_unrotate(out, p, mi.inst_orient);
            p = out + mi.inst_pos;
        };
        for (vector &v : mi.vertices)
            place(v);
        place(mi.centre);
    } else if (mi.attach & FX_MESH_INST_ON_PROP) {
        // The low bits of the attach word hold the prop number, the high bits the flags.
        const int prop = (int)(mi.attach & FX_MESH_INST_PROP_MASK);
        for (vector &v : mi.vertices)
            anim_fx_to_prop(mi.carrier, prop, &v, nullptr);
        anim_fx_to_prop(mi.carrier, prop, &mi.centre, nullptr);
    }
}

void anim_fx_mesh_instance_draw(anim_fx_mesh_instance &mi, float frame, const vector *pos,
                                const matrix *orient) {
    // Three separate switches can hide a mesh: the frame's visibility, the instance's hidden bit
    // and the node's own visible flag.
    if (!mi.visible || (mi.attach & FX_MESH_INST_HIDDEN)) return;
    if (!(mi.node->flags & FX_MESH_VISIBLE)) return;
    // A null position or orientation keeps the one from the previous draw.
    if (pos) mi.draw_pos = *pos;
    if (orient) mi.draw_orient = *orient;
    mi.frame = frame;
    const anim_fx_mesh &n = *mi.node;
    // The kind is tested before the sprite flags, so a point list with a sprite flag still goes to
    // point_list. A hook that is not set draws nothing.
    if (n.kind == FX_MESH_KIND_SPRITES) {
        if (anim_fx_render.point_list) anim_fx_render.point_list(mi);
    } else if (is_sprite(n)) {
        if (anim_fx_render.sprite) anim_fx_render.sprite(mi);
    } else if (anim_fx_render.mesh) {
        anim_fx_render.mesh(mi);
    }
}

void anim_fx_dummy_instance_update(anim_fx_dummy_instance &di, float frame) {
    const anim_fx_dummy &d = *di.dummy;
    // A frozen dummy keeps its position and rotation whatever the frame.
    if (!(di.attach & FX_DUMMY_FROZEN)) {
        int i;
        float w;
        if (anim_fx_table_pair(frame, d.key_count(), &i, &w)) {
            di.pos = anim_fx_lerp(d.keys[i].pos, d.keys[i + 1].pos, w);
            quat_slerp(di.rot, d.keys[i].rot, d.keys[i + 1].rot, w);
        }
        if (di.attach & FX_DUMMY_ON_PROP)
            anim_fx_to_prop(di.carrier, (int)(di.attach & FX_DUMMY_PROP_MASK), &di.pos, &di.rot);
    }
}

anim_fx_instance::~anim_fx_instance() {
    for (anim_fx_light_instance &li : lights)
        anim_fx_light_instance_destroy(li);
    release_camera(*this);
}

void anim_fx_instance_create(anim_fx_instance &inst, anim_fx *fx) {
    // An instance can be created again over an old one, so its lights and its hold on the camera
    // are given up before the lists are replaced.
    for (anim_fx_light_instance &li : inst.lights)
        anim_fx_light_instance_destroy(li);
    release_camera(inst);
    inst.fx = fx;
    // The parts keep pointers into the effect's own lists, which must therefore not be resized or
    // freed while the instance is in use.
    inst.meshes.assign(fx->meshes.size(), {});
    for (size_t i = 0; i < fx->meshes.size(); i++)
        anim_fx_mesh_instance_create(inst.meshes[i], &fx->meshes[i]);
    inst.lights.assign(fx->lights.size(), {});
    for (size_t i = 0; i < fx->lights.size(); i++)
        anim_fx_light_instance_create(inst.lights[i], &fx->lights[i]);
    inst.emitters.assign(fx->emitters.size(), {});
    for (size_t i = 0; i < fx->emitters.size(); i++)
        anim_fx_emitter_instance_create(inst.emitters[i], &fx->emitters[i]);
    inst.dummies.assign(fx->dummies.size(), {});
    for (size_t i = 0; i < fx->dummies.size(); i++) {
        anim_fx_dummy_instance &di = inst.dummies[i];
        di.dummy = &fx->dummies[i];
        di.pos = fx->dummies[i].pos;
        di.rot = fx->dummies[i].rot;
    }
    // A new instance stands at its end and stopped, so it shows nothing until started.
    inst.time = fx->length();
    inst.frame = (float)fx->frame_count;
    inst.fixed_time = 0.0f;
    inst.flags = FX_INST_STOPPED;
}

void anim_fx_instance_start(anim_fx_instance &inst, bool loop, bool draw_stopped) {
    inst.flags &= ~FX_INST_STOPPED;
    if (loop) {
        inst.flags |= FX_INST_LOOP;
    } else {
        // Only a one-shot start clears the ending flag and sets draw-stopped afresh. A looping
        // start leaves both as they were, so a caller restarting a finished effect must clear
        // ending itself.
        inst.flags &= ~(FX_INST_LOOP | FX_INST_ENDING | FX_INST_DRAW_STOPPED);
        if (draw_stopped) inst.flags |= FX_INST_DRAW_STOPPED;
    }
    inst.time = 0.0f;
    inst.frame = 0.0f;
}

// Time and frame stay where they are; the next start rewinds them.
void anim_fx_instance_stop(anim_fx_instance &inst) {
    inst.flags |= FX_INST_STOPPED;
}

void anim_fx_instance_set_ending(anim_fx_instance &inst, bool ending) {
    if (ending)
        inst.flags |= FX_INST_ENDING;
    else
        inst.flags &= ~FX_INST_ENDING;
}

// Begins the ending state: no new particles, but live ones fly on. Calling it again has no effect.
void anim_fx_instance_finish(anim_fx_instance &inst) {
    if (inst.flags & FX_INST_ENDING) return;
    inst.flags |= FX_INST_ENDING;
    for (anim_fx_emitter_instance &ei : inst.emitters)
        ei.stop_spawning = true;
}

int anim_fx_instance_live_particles(const anim_fx_instance &inst) {
    int n = 0;
    for (const anim_fx_emitter_instance &ei : inst.emitters)
        n += ei.live;
    return n;
}

// Returns true while the effect is still running, its last particles included, and false once it
// is stopped.
bool effect_instance_advance(anim_fx_instance &inst, float dt, const vector *pos,
                             const matrix *orient) {
    if (inst.flags & FX_INST_STOPPED) return false;
    const anim_fx &fx = *inst.fx;
    inst.time += dt;
    const float t = (inst.flags & FX_INST_FIXED_TIME) ? inst.fixed_time : inst.time;
    inst.frame = t * ANIM_FX_FPS;
    bool wrapped = false;
    if (inst.frame >= (float)fx.frame_count) {
        if (inst.flags & FX_INST_LOOP) {
            const float length = fx.length();
            if (length > 0.0f) {
                // Many lengths at once (a long pause) in one step.
                inst.time = std::fmod(inst.time, length);
                // fmod keeps the sign of its first argument, so a negative remainder is lifted
                // back into range. With length 2, a time of 7.5 becomes 1.5 and needs no lift.
                if (inst.time < 0.0f) inst.time += length;
            } else {
                // An effect of no length cannot go through fmod, which would give NaN, so it stays
                // at time 0.
                inst.time = 0.0f;
            }
            inst.frame = inst.time * ANIM_FX_FPS;
            wrapped = true;
        } else {
            // This sets the ending flag, so the branch below is taken in the same step.
            anim_fx_instance_finish(inst);
        }
    }
    const bool no_cull = inst.flags & FX_INST_NEVER_CULL;
    if (inst.flags & FX_INST_ENDING) {
        release_camera(inst);
        // The count is taken before the emitters move, so the effect stops on the step after its
        // last particle died. Meshes, lights and dummies are no longer updated here.
        if (anim_fx_instance_live_particles(inst) > 0) {
            for (anim_fx_emitter_instance &ei : inst.emitters)
                anim_fx_emitter_update(ei, inst.frame, pos, orient, wrapped, no_cull);
            return true;
        }
        inst.flags |= FX_INST_STOPPED;
        inst.frame = (float)fx.frame_count;
        return false;
    }
    for (anim_fx_light_instance &li : inst.lights)
        anim_fx_light_instance_update(li, inst.frame, pos, orient);
    for (anim_fx_mesh_instance &mi : inst.meshes)
        anim_fx_mesh_instance_update(mi, inst.frame);
    for (anim_fx_emitter_instance &ei : inst.emitters)
        anim_fx_emitter_update(ei, inst.frame, pos, orient, wrapped, no_cull);
    for (anim_fx_dummy_instance &di : inst.dummies)
        anim_fx_dummy_instance_update(di, inst.frame);
    // Another instance holding the camera keeps it until it lets go; this one does not compete.
    if (camera_owner && camera_owner != &inst) return true;
    // The claim is renewed every step, so the camera is free again once no camera of this effect
    // covers the frame. The first one in the list that does wins.
    camera_owner = nullptr;
    for (const anim_fx_camera &c : fx.cameras)
        if (camera_at(c, inst.frame, &camera_pos, &camera_rot)) {
            camera_owner = &inst;
            break;
        }
    return true;
}

// Returns -1 for an unknown node and 0 for a mesh or particle, even when nothing was drawn. Other
// kinds are not drawn and give their kind less one.
int anim_fx_instance_draw_node(anim_fx_instance &inst, int index, const vector *pos,
                               const matrix *orient) {
    int kind, within, slot;
    if (!inst.fx || !anim_fx_node_lookup(inst.fx, index, &kind, &within, &slot)) return -1;
    if (kind != FX_NODE_MESH && kind != FX_NODE_PARTICLE) return kind - 1;
    const bool draw_stopped = inst.flags & FX_INST_DRAW_STOPPED;
    if ((inst.flags & FX_INST_STOPPED) && !draw_stopped) return 0;
    if (kind == FX_NODE_PARTICLE) {
        anim_fx_particle_draw(inst.emitters[(size_t)within], slot, inst.frame);
        return 0;
    }
    // Particles were handled above and still show while the effect is ending; meshes vanish then
    // unless draw-stopped was asked for.
    if ((inst.flags & FX_INST_ENDING) && !draw_stopped) return 0;
    anim_fx_mesh_instance_draw(inst.meshes[(size_t)within], inst.frame, pos, orient);
    return 0;
}

// With no owner the answer is the origin and no rotation, which a caller cannot tell from a camera
// really standing there.
void anim_fx_camera_query(vector *pos, quat *rot) {
    if (camera_owner) {
        *pos = camera_pos;
        *rot = camera_rot;
    } else {
        *pos = zero_vector;
        *rot = identity_quat;
    }
}
