/*
 * Moves, draws and recycles the loose shards of broken glass from one fixed pool. A shard waits in
 * the free ring or, once placed, sits in the ring of its room, and its list index tells which ring
 * that is. Each frame the shards are traced along their velocity, handed from room to room through
 * portals, bounced off walls and floors, and laid to rest when their bounces run out. Drawing
 * walks one room's ring at a time. A new shard must be taken from the pool first and then added to
 * a room, a step that can fail and give it straight back.
 */
#include <algorithm>
#include <cmath>

#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "g_solid/portal.h"
#include "g_solid/room.h"
#include "gamesrc/effects/fx_pieces.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/effects/glass_internal.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/containers/ring.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/timer/frametime.h"

namespace {

// Scales the distance moved in liquid, not the velocity, so a shard leaving the liquid has its
// full speed again.
constexpr float LIQUID_FACTOR = 0.2f;
// Bounds the recursion of trace, which would otherwise have no limit where portals lead back to
// each other.
constexpr int MAX_TRACE_DEPTH = 9;
// Players in armour this strong are never cut.
constexpr float CUT_ARMOR = 5.0f;
// One shard in this many is tested against the players each frame.
constexpr int CUT_TEST_EVERY = 32;
constexpr float GAP_SHARE = 0.0052083335f;

// An entry is made when a room gets its first shard and stays until the next reset, even when its
// ring empties, so list indices held by shards remain valid.
struct room_list {
    g_room *room;
    glass_shard *head;
};

// in_use counts the shards outside the free ring, including one that was just allocated and has no
// room yet.
glass_shard shards[GLASS_SHARD_COUNT];
glass_shard *free_head = nullptr;
int in_use = 0;
room_list lists[GLASS_ROOM_LISTS];
int list_count = 0;
fx_impacts drops;
int drop_foley = -1;
int bitmap = -1;
int drawn = 0, drawn_frame = -1;
bool ready = false;

bool in_liquid(const g_room *room, const vector &p) {
    return room && room->has_liquid && g_room_point_in_liquid(room, p);
}

int list_of(const g_room *room) {
    for (int i = 0; i < list_count; i++)
        if (lists[i].room == room) return i;
    return -1;
}

// A list index of -1 makes this a no-op, so a shard that is in no ring can still go through
// glass_shard_free.
void unlink(glass_shard *s) {
    if (s->list >= 0) ring_remove(lists[s->list].head, s);
    s->list = -1;
}

// Into the list of another room; false when the shard was freed.
bool change_room(glass_shard *s, g_room *room) {
    unlink(s);
    s->room = room;
    return glass_shard_add_to_room(s);
}

// Filled by trace only when it returns true.
struct shard_hit {
    vector point;
    vector normal;
    g_face *face;
};

// The nearest face along from..to: the detail rooms of the shard's room,
// then the room itself, passing through portals into the rooms beyond and
// through liquid surfaces with a splash. False on no hit, and when the shard
// went back to the pool on the way (a portal to nowhere, no list free).
bool trace(glass_shard *s, const vector &from, const vector &to, shard_hit &out, int depth) {
    g_solid *solid = level.solid;
    g_room *room = s->room;
    // Giving up at the depth limit counts as no hit, so the shard still jumps to its target, in
    // the last room it reached.
    if (depth > MAX_TRACE_DEPTH || !solid || !room) return false;
    g_collide_query q;
    q.flags = G_COLLIDE_LOCAL | G_COLLIDE_PORTALS;
    q.start = q.local_start = from;
    q.delta = q.local_delta = to - from;
    // A shard that has just stopped hanging has no velocity; its empty step ends here as no hit,
    // and gravity then gets it moving.
    if (!(vector_length_squared(q.delta) > 0.0f)) return false;
    g_collide_hit hit;
    hit.fraction = 1.0f;
    for (g_room *d : room->detail_rooms)
        g_solid_collide_room(solid, &q, &hit, d);
    // A count above this after the room's own test means the room itself added a hit. Only then
    // are the portal and liquid cases looked at, so a detail room's face is taken as solid.
    const int detail_hits = hit.count;
    if (room->has_liquid) {
        // The room's face list holds its liquid surface.
        q.flags |= G_COLLIDE_LIQUID;
        for (g_face *f = room->faces.first; f; f = f->room_next)
            g_collide_face(&q, &hit, f);
    } else {
        g_solid_collide_room(solid, &q, &hit, room);
    }
    if (!hit.count || !hit.face) return false;
    if (hit.count > detail_hits) {
        if (g_face_is_portal(hit.face)) {
            // The shard changes lists during the trace, before its position is updated. The rest
            // of the segment is then traced in the next room from the portal point to the same
            // target.
            g_room *next = g_portal_face_other_room(solid, hit.face, room);
            if (!next) {
                glass_shard_free(s);
                return false;
            }
            if (!change_room(s, next)) return false;
            return trace(s, hit.point, to, out, depth + 1);
        }
        if (g_face_is_liquid_surface(hit.face)) {
            // Returning no hit lets the shard sink through the surface to its target; the slower
            // movement starts with the next step.
            yclip_create(yclip_splash_small, room, nullptr, &hit.point, 0.2f, -1, nullptr, true);
            return false;
        }
    }
    out = {hit.point, hit.normal, hit.face};
    return true;
}

// False when the shard went back to the pool.
bool move(glass_shard *s, float ft) {
    const float factor = in_liquid(s->room, s->pos) ? LIQUID_FACTOR : 1.0f;
    const vector target = s->pos + s->velocity * (ft * factor);
    shard_hit h;
    if (!trace(s, s->pos, target, h, 0)) {
        // trace returns false both for a clear path and for a shard that was freed on the way. The
        // list index tells them apart: a freed shard is in no list and must not be touched
        // further.
        if (s->list < 0) return false;
        s->pos = target;
        return true;
    }
    const vector &n = h.normal;
    if (n.y >= FX_FLOOR_NORMAL_Y) {
        // Only floor hits use up bounces; walls and ceilings just deflect. A shard with 3 bounces
        // rebounds from the floor twice and lies down on the third contact.
        s->bounces--;
        if (!in_liquid(s->room, h.point))
            fx_impacts_gather(drops, s->pos, vector_length(s->velocity));
        if (s->bounces < 1) {
            // The shard is laid nearly flat, its forward vector within about 18 degrees of the
            // floor normal, and lifted slightly off the face.
            vector f;
            vector_random_in_cone(f, n, 0.95f);
            matrix_from_fvec(s->orient, f);
            s->pos = h.point + n * 0.002f;
            // Remembers the pane the shard lies on, so that glass_shards_relaunch can find it when
            // that pane breaks further. On any other floor this stays null.
            s->resting_room = g_face_is_breakable(h.face) ? h.face->room : nullptr;
            return true;
        }
    }
    fx_bounce(s->velocity, s->spin_axis, s->spin_rate, n, ft);
    return true;
}

// The shards of list i in ring order; returns how many.
int snapshot(int i, glass_shard **out) {
    // The caller's array needs room for the whole ring; GLASS_SHARD_COUNT entries are enough for
    // all lists together, since a shard is in one list at most.
    int n = 0;
    if (glass_shard *s = lists[i].head) do {
            out[n++] = s;
            s = s->next;
        } while (s != lists[i].head);
    return n;
}

bool single_play() {
    return !game_in_netgame();
}

} // namespace

