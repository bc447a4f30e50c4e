/*
 * Throws small box-shaped chunks out of a crater, bounces them through the level and fades them
 * out, using a fixed array split between an active and a free ring. delvecut_debris_create works
 * out how many chunks the open space allows and takes them from the free ring, or reuses the
 * oldest active one when none is left. delvecut_debris_do_frame moves those that still have
 * bounces left. Ageing happens elsewhere: delvecut_debris_render_room advances the fade clock
 * while it draws a room's chunks, and it also returns finished ones to the free ring.
 */
#include "gamesrc/effects/delvecut_debris.h"

#include <algorithm>
#include <cmath>

#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/effects/fx_pieces.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/containers/ring.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/timer/frametime.h"

namespace {

constexpr float LIQUID_FACTOR = 0.2f;
// Each impact shortens the longest gap between clatter sounds by this share.
constexpr float GAP_SHARE = 0.025f;

delvecut_debris chunks[DELVECUT_DEBRIS_COUNT];
// Chunks are appended at the tail, so the head is the one taken longest ago.
delvecut_debris *active_head = nullptr;
delvecut_debris *free_head = nullptr;
int in_use = 0;
int hit_foley = -1;
fx_impacts impacts;
int drawn = 0, drawn_frame = -1;

// The box's faces over corners numbered x | y << 1 | z << 2, wound so that
// (b - a) x (c - a) points out.
constexpr uint8_t box_triangles[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 7, 5}, {1, 3, 7},
                                          {0, 1, 5}, {0, 5, 4}, {2, 7, 3}, {2, 6, 7},
                                          {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};

// Six axis directions and eight diagonals, all of unit length (0.57735 is one over the root of 3),
// so each probe in delvecut_debris_count reaches equally far.
const vector probe_dirs[14] = {
    {1, 0, 0},
    {-1, 0, 0},
    {0, 1, 0},
    {0, -1, 0},
    {0, 0, 1},
    {0, 0, -1},
    {0.57735f, 0.57735f, 0.57735f},
    {0.57735f, 0.57735f, -0.57735f},
    {0.57735f, -0.57735f, 0.57735f},
    {0.57735f, -0.57735f, -0.57735f},
    {-0.57735f, 0.57735f, 0.57735f},
    {-0.57735f, 0.57735f, -0.57735f},
    {-0.57735f, -0.57735f, 0.57735f},
    {-0.57735f, -0.57735f, -0.57735f},
};

enum trace_kind { MISS, FACE, LIQUID_SURFACE };

// For a liquid surface only kind, fraction and point are filled; normal stays zero and face null.
struct trace_result {
    trace_kind kind = MISS;
    float fraction = 1.0f;
    vector point{0, 0, 0};
    vector normal{0, 0, 0};
    g_face *face = nullptr;
};

// The level first, stopping at the first face; failing that the liquid
// surface of the room, which lies at its whole-unit height.
trace_result trace(const vector &from, const vector &to, const g_room *room) {
    trace_result t;
    collide_info info;
    if (collide_line_level(from, to, CF_FIRST_HIT, &info)) {
        t.kind = FACE;
        t.fraction = info.fraction;
        t.point = info.pos;
        t.normal = info.normal;
        t.face = info.face;
        return t;
    }
    if (!room || !room->has_liquid) return t;
    const float h = std::trunc(room->bbox_min.y + room->liquid_depth + 0.5f);
    // Only a downward crossing counts, so a chunk rising out of the liquid makes no splash.
    if (!(to.y < h && from.y > h)) return t;
    t.kind = LIQUID_SURFACE;
    // Falling from 3 to 1 with the surface at 2.5 gives 0.5 / 2 = 0.25 of the way.
    t.fraction = (from.y - h) / (from.y - to.y);
    t.point = from + (to - from) * t.fraction;
    return t;
}

bool detail_face(const g_face *f) {
    return g_face_is_detail(f) || (f->room && g_room_is_detail(f->room));
}

bool in_liquid(const g_room *room, const vector &p) {
    return room && room->has_liquid && g_room_point_in_liquid(room, p);
}

// Needs the rings built by delvecut_debris_init. The chunk comes back with its old values still in
// it, so the caller has to set every field.
delvecut_debris *take_chunk() {
    delvecut_debris *c;
    if (in_use < DELVECUT_DEBRIS_COUNT) {
        c = free_head;
        ring_remove(free_head, c);
        in_use++;
    } else {
        // With all chunks in use the oldest is taken even if it is still visible; in_use does not
        // change because it goes straight back into the active ring.
        c = active_head; // the oldest
        ring_remove(active_head, c);
    }
    ring_append(active_head, c);
    return c;
}

void free_chunk(delvecut_debris *c) {
    ring_remove(active_head, c);
    ring_append(free_head, c);
    in_use--;
}

void build_shape(delvecut_debris *c) {
    c->fade_start = frand_range(1.0f, 4.0f);
    c->fade_clock = 0.0f;
    const float a = 0.2f * c->size, b = 1.8f * c->size;
    gr_chunk_shape &s = c->shape;
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 3; k++)
            s.corners[i][k] = (i >> k & 1) ? frand_range(a, b) : frand_range(-b, -a);
    int w = 0, h = 0;
    bm_get_info(c->bitmap, &w, &h, nullptr, nullptr);
    // 32 texels a unit; a bitmap of no size maps a unit to the whole texture.
    const float su = w > 0 ? 32.0f / float(w) : 1.0f, sv = h > 0 ? 32.0f / float(h) : 1.0f;
    for (int t = 0; t < 12; t++) {
        const vector &p0 = s.corners[box_triangles[t][0]];
        vector n;
        vector_cross(n, s.corners[box_triangles[t][1]] - p0, s.corners[box_triangles[t][2]] - p0);
        // Each triangle is textured flat along the two axes that suit its normal, so the texture
        // is not stretched on steep sides.
        int axis, i, j;
        vector_projection_axes(n, axis, i, j);
        for (int k = 0; k < 3; k++) {
            const vector &p = s.corners[box_triangles[t][k]];
            s.tris[t].corner[k] = box_triangles[t][k];
            s.tris[t].u[k] = p[i] * su;
            s.tris[t].v[k] = p[j] * sv;
        }
    }
}

