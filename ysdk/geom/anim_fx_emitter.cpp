/*
 * Carries the particles of one playing emitter forward in time. anim_fx_emitter_update drives the
 * work: it samples the animated settings, ages and retires particles, tests visibility, steps the
 * motion or catches up after a culled spell, and spawns last. A slot is free while its particle's
 * age is negative, and live counts the others, so the two must change together. Frame positions
 * such as last_frame are in effect frames, while ages, lives and dt are in seconds. Drawing only
 * reads the state that the last update left.
 */
#include "ysdk/geom/anim_fx_emitter.h"

#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/geom/anim_fx_track.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"

#include <algorithm>
#include <cmath>

namespace {

// Warp forces are authored in the exporter's units.
constexpr float WARP_FORCE_SCALE = 0.0001f * 0.0625f;
// Metres in an inch; the turbulence code divides by it to sample the noise in inches.
constexpr float INCH = 0.0254f;

vector rotate_by(const quat &q, const vector &v) {
    matrix m;
    quat_to_matrix(m, q);
    vector out;
    vector_rotate(out, v, m);
    return out;
}

vector to_world(const matrix &orient, const vector &v) {
    vector out;
    vector_unrotate(out, v, orient);
    return out;
}

// Frame index k of the emitter's table, held inside it.
int table_index(const anim_fx_emitter &e, int k) {
    // The inner max keeps the upper bound at 0 for an empty table, as clamp needs its bounds in
    // order. With 10 frames, -3 gives 0 and 12 gives 9.
    return std::clamp(k, 0, std::max(e.frame_count - 1, 0));
}

// Particles spawned per frame at table frame k.
float birth_per_frame(const anim_fx_emitter &e, int k) {
    if (e.frame_count <= 0) return 0.0f;
    // birth_rate is per tick, so a rate of 0.01 gives 3.2 births in a frame of 320 ticks.
    return e.frames[table_index(e, k)].birth_rate * (float)ANIM_FX_TICKS_PER_FRAME;
}

int wrap_index(long long k, int n) {
    if (n <= 0) return 0;
    long long m = k % n;
    // The C++ remainder keeps the sign of k: -1 % 10 is -1, which becomes 9 here.
    if (m < 0) m += n;
    return (int)m;
}

// The warps at frame index a, moved into the world at the emitter's place.
int sample_warps(const anim_fx_emitter_instance &ei, float a, const vector &place,
                 anim_fx_warp_sample *out) {
    int n = 0;
    for (int i = 0; i < ei.warp_count; i++) {
        const anim_fx_warp_instance &wi = ei.warps[i];
        // Empty warp slots are left out, so the samples are packed. sample_warp skips the same
        // slots, and the two must agree or a sample would be paired with another warp's type.
        if (!wi.warp) continue;
        anim_fx_warp_sample &s = out[n++];
        anim_fx_warp_sample_at(wi, s, a);
        s.pos = to_world(ei.orient, s.pos) + place;
        // A spherical warp pushes along the line from its centre, so its direction is not needed.
        if (wi.warp->type != FX_WARP_SPHERICAL) s.dir = to_world(ei.orient, s.dir);
    }
    return n;
}

const anim_fx_warp *sample_warp(const anim_fx_emitter_instance &ei, int sample) {
    int n = 0;
    for (int i = 0; i < ei.warp_count; i++) {
        if (!ei.warps[i].warp) continue;
        if (n++ == sample) return ei.warps[i].warp;
    }
    return nullptr;
}

void step_all(anim_fx_emitter_instance &ei, float h, const anim_fx_warp_sample *samples,
              int count) {
    // Free slots are passed over; their position and velocity are leftovers.
    for (anim_fx_particle &p : ei.particles)
        if (p.age >= 0.0f) anim_fx_particle_step(ei, p, h, samples, count);
}

// Steps from the last frame L over the elapsed frames, cut at whole frames;
// each piece sees the warps of the frame it starts in.
void step_normal(anim_fx_emitter_instance &ei, float elapsed, float dt, bool wrapped) {
    if (ei.live <= 0) return;
    const anim_fx_emitter &e = *ei.emitter;
    anim_fx_warp_sample samples[ANIM_FX_MAX_WARPS];
    bool any_warp = false;
    for (int i = 0; i < ei.warp_count; i++)
        any_warp |= ei.warps[i].warp != nullptr;
    // Without warps the acceleration is constant, and one step over the whole dt lands where
    // several short ones would.
    if (!any_warp) {
        step_all(ei, dt, nullptr, 0);
        return;
    }
    const double start = ei.last_frame, end = start + elapsed;
    double x = start;
    // From frame 2.5 over 2 frames the pieces are 2.5 to 3, 3 to 4 and 4 to 4.5, using the warps
    // of frames 2, 3 and 4.
    while (x < end) {
        const double whole = std::floor(x);
        if (wrapped && ei.stop_spawning && whole >= e.frame_count) {
            // Past the end of a finished effect: what is left goes at once.
            step_all(ei, (float)((end - x) / ANIM_FX_FPS), nullptr, 0);
            break;
        }
        const double next = std::min(whole + 1.0, end);
        // After a wrap the count runs on past the end, so in a table of 10 frames, frame 10 reads
        // entry 0 again.
        const int index = wrap_index((long long)whole, e.frame_count);
        const int n = sample_warps(ei, (float)index, ei.pos, samples);
        step_all(ei, (float)((next - x) / ANIM_FX_FPS), samples, n);
        x = next;
    }
}

} // namespace

