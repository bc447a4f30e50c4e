#include "g_solid/delvecut.h"

#include "g_solid/delvecut_cutter.h"
#include "g_solid/delvecut_texture.h"
#include "g_solid/face.h"
#include "g_solid/face_group.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/g_edit/g_edit.h"
#include "g_solid/g_primitive.h"
#include "g_solid/render_batch.h"
#include "g_solid/solid.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/math/quat.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

delvecut_crater delvecut_craters[DELVECUT_MAX_CRATERS];
delvecut_crater_fit delvecut_crater_fits[DELVECUT_MAX_CRATERS];
int delvecut_num_craters = 0;
delvecut_services delvecut_hook;

namespace {

// Squared distance within which a request repeats a stored crater.
constexpr float DUPLICATE_DIST_SQ = 0.04f;

// Kept until the process ends: the pools may be gone before any exit step
// could free them.
struct cutter_entry {
    char name[64];
    g_solid *solid;
};
cutter_entry cutters[DELVECUT_MAX_CUTTERS];
int cutter_count = 0;
bool cutters_ready = false;

struct queue_entry {
    delvecut_request req;
    void *smoke[DELVECUT_SMOKE_PER_CRATER];
    int record; // its stored crater, -1 none
};
// Waiting craters, oldest first.
queue_entry waiting[DELVECUT_MAX_WAITING];
int waiting_count = 0;
bool busy = false;
int smoke_type = -1;
int driller_smoke_type = -1;

// The server's craters of this level, sent to clients that join.
std::vector<delvecut_request> made;

struct chunk {
    g_solid *solid;
    vector pos;
    vector axis; // unit world axis of the longest extent
    float ratio; // longest over shortest extent
    float longest;
};
chunk chunks[DELVECUT_MAX_CHUNKS];
int free_chunks[DELVECUT_MAX_CHUNKS];
int free_count = 0;
int active_chunks[DELVECUT_MAX_CHUNKS]; // a queue of node indices
int active_count = 0;

// The crater being made.
struct current_crater {
    delvecut_request req;
    int record = -1;         // its stored crater, -1 none
    bool remembered = false; // it is the last of the server's made list
    bool started = false;    // the engine took the cut on
    g_solid *cutter = nullptr;
    bool make_debris = false;
    bool scorch = false;
    int step = -1;
    vector box_min[DELVECUT_MAX_CHUNKS];
    vector box_max[DELVECUT_MAX_CHUNKS];
    int boxes = 0;
    float area = 0.0f; // the engine writes it; nothing reads it
};
current_crater cur;
int scorch_bitmap = -1;
// The level was searched whole for loose pieces since it started.
bool level_searched = false;
// The engine kept the last crater it ran.
bool last_made = false;

int net_role() {
    return delvecut_hook.net_role ? delvecut_hook.net_role() : 0;
}

g_solid *level_solid() {
    return delvecut_hook.level_solid ? delvecut_hook.level_solid() : nullptr;
}

g_room *room_of_index(int index) {
    g_solid *s = level_solid();
    if (!s || index < 0 || index >= s->rooms.count) return nullptr;
    return s->rooms.data[index];
}

int load_bitmap(const char *name) {
    return delvecut_bitmap_loader ? delvecut_bitmap_loader(name) : -1;
}

// Stored positions are packed in the level's box as it was before its
// first crater: craters grow the box, and a restored level starts from the
// unchanged one.
vector pack_min{0, 0, 0}, pack_max{0, 0, 0};

void take_pack_box() {
    if (g_solid *s = level_solid()) {
        pack_min = s->bbox_min;
        pack_max = s->bbox_max;
    }
}

void pack_pos(const vector &p, uint16_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (delvecut_hook.pack_pos) delvecut_hook.pack_pos(pack_min, pack_max, p, out);
}

vector unpack_pos(const uint16_t in[3]) {
    vector v{0, 0, 0};
    if (delvecut_hook.unpack_pos) delvecut_hook.unpack_pos(pack_min, pack_max, in, v);
    return v;
}

int16_t pack_unit(float v) {
    float x = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
    return static_cast<int16_t>(std::isfinite(x) ? x : 0.0f);
}

// A crater that is not made (dropped from the queue, refused by the
// engine, given up) leaves the stored table: a restore or a joining player
// would make it otherwise. Later records move up, and so do the indexes the
// queue and the current crater hold.
void withdraw_record(int index) {
    if (index < 0 || index >= delvecut_num_craters) return;
    for (int i = index + 1; i < delvecut_num_craters; i++) {
        delvecut_craters[i - 1] = delvecut_craters[i];
        delvecut_crater_fits[i - 1] = delvecut_crater_fits[i];
    }
    delvecut_num_craters--;
    auto follow = [index](int &r) {
        if (r == index)
            r = -1;
        else if (r > index)
            r--;
    };
    for (int i = 0; i < waiting_count; i++)
        follow(waiting[i].record);
    follow(cur.record);
}

void free_entry_smoke(queue_entry &e) {
    for (void *&s : e.smoke) {
        if (s && delvecut_hook.smoke_delete) delvecut_hook.smoke_delete(s);
        s = nullptr;
    }
}

// Takes the oldest waiting entry off the queue (its smoke ends); unless it
// is to be made now, its stored crater goes too.
void drop_oldest(bool made_now = false) {
    if (!waiting_count) return;
    free_entry_smoke(waiting[0]);
    if (!made_now) withdraw_record(waiting[0].record);
    for (int i = 1; i < waiting_count; i++)
        waiting[i - 1] = waiting[i];
    waiting_count--;
}

void drop_all_waiting() {
    while (waiting_count)
        drop_oldest();
}

// --- loose chunks

void chunks_reset() {
    for (int i = 0; i < active_count; i++)
        g_solid_delete(chunks[active_chunks[i]].solid, 1);
    active_count = 0;
    free_count = 0;
    for (int i = DELVECUT_MAX_CHUNKS - 1; i >= 0; i--) {
        chunks[i].solid = nullptr;
        free_chunks[free_count++] = i;
    }
}

int take_free_chunk() {
    return free_count ? free_chunks[--free_count] : -1;
}

void give_back_chunk(int n) {
    chunks[n].solid = nullptr;
    free_chunks[free_count++] = n;
}

void vertex_extents(const g_solid *s, vector &mn, vector &mx) {
    mn = mx = {0, 0, 0};
    bool first = true;
    for (const g_vertex *v : s->vertices) {
        if (!v) continue;
        const vector &p = v->pos;
        if (first) {
            mn = mx = p;
            first = false;
            continue;
        }
        for (int k = 0; k < 3; k++) {
            mn[k] = std::min(mn[k], p[k]);
            mx[k] = std::max(mx[k], p[k]);
        }
    }
}

void chunk_bounds(chunk &c) {
    vector mn, mx;
    vertex_extents(c.solid, mn, mx);
    vector d = mx - mn;
    // Ties go to the later axis.
    int axis = 0;
    if (d.y >= d.x) axis = 1;
    if (d.z >= d[axis]) axis = 2;
    c.axis = {0, 0, 0};
    c.axis[axis] = 1.0f;
    c.longest = d[axis];
    float shortest = std::min({d.x, d.y, d.z});
    c.ratio = shortest > 0.0f ? c.longest / shortest : 0.0f;
}

void chunk_to_debris(chunk &c) {
    bool taken = delvecut_hook.debris_from_chunk &&
                 delvecut_hook.debris_from_chunk(c.solid, c.pos, c.solid->radius);
    if (!taken) g_solid_delete(c.solid, 1);
}

void append_active(int n) {
    active_chunks[active_count++] = n;
}

int pop_first_active() {
    int n = active_chunks[0];
    for (int i = 1; i < active_count; i++)
        active_chunks[i - 1] = active_chunks[i];
    active_count--;
    return n;
}

// Cuts a long chunk with a thin slab across its long axis.
void break_chunk(int n) {
    chunk &c = chunks[n];
    float old_radius = c.solid->radius;
    float L = c.longest;
    g_solid *blade = g_solid_make_grid_box(2.0f * L, 2.0f * L, 0.2f, 0, 0, 0);
    vector dir;
    vector_random_in_cone(dir, c.axis, 0.95f);
    matrix m;
    matrix_from_fvec_raw(m, dir);
    vector at = c.axis * frand_range(-0.1f * L, 0.1f * L);
    // The engine works on faces held by rooms; a piece comes out of the level
    // without one.
    if (!c.solid->rooms.count) {
        vector centre = c.solid->centre;
        g_solid_make_one_room(c.solid, false);
        c.solid->radius = old_radius;
        c.solid->centre = centre;
    }
    g_edit_flip_all_faces(c.solid);
    g_csg_run(c.solid, blade, 1, 0, &at, &m, nullptr, 0, 0.0f, nullptr, 0, nullptr, nullptr);
    g_edit_flip_all_faces(c.solid);
    g_solid_delete(blade, 1);

    int pieces = g_solid_count_pieces(c.solid);
    vector base = c.pos;
    for (int i = 1; i < pieces; i++) {
        g_solid *piece = g_solid_extract_piece(c.solid, i);
        if (!piece) continue;
        vector centre;
        g_solid_center(piece, centre);
        int slot = piece->radius > old_radius ? -1 : take_free_chunk();
        if (slot < 0) {
            g_solid_delete(piece, 1);
            continue;
        }
        chunk &p = chunks[slot];
        p.solid = piece;
        p.pos = centre + base;
        chunk_bounds(p);
        append_active(slot);
    }
    vector centre;
    g_solid_center(c.solid, centre);
    if (c.solid->radius > old_radius) {
        g_solid_delete(c.solid, 1);
        give_back_chunk(n);
        return;
    }
    c.pos += centre;
    chunk_bounds(c);
    append_active(n);
}

void break_chunks() {
    int breaks = 0;
    while (active_count) {
        int n = pop_first_active();
        chunk &c = chunks[n];
        bool breakable = c.solid->radius >= 1.5f &&
                         (c.ratio > 3.0f || (c.ratio > 0.0f && c.longest / c.ratio > 10.0f));
        if (!breakable || breaks >= DELVECUT_MAX_BREAKS) {
            chunk_to_debris(c);
            give_back_chunk(n);
            continue;
        }
        breaks++;
        break_chunk(n);
    }
}

// --- the steps of one crater

void step_cut_start() {
    g_solid *level = level_solid();
    const delvecut_request &r = cur.req;
    float radius = cur.cutter ? cur.cutter->radius : 0.0f;
    if (level && !vector_is_zero(r.normal) && cur.scorch) {
        g_decal_info info;
        info.pos = r.pos;
        matrix_from_fvec_raw(info.orient, r.normal);
        float s = 2.0f * r.scale * radius + 0.5f;
        info.extent = {s, s, s};
        info.bitmap = scorch_bitmap;
        info.room = g_solid_find_room(level, nullptr, r.pos, r.pos);
        info.solid = level;
        info.flags = 0x200;
        g_decal_create_from_info(info);
    }
    cur.started = false;
    if (level && cur.cutter) {
        if (r.flags & DELVECUT_ADD)
            cur.started = g_csg_start(level, cur.cutter, 1, 0, &r.pos, &r.orient, nullptr, 0, 0.0f,
                                      nullptr, 0, nullptr, nullptr);
        else
            cur.started = g_csg_start(level, cur.cutter, 3, 0, &r.pos, &r.orient, nullptr, 2,
                                      r.scale, &cur.area, 0, &r.stretch_a, &r.stretch_b);
    }
    cur.step = 1;
}

// Once the engine is done: a crater it refused or gave up was not made,
// and nothing keeps it.
void step_cut() {
    if (g_csg_do_stage()) return;
    cur.step = 2;
    int result = cur.started ? g_csg_last_result() : G_CSG_RESULT_NONE;
    last_made = result == G_CSG_RESULT_DONE || result == G_CSG_RESULT_NOTHING;
    if (last_made) return;
    withdraw_record(cur.record);
    if (cur.remembered) made.pop_back();
    cur.remembered = false;
}

// The floods' lists, kept from crater to crater with their room: a flood
// for each face of the cut made a list of its own, and the heap of a long
// game hands out fresh blocks slowly.
struct flood_lists {
    std::vector<g_face *> reached;           // every face a flood reached, in turn
    std::vector<int> parent;                 // floods that met point to the one going on
    std::vector<std::vector<g_face *>> todo; // faces a flood still spreads from
    std::vector<size_t> head;
    std::vector<bool> ended;
};
flood_lists floods;

// The pieces of the level that the last kept cut closed off: a flood from
// each of its faces over shared vertices, all in turn, one face a turn,
// merging where two meet. A flood that ends while another still runs has
// gone round a piece; once all have met, the one left is the body of the
// level, and nothing was closed off. The cost follows the pieces, not the
// level.
std::vector<std::vector<g_face *>> pieces_closed_off() {
    g_face *const *seeds = nullptr;
    int n = g_csg_last_cut_faces(&seeds);
    // A face's mark names the flood that reached it first: first + flood.
    const int32_t first = g_face_take_marks(n);
    auto flood_of = [&](const g_face *f) {
        uint32_t g = (uint32_t)(f->mark - first);
        return g < (uint32_t)n ? (int)g : -1;
    };
    std::vector<g_face *> &reached = floods.reached;
    std::vector<int> &parent = floods.parent;
    std::vector<std::vector<g_face *>> &todo = floods.todo;
    std::vector<size_t> &head = floods.head;
    std::vector<bool> &ended = floods.ended;
    reached.clear();
    parent.clear();
    head.clear();
    ended.clear();
    auto root = [&](int g) {
        while (parent[(size_t)g] != g)
            g = parent[(size_t)g] = parent[(size_t)parent[(size_t)g]];
        return g;
    };
    for (int i = 0; i < n; i++) {
        g_face *f = seeds[i];
        if (!g_face_is_solid(f) || !f->room || f->room->detail || f->room->sky) continue;
        if (flood_of(f) >= 0) continue;
        f->mark = first + (int32_t)parent.size();
        reached.push_back(f);
        if (todo.size() == parent.size()) todo.emplace_back();
        todo[parent.size()].assign(1, f);
        parent.push_back((int)parent.size());
        head.push_back(0);
        ended.push_back(false);
    }
    int running = (int)parent.size();
    bool any_ended = false;
    while (running > 1) {
        for (int g = 0; g < (int)parent.size() && running > 1; g++) {
            if (parent[(size_t)g] != g || ended[(size_t)g]) continue;
            if (head[(size_t)g] == todo[(size_t)g].size()) {
                ended[(size_t)g] = any_ended = true;
                running--;
                continue;
            }
            g_face *f = todo[(size_t)g][head[(size_t)g]++];
            g_face_vertex *c = f->corners;
            do {
                for (g_face *o : c->vertex->faces) {
                    if (!g_face_is_solid(o)) continue;
                    int was = flood_of(o);
                    if (was < 0) {
                        o->mark = first + g;
                        reached.push_back(o);
                        todo[(size_t)g].push_back(o);
                        continue;
                    }
                    int h = root(was);
                    if (h == g) continue;
                    // Two floods meet: what h had left to do, g does.
                    parent[(size_t)h] = g;
                    todo[(size_t)g].insert(todo[(size_t)g].end(),
                                           todo[(size_t)h].begin() + (long)head[(size_t)h],
                                           todo[(size_t)h].end());
                    todo[(size_t)h].clear();
                    running--;
                }
                c = c->next;
            } while (c != f->corners);
        }
    }
    std::vector<std::vector<g_face *>> closed;
    if (!any_ended) return closed;
    // Each piece's faces in the order the floods reached them.
    std::vector<int> piece_of(parent.size(), -1);
    for (g_face *f : reached) {
        int g = root(flood_of(f));
        if (!ended[(size_t)g]) continue;
        if (piece_of[(size_t)g] < 0) {
            piece_of[(size_t)g] = (int)closed.size();
            closed.emplace_back();
        }
        closed[(size_t)piece_of[(size_t)g]].push_back(f);
    }
    return closed;
}

// A fresh label for each piece cut loose: labels the level's faces still
// carry from earlier pieces never match again.
int next_piece_label = -2;

void step_loose_pieces() {
    g_solid *level = level_solid();
    // Pieces loose from the start are found by the level's first crater,
    // over the whole level; after that only a crater the engine kept can
    // free one, next to its own faces.
    // Each label with its count of faces, when the flood found them.
    std::vector<std::pair<int, int>> labels;
    if (level && !level_searched) {
        level_searched = true;
        int n = g_solid_count_loose_pieces(level);
        for (int i = 0; i < n; i++)
            labels.push_back({i, -1});
    } else if (level && cur.started && g_csg_last_result() == G_CSG_RESULT_DONE) {
        for (std::vector<g_face *> &piece : pieces_closed_off()) {
            if (!g_faces_are_loose(piece.data(), (int)piece.size())) continue;
            int label = next_piece_label;
            next_piece_label = label > INT_MIN ? label - 1 : -2;
            for (g_face *f : piece)
                f->attr.label = label;
            labels.push_back({label, (int)piece.size()});
        }
    }
    for (auto [label, count] : labels) {
        g_solid *piece = count < 0 ? g_solid_extract_piece(level, label)
                                   : g_solid_extract_found_piece(level, label, count);
        if (!piece) continue;
        vector c;
        g_solid_center(piece, c);
        if (cur.boxes < DELVECUT_MAX_CHUNKS) {
            vector mn, mx;
            vertex_extents(piece, mn, mx);
            cur.box_min[cur.boxes] = c + mn - vector{0.5f, 0.5f, 0.5f};
            cur.box_max[cur.boxes] = c + mx + vector{0.5f, 0.5f, 0.5f};
            cur.boxes++;
        }
        int slot = cur.make_debris ? take_free_chunk() : -1;
        if (slot < 0) {
            g_solid_delete(piece, 1);
            continue;
        }
        chunk &k = chunks[slot];
        k.solid = piece;
        k.pos = c;
        chunk_bounds(k);
        append_active(slot);
    }
    if (!labels.empty()) {
        if (cur.make_debris) break_chunks();
        g_render_reset_buffer();
    }
    cur.step = 3;
}

void step_area() {
    float radius = cur.req.scale * (cur.cutter ? cur.cutter->radius : 0.0f);
    if (delvecut_hook.disturb_area)
        delvecut_hook.disturb_area(cur.req.pos, radius, cur.box_min, cur.box_max, cur.boxes);
    if (delvecut_hook.rubble_settle) delvecut_hook.rubble_settle(cur.req.pos, radius);
    cur.boxes = 0;
    cur.step = -1;
}

} // namespace

