/*
 * Breaks panes of glass and keeps track of which ones are gone. A shot or blast first marks the
 * pane's room, then plays the smash and cuts the quad into a jittered grid whose cells become
 * shards. The faces stay in the level until glass_process_broken removes the marked rooms, so the
 * mark is what stops a second hit from shattering the same pane again. Removal clears the pane's
 * intact bit and records its room id; saves use the ids, joining clients the bits. The grid is one
 * shared scratch buffer, and glass_init must run after a level loads because it rebuilds both
 * records from the rooms.
 */
#include "gamesrc/effects/glass.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/effects/fx_pieces.h"
#include "gamesrc/effects/glass_internal.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/object.h"
#include "ysdk/containers/varray.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"

namespace {

// Below half a step, so neighbouring points on an edge cannot swap places: point 3 reaches at most
// 3.45 and point 4 at least 3.55.
constexpr float JITTER = 0.45f;
// Edges shorter than this make no grid.
constexpr float MIN_EDGE = 0.0001f;

varray<g_room *> broken_rooms; // marked this frame, waiting for removal
// Room ids rather than pointers, since these go into save games. Each id is held once.
int32_t broken_ids[GLASS_MAX_BROKEN];
int broken_count = 0;
// A pane's index here is also its bit number in the intact set, so the order must not change
// during a level.
g_room *panes[GLASS_MAX_PANES];
int pane_count = 0;
uint8_t intact[GLASS_MAX_PANES / 8];
int smash_foley = -1;

struct grid_point {
    vector pos;
    float u, v;
};
// Scratch for one pane at a time: grid_rectangle or grid_quad fills it, make_shards reads it, and
// the next pane overwrites it.
grid_point grid[GLASS_GRID_MAX][GLASS_GRID_MAX]; // [column][row]
// Counts of grid points, not cells; the cells number one fewer each way.
int cols = 0, rows = 0;

float jitter() {
    return frand_range(-JITTER, JITTER);
}

// Returns points along an edge, at least 2, so dividing by the count minus one is valid. A length
// of 1.0 gives 4 + 2 = 6 points and 5 cells of 0.2; from 3.5 upward the cap of 16 holds and the
// cells grow instead.
int cells_along(float length) {
    return std::min(int(std::floor(4.0f * length)) + 2, GLASS_GRID_MAX);
}

bool boxes_overlap(const vector &a0, const vector &a1, const vector &b0, const vector &b1) {
    return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z &&
           a1.z >= b0.z;
}

// A share of the way along an edge for grid step k of n: exact at both
// ends, jittered by up to 0.45 of a step in between (points on an edge move
// only along it, the corners not at all).
float edge_share(int k, int n) {
    if (k == 0) return 0.0f;
    if (k == n - 1) return 1.0f;
    return (float(k) + jitter()) / float(n - 1);
}

// The texture coordinates of a point x along and y across, from the corner
// the grid starts at to the opposite one.
void map_uv(grid_point &g, const g_face_vertex *from, const g_face_vertex *to, float x, float y,
            float length, float width) {
    g.u = from->u + (to->u - from->u) * x / length;
    g.v = from->v + (to->v - from->v) * y / width;
}

// A rectangle: columns along A->D, rows along A->B.
bool grid_rectangle(const g_face_vertex *a, const g_face_vertex *b, const g_face_vertex *c,
                    const g_face_vertex *d) {
    const vector &pa = a->vertex->pos;
    vector x_dir = d->vertex->pos - pa, y_dir = b->vertex->pos - pa;
    const float l = vector_normalize_safe_len(x_dir), m = vector_normalize_safe_len(y_dir);
    // Written as a negated "greater than" so that a NaN length is refused too.
    if (!(l > MIN_EDGE && m > MIN_EDGE)) return false;
    cols = cells_along(l);
    rows = cells_along(m);
    for (int i = 0; i < cols; i++)
        for (int j = 0; j < rows; j++) {
            // Drawn afresh for every point, so inner points shift in both directions, while border
            // points keep a share of exactly 0 or 1 across the edge and the outline stays
            // straight.
            const float x = edge_share(i, cols) * l, y = edge_share(j, rows) * m;
            grid_point &g = grid[i][j];
            g.pos = pa + x_dir * x + y_dir * y;
            map_uv(g, a, c, x, y, l, m);
        }
    return true;
}

// Any other quad: columns along its longest edge (the first of A-B, B-C,
// A-D, D-C on a tie), rows along the longer of the two edges that meet it;
// inner points lie between the matching points of opposite edges.
bool grid_quad(const g_face_vertex *a, const g_face_vertex *b, const g_face_vertex *c,
               const g_face_vertex *d) {
    // Each base: its start, its end, the corner across from its start and
    // the one across from its end.
    const g_face_vertex *bases[4][4] = {{a, b, d, c}, {b, c, a, d}, {a, d, b, c}, {d, c, a, b}};
    int base = 0;
    float best = -1.0f;
    for (int k = 0; k < 4; k++) {
        const float len = vector_distance(bases[k][0]->vertex->pos, bases[k][1]->vertex->pos);
        // The strict comparison keeps the earlier base on a tie.
        if (len > best) best = len, base = k;
    }
    const g_face_vertex *p0 = bases[base][0], *p1 = bases[base][1], *p3 = bases[base][2],
                        *p2 = bases[base][3];
    const vector &q0 = p0->vertex->pos, &q1 = p1->vertex->pos, &q2 = p2->vertex->pos,
                 &q3 = p3->vertex->pos;
    const float length = vector_distance(q0, q1);
    const float width = std::fmax(vector_distance(q0, q3), vector_distance(q1, q2));
    vector along = q1 - q0;
    vector_normalize_safe(along);
    vector across = q3 - q0;
    // Taking out the part along the base leaves the perpendicular, so v can be measured even on a
    // slanted quad. With q0 at (0, 0), q1 at (2, 0) and q3 at (0.5, 1), across becomes (0, 1). A
    // length near zero means q3 lies on the base line, and the quad is refused.
    across -= along * vector_dot(across, along);
    const float across_len = vector_normalize_safe_len(across);
    if (!(length > MIN_EDGE && width > MIN_EDGE && across_len > MIN_EDGE)) return false;
    cols = cells_along(length);
    rows = cells_along(width);
    // The two long edges are jittered once per column and kept, so the cells on both sides of a
    // point share it and no gap opens between shards.
    vector bottom[GLASS_GRID_MAX], top[GLASS_GRID_MAX];
    for (int i = 0; i < cols; i++) {
        bottom[i] = q0 + (q1 - q0) * edge_share(i, cols);
        top[i] = q3 + (q2 - q3) * edge_share(i, cols);
    }
    const vector col_step = (q1 - q0) * (1.0f / float(cols - 1));
    for (int i = 0; i < cols; i++)
        for (int j = 0; j < rows; j++) {
            vector p;
            if (j == 0)
                p = bottom[i];
            else if (j == rows - 1)
                p = top[i];
            else if (i == 0)
                p = q0 + (q3 - q0) * edge_share(j, rows);
            else if (i == cols - 1)
                p = q1 + (q2 - q1) * edge_share(j, rows);
            else {
                const vector row_step = (top[i] - bottom[i]) * (1.0f / float(rows - 1));
                // The column's steps start from its already jittered bottom point and head for its
                // top one; the further jitter is in units of one cell, so it scales with the pane.
                p = bottom[i] + row_step * float(j) + col_step * jitter() + row_step * jitter();
            }
            grid_point &g = grid[i][j];
            g.pos = p;
            map_uv(g, p0, p2, vector_dot(p - q0, along), vector_dot(p - q0, across), length, width);
        }
    return true;
}

// Shards over the grid's cells, in the pane's frame, each in its room.
void make_shards(g_room *pane, g_room *room, const vector &pane_centre, const matrix &frame,
                 const vector &point, const vector *dir) {
    g_solid *solid = level.solid;
    // Comes before any allocation, so the shards made below are not among those it handles.
    glass_shards_relaunch(pane, point, dir);
    bool several = false;
    // True when another normal room also lists this pane as a detail room. Shards may then belong
    // to different rooms and each is looked up by its centre; otherwise the one room serves all
    // and the search is skipped.
    for (g_room *r : solid->normal_rooms)
        several = several || (r != room && varray_find(r->detail_rooms, pane) >= 0);
    for (int i = 0; i + 1 < cols; i++)
        for (int j = 0; j + 1 < rows; j++) {
            glass_shard *s = glass_shard_alloc(pane);
            // With no shard to be had the rest of the grid is dropped; shards already made stay.
            if (!s) return;
            // Corners go round the cell, not row by row, so the four form a proper outline.
            const grid_point *p[4] = {&grid[i][j], &grid[i][j + 1], &grid[i + 1][j + 1],
                                      &grid[i + 1][j]};
            vector centre{0, 0, 0};
            for (const grid_point *g : p)
                centre += g->pos;
            centre *= 0.25f;
            s->room = several ? g_solid_find_room(solid, room, pane_centre, centre) : room;
            if (!s->room) {
                glass_shard_free(s);
                continue;
            }
            // The room must be set before this call. On failure the shard has already been freed,
            // so it must not be freed again here.
            if (!glass_shard_add_to_room(s)) continue;
            s->pos = centre;
            s->orient = frame;
            s->radius = 0.0f;
            gr_shard_shape &shape = s->shape;
            for (int k = 0; k < 4; k++) {
                s->radius = std::fmax(s->radius, vector_fast_distance(centre, p[k]->pos));
                // Corners are stored relative to the centre and in the pane's frame, so the shard
                // can move and spin by changing pos and orient alone.
                vector_rotate(shape.corners[k], p[k]->pos - centre, frame);
                shape.u[k] = p[k]->u;
                shape.v[k] = p[k]->v;
            }
            shape.r = shape.g = shape.b = shape.a = 255;
            shape.bitmap = glass_shard_bitmap();
            fx_new_spin(s->spin_axis, s->spin_rate);
            // Truncation turns 3.0 up to just under 6.0 into 3, 4 or 5.
            s->bounces = int(frand_range(3.0f, 6.0f));
            s->resting_room = nullptr;
            s->flags = 0;
            s->velocity = {0, 0, 0};
            timestamp_invalidate(s->hang);
            // Last, once position, shape and cleared motion are in place; a record taken over from
            // another shard would otherwise carry its old values into the launch.
            glass_shard_launch(s, point, dir);
        }
}

void wake(int type, const vector &mn, const vector &mx) {
    for (object *o = obj_type_first(type); o; o = obj_type_next(o))
        if (boxes_overlap(o->physics_info.box_min, o->physics_info.box_max, mn, mx)) {
            o->physics_info.flags |= PF_ACTIVE;
            o->flags |= OF_PLACED | OF_ROOM_CHECK;
        }
}

// Gives -1 for a room not in the table, such as a pane past the first GLASS_MAX_PANES.
int pane_index(const g_room *room) {
    for (int i = 0; i < pane_count; i++)
        if (panes[i] == room) return i;
    return -1;
}

void record_broken(int32_t id) {
    for (int i = 0; i < broken_count; i++)
        if (broken_ids[i] == id) return;
    // The save block holds 128; a level with more broken panes keeps the
    // first 128 broken across a save.
    if (broken_count < GLASS_MAX_BROKEN) broken_ids[broken_count++] = id;
}

// A room whose faces went and whose batch, or whose owner's batch, holds
// them is built again before it is drawn.
void batches_stale(g_room *room) {
    if (g_room_batch *b = g_room_get_batch(room)) b->state = G_BATCH_STALE;
    for (g_room *r : level.solid->normal_rooms)
        if (varray_find(r->detail_rooms, room) >= 0)
            if (g_room_batch *b = g_room_get_batch(r)) b->state = G_BATCH_STALE;
}

// A pane whose life is spent can qualify again in a later blast. The mark refuses it while it is
// listed, and once removed it has no first face, which the mark refuses as well.
void explosion_pane(g_room *room, const vector &centre) {
    g_face *f = room->faces.first;
    if (!glass_mark_broken(f)) return;
    glass_smash_sound(centre);
    glass_shatter(f, centre, nullptr);
}

// Having no faces is the sole sign of a broken pane; the room itself remains in the level.
bool pane_removed(const g_room *r) {
    return g_room_is_detail(r) && !r->unbreakable && !r->faces.first;
}

} // namespace