float anim_fx_emitter_max_life(const anim_fx_emitter &e) {
    // The upper end of the lives that spawn_one hands out: 4800 ticks with a variation of 0.25
    // give 1.25 seconds.
    return (e.life_variation + 1.0f) * (float)e.life / (float)ANIM_FX_TICKS_PER_SECOND;
}

const mesh_material *anim_fx_emitter_material(const anim_fx_emitter &e) {
    const anim_fx *fx = e.owner;
    // Null stands for no usable material: no owner, a negative index, or one past the table.
    // anim_fx_emitter_frame then takes an opacity of 1.
    if (!fx || e.material < 0 || e.material >= fx->material_count) return nullptr;
    return &fx->materials[e.material];
}

void anim_fx_emitter_instance_create(anim_fx_emitter_instance &ei, const anim_fx_emitter *e) {
    ei = anim_fx_emitter_instance{};
    ei.emitter = e;
    // The count comes from a 31-bit field, while the emitter has only ANIM_FX_MAX_WARPS pointers,
    // so it is cut to that before the loop.
    ei.warp_count = std::min(e->warp_count(), ANIM_FX_MAX_WARPS);
    for (int i = 0; i < ei.warp_count; i++)
        anim_fx_warp_instance_create(ei.warps[i], e->warps[i]);
    // An age of -1 marks every slot free, in step with the fresh instance.
    ei.particles.assign((size_t)std::max(e->capacity, 0),
                        anim_fx_particle{-1.0f, 0.0f, 0.0f, zero_vector, zero_vector});
    // A negative emission_start puts the last frame before 0, so the first update also covers the
    // pre-roll.
    ei.last_frame = e->emission_start < 0 ? (float)e->emission_start : 0.0f;
}

void anim_fx_emitter_frame(anim_fx_emitter_instance &ei, float r) {
    const anim_fx_emitter &e = *ei.emitter;
    if (!(ei.attach & FX_EMITTER_NO_FRAMES) && e.frame_count > 0) {
        int i;
        float w;
        // When no pair of frames surrounds r, the sign of i tells which end it fell off: below 0
        // uses the first frame, otherwise the last.
        if (anim_fx_table_pair(r, e.frame_count, &i, &w)) {
            const anim_fx_emitter_key &a = e.frames[i], &b = e.frames[i + 1];
            ei.local_pos = anim_fx_lerp(a.pos, b.pos, w);
            quat_slerp(ei.local_rot, a.rot, b.rot, w);
            ei.width = anim_fx_lerp(a.width, b.width, w);
            ei.length = anim_fx_lerp(a.length, b.length, w);
            ei.size = anim_fx_lerp(a.size, b.size, w);
            ei.speed = anim_fx_lerp(a.speed, b.speed, w);
            ei.speed_var = anim_fx_lerp(a.speed_var, b.speed_var, w);
        } else {
            const anim_fx_emitter_key &f = e.frames[i < 0 ? 0 : e.frame_count - 1];
            ei.local_pos = f.pos;
            ei.local_rot = f.rot;
            ei.width = f.width;
            ei.length = f.length;
            ei.size = f.size;
            ei.speed = f.speed;
            ei.speed_var = f.speed_var;
        }
    }
    const mesh_material *m = anim_fx_emitter_material(e);
    // Opacity is refreshed even when the frame table is switched off or empty.
    ei.opacity = m ? mesh_material_get_opacity(*m, r) : 1.0f;
    if (ei.attach & FX_EMITTER_ON_PROP)
        anim_fx_to_prop(ei.carrier, (int)(ei.attach & FX_EMITTER_PROP_MASK), &ei.local_pos,
                        &ei.local_rot);
}

