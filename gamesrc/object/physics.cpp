#include "gamesrc/object/physics.h"

#include "g_solid/solid.h"
#include "g_solid/types.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_collide_util.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_entity.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>

obj_phys_type_hooks obj_phys_types[OBJ_NUM_TYPES] = {};
obj_phys_service_hooks obj_phys = {};

namespace {

float gravity = GRAVITY;

constexpr float SPHERE_VOLUME = 4.1887903f; // 4/3 pi

void add_sphere(varray<physics_sphere> &spheres, const vector &c, float r) {
    physics_sphere s;
    s.centre = c;
    s.radius = r;
    s.spring = -1.0f;
    varray_push(spheres, s);
}

} // namespace

void physics_init_from_create_info(physics_info &p, obj_create_info &info) {
    if ((info.physics_flags & PF_COLLIDES) && info.mass <= 0.0f) {
        float density = material_get_density(info.material);
        info.mass = 0.0f;
        if (info.spheres.count > 0) {
            // Point masses: no term for a sphere's own extent.
            float t[3][3] = {};
            for (const physics_sphere &s : info.spheres) {
                float m = density * SPHERE_VOLUME * s.radius * s.radius * s.radius;
                info.mass += m;
                float c2 = vector_length_squared(s.centre);
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++)
                        t[i][j] += m * ((i == j ? c2 : 0.0f) - s.centre[i] * s.centre[j]);
            }
            matrix inertia{{t[0][0], t[0][1], t[0][2]},
                           {t[1][0], t[1][1], t[1][2]},
                           {t[2][0], t[2][1], t[2][2]}};
            // A singular tensor stays as it is: such a body never turns.
            matrix_inverted(info.inertia, inertia);
        } else if (info.solid) {
            vector com;
            info.mass = g_solid_calc_mass_props(info.solid, com, info.inertia, density);
            info.pos += com;
            const g_solid *s = info.solid;
            float size = s->mass_cell_size;
            float largest = 0.0f;
            for (int x = 0; x < 4; x++)
                for (int y = 0; y < 4; y++)
                    for (int z = 0; z < 4; z++) {
                        uint8_t c = s->mass_grid[x * 16 + y * 4 + z];
                        float fill =
                            float((c & 1) + ((c >> 1) & 1) + ((c >> 2) & 1) + ((c >> 3) & 1)) /
                            4.0f;
                        if (fill <= 0.25f) continue;
                        vector centre{float(x) * size + s->mass_origin.x,
                                      float(y) * size + s->mass_origin.y,
                                      float(z) * size + s->mass_origin.z};
                        float r = fill * size / 2.0f;
                        add_sphere(info.spheres, centre, r);
                        largest =
                            std::max(largest, std::sqrt(vector_length_squared(centre) + r * r));
                    }
            info.radius = largest;
        } else {
            info.mass = density * info.radius * info.radius;
        }
        if (info.spheres.count == 0) {
            add_sphere(info.spheres, {0, 0, 0}, info.radius);
            matrix_identity(info.inertia);
        }
    }
    physics_init(p, info, false);
}

void physics_init(physics_info &p, const obj_create_info &info, bool restoring) {
    p.drag = info.drag;
    p.friction = material_get_friction(info.material);
    p.elasticity = material_get_elasticity(info.material);
    p.mass = info.mass;
    p.inv_inertia_body = info.inertia;
    p.cur_pos = p.goal_pos = info.pos;
    p.velocity = info.velocity;
    p.force = {0, 0, 0};
    p.cur_orient = p.goal_orient = info.orient;
    p.ang_momentum = info.rot_velocity * info.mass;
    p.rot_velocity = info.rot_velocity;
    p.torque = {0, 0, 0};
    if (!restoring) p.filter = 0;
    uint32_t flags = info.physics_flags;
    if (info.physics_flags & PF_COLLIDES) {
        p.reach = info.radius;
        varray_clear(p.spheres);
        for (const physics_sphere &s : info.spheres) {
            varray_push(p.spheres, s);
            if (s.spring > 0.0f) flags |= PF_SPRINGS;
        }
    }
    p.flags = flags;
    physics_update_world_inertia(p);
    p.contact.hit_handle = -1;
    p.contact.fraction = 1.0f;
    p.contact.liquid = 0;
    p.contact.face = nullptr;
    p.contact.normal = {0, 1, 0};
    physics_calc_bound_radius(p);
}