int delvecut_crater_texture(uint32_t flags) {
    if (flags & DELVECUT_ICE) return load_bitmap("ice_ice01.tga");
    return delvecut_hook.crater_texture ? delvecut_hook.crater_texture() : -1;
}

// --- cutter shapes

void delvecut_init_cutters() {
    cutter_count = 0;
    cutters_ready = true;
    for (int i = 0; i < delvecut_cutter_count() && i < 4; i++)
        delvecut_add_cutter(delvecut_cutter_name(i));
}

int delvecut_find_cutter(const char *name) {
    for (int i = 0; i < cutter_count; i++)
        if (str_icmp(cutters[i].name, name) == 0) return i;
    return -1;
}

int delvecut_add_cutter(const char *name) {
    int found = delvecut_find_cutter(name);
    if (found >= 0) return found;
    if (cutter_count >= DELVECUT_MAX_CUTTERS) return -1;
    cutter_entry &e = cutters[cutter_count];
    // A fresh table keeps the solid a slot already built for the same name.
    if (!e.solid || str_icmp(e.name, name) != 0) {
        g_solid_delete(e.solid, 1);
        e.solid = delvecut_build_cutter(name);
    }
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return cutter_count++;
}

g_solid *delvecut_get_cutter(int shape) {
    // Callers before the game start (tools, tests) get the standard shapes.
    if (!cutters_ready) delvecut_init_cutters();
    if (shape < 0 || shape >= cutter_count) return nullptr;
    return cutters[shape].solid;
}