// One step of a flying chunk. On hitting a face it stays where it was and only its velocity
// changes, so it never ends up beyond the face; a liquid surface gets a splash and is passed
// through.
void move(delvecut_debris *c, float ft) {
    // In liquid the chunk covers a fifth of the distance, while the stored velocity is left as it
    // is.
    const float factor = in_liquid(c->room, c->pos) ? LIQUID_FACTOR : 1.0f;
    const vector target = c->pos + c->velocity * (ft * factor);
    const trace_result t = trace(c->pos, target, c->room);
    if (t.kind == MISS) {
        c->pos = target;
        return;
    }
    if (t.kind == LIQUID_SURFACE) {
        yclip_create(yclip_splash_medium, c->room, nullptr, &t.point, 0.2f, -1, nullptr, true);
        c->pos = target;
        return;
    }
    // Only floor-like faces use up a bounce; walls and steep slopes just deflect the chunk. From
    // the first floor contact on it can no longer hurt anyone.
    if (t.normal.y >= FX_FLOOR_NORMAL_Y) {
        c->bounces--;
        c->flags |= DEBRIS_HARMLESS;
        if (!in_liquid(c->room, t.point))
            fx_impacts_gather(impacts, c->pos, vector_length(c->velocity));
        if (c->bounces <= 0) {
            // Coming to rest sets the clock to the start of the fade, whatever it had reached.
            c->fade_clock = c->fade_start;
            // Remembered only for a breakable face. delvecut_debris_create skips chunks with a
            // resting room when it kicks up those nearby.
            c->resting_room = t.face && g_face_is_breakable(t.face) ? t.face->room : nullptr;
            return;
        }
    }
    fx_bounce(c->velocity, c->spin_axis, c->spin_rate, t.normal, ft);
}

} // namespace

// Relinks the whole array into the free ring, which drops any active chunks.
// delvecut_debris_create calls it when neither ring exists yet.
void delvecut_debris_init() {
    active_head = free_head = nullptr;
    for (delvecut_debris &c : chunks)
        ring_append(free_head, &c);
    in_use = 0;
    hit_foley = foley_find("Delvecut Debris Hit");
    fx_impacts_reset(impacts);
}