void glass_shards_reset() {
    // The free ring is rebuilt from nothing, so shard pointers held from before the reset no
    // longer belong to their holder.
    free_head = nullptr;
    for (glass_shard &s : shards) {
        s.list = -1;
        s.room = nullptr;
        ring_append(free_head, &s);
    }
    in_use = 0;
    list_count = 0;
    fx_impacts_reset(drops);
    drop_foley = foley_find("Glass Drop");
    bitmap = bm_load("big_glassblast_A.tga", -1, true);
    ready = true;
}

void glass_drop_sounds_wait(int ms) {
    timestamp_set(drops.timer, ms);
}

int glass_shard_bitmap() {
    return bitmap;
}

glass_shard *glass_shard_alloc(g_room *excluded) {
    if (!ready) glass_shards_reset();
    glass_shard *s = nullptr;
    // With the pool used up, a shard already on show is taken instead: the head of the first
    // filled list that is not the excluded room's, or of any filled list failing that. in_use
    // stays as it is, because the shard goes from one use to another.
    if (in_use < GLASS_SHARD_COUNT) {
        s = free_head;
        ring_remove(free_head, s);
        in_use++;
    } else {
        int pick = -1;
        for (int i = 0; i < list_count && pick < 0; i++)
            if (lists[i].head && lists[i].room != excluded) pick = i;
        for (int i = 0; i < list_count && pick < 0; i++)
            if (lists[i].head) pick = i;
        // Reached when every shard is allocated but none has been added to a room.
        if (pick < 0) return nullptr;
        s = lists[pick].head;
        ring_remove(lists[pick].head, s);
    }
    s->list = -1;
    s->room = nullptr;
    return s;
}