// --- lifecycle

void delvecut_queue_init() {
    drop_all_waiting();
    busy = false;
}

void delvecut_made_list_init() {
    made.clear();
}

void delvecut_level_init() {
    drop_all_waiting();
    busy = false;
    smoke_type = delvecut_hook.smoke_type ? delvecut_hook.smoke_type("delvecut smoke") : -1;
    driller_smoke_type =
        delvecut_hook.smoke_type ? delvecut_hook.smoke_type("delvecut smoke in driller") : -1;
}

void delvecut_level_init_made() {
    made.clear();
}

void delvecut_level_init_scorch() {
    scorch_bitmap = load_bitmap("blastmark02.tga");
    level_searched = false;
    chunks_reset();
    cur.step = -1;
    cur.boxes = 0;
    delvecut_num_craters = 0;
}

// --- requests

namespace {

void queue_request(const delvecut_request &req, int record) {
    if (waiting_count >= DELVECUT_MAX_WAITING) drop_oldest();
    g_solid *cutter = delvecut_get_cutter(req.shape);
    float size = (cutter ? cutter->radius : 0.0f) * req.scale;
    queue_entry &e = waiting[waiting_count++];
    e.req = req;
    e.record = record;
    for (void *&s : e.smoke)
        s = nullptr;
    int type = (req.flags & DELVECUT_DRILLER) ? driller_smoke_type : smoke_type;
    if ((req.flags & DELVECUT_QUIET) || smoke_type < 0 || driller_smoke_type < 0 ||
        !delvecut_hook.smoke_start)
        return;
    g_room *room = room_of_index(req.room);
    for (void *&s : e.smoke)
        s = delvecut_hook.smoke_start(type, room, req.pos, 0.7f * size, size);
}

void start_crater(const delvecut_request &req, int record) {
    cur.req = req;
    cur.record = record;
    cur.remembered = false;
    cur.started = false;
    cur.make_debris = !(req.flags & DELVECUT_QUIET);
    cur.scorch = !(req.flags & DELVECUT_NO_SCORCH);
    cur.cutter = delvecut_get_cutter(req.shape);
    cur.boxes = 0;
    delvecut_set_texture_mode(DELVECUT_TEX_AXIS);
    delvecut_set_texture_scale(32.0f);
    int texture = delvecut_crater_texture(req.flags);
    delvecut_set_texture(texture);
    delvecut_set_ceiling_texture(texture);
    delvecut_set_floor_texture(texture);
    cur.step = 0;
    if (net_role() == 2) {
        delvecut_remember_crater(req);
        cur.remembered = true;
        if (delvecut_hook.send_boolean) delvecut_hook.send_boolean(req);
    }
}

} // namespace