void anim_fx_particle_step(anim_fx_emitter_instance &ei, anim_fx_particle &p, float h,
                           const anim_fx_warp_sample *samples, int count) {
    const anim_fx_emitter &e = *ei.emitter;
    // Acceleration starts from gravity, if the emitter has it, and each warp adds its own force.
    vector a = (e.flags & FX_EMIT_GRAVITY) ? vector(0, -GRAVITY, 0) : zero_vector;
    for (int i = 0; i < count; i++) {
        const anim_fx_warp_sample &s = samples[i];
        const anim_fx_warp *w = sample_warp(ei, i);
        vector o, force;
        float distance;
        if (w && w->type == FX_WARP_SPHERICAL) {
            o = p.pos - s.pos;
            distance = vector_length(o);
            vector unit = o;
            vector_normalize_safe(unit);
            force = unit * s.strength;
        } else if (w && w->type == FX_WARP_PLANAR) {
            distance = vector_dot(p.pos - s.pos, s.dir);
            o = s.dir * distance;
            force = s.dir * s.strength;
        } else {
            // A warp of a kind we do not know holds the particle still.
            return;
        }
        // Strength falls off exponentially: a decay of 0.5 at distance 2 leaves a factor of
        // exp(-1), about 0.37.
        if (s.decay != 0.0f) force *= std::exp(-s.decay * distance);
        if (s.turbulence != 0.0f) {
            const vector q = o * (1.0f / INCH);
            const float phase = s.frequency * ei.running_time * 48.0f;
            vector n;
            // Each component of the noise vector replaces its own coordinate with the phase, so
            // the three differ and change as running_time grows.
            for (int k = 0; k < 3; k++) {
                vector c = q;
                c[k] = phase;
                c *= s.scale;
                n[k] = anim_fx_noise3(c.x, c.y, c.z);
            }
            force += n * s.turbulence;
        }
        a += force * WARP_FORCE_SCALE;
    }
    const vector nv = p.vel + a * h;
    // Uses the mean of the old and new velocity, which is exact for constant acceleration: from
    // rest at -10 for 0.1 s, velocity becomes -1 and the move is -0.05. The position must be
    // updated before p.vel is overwritten.
    p.pos += (p.vel + nv) * (0.5f * h);
    p.vel = nv;
}

void anim_fx_emitter_catch_up(anim_fx_emitter_instance &ei, float r, const vector &v) {
    const anim_fx_emitter &e = *ei.emitter;
    // Oldest first, the dead last.
    std::stable_sort(
        ei.particles.begin(), ei.particles.end(),
        [](const anim_fx_particle &a, const anim_fx_particle &b) { return a.age > b.age; });
    // The replay is capped at the longest possible life, so a long absence does not cost an
    // unbounded number of steps.
    float hidden = std::min(ei.hidden_time, anim_fx_emitter_max_life(e));
    vector dir = v;
    // Without motion the emitter is taken to have stood where it is.
    if (vector_length_squared(dir) > 0.0f)
        vector_normalize_safe(dir);
    else
        dir = zero_vector;
    anim_fx_warp_sample samples[ANIM_FX_MAX_WARPS];
    while (hidden > 0.0f && ei.live > 0) {
        const int index = wrap_index((long long)anim_fx_floor(r - hidden), e.frame_count);
        const vector place = ei.pos - dir * hidden;
        const int n = sample_warps(ei, (float)index, place, samples);
        // Steps last at most one frame: 0.15 s is replayed as two steps of 1/15 s and one of about
        // 0.017 s.
        const float h = std::min(1.0f / ANIM_FX_FPS, hidden);
        step_all(ei, h, samples, n);
        hidden -= h;
    }
}