// Estimates open space with the 14 probes. Each starts with size in the budget; one that meets no
// face, only liquid or a detail face takes all of it back, one that hits an ordinary face takes
// only its fraction. At size 2 with seven probes hitting at 0.5, 28 - 14 - 3.5 leaves 10.5, so 21
// chunks before the cap. With no walls around, the result is 0.
int delvecut_debris_count(const vector &o, float size, g_room *room) {
    float budget = 14.0f * size;
    for (const vector &d : probe_dirs) {
        const trace_result t = trace(o, o + d * size, room);
        budget -= t.kind == FACE && !detail_face(t.face) ? t.fraction : size;
    }
    if (!(budget > 0.0f)) return 0;
    return int(std::fmin(std::floor(2.0f * budget), float(DELVECUT_DEBRIS_MAX_PER_CRATER)));
}

// Reads pos, size and largeness, so these must be set first.
void delvecut_debris_kick(delvecut_debris *c, const vector &centre) {
    vector away = c->pos - centre;
    // A chunk exactly at the centre has no direction away from it, so it gets a random one.
    if (vector_normalize_safe_len(away) == 0.0f) vector_random_unit(away);
    vector dir;
    vector_random_in_cone(dir, away, 0.5f);
    // Below 0.13 the speed is a flat 12. From there it falls with size: 0.13 has largeness 0.4 and
    // gets 5.04, and a chunk of the full 0.25 gets 0.
    const float speed = c->size >= 0.13f ? 6.0f * (1.0f - c->largeness) * 1.4f : 12.0f;
    c->velocity = dir * speed;
}

bool delvecut_debris_create(const vector &centre, float size, const vector &normal, int bitmap,
                            g_room *room) {
    if (free_head == nullptr && active_head == nullptr) delvecut_debris_init();
    // Flying chunks nearby, and those lying on ordinary faces, fly again.
    if (delvecut_debris *c = active_head) do {
            if (!c->resting_room && vector_fast_distance(c->pos, centre) < size) {
                c->bounces = int(frand_range(3.0f, 5.0f));
                delvecut_debris_kick(c, centre);
            }
            c = c->next;
        } while (c != active_head);

    g_solid *solid = level.solid;
    // The origin is lifted off the surface along the normal so that it lies in open space. If no
    // room is found there, up to seven random points around the centre are tried, then the
    // caller's room with the centre itself. False is returned only when that room is null too.
    vector o = centre + normal * (0.1f * size);
    g_room *o_room = solid ? g_solid_find_room_at(solid, o) : nullptr;
    for (int i = 0; i < 7 && solid && !o_room; i++) {
        vector r;
        o = centre + vector_random_unit(r) * (0.1f * size);
        o_room = g_solid_find_room_at(solid, o);
    }
    if (!o_room) {
        if (!room) return false;
        o = centre;
        o_room = room;
    }

    const int count = delvecut_debris_count(o, size, o_room);
    for (int i = 0; i < count; i++) {
        vector r;
        const vector start = o + vector_random_unit(r) * (size * frand_range(0.0f, 0.5f));
        delvecut_debris *c = take_chunk();
        c->flags = 0;
        c->room = o_room;
        // Traced from the origin so that a chunk does not start behind a wall; if something is in
        // the way, it starts at the point of the hit.
        const trace_result t = trace(o, start, o_room);
        c->pos = t.kind == MISS ? start : t.point;
        matrix_identity(c->orient);
        const float u = frand();
        // The cube favours small chunks: u of 0.5 gives 0.075, and only u near 1 comes close to
        // 0.25.
        c->size = 0.05f + 0.2f * u * u * u;
        if (c->size < 0.15f) c->flags |= DEBRIS_HARMLESS;
        // Maps the size range 0.05 to 0.25 onto 0 to 1.
        c->largeness = (c->size - 0.05f) * 5.0f;
        c->bounces = 3 + crt_rand() % 3;
        std::fill(c->color, c->color + 4, uint8_t(255));
        c->resting_room = nullptr;
        c->bitmap = bitmap;
        fx_new_spin(c->spin_axis, c->spin_rate);
        build_shape(c);
        delvecut_debris_kick(c, o);
    }
    return true;
}

