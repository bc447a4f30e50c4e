/*
 * Turns axis-aligned boxes into a solid of quads that share their corner vertices, and checks the
 * links of a solid. Box walls and blocks are cut into rectangles, and each rectangle goes through
 * sb_add_face, which takes its vertices from the builder's map. A builder must go through sb_begin
 * before faces are added and through sb_finish after the last one.
 */
#include "tools/solid_builder/solid_builder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/portal.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"

// Clears the vertex map because its pointers belong to the solid built before. The texture is left
// as the caller set it.
void sb_begin(solid_builder &b, int subdiv) {
    b.solid = g_solid_new();
    // At least one cell, as add_cuts divides by this number.
    b.subdiv = subdiv < 1 ? 1 : subdiv;
    b.failed = false;
    b.verts.clear();
}

// Finds or makes the vertex for a position. Coordinates are rounded to 1/1024 unit to form the
// key, so 1.0 and 1.0001 both become 1024 and share one vertex, which then lists the faces of both
// neighbours.
static g_vertex *vertex_at(solid_builder &b, const vector &p) {
    auto key =
        std::make_tuple((int64_t)std::llround(p.x * 1024.0), (int64_t)std::llround(p.y * 1024.0),
                        (int64_t)std::llround(p.z * 1024.0));
    auto it = b.verts.find(key);
    if (it != b.verts.end()) return it->second;
    g_vertex *v = g_solid_add_vertex(b.solid, p);
    // A failed allocation is not remembered, so the map holds no null pointers.
    if (v) b.verts[key] = v;
    return v;
}

// Returns null in two cases that differ in the builder's state: when a face, vertex or corner
// can't be had, failed is set; when the corners give no plane, it is not. Either way the half-made
// face is deleted from the solid.
g_face *sb_add_face(solid_builder &b, g_room *room, const vector *corners, int n) {
    g_face_attributes attr;
    g_face_attributes_init(attr);
    attr.texture = b.texture;
    g_face *f = g_solid_new_face(b.solid, attr);
    if (!f) {
        b.failed = true;
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        g_vertex *v = vertex_at(b, corners[i]);
        if (!v || !g_face_add_corner(f, v, corners[i].x / 64.0f, corners[i].y / 64.0f, 0, 0)) {
            b.failed = true;
            g_solid_delete_face(b.solid, f, true);
            return nullptr;
        }
    }
    if (!g_face_calc_plane(f, nullptr)) {
        g_solid_delete_face(b.solid, f, true);
        return nullptr;
    }
    // The room is joined last, so a rejected face never enters its list.
    if (room) g_room_add_face(room, f);
    return f;
}

// Rectangle on a wall; inward is the side the face looks to (+1 or -1 along
// the wall's axis).
static g_face *add_rect(solid_builder &b, g_room *room, int axis, float at, float u0, float u1,
                        float v0, float v1, int facing) {
    // The other two axes are taken in cyclic order (for axis 1 they are 2 and 0), so one corner
    // order turns the same way on each axis.
    int ua = (axis + 1) % 3, va = (axis + 2) % 3;
    vector c[4];
    float uu[4] = {u0, u1, u1, u0}, vv[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; i++) {
        // Walking the ring backwards, 3 2 1 0, turns the face to the other side.
        int k = facing > 0 ? i : 3 - i;
        c[i][axis] = at;
        c[i][ua] = uu[k];
        c[i][va] = vv[k];
    }
    return sb_add_face(b, room, c, 4);
}

// Appends n + 1 positions, both ends included: 0 to 16 in 4 cells gives 0, 4, 8, 12, 16. n must
// not be zero.
static void add_cuts(std::vector<float> &cuts, float lo, float hi, int n) {
    for (int i = 0; i <= n; i++)
        cuts.push_back(lo + (hi - lo) * (float)i / (float)n);
}