namespace {

void spawn_one(anim_fx_emitter_instance &ei, anim_fx_particle &p, float fraction, float dt,
               const vector &v) {
    const anim_fx_emitter &e = *ei.emitter;
    const float s = ei.speed_var;
    vector vel, start;
    if (e.shape == FX_SHAPE_BOX) {
        // Box particles leave along the emitter's negative y axis; the variation shifts each
        // component by up to s either way.
        vel = s != 0.0f
                  ? vector(frand_range(-s, s), frand_range(-s, s) - ei.speed, frand_range(-s, s))
                  : vector(0, -ei.speed, 0);
        vel = to_world(ei.orient, rotate_by(ei.local_rot, vel));
        // The start is a random point on a width by length rectangle in the emitter's own x-z
        // plane.
        start = rotate_by(ei.local_rot, vector(frand_range(-ei.width / 2, ei.width / 2), 0,
                                               frand_range(-ei.length / 2, ei.length / 2)));
    } else if (e.shape == FX_SHAPE_SPHERE) {
        vector d;
        vector_random_unit(d);
        // One random direction serves for both velocity and start, so sphere particles fly outward
        // from a shell whose radius is ei.width.
        vel = to_world(ei.orient, d * (frand_range(-s, s) + ei.speed));
        start = d * ei.width;
    } else {
        return;
    }
    // v is already in world space, so it is added after the rotations.
    if (e.flags & FX_EMIT_INHERIT_VELOCITY) vel += v;
    // fraction places the birth on the path from the previous to the present position, so a fast
    // emitter leaves a trail and not a clump.
    start =
        to_world(ei.orient, start + ei.local_pos) + ei.prev_pos + (ei.pos - ei.prev_pos) * fraction;
    p.age = frand_range(0.0f, fraction * dt);
    p.vel = vel;
    // The particle is moved on by its starting age, since it gets no motion step in the update
    // that creates it.
    p.pos = start + vel * p.age;
    const float life = (float)e.life, spread = life * e.life_variation;
    // With a life of 4800 ticks and a variation of 0.25, the result lies between 0.75 and 1.25
    // seconds.
    p.life = (frand_range(-spread, spread) + life) / (float)ANIM_FX_TICKS_PER_SECOND;
    p.spin = (e.flags & FX_EMIT_SPIN) ? frand_range(0.0f, TWO_PI) : 0.0f;
    ei.live++;
}

} // namespace

void anim_fx_emitter_spawn(anim_fx_emitter_instance &ei, float r, float dt, const vector &v) {
    const anim_fx_emitter &e = *ei.emitter;
    // Both ends are exclusive, so nothing is born at exactly emission_start or from frame_count
    // on.
    if (!((float)e.emission_start < r && r < (float)e.frame_count)) return;
    const float c = ei.last_frame;
    // Nothing passed: a paused effect spawns nothing.
    if (c == r) return;
    const float fc = std::floor(c), cc = std::ceil(c), fr = std::floor(r);
    // Both times lie inside one frame, as with 2.2 to 2.7, so a single rate covers the span.
    if (c < r && (cc > r || fr < c)) {
        ei.accumulator += birth_per_frame(e, anim_fx_floor(fc)) * (r - c);
    } else {
        // Otherwise the span is cut into a first part, whole frames and a last part: 2.25 to 4.5
        // adds 0.75 of frame 2, all of frame 3 and half of frame 4.
        if (c < cc) ei.accumulator += birth_per_frame(e, anim_fx_floor(fc)) * (cc - c);
        const int n = e.frame_count;
        int k = wrap_index(anim_fx_floor(cc), n);
        const int last = wrap_index(anim_fx_floor(fr), n);
        // After a wrap r is below c and the other branch runs: with 10 frames, 8.5 to 1.5 adds
        // half of 8, then 9 and 0, then half of 1.
        if (c < r) {
            // A pre-roll runs from a negative frame: the remainder keeps its
            // sign there, and those frames spawn at frame 0's rate.
            const int from = n > 0 ? anim_fx_floor(cc) % n : 0;
            const int to = n > 0 ? anim_fx_floor(fr) % n : 0;
            for (k = from; k < to; k++)
                ei.accumulator += birth_per_frame(e, k);
        } else {
            // The clock went round: the whole frames up to the end and on
            // from the start.
            for (int guard = 0; k != last && guard < n; guard++, k = (k + 1) % n)
                ei.accumulator += birth_per_frame(e, k);
        }
        if (fr < r) ei.accumulator += birth_per_frame(e, anim_fx_floor(fr)) * (r - fr);
    }
    const int count = anim_fx_floor(ei.accumulator);
    if (count < 1) return;
    // The fraction is carried over, so low rates still emit: 2.7 spawns 2 and leaves 0.7 for later
    // updates.
    ei.accumulator -= (float)count;
    // With every slot alive the rest of the births are dropped.
    int left = count;
    for (anim_fx_particle &p : ei.particles) {
        if (left <= 0) break;
        if (p.age >= 0.0f) continue;
        if (ei.stop_spawning) break;
        // For four births the fractions are 1, 0.75, 0.5 and 0.25.
        spawn_one(ei, p, (float)left / (float)count, dt, v);
        left--;
    }
}