void glass_init() {
    glass_shards_reset();
    smash_foley = foley_find("Glass Smash");
    varray_free(broken_rooms);
    // The level's panes, intact unless a restored save took them out while
    // the level loaded: those stay listed as broken for the next save.
    pane_count = broken_count = 0;
    std::fill(std::begin(intact), std::end(intact), uint8_t(0));
    if (!level.solid) return;
    for (g_room *r : level.solid->rooms) {
        if (!g_room_is_detail(r) || r->unbreakable) continue;
        // Ahead of the table limit, so a broken pane that gets no table entry is still saved.
        if (pane_removed(r)) record_broken(r->id);
        if (pane_count >= GLASS_MAX_PANES) continue;
        if (!pane_removed(r)) intact[pane_count / 8] |= uint8_t(1u << (pane_count % 8));
        // Broken panes take an index too, so numbering depends on room order and not on what is
        // already broken. Pane 10 is bit 2 of byte 1.
        panes[pane_count++] = r;
    }
}

bool glass_mark_broken(g_face *face) {
    if (!face || !g_face_is_breakable(face) || g_face_num_vertices(face) != 4) return false;
    // The room stays listed until glass_process_broken empties the list, which may take several
    // frames while a cut runs.
    if (varray_find(broken_rooms, face->room) >= 0) return false;
    varray_add(broken_rooms, face->room);
    return true;
}