// Cuts each box wall along its own grid and along the edges of the openings in it, so that a cell
// lies wholly inside or wholly outside an opening. Each cell then becomes wall, portal or nothing.
// On failure it stops at once and leaves the faces already made in the solid.
bool sb_add_rooms(solid_builder &b, const sb_box *boxes, int count) {
    int nrooms = 0;
    // Rooms are counted by the highest number used, not by distinct numbers. All are created
    // before the first face, as a portal needs the pointers of both its rooms.
    for (int i = 0; i < count; i++)
        nrooms = std::max(nrooms, boxes[i].room + 1);
    std::vector<g_room *> rooms(nrooms, nullptr);
    for (int r = 0; r < nrooms; r++) {
        bool first = true;
        vector mn{0, 0, 0}, mx{0, 0, 0};
        for (int i = 0; i < count; i++) {
            if (boxes[i].room != r) continue;
            // The first box seeds the bounds; otherwise the zero start would stretch a room at 14
            // to 26 back to 0.
            if (first) {
                mn = boxes[i].min;
                mx = boxes[i].max;
                first = false;
            }
            for (int k = 0; k < 3; k++) {
                mn[k] = std::min(mn[k], boxes[i].min[k]);
                mx[k] = std::max(mx[k], boxes[i].max[k]);
            }
        }
        rooms[r] = g_room_new(b.solid, mn, mx);
    }
    for (int i = 0; i < count; i++) {
        const sb_box &bx = boxes[i];
        for (int axis = 0; axis < 3; axis++) {
            for (int side = 0; side < 2; side++) {
                float at = side ? bx.max[axis] : bx.min[axis];
                int ua = (axis + 1) % 3, va = (axis + 2) % 3;
                // Openings: boxes touching this wall from outside.
                struct opening {
                    float u0, u1, v0, v1;
                    int room;
                };
                std::vector<opening> open;
                std::vector<float> ucuts, vcuts;
                const int cells = bx.subdiv > 0 ? bx.subdiv : b.subdiv;
                add_cuts(ucuts, bx.min[ua], bx.max[ua], cells);
                add_cuts(vcuts, bx.min[va], bx.max[va], cells);
                for (int j = 0; j < count; j++) {
                    if (j == i) continue;
                    const sb_box &o = boxes[j];
                    // A box touches this wall with its opposite side. The comparison is exact, so
                    // touching boxes must be given the very same coordinate.
                    float oat = side ? o.min[axis] : o.max[axis];
                    if (oat != at) continue;
                    opening op{std::max(bx.min[ua], o.min[ua]), std::min(bx.max[ua], o.max[ua]),
                               std::max(bx.min[va], o.min[va]), std::min(bx.max[va], o.max[va]),
                               o.room};
                    // Boxes that meet only along an edge or at a corner share no area and make no
                    // opening.
                    if (op.u0 >= op.u1 || op.v0 >= op.v1) continue;
                    open.push_back(op);
                    // In the sample level at subdiv 2, the hall's far wall has x cuts 0, 8, 16;
                    // the corridor adds 6 and 10, giving 0, 6, 8, 10, 16. With height cuts 0, 4,
                    // 6, 8 that makes 12 cells, 4 of them portals.
                    ucuts.push_back(op.u0);
                    ucuts.push_back(op.u1);
                    vcuts.push_back(op.v0);
                    vcuts.push_back(op.v1);
                }
                std::sort(ucuts.begin(), ucuts.end());
                // Opening edges often fall on grid lines. A repeated cut would make a cell of no
                // width, which has no plane and would end the build; unique needs the sort before
                // it, as it drops only adjacent repeats.
                ucuts.erase(std::unique(ucuts.begin(), ucuts.end()), ucuts.end());
                std::sort(vcuts.begin(), vcuts.end());
                vcuts.erase(std::unique(vcuts.begin(), vcuts.end()), vcuts.end());
                for (size_t a = 0; a + 1 < ucuts.size(); a++) {
                    for (size_t c = 0; c + 1 < vcuts.size(); c++) {
                        float cu = (ucuts[a] + ucuts[a + 1]) * 0.5f;
                        float cv = (vcuts[c] + vcuts[c + 1]) * 0.5f;
                        // -2 stands for solid wall, as room numbers start at 0. Testing the cell's
                        // centre avoids any question of points on an edge.
                        int other = -2;
                        for (const opening &op : open)
                            if (cu > op.u0 && cu < op.u1 && cv > op.v0 && cv < op.v1)
                                other = op.room;
                        if (other == bx.room) continue; // open to the same room
                        g_room *room = rooms[bx.room];
                        // The wall at the low end looks along the axis and the one at the high end
                        // against it, so both look into the box.
                        g_face *f = add_rect(b, room, axis, at, ucuts[a], ucuts[a + 1], vcuts[c],
                                             vcuts[c + 1], side ? -1 : 1);
                        if (!f) return false;
                        // Only this room's side is made here. The neighbouring box makes its own
                        // portal faces when its turn comes in the outer loop.
                        if (other >= 0) g_solid_add_portal_face(b.solid, f, room, rooms[other]);
                    }
                }
            }
        }
    }
    // failed is not reset here, so a shortage in an earlier call on this builder also gives false.
    return !b.failed;
}