bool delvecut_create_crater(float size, int source, g_room *room, const vector *pos,
                            const vector *normal, int shape, uint32_t caller_flags) {
    int role = net_role();
    if (role == 1) return false;
    if (role == 2) {
        int limit = delvecut_hook.crater_limit ? delvecut_hook.crater_limit() : 0;
        if (limit <= 0 || delvecut_get_num_made() >= limit) return false;
    }
    g_solid *cutter = delvecut_get_cutter(shape);
    if (!room || !cutter || !pos || !(size >= 1.0f)) return false;
    if (delvecut_num_craters == 0) take_pack_box();

    delvecut_request req;
    req.shape = shape;
    req.room = room->index;
    req.normal = normal ? *normal : vector{0, 0, 0};
    req.flags = 0;
    req.scale = (caller_flags & DELVECUT_CALL_FIXED_SCALE) || cutter->radius <= 0.0f
                    ? 1.0f
                    : size / cutter->radius;
    if (delvecut_hook.find_surface) {
        if (!delvecut_hook.find_surface(*pos, &req, true)) return false;
    } else {
        req.pos = *pos;
    }
    if (caller_flags & DELVECUT_CALL_FIXED_SCALE) req.scale = 1.0f;

    matrix_identity(req.orient);
    if (caller_flags & DELVECUT_CALL_SOURCE_ORIENT) {
        if (delvecut_hook.object_orient && !delvecut_hook.object_orient(source, &req.orient))
            matrix_identity(req.orient);
    } else {
        matrix_random(req.orient);
    }
    if (caller_flags & DELVECUT_CALL_QUIET) req.flags |= DELVECUT_QUIET;
    if (caller_flags & DELVECUT_CALL_NO_SCORCH) req.flags |= DELVECUT_NO_SCORCH;
    if (caller_flags & DELVECUT_CALL_DRILLER) {
        req.flags |= DELVECUT_DRILLER;
        req.stretch_a = req.stretch_b = {0, 0, 0};
    }

    for (int i = 0; i < delvecut_num_craters; i++) {
        const delvecut_crater &c = delvecut_craters[i];
        if (c.shape != req.shape || c.room != req.room) continue;
        if (vector_distance_squared(unpack_pos(c.pos), *pos) <= DUPLICATE_DIST_SQ) return false;
    }

    // A full table makes no crater: no rubble or blast either, and the
    // caller hears that nothing was made.
    if (delvecut_num_craters >= DELVECUT_MAX_CRATERS) return false;
    // The oldest waiting crater makes way first: its record leaves the
    // table before this one's goes in.
    if (waiting_count >= DELVECUT_MAX_WAITING) drop_oldest();
    queue_request(req, delvecut_num_craters);
    delvecut_crater &c = delvecut_craters[delvecut_num_craters];
    c.shape = static_cast<uint16_t>(req.shape);
    c.flags = static_cast<uint16_t>(req.flags | DELVECUT_QUIET);
    c.room = req.room;
    pack_pos(*pos, c.pos);
    for (int k = 0; k < 3; k++)
        c.normal[k] = pack_unit(req.normal[k]);
    delvecut_pack_orient(req.orient, c.orient);
    c.scale = req.scale;
    delvecut_crater_fit &fit = delvecut_crater_fits[delvecut_num_craters];
    fit.pos = req.pos;
    fit.stretch_a = req.stretch_a;
    fit.stretch_b = req.stretch_b;
    delvecut_num_craters++;

    if (delvecut_hook.dedicated && delvecut_hook.dedicated()) return true;
    if (!(caller_flags & DELVECUT_CALL_QUIET) && delvecut_hook.rubble)
        delvecut_hook.rubble(req.pos, req.scale * cutter->radius, req.normal,
                             delvecut_crater_texture(req.flags), room);
    if (delvecut_hook.sound) delvecut_hook.sound(*pos, req.flags, source);
    return true;
}