void physics_free(physics_info &p) {
    varray_release(p.spheres);
}

void physics_calc_bound_radius(physics_info &p) {
    float reach = 0.0f;
    for (const physics_sphere &s : p.spheres)
        reach = std::max(reach, vector_length(s.centre) + s.radius);
    p.reach = reach;
    vector r{reach, reach, reach};
    p.box_min = p.cur_pos - r;
    p.box_max = p.cur_pos + r;
    obj_collide_detail::sphere_bounds_forget();
}

void physics_update_world_inertia(physics_info &p) {
    // The rows of the orientation are the body axes in world space:
    // world tensor = M^T * (body tensor * M).
    const matrix &m = p.cur_orient;
    const matrix &b = p.inv_inertia_body;
    auto times_m = [&](const vector &row) {
        return m.rvec * row.x + m.uvec * row.y + m.fvec * row.z;
    };
    const matrix t{times_m(b.rvec), times_m(b.uvec), times_m(b.fvec)};
    p.inv_inertia_world = {t.rvec * m.rvec.x + t.uvec * m.uvec.x + t.fvec * m.fvec.x,
                           t.rvec * m.rvec.y + t.uvec * m.uvec.y + t.fvec * m.fvec.y,
                           t.rvec * m.rvec.z + t.uvec * m.uvec.z + t.fvec * m.fvec.z};
}

// ---- the rigid-body step