// Six uncut quads with the facings of a room box reversed: low sides look down their axis, high
// sides up it. A failure part way leaves the sides already added.
bool sb_add_block(solid_builder &b, g_room *room, const vector &mn, const vector &mx) {
    for (int axis = 0; axis < 3; axis++) {
        int ua = (axis + 1) % 3, va = (axis + 2) % 3;
        if (!add_rect(b, room, axis, mn[axis], mn[ua], mx[ua], mn[va], mx[va], -1) ||
            !add_rect(b, room, axis, mx[axis], mn[ua], mx[ua], mn[va], mx[va], 1))
            return false;
    }
    return true;
}

// Bounds come before the trees, whose node boxes have to enclose the face boxes.
g_solid *sb_finish(solid_builder &b) {
    g_solid_calc_bounds(b.solid);
    for (int i = 0; i < b.solid->rooms.count; i++)
        g_room_build_bbox_tree(b.solid->rooms.data[i]);
    return b.solid;
}

g_solid *sb_make_rooms(const sb_box *boxes, int count, int subdiv) {
    solid_builder b;
    sb_begin(b, subdiv);
    sb_add_rooms(b, boxes, count);
    return sb_finish(b);
}

g_solid *sb_make_box_room(const vector &mn, const vector &mx, int subdiv) {
    sb_box box{mn, mx, 0};
    return sb_make_rooms(&box, 1, subdiv);
}

// Boxes 12 wide at a spacing of 14 leave gaps of 2, so none touch and no portals arise. Room
// numbers run along z first: with rooms_z 12, i = 2 and j = 3 give room 27.
g_solid *sb_make_room_grid(int rooms_x, int rooms_z) {
    std::vector<sb_box> boxes;
    for (int i = 0; i < rooms_x; i++)
        for (int j = 0; j < rooms_z; j++) {
            vector mn{14.0f * i, 0.0f, 14.0f * j};
            boxes.push_back({mn, mn + vector{12, 6, 12}, (int)boxes.size()});
        }
    return sb_make_rooms(boxes.data(), (int)boxes.size(), 6);
}

// The boxes stand in the order of the SB_ numbers, one for each room, which is why SB_SAMPLE_ROOMS
// also serves as the box count.
g_solid *sb_make_sample_level(int subdiv) {
    const sb_box boxes[] = {
        {{0, 0, 0}, {16, 8, 16}, SB_HALL},     {{6, 0, 16}, {10, 6, 32}, SB_CORRIDOR},
        {{0, 0, 32}, {16, 8, 48}, SB_CHAMBER}, {{4, 8, 4}, {12, 16, 12}, SB_SKY, 1},
        {{16, 0, 4}, {32, 8, 12}, SB_POOL},
    };
    g_solid *s = sb_make_rooms(boxes, SB_SAMPLE_ROOMS, subdiv);
    s->rooms.data[SB_SKY]->sky = 1;
    g_room *pool = s->rooms.data[SB_POOL];
    pool->has_liquid = 1;
    pool->liquid_depth = 3.0f;
    pool->liquid_waveform = -1;
    // The liquid fields are set before the surface is made. The trees were already built in
    // sb_make_rooms, so sb_check has to accept surface faces that are in no node.
    g_room_make_liquid_surface(pool, s);
    return s;
}