void glass_smash_sound(const vector &point) {
    // Picked once and kept, so the wait below is derived from the very sound that plays.
    const int sound = foley_random_sound(smash_foley);
    snd_play_3d(sound, point, 1.0f, 0);
    glass_drop_sounds_wait(int(snd_get_length(sound) * 500.0f));
}

// Reads the face but does not delete it, so it must run before the pane is removed. If no room is
// found at the pane's centre, nothing is cut and nothing is woken.
void glass_shatter(g_face *face, const vector &point, const vector *dir) {
    g_solid *solid = level.solid;
    if (!solid || !face || g_face_num_vertices(face) != 4) return;
    const vector centre = (face->bbox_min + face->bbox_max) * 0.5f;
    g_room *room = g_solid_find_room_at(solid, centre);
    if (!room) return;
    const g_face_vertex *a = face->corners, *b = a->next, *c = b->next, *d = a->prev;
    const vector &pa = a->vertex->pos, &pb = b->vertex->pos, &pc = c->vertex->pos,
                 &pd = d->vertex->pos;
    vector ad, ab, ba, bc;
    vector_normalized_safe(ad, pd - pa);
    vector_normalized_safe(ab, pb - pa);
    vector_normalized_safe(ba, pa - pb);
    vector_normalized_safe(bc, pc - pb);
    // The vectors have unit length, so each dot product is the cosine of a corner angle; 0.0001
    // allows about 0.006 degrees off square.
    const bool rectangle =
        std::fabs(vector_dot(ad, ab)) < 0.0001f && std::fabs(vector_dot(ba, bc)) < 0.0001f;
    const bool made = rectangle ? grid_rectangle(a, b, c, d) : grid_quad(a, b, c, d);
    if (made) {
        matrix frame;
        matrix_from_fvec_uvec(frame, -face->pl.normal, pb - pa);
        make_shards(face->room, room, centre, frame, point, dir);
    }
    // What stands on or flies through the pane may now fall through it.
    const vector grow{0.1f, 0.1f, 0.1f};
    const vector mn = face->bbox_min - grow, mx = face->bbox_max + grow;
    wake(OBJ_WEAPON, mn, mx);
    const vector size = face->bbox_max - face->bbox_min;
    // Thinnest in y means the pane lies flat and can carry things. One of 2 x 0.1 x 2 wakes what
    // rests on it; an upright one of 2 x 1.5 x 0.1 wakes weapons alone.
    if (size.y < size.x && size.y < size.z) {
        wake(OBJ_ENTITY, mn, mx);
        wake(OBJ_CORPSE, mn, mx);
        wake(OBJ_DEBRIS, mn, mx);
    }
}