void delvecut_debris_fade_near(const vector &point, float distance) {
    const float reach = distance * distance;
    if (delvecut_debris *c = active_head) do {
            // Only chunks at rest are touched; those still bouncing keep their clock. Squared
            // distances are compared, so reach is squared too.
            if (c->bounces <= 0 && vector_distance_squared(c->pos, point) < reach)
                c->fade_clock = c->fade_start;
            c = c->next;
        } while (c != active_head);
}

void delvecut_debris_do_frame() {
    if (!active_head || !level.solid) return;
    const float ft = frametime;
    {
        const delvecut_debris *c = active_head;
        const float factor = in_liquid(c->room, c->pos) ? LIQUID_FACTOR : 1.0f;
        const vector to = c->pos + c->velocity * (ft * factor);
        const vector grow{2, 2, 2};
        const vector mn{std::fmin(c->pos.x, to.x), std::fmin(c->pos.y, to.y),
                        std::fmin(c->pos.z, to.z)};
        const vector mx{std::fmax(c->pos.x, to.x), std::fmax(c->pos.y, to.y),
                        std::fmax(c->pos.z, to.z)};
        g_solid_collect_faces_in_box(level.solid, mn - grow, mx + grow, nullptr);
    }
    delvecut_debris *c = active_head;
    do {
        if (c->bounces > 0) {
            move(c, ft);
            // Checked again because move may have used up the last bounce, and a chunk at rest
            // must not gather speed or turn.
            if (c->bounces > 0) {
                c->velocity.y -= physics_get_gravity() * ft;
                fx_spin(c->orient, c->spin_axis, c->spin_rate * ft);
                // Players are tested only if they are in the chunk's own room. Once a chunk has
                // hurt someone it is marked harmless, so it can't do so again in the next frame.
                if (!(c->flags & DEBRIS_HARMLESS) &&
                    fx_hurt_players(
                        c->pos, c->size, c->room, c->velocity, c->size * 0.5f,
                        [](const object *e, const g_room *room) { return e->room == room; }))
                    c->flags |= DEBRIS_HARMLESS;
            }
        }
        c = c->next;
    } while (c != active_head);
    g_solid_collect_reset();
    // Impacts gathered by all the chunks are handled together, once a frame.
    fx_impacts_do_frame(impacts, hit_foley, GAP_SHARE);
}

void delvecut_debris_render_room(g_room *room) {
    if (drawn_frame != frame_count) {
        drawn_frame = frame_count;
        drawn = 0;
    }
    delvecut_debris *c = active_head;
    // Counts chunks instead of watching for the head, because freeing one may change the head
    // during the walk.
    for (int n = in_use; n > 0; n--) {
        // Fetched first, since free_chunk relinks the chunk into the free ring.
        delvecut_debris *next = c->next;
        if (c->room == room) {
            // The fade lasts one second after fade_start. With a start of 2, a clock at 2.25 gives
            // alpha 191, and past 3 the chunk is freed.
            if (c->fade_clock > c->fade_start + 1.0f) {
                free_chunk(c);
            } else {
                // The clock runs only here, so a chunk in a room that isn't drawn does not age,
                // and neither does any chunk while the game is paused.
                if (!game_is_paused()) c->fade_clock += frametime;
                int alpha = 255;
                if (c->fade_clock > c->fade_start)
                    alpha =
                        std::clamp(int((1.0f - (c->fade_clock - c->fade_start)) * 255.0f), 0, 255);
                c->shape.bitmap = c->bitmap;
                c->shape.orient = c->orient;
                c->shape.pos = c->pos;
                gr_3d_debris_chunk(&c->shape, alpha);
                drawn++;
            }
        }
        c = next;
    }
}

delvecut_debris *delvecut_debris_first() {
    return active_head;
}

delvecut_debris *delvecut_debris_next(const delvecut_debris *c) {
    // The ring has no end of its own, so arriving back at the head is turned into null.
    return c && c->next != active_head ? c->next : nullptr;
}

int delvecut_debris_in_use() {
    return in_use;
}

int delvecut_debris_drawn_count() {
    // A count left from an earlier frame is not reported; if no room has been rendered this frame
    // the answer is 0.
    return drawn_frame == frame_count ? drawn : 0;
}
