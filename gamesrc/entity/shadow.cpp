#include "gamesrc/entity/shadow.h"

#include "g_solid/face.h"
#include "g_solid/render_walk.h"
#include "g_solid/types.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_render.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_clip.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/vector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr gr_mode SHADOW_MODE = 0x118C42;
constexpr int DRAW_PASSES = 1;
constexpr float EYE_ABOVE = 3.0f;   // radii above the caster's centre
constexpr float FLOOR_BELOW = 2.5f; // radii below it
// Room faces take more than the full picture: the projector's depth over
// the eye's height above the caster, times 0.9.
constexpr float ROOM_ALPHA = 0.9f * (EYE_ABOVE + FLOOR_BELOW) / EYE_ABOVE;
constexpr float BRUSH_ALPHA = 1.0f;

int bitmap = -1;
int drawn = 0;

struct projector {
    vector eye, low;
    vector a, b; // horizontal axes
    plane planes[6];
    vector box_min, box_max;
    float depth; // eye.y - low.y
    float alpha;
};

vector cross(const vector &a, const vector &b) {
    vector out;
    vector_cross(out, a, b);
    return out;
}

plane plane_through(const vector &n, const vector &p) {
    return {n, -vector_dot(n, p)};
}

vector eye_pos() {
    vector pos;
    matrix orient;
    gr_get_view(&pos, &orient);
    return pos;
}

// The eye moved along the view so the shadow lies over the face: the same
// screen point at 1/1.02 of the depth.
vector lifted(const vector &p, const vector &eye) {
    return eye + (p - eye) * (1.0f / SHADOW_DEPTH_SCALE);
}

void draw_poly(const vector *points, const float *uv, int n, float alpha) {
    if (n < 3) return;
    vector eye = eye_pos();
    gr_vertex verts[SHADOW_MAX_CLIP_VERTICES];
    gr_vertex *list[SHADOW_MAX_CLIP_VERTICES];
    uint8_t all_out = 0xFF;
    uint8_t a = uint8_t(std::clamp(int(alpha * 255.0f), 0, 255));
    for (int i = 0; i < n; i++) {
        gr_vertex &v = verts[i];
        v = gr_vertex{};
        vector p = lifted(points[i], eye);
        all_out &= gr_rotate_vertex(&v, &p);
        v.u = uv[2 * i];
        v.v = uv[2 * i + 1];
        v.r = v.g = v.b = 255;
        v.a = a;
        list[i] = &v;
    }
    if (all_out) return;
    gr_set_bitmap(bitmap, -1);
    for (int pass = 0; pass < DRAW_PASSES; pass++)
        gr_3d_polygon(n, list, GR_TMAP_UV | GR_TMAP_RGB | GR_TMAP_ALPHA, SHADOW_MODE, false, 0.0f);
}

// The faces of a list, in the space of the solid placed at pos and orient
// (null: the level's own space).
void project_face(const g_face *f, const projector &pr, const vector *pos, const matrix *orient) {
    if (!shadow_face_takes(f)) return;
    vector in[POLY_CLIP_MAX_POINTS], out[POLY_CLIP_MAX_POINTS];
    int n = 0;
    const g_face_vertex *c = f->corners;
    do {
        if (!c || n >= POLY_CLIP_MAX_POINTS) break;
        vector p = c->vertex->pos;
        if (pos) {
            vector w;
            vector_unrotate(w, p, *orient);
            p = w + *pos;
        }
        in[n++] = p;
        c = c->next;
    } while (c != f->corners);
    if (n < 3) return;
    n = poly_clip_planes(n, in, out, pr.planes, 6);
    if (n < 3) return;
    float uv[2 * POLY_CLIP_MAX_POINTS];
    for (int i = 0; i < n; i++) {
        vector d = out[i] - pr.eye;
        uv[2 * i] = 0.5f + vector_dot(d, pr.a) / (2.0f * pr.depth);
        uv[2 * i + 1] = 0.5f + vector_dot(d, pr.b) / (2.0f * pr.depth);
    }
    draw_poly(out, uv, n, pr.alpha);
}

