/*
 * Keeps the rooms of a solid consistent with the arrays, face lists and portals that refer to
 * them, and builds the flat liquid surface of a room. Construction enters a room in the solid's
 * arrays; after that faces come and go through the add and remove pair, which also maintains the
 * list of liquid faces. Rebuilding the liquid relies on that list to find the old surface, then
 * makes a rectangle in a temporary solid and brings it into the level. The path search and the
 * derived flag read the portal graph, so they need the portals linked first.
 */
#include "g_solid/room.h"

#include <cmath>
#include <cstring>

#include "g_solid/bbox.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/hooks.h"
#include "g_solid/proctex.h"
#include "g_solid/render_batch.h"
#include "g_solid/solid.h"
#include "ysdk/math/matrix.h"

// Ids count down from INT_MAX, one for each room constructed.
static int next_room_id = INT_MAX;

void g_room_reset_ids() {
    next_room_id = INT_MAX;
}

void g_room_ctor(g_room *r, g_solid *s, const vector &bbox_min, const vector &bbox_max) {
    r->id = next_room_id--;
    r->bbox_min = bbox_min;
    r->bbox_max = bbox_max;
    // Read before the append, so the index equals the room's own position in the solid's array of
    // all rooms.
    r->index = s->rooms.count;
    varray_add(s->rooms, r);
    varray_add(s->normal_rooms, r);
}

g_room *g_room_new(g_solid *s, const vector &bbox_min, const vector &bbox_max) {
    g_room *r = new g_room();
    g_room_ctor(r, s, bbox_min, bbox_max);
    return r;
}

// Releases what the room holds but leaves the solid's arrays and the faces' room pointers as they
// are. The decal hook runs while the decal list still exists.
void g_room_dtor(g_room *r) {
    g_render_forget_room(r);
    if (r->decals.count && g_hooks.room_drop_decals) g_hooks.room_drop_decals(r);
    g_bbox_free_tree(r->tree);
    r->tree = nullptr;
    varray_release(r->liquid_surfaces);
    varray_release(r->portals);
    varray_release(r->detail_rooms);
    varray_release(r->decals);
    varray_release(r->lights);
}

// Bit 0 of flags also frees the room's memory, which suits only a room made with new; without it
// the storage stays with the caller.
void g_room_delete(g_room *r, int flags) {
    g_room_dtor(r);
    if (flags & 1) delete r;
}

void g_room_add_face(g_room *r, g_face *f) {
    // A face has a single room_next link, so it must leave its old list before joining another.
    // Adding it to the room it is already in moves it to the end.
    g_room_remove_face(f);
    f->room = r;
    g_face_list_append(r->faces, f, &g_face::room_next);
    if (g_face_is_liquid_surface(f)) varray_add(r->liquid_surfaces, f);
    // The box only grows here; removing a face does not shrink it.
    g_box_union(r->bbox_min, r->bbox_max, f->bbox_min, f->bbox_max);
}

void g_room_remove_face(g_face *f) {
    g_room *r = f->room;
    if (!r) return;
    g_face_list_unlink(r->faces, f, &g_face::room_next);
    // The test must give the same answer as when the face was added, so the liquid attribute must
    // not change while the face is in a room, or a stale entry stays listed.
    if (g_face_is_liquid_surface(f)) {
        // From the back: a cut frees mostly the pieces it has just made.
        varray<g_face *> &l = r->liquid_surfaces;
        for (int32_t i = l.count - 1; i >= 0; i--)
            if (l.data[i] == f) {
                varray_remove(l, i);
                break;
            }
    }
    f->room = nullptr;
}

void g_room_build_bbox_tree(g_room *r) {
    g_bbox_free_tree(r->tree);
    r->tree = g_bbox_alloc();
    if (r->tree) g_bbox_build(r->tree, r->faces);
}

void g_room_set_detail(g_room *r, g_solid *s, bool on) {
    // Without this return, a repeated call would list the room twice in the same array.
    if ((r->detail != 0) == on) return;
    r->detail = on ? 1 : 0;
    if (on) {
        varray_remove_value(s->normal_rooms, r);
        varray_add(s->detail_rooms, r);
    } else {
        varray_remove_value(s->detail_rooms, r);
        varray_add(s->normal_rooms, r);
    }
}