namespace {
STAND_IN(glass_weapon_hit, decltype(glass_weapon_hit));
} // namespace

void glass_weapon_hit(g_face *face, const vector &point, const vector &dir) {
    if (auto fn = STAND_IN_OF(glass_weapon_hit)) return fn(face, point, dir);
    if (!glass_mark_broken(face)) return;
    glass_smash_sound(point);
    glass_shatter(face, point, &dir);
}

void glass_explosion_hit(const vector &centre, const vector &box_min, const vector &box_max,
                         float damage, float radius) {
    // Done before the panes are tested, so shards this blast creates get their launch from the
    // shattering and not a second push here.
    glass_shards_blast(centre, radius);
    if (!level.solid) return;
    for (g_room *r : level.solid->detail_rooms) {
        if (r->unbreakable || !boxes_overlap(r->bbox_min, r->bbox_max, box_min, box_max)) continue;
        const float d = vector_distance((r->bbox_min + r->bbox_max) * 0.5f, centre);
        // Damage falls off linearly from the blast to the pane's centre: with damage 100, radius
        // 10 and a distance of 4, the share is 0.6 and life drops by 60. The box test is just a
        // coarse filter; a pane whose centre is beyond the radius loses nothing.
        const float f = radius > 0.0f ? (radius - d) / radius : 0.0f;
        if (f > 0.0f) r->life -= damage * f;
        if (r->life < 0.0f) explosion_pane(r, centre);
    }
}