void walk_room(g_room *room, const projector &pr) {
    static varray<g_bbox *> stack;
    auto walk_tree = [&](g_room *r) {
        if (!r->tree) {
            for (g_face *f = r->faces.first; f; f = f->room_next)
                project_face(f, pr, nullptr, nullptr);
            return;
        }
        varray_clear(stack);
        varray_push(stack, r->tree);
        while (stack.count > 0) {
            g_bbox *node = stack.data[--stack.count];
            if (!aabb_overlap(node->min, node->max, pr.box_min, pr.box_max)) continue;
            if (node->left) varray_push(stack, node->left);
            if (node->right) varray_push(stack, node->right);
            for (g_face *f = node->faces.first; f; f = f->tree_next)
                project_face(f, pr, nullptr, nullptr);
        }
    };
    walk_tree(room);
    for (g_room *d : room->detail_rooms)
        walk_tree(d);
}

void walk_brushes(g_room *room, const projector &pr) {
    projector local = pr;
    local.alpha = std::min(pr.alpha / ROOM_ALPHA * BRUSH_ALPHA, 1.0f);
    for (object *b = obj_type_first(OBJ_MOVER_BRUSH); b; b = obj_type_next(b)) {
        g_solid *s = mover_brush_solid(b);
        if (!s || b->room != room) continue;
        // Faces are clipped in the world: the brush's faces come out there.
        for (g_face *f = s->faces.first; f; f = f->solid_next)
            project_face(f, local, &b->pos, &b->orient);
    }
}

} // namespace

bool shadow_face_takes(const g_face *f) {
    if (!f || g_face_is_portal(f)) return false;
    if (f->attr.flags & (GF_LIQUID_SURFACE | GF_SEE_THROUGH)) return false;
    return f->pl.normal.y >= SHADOW_MIN_NORMAL_Y;
}

int shadow_alpha(float strength) {
    return std::clamp(int(std::min(ROOM_ALPHA * strength, 1.0f) * 255.0f), 0, 255);
}

void shadow_init() {
    bitmap = bm_load(SHADOW_BITMAP, -1, true);
    drawn = 0;
}

int shadow_count() {
    return drawn;
}

void shadow_do_frame() {
    drawn = 0;
    if (!shadows_enabled) return;
    int count = 0;
    g_room **rooms = g_render_get_visible_rooms(&count);
    for (int i = 0; i < count && drawn < SHADOW_MAX_PER_FRAME; i++)
        shadow_render_room(rooms[i]);
}

bool shadow_fade(const object *o, float *strength, bool *far) {
    float d = vector_distance(eye_pos(), o->pos);
    if (d >= SHADOW_MAX_DISTANCE) return false;
    float s = d < SHADOW_FULL_DISTANCE
                  ? 1.0f
                  : (SHADOW_MAX_DISTANCE - d) / (SHADOW_MAX_DISTANCE - SHADOW_FULL_DISTANCE);
    if (strength) *strength = s;
    if (far) *far = d >= SHADOW_FULL_DISTANCE;
    return true;
}

void shadow_fill_caster(const object *o, shadow_caster &out) {
    out.radius = o->radius;
    out.mesh = o->mesh;
    out.prop = o->root_bone;
    out.pos = o->pos;
    out.orient = o->orient;
}