void g_room_update_flag2(g_room *r) {
    // A room with no faces keeps 1.
    r->all_hidden = 1;
    for (g_face *f = r->faces.first; f; f = f->room_next) {
        if (!g_face_has_flag13(f)) {
            r->all_hidden = 0;
            return;
        }
    }
}

static g_room *far_room(const g_portal *p, const g_room *r) {
    return p->room_a == r ? p->room_b : p->room_a;
}

// The flag normally comes from the room's own byte. In a chain D - r - n - B, where D has one
// portal and r and n two each, r takes it from B's byte instead. File bytes are read, not derived
// flags, so the order in which rooms are updated does not matter.
void g_room_update_derived(g_room *r) {
    r->derived = !r->file_bytes[1];
    if (r->id == -1 || r->portals.count != 2) return;
    g_room *f0 = far_room(r->portals.data[0], r);
    g_room *f1 = far_room(r->portals.data[1], r);
    g_room *n = nullptr;
    if (f0->portals.count == 1 && f1->portals.count == 2)
        n = f1;
    else if (f1->portals.count == 1 && f0->portals.count == 2)
        n = f0;
    if (!n) return;
    for (int i = 0; i < 2; i++) {
        g_room *beyond = far_room(n->portals.data[i], n);
        if (beyond != r) {
            r->derived = !beyond->file_bytes[1];
            return;
        }
    }
}

// Breadth-first search over portals: 1 when b is reached, -1 when it is not, when the search gives
// up or when a room is null.
int g_room_path_exists(g_solid *s, g_room *a, g_room *b) {
    if (!a || !b) return -1;
    if (a == b) return 1;
    for (int i = 0; i < s->normal_rooms.count; i++) {
        g_room *r = s->normal_rooms.data[i];
        // Marked rooms are never queued, so the path does not pass through a walk_stop room. It
        // may still start or end at one: a is queued directly, and b is compared before its mark
        // is read.
        r->search = (r->portals.count == 0 || r->walk_stop) ? 1 : 0;
    }
    // Circular queue of 16; a search that needs 15 waiting rooms gives up.
    g_room *queue[16];
    int head = 0, held = 0;
    queue[0] = a;
    held = 1;
    a->search = 1;
    while (held) {
        g_room *r = queue[head];
        head = (head + 1) % 16;
        held--;
        for (int i = 0; i < r->portals.count; i++) {
            g_room *o = far_room(r->portals.data[i], r);
            if (o == b) return 1;
            if (o->search) continue;
            o->search = 1;
            // The slot after the last waiting room, wrapped: with head 14 and 3 held it is 17 % 16
            // = 1.
            queue[(head + held) % 16] = o;
            held++;
            if (held >= 15) return -1;
        }
    }
    return -1;
}

bool g_room_point_in_liquid(const g_room *r, const vector &p) {
    // Only the height is compared, so the caller must know that p is within the room sideways. A
    // point exactly on the surface counts as in the liquid, though its depth is 0.
    return r->has_liquid && p.y <= r->bbox_min.y + r->liquid_depth;
}

float g_room_liquid_depth_at(const g_room *r, const vector &p) {
    float d = r->bbox_min.y + r->liquid_depth - p.y;
    return (r->has_liquid && d > 0.0f) ? d : 0.0f;
}

void g_room_set_ambient(g_room *r, g_color_rgba colour) {
    r->ambient = colour;
    r->has_ambient = 1;
}

void g_room_clear_ambient(g_room *r) {
    r->has_ambient = 0;
}