STAND_IN(glass_process_broken, decltype(glass_process_broken));

void glass_damage_area(const vector &centre, float amount, float radius, int32_t source,
                       int damage_type) {
    // A false result also spares the panes.
    if (!obj_damage_area(centre, amount, radius, source, damage_type)) return;
    const vector r{radius, radius, radius};
    glass_explosion_hit(centre, centre - r, centre + r, amount, radius);
}

void glass_process_broken() {
    if (auto fn = STAND_IN_OF(glass_process_broken)) return fn();
    // While a cut runs the list is left as it is, so the same panes are tried again on the next
    // call.
    if (g_csg_in_progress() || !broken_rooms.count) return;
    for (g_room *r : broken_rooms)
        glass_remove_pane(r);
    varray_free(broken_rooms);
}

void glass_remove_pane(g_room *room) {
    g_solid *solid = level.solid;
    if (!solid || !room) return;
    // Ends because each deletion takes the face off the room's list, so the first entry must be
    // read anew every time.
    while (g_face *f = room->faces.first)
        g_solid_delete_face(solid, f, false);
    // A decal leaves the room's list as it goes; work from a copy.
    varray<g_decal *> decals;
    for (g_decal *d : room->decals)
        varray_add(decals, d);
    for (int i = decals.count - 1; i >= 0; i--)
        g_decal_delete(decals.data[i]);
    varray_free(decals);
    varray_free(room->decals);
    batches_stale(room);
    // Panes without a table entry have no bit to clear, but their id is still recorded below.
    const int i = pane_index(room);
    if (i >= 0) intact[i / 8] &= uint8_t(~(1u << (i % 8)));
    record_broken(room->id);
}

int glass_broken_pending() {
    return broken_rooms.count;
}

// Capacity counts ids, not bytes, so the block needs four bytes for each. Id 300 is stored as 44,
// 1, 0, 0.
int glass_save_broken(uint8_t *block, int capacity) {
    const int n = std::min(broken_count, capacity);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 4; k++)
            block[4 * i + k] = uint8_t(uint32_t(broken_ids[i]) >> (8 * k));
    return n;
}

void glass_restore_broken(const uint8_t *block, int count) {
    // Emptied first because glass_remove_pane fills the list again; ids that match no detail room
    // of this level drop out.
    broken_count = 0;
    if (!level.solid) return;
    count = std::clamp(count, 0, GLASS_MAX_BROKEN);
    for (int i = 0; i < count; i++) {
        const uint8_t *p = block + 4 * i;
        const int32_t id = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                   uint32_t(p[3]) << 24);
        g_room *room = g_solid_find_room_by_id(level.solid, id);
        if (room && g_room_is_detail(room)) glass_remove_pane(room);
    }
}

int glass_broken_count() {
    return broken_count;
}

int32_t glass_broken_id(int i) {
    return i >= 0 && i < broken_count ? broken_ids[i] : -1;
}

int glass_pane_count() {
    return pane_count;
}

g_room *glass_pane_room(int i) {
    return i >= 0 && i < pane_count ? panes[i] : nullptr;
}

const uint8_t *glass_intact_bits() {
    return intact;
}

// Works one way: a clear bit removes a pane, a set bit does not bring one back. Removal is
// immediate, with no smash or shards. Panes beyond the given bytes are left alone; 2 bytes cover
// panes 0 to 15.
void glass_apply_intact_bits(const uint8_t *bits, int bytes) {
    for (int i = 0; i < pane_count && i / 8 < bytes; i++)
        if (!(bits[i / 8] >> (i % 8) & 1) && panes[i]->faces.first) glass_remove_pane(panes[i]);
}