void glass_shard_free(glass_shard *s) {
    // Call this once per allocated shard: it appends to the free ring and lowers in_use without
    // checking whether the shard is there already.
    unlink(s);
    s->room = nullptr;
    ring_append(free_head, s);
    in_use--;
}

bool glass_shard_add_to_room(glass_shard *s) {
    // The shard must be out of its old ring before this call. On false it is already back in the
    // pool, so the caller must drop its pointer.
    int i = s->room ? list_of(s->room) : -1;
    if (i < 0 && s->room && list_count < GLASS_ROOM_LISTS) {
        i = list_count++;
        lists[i] = {s->room, nullptr};
    }
    // Past the 64th room a shard has nowhere to be drawn from: it goes.
    if (i < 0) {
        glass_shard_free(s);
        return false;
    }
    ring_append(lists[i].head, s);
    s->list = int8_t(i);
    return true;
}

void glass_shard_kick(glass_shard *s, const vector &point, bool strong) {
    // Ends a pending hang, so that the shard flies at once.
    timestamp_invalidate(s->hang);
    vector away;
    vector_normalized_safe(away, s->pos - point);
    vector dir;
    // The direction strays up to about 14 degrees from the straight line away from the point,
    // which keeps a burst from looking regular.
    vector_random_in_cone(dir, away, 0.97f);
    s->velocity = dir * (strong ? 10.0f : 4.0f);
}

void glass_shard_weapon_kick(glass_shard *s, const vector &hit, const vector &dir) {
    vector out;
    vector_random_in_cone(out, dir, 0.97f);
    // Glass close to the hit is thrown along the shot; glass from 0.5 outwards first hangs in
    // place and then falls, later the farther away it is. At distance 2 the wait is 400 ms plus
    // 100 to 500 ms.
    const float d = vector_distance(hit, s->pos);
    if (d >= 0.5f) {
        timestamp_set(s->hang, int(frand_range(100.0f, 500.0f)) + int(200.0f * d));
        s->velocity = {0, 0, 0};
    } else {
        timestamp_invalidate(s->hang);
        s->velocity = out * frand_range(1.0f, 8.0f);
    }
}

// A null dir stands for an explosion, which pushes away from the point instead of along a shot.
void glass_shard_launch(glass_shard *s, const vector &point, const vector *dir) {
    if (dir)
        glass_shard_weapon_kick(s, point, *dir);
    else
        glass_shard_kick(s, point, false);
}

void glass_shards_blast(const vector &centre, float radius) {
    for (int i = 0; i < list_count; i++)
        if (glass_shard *s = lists[i].head) do {
                if (vector_fast_distance(s->pos, centre) < radius) {
                    // Fresh bounces also wake shards that were lying still, since glass_do_frame
                    // moves only those with bounces left. The cast drops the fraction, so 3.9
                    // gives 3.
                    s->bounces = int(frand_range(3.0f, 5.0f));
                    glass_shard_kick(s, centre, true);
                }
                s = s->next;
            } while (s != lists[i].head);
}

void glass_shards_relaunch(const g_room *pane, const vector &point, const vector *dir) {
    for (int i = 0; i < list_count; i++)
        if (glass_shard *s = lists[i].head) do {
                // The pane must not be null, because shards that lie on no pane have a null
                // resting_room and would match.
                if (s->resting_room == pane) {
                    fx_new_spin(s->spin_axis, s->spin_rate);
                    s->bounces = int(frand_range(3.0f, 6.0f));
                    s->resting_room = nullptr;
                    glass_shard_launch(s, point, dir);
                }
                s = s->next;
            } while (s != lists[i].head);
}