void delvecut_pack_orient(const matrix &m, int16_t out[4]) {
    quat q;
    quat_from_matrix(q, m);
    cquat cq;
    cquat_from_quat(cq, q);
    out[0] = cq.x;
    out[1] = cq.y;
    out[2] = cq.z;
    out[3] = cq.w;
}

void delvecut_queue_crater(const delvecut_request &req) {
    queue_request(req, -1);
}

int delvecut_get_num_queued() {
    return waiting_count;
}

void delvecut_remember_crater(const delvecut_request &req) {
    made.push_back(req);
}

int delvecut_get_num_made() {
    return static_cast<int>(made.size());
}

const delvecut_request *delvecut_get_made(int i) {
    return i >= 0 && i < delvecut_get_num_made() ? &made[static_cast<size_t>(i)] : nullptr;
}

// --- the driver

void delvecut_do_frame(float) {
    if (!level_solid()) {
        drop_all_waiting();
        return;
    }
    if (delvecut_hook.smoke_do_frame)
        for (int i = 0; i < waiting_count; i++)
            for (void *s : waiting[i].smoke)
                if (s) delvecut_hook.smoke_do_frame(s);
    if (busy) {
        if (!delvecut_do_crater_step()) busy = false;
    } else if (waiting_count) {
        busy = true;
        delvecut_request req = waiting[0].req;
        int record = waiting[0].record;
        drop_oldest(true);
        start_crater(req, record);
    }
}