// Exact test without tolerance; boxes that share a side still count as held.
static bool box_holds(const vector &mn, const vector &mx, const vector &imn, const vector &imx) {
    for (int k = 0; k < 3; k++)
        if (imn[k] < mn[k] || imx[k] > mx[k]) return false;
    return true;
}

// Checks a node and then its children, adding the faces found to listed. The caller compares that
// total with the faces that claim to be in a node.
static const char *check_tree(const g_bbox *n, const g_room *room, int &listed) {
    if (!n) return nullptr;
    int count = 0;
    for (g_face *f = n->faces.first; f; f = f->tree_next) {
        count++;
        if (f->tree_node != n) return "face in a tree node does not point back to it";
        if (f->room != room) return "tree lists a face of another room";
        if (!box_holds(n->min, n->max, f->bbox_min, f->bbox_max))
            return "tree node box does not hold its face";
    }
    if (count != n->faces.count) return "tree node face count is wrong";
    listed += count;
    for (const g_bbox *c : {n->left, n->right}) {
        if (c && !box_holds(n->min, n->max, c->min, c->max))
            return "tree node box does not hold its child";
        if (const char *e = check_tree(c, room, listed)) return e;
    }
    return nullptr;
}

// Follows each link in both directions and returns the first mismatch: faces to vertices and
// rooms, then vertices back to faces, then rooms to faces and trees.
const char *sb_check(const g_solid *s) {
    int n = 0;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        n++;
        g_face_vertex *c = f->corners;
        // A face without corners still counts towards the total but skips the vertex and room
        // checks.
        if (!c) continue;
        do {
            if (varray_count_value(c->vertex->faces, f) != 1)
                return "a corner's vertex does not list its face exactly once";
            if (varray_find(s->vertices, c->vertex) < 0)
                return "a corner's vertex is not in the solid";
            c = c->next;
        } while (c != f->corners);
        if (f->room) {
            bool found = false;
            for (g_face *g = f->room->faces.first; g; g = g->room_next)
                found |= g == f;
            if (!found) return "a face is missing from its room's list";
            if (!box_holds(f->room->bbox_min, f->room->bbox_max, f->bbox_min, f->bbox_max))
                return "a room's box does not hold its face";
        }
    }
    if (n != s->faces.count) return "solid face count is wrong";
    int holes = 0;
    for (int i = 0; i < s->vertices.count; i++) {
        const g_vertex *v = s->vertices.data[i];
        // Empty slots are allowed in the array, but their number must agree with the solid's own
        // tally.
        if (!v) {
            holes++;
            continue;
        }
        for (int k = 0; k < v->faces.count; k++)
            if (!g_face_has_vertex(v->faces.data[k], v))
                return "a vertex lists a face without a corner on it";
    }
    if (holes != s->vertex_holes) return "the vertex array's empty slots are miscounted";
    for (int i = 0; i < s->rooms.count; i++) {
        const g_room *r = s->rooms.data[i];
        int count = 0, in_tree = 0;
        for (g_face *f = r->faces.first; f; f = f->room_next) {
            count++;
            in_tree += f->tree_node != nullptr;
            if (f->room != r) return "a room lists a face of another room";
            // Liquid surfaces join a tree only when it is built after them.
            if (r->tree && !f->tree_node && !g_face_is_liquid_surface(f))
                return "a face of a room with a tree is in no node";
        }
        if (count != r->faces.count) return "room face count is wrong";
        if (r->tree) {
            int listed = 0;
            if (const char *e = check_tree(r->tree, r, listed)) return e;
            // check_tree has shown that each listed face points back to its node, so a differing
            // total means a face names a node that does not list it, or is listed more than once.
            if (listed != in_tree) return "tree does not list every face of its room once";
        }
    }
    return nullptr;
}