g_face *g_room_liquid_rectangle(g_room *r, g_solid *s, float y) {
    g_face_attributes attr;
    g_face_attributes_init(attr);
    attr.flags |= GF_LIQUID_SURFACE | GF_SEE_THROUGH;
    int tw = 0, th = 0;
    if (r->liquid_proctex >= 0) {
        attr.flags |= GF_PROCTEX;
        attr.texture = g_proctex_get_bitmap(r->liquid_proctex);
        g_proctex_get_size(r->liquid_proctex, &tw, &th);
    } else {
        attr.texture = r->liquid_texture;
        if (g_hooks.bitmap_size) g_hooks.bitmap_size(r->liquid_texture, &tw, &th);
    }
    const vector &mn = r->bbox_min, &mx = r->bbox_max;
    vector pos[4] = {{mn.x, y, mx.z}, {mx.x, y, mx.z}, {mx.x, y, mn.z}, {mn.x, y, mn.z}};
    // A texture of unknown size counts as one texel so nothing divides by 0.
    float su = (float)r->liquid_tiling_u * (mx.z - mn.z) / (float)(tw > 0 ? tw : 1);
    float sv = (float)r->liquid_tiling_v * (mx.x - mn.x) / (float)(th > 0 ? th : 1);
    vector uvw[4] = {{su, 0, 0}, {su, 0, sv}, {0, 0, sv}, {0, 0, 0}};
    matrix m;
    matrix_from_angles(m, 0.0f, 0.0f, r->liquid_angle);
    g_face *f = g_solid_new_face(s, attr);
    if (!f) return nullptr;
    bool ok = true;
    for (int i = 0; ok && i < 4; i++) {
        g_vertex *v = g_solid_add_vertex(s, pos[i]);
        vector t;
        // The coordinates lie in the x-z plane, so the turn is about the corner at minimum x and
        // z, whose coordinates are zero.
        vector_rotate(t, uvw[i], m);
        ok = v && g_face_add_corner(f, v, t.x, t.z, 0.0f, 0.0f);
    }
    if (ok && g_face_calc_plane(f, nullptr)) return f;
    g_solid_delete_face(s, f, false);
    return nullptr;
}

void g_room_make_liquid_surface(g_room *r, g_solid *level) {
    // A crater being cut holds the level's faces in its own lists.
    g_csg_finish();
    if (r->has_liquid) {
        // Taken from the room first, so that freeing each finds an empty
        // list; freed in the order of the room's faces.
        varray<g_face *> old = std::move(r->liquid_surfaces);
        for (g_face *f : old) {
            g_csg_forget_cut_face(f);
            g_solid_delete_face(level, f, false);
        }
    }
    // Written as a negation so that a NaN depth also ends here, with the old surface already gone.
    if (!(r->liquid_depth > 0.0f)) {
        r->has_liquid = 0;
        return;
    }
    if (r->liquid_proctex < 0 && r->liquid_waveform >= 0) {
        int w = 0, h = 0;
        if (g_hooks.bitmap_size) g_hooks.bitmap_size(r->liquid_texture, &w, &h);
        // The handle is kept in the room, so a later rebuild with a valid one skips this
        // allocation.
        r->liquid_proctex = g_proctex_alloc(w, h, r->liquid_waveform, r->liquid_texture);
    }

    // The temporary solid owns f and its vertices; they go with it at the end, so the level must
    // receive copies.
    g_solid *one = g_solid_new();
    g_face *f = g_room_liquid_rectangle(r, one, r->bbox_min.y + r->liquid_depth);
    if (f) {
        if (g_hooks.csg_merge_solids) {
            g_hooks.csg_merge_solids(level, one, r);
        } else {
            // Without the boolean merge the rectangle over the room's box
            // goes in as it is, seen from both sides.
            for (g_vertex **vp = one->vertices.data;
                 vp && vp < one->vertices.data + one->vertices.count; vp++)
                (*vp)->work_slot = nullptr;
            g_face *c = g_face_copy_to_solid(f, level);
            if (c) {
                g_face_normalize_uv(c);
                g_room_add_face(r, c);
                g_face *back = g_face_copy_flipped(c);
                if (back) {
                    g_face_list_push(level->faces, back, &g_face::solid_next);
                    g_room_add_face(r, back);
                }
            }
        }
    }
    g_solid_delete(one, 1);
}