void glass_do_frame() {
    if (!list_count) return;
    const float ft = frametime;
    // Shards may change lists on the way: each is stepped once, in the
    // order the lists held them at the start.
    glass_shard *order[GLASS_SHARD_COUNT];
    // The lists are copied before any shard moves, because a shard going through a portal is
    // appended to another ring and could be met twice or cut the walk short.
    int n = 0;
    for (int i = 0; i < list_count; i++)
        n += snapshot(i, order + n);
    const bool cuts = single_play();
    int counter = 0;
    for (int k = 0; k < n; k++) {
        glass_shard *s = order[k];
        if (s->list < 0) continue;
        // A negative value means no hang is set. A hanging shard is skipped whole, cutting test
        // included.
        if (s->hang.value >= 0) {
            if (!timestamp_elapsed(s->hang)) continue;
            timestamp_invalidate(s->hang);
        }
        if (s->bounces > 0) {
            // False means the shard is back in the pool, so nothing more may be done with it this
            // frame.
            if (!move(s, ft)) continue;
            // Asked again because move may just have laid the shard down; spin or gravity now
            // would disturb its resting pose.
            if (s->bounces > 0) {
                s->velocity.y -= physics_get_gravity() * ft;
                fx_spin(s->orient, s->spin_axis, s->spin_rate * ft);
            }
        }
        // The counter advances only for shards that get this far, so the 1st, 33rd, 65th and so on
        // are tested. The flag lets a shard cut once, and in a netgame nobody is cut.
        if (cuts && counter++ % CUT_TEST_EVERY == 0 && !(s->flags & SHARD_HAS_CUT) &&
            fx_hurt_players(s->pos, s->radius, s->room, s->velocity, s->radius * 0.3f,
                            [](const object *e, const g_room *) { return e->armor < CUT_ARMOR; }))
            s->flags |= SHARD_HAS_CUT;
    }
    // Runs after the loop, so that it sees all floor impacts gathered during this frame.
    fx_impacts_do_frame(drops, drop_foley, GAP_SHARE);
}

void glass_render_room(g_room *room) {
    // The count adds up over all rooms drawn in a frame and restarts with the first call of the
    // next.
    if (drawn_frame != frame_count) {
        drawn_frame = frame_count;
        drawn = 0;
    }
    const int i = list_of(room);
    if (i < 0) return;
    if (glass_shard *s = lists[i].head) do {
            s->shape.orient = s->orient;
            s->shape.pos = s->pos;
            gr_3d_glass_shard(&s->shape);
            drawn++;
            s = s->next;
        } while (s != lists[i].head);
}

bool glass_shards_under(const object *o) {
    // Looks only in the list of the object's own room; shards just beyond a portal are not found.
    const int i = o && o->room ? list_of(o->room) : -1;
    if (i < 0) return false;
    const float reach = o->radius * o->radius;
    if (glass_shard *s = lists[i].head) do {
            // No bounces left means the shard is lying still; flying shards do not count.
            if (s->bounces <= 0 && vector_distance_squared(s->pos, o->pos) < reach) return true;
            s = s->next;
        } while (s != lists[i].head);
    return false;
}

void glass_remove_shards_near(const vector &point, float distance) {
    glass_shard *ring[GLASS_SHARD_COUNT];
    for (int i = 0; i < list_count; i++) {
        // Freeing a shard relinks it into the free ring, so the walk uses a copy of the list.
        // Shards lying on a pane are kept.
        const int n = snapshot(i, ring);
        for (int k = 0; k < n; k++)
            if (!ring[k]->resting_room && vector_fast_distance(ring[k]->pos, point) < distance)
                glass_shard_free(ring[k]);
    }
}

int glass_shards_in_use() {
    return in_use;
}

int glass_room_list_count() {
    return list_count;
}

glass_shard *glass_room_list_first(int i) {
    return i >= 0 && i < list_count ? lists[i].head : nullptr;
}

glass_shard *glass_room_list_next(int i, const glass_shard *s) {
    // Turns the ring into a plain sequence that ends in null before it comes round to the head.
    // The index is not checked, so it must be the list that holds s.
    return s && s->next != lists[i].head ? s->next : nullptr;
}

int glass_drop_sounds_played() {
    return drops.sounds;
}

int glass_drawn_count() {
    // If no room was drawn this frame the stored count belongs to an older one, so 0 is returned.
    return drawn_frame == frame_count ? drawn : 0;
}