void shadow_render_room(g_room *room) {
    if (!shadows_enabled || !room) return;
    for (object *o = obj_type_first(OBJ_ENTITY); o && drawn < SHADOW_MAX_PER_FRAME;
         o = obj_type_next(o)) {
        const entity *e = static_cast<const entity *>(o);
        if (e->player || !(o->flags & OF_RENDERED) || (o->flags & OF_HIDDEN) || o->room != room)
            continue;
        entity_info *cls = entity_class_get(e->class_index);
        if (!cls || !(cls->flags & ECF_HUMANOID) || (e->flags2 & EF2_NO_SHADOW) ||
            e->glow_light != -1)
            continue;
        float strength = 0.0f;
        bool far = false;
        if (!shadow_fade(o, &strength, &far)) continue;
        shadow_caster c;
        shadow_fill_caster(o, c);
        shadow_cast(room, c, strength, far);
    }
    for (object *o = obj_type_first(OBJ_CORPSE); o && drawn < SHADOW_MAX_PER_FRAME;
         o = obj_type_next(o)) {
        const corpse *c = static_cast<const corpse *>(o);
        if ((c->cflags & CF_UNRENDERED) || !(c->cflags & CF_SHADOW) || !c->shadow.mesh ||
            o->room != room)
            continue;
        float strength = 0.0f;
        bool far = false;
        if (!shadow_fade(o, &strength, &far)) continue;
        shadow_cast(room, c->shadow, strength, far);
    }
}

void shadow_cast(g_room *room, const shadow_caster &caster, float strength, bool) {
    if (drawn >= SHADOW_MAX_PER_FRAME || !caster.mesh) return;
    drawn++;
    vector centre = caster.pos;
    vector prop_pos;
    matrix prop_orient;
    if (caster.prop >= 0 &&
        ymesh_get_prop_transform(caster.mesh, caster.prop, &prop_pos, &prop_orient)) {
        vector w;
        vector_unrotate(w, prop_pos, caster.orient);
        centre += w;
    }
    float r = caster.radius;
    projector pr;
    pr.eye = centre + vector{0, EYE_ABOVE * r, 0};
    pr.low = centre - vector{0, FLOOR_BELOW * r, 0};
    float dist = vector_distance(pr.eye, centre);
    if (!(r > 0.0f) || !(dist > r)) return;
    float t = std::tan(std::asin(r / dist) * 0.5f);
    const vector up{0, 1, 0};
    vector fwd = cross(caster.orient.rvec, up);
    if (vector_length_squared(fwd) < 1e-8f) fwd = {0, 0, 1};
    vector_normalize(fwd);
    vector right = cross(up, fwd);
    vector_normalize(right);
    pr.a = right;
    pr.b = fwd;
    pr.depth = pr.eye.y - pr.low.y;
    float h = pr.depth * t;
    vector corners[4] = {pr.low + right * h + fwd * h, pr.low - right * h + fwd * h,
                         pr.low - right * h - fwd * h, pr.low + right * h - fwd * h};
    // Outward normals: what lies behind every plane is inside.
    pr.planes[0] = plane_through(up, pr.eye);
    pr.planes[1] = plane_through(vector{0, -1, 0}, pr.low);
    for (int i = 0; i < 4; i++) {
        const vector &p = corners[i], &q = corners[(i + 1) % 4];
        vector n = cross(p - pr.eye, q - pr.eye);
        vector_normalize_safe(n);
        // Turned outward: the far centre lies behind.
        if (vector_dot(n, pr.low - pr.eye) > 0.0f) n = n * -1.0f;
        pr.planes[2 + i] = plane_through(n, pr.eye);
    }
    pr.box_min = pr.box_max = pr.eye;
    for (const vector &c : corners)
        for (int k = 0; k < 3; k++) {
            pr.box_min[k] = std::min(pr.box_min[k], c[k]);
            pr.box_max[k] = std::max(pr.box_max[k], c[k]);
        }
    pr.alpha = std::min(ROOM_ALPHA * strength, 1.0f);

    walk_room(room, pr);
    walk_brushes(room, pr);
    for (g_portal *p : room->portals) {
        if (!aabb_overlap(p->bbox_min, p->bbox_max, pr.box_min, pr.box_max)) continue;
        g_room *other = p->room_a == room ? p->room_b : p->room_a;
        if (!other || other == room) continue;
        walk_room(other, pr);
        walk_brushes(other, pr);
    }
}