void anim_fx_emitter_update(anim_fx_emitter_instance &ei, float frame, const vector *pos,
                            const matrix *orient, bool wrapped, bool no_cull) {
    const anim_fx_emitter &e = *ei.emitter;
    const float r = frame - (float)e.start_frame;
    // Before the emitter's start frame nothing is touched, last_frame included.
    if (r < 0.0f) return;
    // The old position must be saved before the new one replaces it. While running_time is still
    // 0, the later line sets both to the same place, so the first placement does not count as
    // motion.
    if (ei.running_time > 0.0f) ei.prev_pos = ei.pos;
    if (pos) ei.pos = *pos;
    if (orient) ei.orient = *orient;
    if (ei.running_time == 0.0f) ei.prev_pos = ei.pos;

    anim_fx_emitter_frame(ei, r);
    for (int i = 0; i < ei.warp_count; i++)
        anim_fx_warp_instance_update(ei.warps[i], r);

    // With 10 frames, going from 8.5 round to 1.5 gives 3 elapsed frames, or 0.2 seconds.
    const float elapsed = wrapped ? r + (float)e.frame_count - ei.last_frame : r - ei.last_frame;
    const float dt = elapsed / ANIM_FX_FPS;
    // Pre-roll frames are left out of the running time: from -30 to 1.5 it grows by 0.1 s,
    // although dt is 2.1 s.
    ei.running_time += ei.last_frame < 0.0f ? r / ANIM_FX_FPS : dt;
    // Ageing comes before motion and spawning, so expired particles are not stepped and their
    // slots can be refilled in this same update.
    for (anim_fx_particle &p : ei.particles) {
        if (p.age < 0.0f) continue;
        p.age += dt;
        if (p.age >= p.life) {
            p.age = -1.0f;
            ei.live--;
        }
    }
    const vector v = dt > 0.0f ? (ei.pos - ei.prev_pos) * (1.0f / dt) : zero_vector;
    // Added before the visibility test, so a catch-up also covers the present update; a visible
    // update sets it back to 0.
    ei.hidden_time += dt;

    bool culled = false;
    if (!no_cull && !(e.flags & FX_EMIT_NEVER_CULLED)) {
        const float reach_time = anim_fx_emitter_max_life(e);
        // The farthest a particle gets from its launch speed alone. A top speed of 10, variation 1
        // and life 2 give (2, 22, 2); with a 4 by 6 box the radius is about 22.9.
        const vector reach =
            vector(e.max_speed_var, e.max_speed + e.max_speed_var, e.max_speed_var) * reach_time;
        const vector centre = to_world(ei.orient, ei.local_pos) + ei.pos;
        float radius;
        if (e.shape == FX_SHAPE_BOX) {
            radius = vector_length(vector(ei.width / 2, 0, ei.length / 2) + reach);
        } else if (e.shape == FX_SHAPE_SPHERE) {
            radius = vector_length(reach) + ei.width;
        } else {
            ei.attach |= FX_EMITTER_CULLED;
            return;
        }
        culled = gr_sphere_outside(&centre, radius);
    }
    if (culled) {
        ei.attach |= FX_EMITTER_CULLED;
    } else {
        // The flag still holds the previous update's result. An emitter that has just come into
        // view replays its hidden time in place of the normal step, as doing both would move
        // particles twice for this dt.
        if (ei.attach & FX_EMITTER_CULLED) {
            ei.attach &= ~FX_EMITTER_CULLED;
            anim_fx_emitter_catch_up(ei, r, v);
        } else {
            step_normal(ei, elapsed, dt, wrapped);
        }
        ei.hidden_time = 0.0f;
    }
    // Spawning runs while culled too, so the emitter is already populated when it comes into view.
    // It must precede the change of last_frame, which it reads as the start of the span.
    anim_fx_emitter_spawn(ei, r, dt, v);
    ei.last_frame = r;
}

void anim_fx_particle_draw(const anim_fx_emitter_instance &ei, int slot, float frame) {
    // Particles of a culled emitter are not stepped, so their positions are out of date until the
    // catch-up.
    if (ei.attach & (FX_EMITTER_CULLED | FX_EMITTER_HIDDEN)) return;
    if (!(ei.emitter->flags & FX_EMIT_VISIBLE)) return;
    // Callers may pass any slot number: one outside the array or holding no live particle draws
    // nothing.
    if (slot < 0 || slot >= (int)ei.particles.size() || ei.particles[(size_t)slot].age < 0.0f)
        return;
    if (anim_fx_render.particle) anim_fx_render.particle(ei, slot, frame);
}