namespace {

// Row vector times matrix; the inertia tensors are symmetric, so this is
// also the matrix times the vector.
vector mat_apply(const matrix &m, const vector &v) {
    return m.rvec * v.x + m.uvec * v.y + m.fvec * v.z;
}

vector cross(const vector &a, const vector &b) {
    vector out;
    vector_cross(out, a, b);
    return out;
}

float inv_mass_of(const physics_info &p) {
    return p.mass > 0.0f ? 1.0f / p.mass : 0.0f;
}

bool finite_vector(const vector &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite_matrix(const matrix &m) {
    return finite_vector(m.rvec) && finite_vector(m.uvec) && finite_vector(m.fvec);
}

// Acceleration of the body at velocity v under its force, drag and gravity.
vector rigid_accel(const object *o, const vector &v) {
    const physics_info &p = o->physics_info;
    vector f = p.force;
    if ((p.flags & PF_DRAG) && (o->flags & OF_IN_LIQUID))
        f -= v * (vector_length(v) * p.drag * 2.0f);
    vector a = f * inv_mass_of(p);
    if (p.flags & PF_GRAVITY) a.y -= gravity;
    return a;
}

void set_box(physics_info &p, const vector &a, const vector &b) {
    for (int k = 0; k < 3; k++) {
        p.box_min[k] = std::min(a[k], b[k]) - p.reach;
        p.box_max[k] = std::max(a[k], b[k]) + p.reach;
    }
}

void come_to_rest(physics_info &p) {
    p.flags &= ~PF_ACTIVE;
    p.flags |= PF_IN_CONTACT | PF_WAS_IN_CONTACT;
    p.velocity = p.ang_momentum = p.rot_velocity = {0, 0, 0};
    p.unsupported_bounces = 0;
}

// 2-D cross product of (a - o) and (b - o) in the horizontal plane.
float cross2(const vector &o, const vector &a, const vector &b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

// How far p lies inside the convex hull of pts (x and z only), negative
// outside; hull has room for 2n + 1 points.
float inside_hull(const vector &p, vector *pts, int n, vector *hull) {
    std::sort(pts, pts + n, [](const vector &a, const vector &b) {
        return a.x < b.x || (a.x == b.x && a.z < b.z);
    });
    int k = 0;
    for (int i = 0; i < n; i++) {
        while (k >= 2 && cross2(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f)
            k--;
        hull[k++] = pts[i];
    }
    for (int i = n - 2, lower = k + 1; i >= 0; i--) {
        while (k >= lower && cross2(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f)
            k--;
        hull[k++] = pts[i];
    }
    k--; // the first point closes the loop
    if (k < 3) {
        // A point or a segment: no inside, only how far p lies from it.
        vector a = hull[0], b = k == 2 ? hull[1] : hull[0];
        vector ab{b.x - a.x, 0, b.z - a.z}, ap{p.x - a.x, 0, p.z - a.z};
        float len2 = ab.x * ab.x + ab.z * ab.z;
        float t = len2 > 0.0f ? std::clamp((ap.x * ab.x + ap.z * ab.z) / len2, 0.0f, 1.0f) : 0.0f;
        float dx = ap.x - ab.x * t, dz = ap.z - ab.z * t;
        return -std::sqrt(dx * dx + dz * dz);
    }
    float inside = 1e30f;
    for (int i = 0; i < k; i++) {
        const vector &a = hull[i], &b = hull[i + 1];
        float len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
        if (len > 0.0f) inside = std::min(inside, cross2(a, b, p) / len);
    }
    return inside;
}

constexpr int SUPPORT_MAX_SPHERES = 64;
// Spheres this close to the lowest one carry the body.
constexpr float SUPPORT_TOLERANCE = 0.01f;
// How far inside its support the centre of mass must lie: a box balanced on
// an edge has its centre over a line, and a touch would topple it.
constexpr float SUPPORT_MARGIN = 0.02f;
// Ground a body may rest on faces up by at least this (60 degrees of slope).
constexpr float SUPPORT_MIN_UP = 0.5f;

} // namespace

bool physics_is_supported(const object *o) {
    const physics_info &p = o->physics_info;
    const collide_info &c = p.contact;
    if (!(c.normal.y >= SUPPORT_MIN_UP)) return false;
    vector centres[SUPPORT_MAX_SPHERES];
    float gaps[SUPPORT_MAX_SPHERES];
    int n = std::min(p.spheres.count, SUPPORT_MAX_SPHERES);
    float lowest = 1e30f;
    for (int i = 0; i < n; i++) {
        const physics_sphere &s = p.spheres[i];
        centres[i] = p.cur_pos + p.cur_orient.rvec * s.centre.x + p.cur_orient.uvec * s.centre.y +
                     p.cur_orient.fvec * s.centre.z;
        gaps[i] = vector_dot(centres[i] - c.pos, c.normal) - s.radius;
        lowest = std::min(lowest, gaps[i]);
    }
    if (n == 0) return true;
    vector pts[SUPPORT_MAX_SPHERES], hull[2 * SUPPORT_MAX_SPHERES + 1] = {};
    int m = 0;
    float pivot = -1e30f;
    for (int i = 0; i < n; i++) {
        if (gaps[i] > lowest + SUPPORT_TOLERANCE) continue;
        pts[m++] = centres[i];
        pivot = std::max(pivot, centres[i].y);
    }
    float inside = inside_hull(p.cur_pos, pts, m, hull);
    if (inside >= SUPPORT_MARGIN) return true;
    // Round support (a ball, a sphere under its centre of mass): resting on
    // it is neutral or stable as long as the centre is over it and no higher
    // than the pivots.
    return inside > -SUPPORT_TOLERANCE && p.cur_pos.y <= pivot + SUPPORT_TOLERANCE;
}

void physics_turn_matrix(matrix &m, const vector &w) {
    float angle = vector_length(w);
    if (!(angle > 0.0f)) return;
    vector k = w * (1.0f / angle);
    float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 3; i++) {
        vector r = m[i];
        m[i] = r * c + cross(k, r) * s + k * (vector_dot(k, r) * (1.0f - c));
    }
    matrix_orthogonalize(m);
}

int obj_hit_world(object *o) {
    const obj_phys_type_hooks &t = obj_phys_types[o->type];
    if (t.hit_world) return t.hit_world(o);
    switch (o->type) {
    case OBJ_ENTITY:
    case OBJ_ITEM:
    case OBJ_WEAPON:
    case OBJ_DEBRIS:
    case OBJ_CLUTTER:
    case OBJ_CORPSE:
        return HIT_WORLD_BOUNCE;
    default:
        return HIT_WORLD_STOP;
    }
}

void physics_begin_frame(physics_info &p) {
    p.time_left = frametime;
    p.contact.fraction = 1.0f;
    p.contact.face = nullptr;
    if (p.flags & PF_IN_CONTACT)
        p.flags |= PF_WAS_IN_CONTACT;
    else
        p.flags &= ~PF_WAS_IN_CONTACT;
    p.flags &= ~(PF_STEPPED | PF_FRAME_CLEARED | PF_IN_CONTACT | PF_MOVING);
}

bool physics_stop_if_invalid(object *o) {
    physics_info &p = o->physics_info;
    if (finite_vector(p.cur_pos) && finite_vector(p.velocity) && finite_vector(p.rot_velocity) &&
        finite_vector(p.ang_momentum) && finite_vector(p.force) && finite_vector(p.torque) &&
        finite_matrix(p.cur_orient) && std::isfinite(p.time_left))
        return false;
    // Where it was: the pose of the frame's start when that one is sound.
    vector at = finite_vector(o->pos)        ? o->pos
                : finite_vector(o->last_pos) ? o->last_pos
                                             : vector{0, 0, 0};
    if (!finite_matrix(p.cur_orient))
        p.cur_orient = finite_matrix(o->orient) ? o->orient : identity_matrix;
    p.cur_pos = p.goal_pos = at;
    p.goal_orient = p.cur_orient;
    p.force = p.torque = p.accel = {0, 0, 0};
    come_to_rest(p);
    p.time_left = 0.0f;
    p.contact.fraction = 1.0f;
    p.contact.hit_handle = -1;
    physics_update_world_inertia(p);
    set_box(p, at, at);
    return true;
}

void physics_move_rigid(object *o) {
    physics_info &p = o->physics_info;
    if (physics_stop_if_invalid(o)) return;
    float t = p.time_left;
    bool first = !(p.flags & PF_STEPPED);
    if (first) {
        // Midpoint step.
        vector a1 = rigid_accel(o, p.velocity);
        vector half = p.velocity + a1 * (t * 0.5f);
        p.accel = rigid_accel(o, half);
        p.velocity += p.accel * t;
    }
    p.goal_pos = p.cur_pos + p.velocity * t - p.accel * (t * t * 0.5f);
    if (first && (p.flags & PF_DRAG)) {
        vector torque = p.torque - p.rot_velocity * (vector_length(p.rot_velocity) * p.drag);
        p.ang_momentum += torque * t;
    }
    p.rot_velocity = mat_apply(p.inv_inertia_world, p.ang_momentum);
    float spin = vector_length(p.rot_velocity);
    if (spin > PHYSICS_MAX_ROT_VELOCITY) {
        float k = PHYSICS_MAX_ROT_VELOCITY / spin;
        p.rot_velocity *= k;
        p.ang_momentum *= k;
    }
    p.goal_orient = p.cur_orient;
    physics_turn_matrix(p.goal_orient, p.rot_velocity * t);
    set_box(p, p.cur_pos, p.goal_pos);
    p.contact.fraction = 1.0f;
    p.contact.hit_handle = -1;
    p.force = p.torque = {0, 0, 0};
    p.flags |= PF_STEPPED;
    // A force too large for a float leaves the body where it is.
    if (!finite_vector(p.goal_pos) || !finite_vector(p.velocity)) {
        p.velocity = {0, 0, 0};
        physics_stop_if_invalid(o);
    }
}

void physics_commit_rigid(object *o) {
    physics_info &p = o->physics_info;
    p.cur_pos = p.goal_pos;
    p.cur_orient = p.goal_orient;
    o->orient = p.cur_orient;
    physics_update_world_inertia(p);
    p.contact.fraction = 1.0f;
    set_box(p, p.cur_pos, p.cur_pos);
}

void physics_advance_rigid(object *o) {
    physics_info &p = o->physics_info;
    float f0 = p.contact.fraction;
    float t = p.time_left;
    if (f0 >= 1.0f) {
        physics_commit_rigid(o);
        p.time_left = 0.0f;
        return;
    }
    vector move = p.goal_pos - p.cur_pos;
    float d = vector_length(move);
    // A body that does not move stays where it is (no division by zero).
    float f = d > 0.0f ? std::max((d * f0 - PHYSICS_BACK_OFF) / d, 0.0f) : 0.0f;
    p.contact.fraction = f;
    p.cur_pos += move * f;
    vector turn = p.rot_velocity * t;
    // A driven entity keeps the turn, in its own axes, as its angle steps.
    if (entity_motion *m = (p.flags & PF_DRIVEN) ? obj_entity_motion_of(o) : nullptr)
        m->angle_inc = {vector_dot(turn, p.cur_orient.rvec), vector_dot(turn, p.cur_orient.uvec),
                        vector_dot(turn, p.cur_orient.fvec)};
    physics_turn_matrix(p.cur_orient, turn);
    physics_update_world_inertia(p);
    if (p.flags & PF_FRACTION_CUT) {
        p.flags &= ~PF_FRACTION_CUT;
        p.time_left -= t * f0;
    } else {
        int r = obj_hit_world(o);
        if (r == HIT_WORLD_STOP) {
            p.time_left = 0.0f;
        } else {
            if (r == HIT_WORLD_BOUNCE) physics_bounce(o);
            p.time_left -= t * f0;
        }
    }
    p.flags |= PF_IN_CONTACT;
}

vector physics_point_velocity(const physics_info &p, const vector &offset) {
    vector w = mat_apply(p.inv_inertia_world, p.ang_momentum);
    return p.velocity + cross(w, offset);
}

void physics_bounce(object *o) {
    physics_info &p = o->physics_info;
    collide_info &c = p.contact;
    if (c.liquid) {
        // The body now passes the surface.
        c.liquid = 0;
        p.filter &= ~uint32_t(0x1000);
        return;
    }
    if (p.flags & PF_NO_BOUNCE) return;
    const vector &n = c.normal;
    vector r = c.pos - p.cur_pos;
    vector vp = physics_point_velocity(p, r);
    float vn = vector_dot(vp, n);
    if (vn > 0.0f) return; // separating
    float mu = (material_get_friction(c.material) + p.friction) * 0.5f;
    float e = material_get_elasticity(c.material) * p.elasticity;
    float gn = -gravity * n.y;
    bool settling = false;
    if (p.flags & PF_DRIVEN) {
        // Driven bodies never rest by bouncing; an entity keeps its own
        // elasticity, and lands hard when it was off the ground.
        if (o->type == OBJ_ENTITY) {
            entity_motion *m = obj_entity_motion_of(o);
            if (m && m->ground_material == -1) entity_fall_damage(o, -vn);
            e = p.elasticity;
        }
    } else {
        p.elasticity *= 0.8f;
        if (p.elasticity < 0.05f || (vector_length_squared(p.velocity) < 0.25f &&
                                     vector_length_squared(p.rot_velocity) < 0.5f)) {
            // Only where it is carried: balanced on an edge or a corner it
            // turns on until it lies on a face, or gives up after a while.
            if (physics_is_supported(o) || ++p.unsupported_bounces >= PHYSICS_MAX_UNSUPPORTED) {
                come_to_rest(p);
                return;
            }
            settling = true;
        }
    }
    float inv_m = inv_mass_of(p);
    float denom = inv_m + vector_dot(n, cross(mat_apply(p.inv_inertia_world, cross(r, n)), r));
    float j = denom > 0.0f ? -(1.0f + e) * vn / denom : 0.0f;
    vector dir = n;
    if (p.flags & PF_RANDOM_BOUNCE) vector_random_in_cone(dir, n, 0.9f);
    vector impulse = dir * j;
    // Friction only where gravity presses the body onto the surface: a
    // negative limit would push it along instead of holding it back.
    float limit = std::max(-mu * p.mass * gn, 0.0f);
    vector linear = impulse;
    vector angular = cross(r, impulse);
    if (settling) {
        // Coulomb friction at the contact point, bounded by the push that
        // holds the body up: it lets a body tip over the edge it stands on
        // instead of holding it there, as stopping the centre and the turn
        // each on its own would.
        vector v = vp + impulse * inv_m + cross(mat_apply(p.inv_inertia_world, angular), r);
        vector vt = v - n * vector_dot(v, n);
        float s = vector_length(vt);
        if (s > 0.0f) {
            vector t = vt * (1.0f / s);
            float k = inv_m + vector_dot(t, cross(mat_apply(p.inv_inertia_world, cross(r, t)), r));
            float jt = k > 0.0f ? std::min(s / k, mu * std::max(j, 0.0f)) : 0.0f;
            linear -= t * jt;
            angular -= cross(r, t * jt);
        }
    } else if (!(p.flags & PF_DRIVEN)) {
        vector v = p.velocity + impulse * inv_m;
        vector vt = v - n * vector_dot(v, n);
        float s = vector_length(vt);
        if (s > 0.0f) linear -= vt * (std::min(limit, s * p.mass) / s);
        vector pt = vp - n * vn;
        float sp = vector_length(pt);
        if (sp > 0.0f) {
            // At most what stops the point's sliding through the turn alone:
            // capped by the whole mass, the push reversed the spin, and a
            // box rocked from corner to corner without end.
            vector dir_t = pt * (1.0f / sp);
            float k = vector_dot(dir_t, cross(mat_apply(p.inv_inertia_world, cross(r, dir_t)), r));
            float stop = k > 0.0f ? sp / k : 0.0f;
            angular += cross(r, dir_t * -std::min({limit, sp * p.mass, stop}));
        }
    }
    p.velocity += linear * inv_m;
    p.ang_momentum += angular;
    p.rot_velocity = mat_apply(p.inv_inertia_world, p.ang_momentum);
}

bool physics_check_ground(object *o) {
    physics_info &p = o->physics_info;
    vector start = o->pos + vector{0, 0.25f, 0};
    vector end = o->pos - vector{0, 2.0f, 0};
    collide_info info;
    info.fraction = 1.0f;
    if (!collide_sphere_sweep(start, end, p, info)) return false;
    obj_set_pos(o, start + (end - start) * info.fraction + vector{0, 0.05f, 0});
    return true;
}

void physics_set_gravity(float g) {
    gravity = g;
}

float physics_get_gravity() {
    return gravity;
}

matrix physics_matrix_from_angles(const physics_angles &a) {
    float sp = std::sin(a.pitch);
    float c = 1.0f - std::fabs(sp);
    if (!(c > 0.0f)) c = 0.0f;
    vector right{std::cos(a.heading), 0.0f, -std::sin(a.heading)};
    vector forward{c * std::sin(a.heading), sp, c * std::cos(a.heading)};
    matrix m;
    matrix_from_fvec_rvec(m, forward, right);
    return m;
}

namespace {

float wrap_once(float v) {
    if (v > TWO_PI) return v - TWO_PI;
    if (v < -TWO_PI) return v + TWO_PI;
    return v;
}

} // namespace

physics_angles physics_add_angles(const physics_angles &a, const physics_angles &inc, bool wrap) {
    physics_angles out;
    out.pitch = a.pitch + inc.pitch;
    if (wrap)
        out.pitch = wrap_once(out.pitch);
    else
        out.pitch = std::clamp(out.pitch, -HALF_PI, HALF_PI);
    out.heading = wrap_once(a.heading + inc.heading);
    out.roll = wrap_once(a.roll + inc.roll);
    return out;
}