void delvecut_start_crater(const delvecut_request &req) {
    last_made = false;
    start_crater(req, -1);
}

bool delvecut_last_crater_made() {
    return last_made;
}

bool delvecut_do_crater_step() {
    // The face groups' lists follow the faces as the engine and the loose
    // pieces make and free them, so no step walks the level to list them
    // again.
    switch (cur.step) {
    case 0:
        step_cut_start();
        break;
    case 1:
        step_cut();
        break;
    case 2:
        step_loose_pieces();
        break;
    case 3:
        step_area();
        break;
    default:
        return false;
    }
    return cur.step != -1;
}

void delvecut_finish_crater() {
    while (delvecut_do_crater_step()) {
    }
    busy = false;
}

int delvecut_get_step() {
    return cur.step;
}

bool delvecut_is_busy() {
    return busy;
}

void delvecut_replay_craters() {
    take_pack_box();
    // A crater given up now leaves the table, and the next moves into its
    // place.
    for (int i = 0; i < delvecut_num_craters;) {
        int count = delvecut_num_craters;
        const delvecut_crater &c = delvecut_craters[i];
        delvecut_request req;
        req.shape = c.shape;
        req.room = c.room;
        req.flags = c.flags;
        req.pos = unpack_pos(c.pos);
        quat q{c.orient[0] * cquat_unit, c.orient[1] * cquat_unit, c.orient[2] * cquat_unit,
               c.orient[3] * cquat_unit};
        quat_to_matrix(req.orient, q);
        req.normal = {c.normal[0] / 32767.0f, c.normal[1] / 32767.0f, c.normal[2] / 32767.0f};
        req.scale = c.scale;
        // Each crater sees only those made before it, as when it was first
        // cut.
        delvecut_num_craters = i;
        vector requested = req.pos;
        if (delvecut_hook.find_surface) delvecut_hook.find_surface(requested, &req, false);
        delvecut_num_craters = count;
        if (req.flags & DELVECUT_DRILLER) req.stretch_a = req.stretch_b = {0, 0, 0};
        delvecut_crater_fit &fit = delvecut_crater_fits[i];
        fit.pos = req.pos;
        fit.stretch_a = req.stretch_a;
        fit.stretch_b = req.stretch_b;
        start_crater(req, i);
        delvecut_finish_crater();
        if (cur.record == i) i++;
    }
}
