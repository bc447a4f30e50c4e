#include "g_solid/render_walk.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "g_solid/g_light.h"
#include "g_solid/lightmap_timing.h"
#include "g_solid/proctex.h"
#include "g_solid/room.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/collide.h"
#include "ysdk/timer/frametime.h"

g_render_room_hooks g_render_room_hook = {};

namespace {

// --- per-frame state

g_solid *cur_solid = nullptr;
g_room *camera_room = nullptr;
int render_flags = 0;
g_room *clip_room = nullptr;
vector eye{0, 0, 0};

g_room *visible_rooms[G_RENDER_MAX_VISIBLE_ROOMS];
int visible_count = 0;
g_room *sky_room = nullptr;
bool walked = false;

g_render_sky_state sky{};

// The object queue of the room being drawn, and its sort lists.
g_render_object queue[G_RENDER_QUEUE_SIZE];
int queue_count = 0;
uint16_t sort_list[G_RENDER_QUEUE_SIZE];
uint16_t free_list[G_RENDER_QUEUE_SIZE];
struct group {
    uint16_t head;
    int count;
    uint16_t members[G_RENDER_QUEUE_SIZE];
};
group groups[G_RENDER_MAX_GROUPS];
uint16_t group_order[G_RENDER_MAX_GROUPS];

// See-through faces of queued detail rooms, drawn in runs.
g_face *face_batch[G_RENDER_FACE_BATCH];
int face_batch_count = 0;
g_solid *face_batch_solid = nullptr;

g_face *liquid_faces[G_RENDER_MAX_LIQUID_FACES];

const uint8_t flat_r = 8, flat_g = 32, flat_b = 8;

void draw_face_list(g_solid *s, g_room *room, int n, g_face **faces, bool alpha, bool see) {
    if (render_flags & G_RENDER_FLAT) {
        gr_set_color(flat_r, flat_g, flat_b, 255);
        gr_level_face_list(s, room, n, faces, alpha, see);
    } else {
        gr_level_faces_ex(s, room, n, faces, alpha, see);
    }
}

void flush_face_batch() {
    if (face_batch_count > 0 && face_batch_solid)
        draw_face_list(face_batch_solid, nullptr, face_batch_count, face_batch, false, true);
    face_batch_count = 0;
}

void draw_room_faces(void *item, g_solid *s) {
    g_room *room = static_cast<g_room *>(item);
    if (face_batch_solid != s) {
        flush_face_batch();
        face_batch_solid = s;
    }
    for (g_face *f = room->faces.first; f; f = f->room_next) {
        if (!g_face_is_transparent(f)) continue;
        if (!(f->attr.flags & GF_DOUBLE_SIDED) && !gr_point_visible(&f->pl)) continue;
        if (face_batch_count >= G_RENDER_FACE_BATCH) flush_face_batch();
        face_batch[face_batch_count++] = f;
    }
}

// --- finding the rooms in view

void full_rect(float r[4]) {
    r[0] = r[1] = 0.0f;
    r[2] = (float)gr_screen.clip_width;
    r[3] = (float)gr_screen.clip_height;
}

// A room's portals are followed again each time a later path shows more of
// it, at most this often; after that they are followed with the whole view,
// which can only show more. No level makes the walk cost more than a few
// passes over its rooms and portals.
constexpr int k_max_walks = 8;

g_render_walk_counts walk_counts{};

// Rooms whose portals are to be followed, in the order they were reached.
std::vector<g_room *> walk_queue;
// The pass that puts the rooms in drawing order.
struct order_step {
    g_room *room;
    int next_portal; // counts down
};
std::vector<order_step> order_stack;
std::vector<g_room *> finished;

bool rect_within(const float *a, const float *b) {
    return a[0] >= b[0] && a[1] >= b[1] && a[2] <= b[2] && a[3] <= b[3];
}

void rect_union(float *a, const float *b) {
    a[0] = std::min(a[0], b[0]);
    a[1] = std::min(a[1], b[1]);
    a[2] = std::max(a[2], b[2]);
    a[3] = std::max(a[3], b[3]);
}

// Projects the portal the first time it is met in a frame; false when it
// shows nothing.
bool portal_in_view(g_portal *p) {
    if (p->tested) return !p->culled;
    p->tested = 1;
    p->culled = 0;
    if (point_in_aabb_expanded(eye, 1.0f, p->bbox_min, p->bbox_max)) {
        full_rect(p->screen_rect);
    } else if (gr_box_outside(&p->bbox_min, &p->bbox_max)) {
        p->culled = 1;
    } else {
        float x1, y1, x2, y2;
        if (gr_box_screen_rect(&p->bbox_min, &p->bbox_max, &x1, &y1, &x2, &y2)) {
            const float ox = (float)gr_screen.offset_x, oy = (float)gr_screen.offset_y;
            p->screen_rect[0] = x1 - ox;
            p->screen_rect[1] = y1 - oy;
            p->screen_rect[2] = x2 - ox;
            p->screen_rect[3] = y2 - oy;
        } else {
            p->culled = 1;
        }
    }
    return !p->culled;
}

// What of the rectangle shows through the portal; false when nothing
// (equal edges show nothing).
bool through_portal(const float *r, const g_portal *p, float *out) {
    out[0] = std::max(r[0], p->screen_rect[0]);
    out[1] = std::max(r[1], p->screen_rect[1]);
    out[2] = std::min(r[2], p->screen_rect[2]);
    out[3] = std::min(r[3], p->screen_rect[3]);
    return out[0] < out[2] && out[1] < out[3];
}

bool follows_portals(const g_room *room, int flags) {
    if (flags & G_RENDER_EACH_ROOM) return false;
    return !room->walk_stop || room == camera_room;
}

g_room *far_side(const g_portal *p, const g_room *room) {
    return p->room_a == room ? p->room_b : p->room_a;
}

// A room seen through the rectangle: it takes the union of every rectangle
// it is seen through, and its portals are followed (again) when that shows
// more than they were followed with.
void reach(g_room *room, const float *rect, int depth) {
    if (room->sky || room->detail) return;
    walked = true;
    if (!room->visited) {
        room->visited = 1;
        room->depth = depth;
        std::copy(rect, rect + 4, room->screen_rect);
    } else {
        rect_union(room->screen_rect, rect);
    }
    if (room->queued || (room->walks > 0 && rect_within(room->screen_rect, room->walked_rect)))
        return;
    room->queued = 1;
    walk_queue.push_back(room);
}

void follow_portals(g_room *room, int flags) {
    walk_counts.room_walks++;
    if (++room->walks > k_max_walks) full_rect(room->screen_rect);
    std::copy(room->screen_rect, room->screen_rect + 4, room->walked_rect);
    if (!follows_portals(room, flags)) return;
    for (g_portal *p : room->portals) {
        walk_counts.portal_steps++;
        g_room *other = far_side(p, room);
        float r[4];
        if (other && portal_in_view(p) && through_portal(room->walked_rect, p, r))
            reach(other, r, room->depth + 1);
    }
}

// Lists the rooms reached in drawing order, each after the rooms it is seen
// through. Where no path loops back, that is the order in which a walk along
// every path would last have entered each room, and the reverse of the order
// in which a depth-first pass taking the portals last to first finishes them.
void list_in_drawing_order(g_room *cam, int flags) {
    finished.clear();
    order_stack.clear();
    cam->placed = 1;
    order_stack.push_back({cam, cam->portals.count});
    while (!order_stack.empty()) {
        g_room *room = order_stack.back().room;
        if (order_stack.back().next_portal > 0 && follows_portals(room, flags)) {
            g_portal *p = room->portals.data[--order_stack.back().next_portal];
            walk_counts.portal_steps++;
            g_room *other = far_side(p, room);
            float r[4];
            if (other && other->visited && !other->placed && !p->culled &&
                through_portal(room->walked_rect, p, r)) {
                other->placed = 1;
                order_stack.push_back({other, other->portals.count});
            }
            continue;
        }
        finished.push_back(room);
        order_stack.pop_back();
    }
    // A full list leaves the farthest rooms out.
    for (auto it = finished.rbegin();
         it != finished.rend() && visible_count < G_RENDER_MAX_VISIBLE_ROOMS; ++it) {
        visible_rooms[visible_count++] = *it;
        (*it)->visible = 1;
    }
}

void list_every_room(g_solid *s) {
    for (g_room *r : s->normal_rooms) {
        if (r->sky || r->detail) continue;
        walked = true;
        if (visible_count >= G_RENDER_MAX_VISIBLE_ROOMS) break;
        r->visited = r->visible = 1;
        r->depth = 0;
        full_rect(r->screen_rect);
        visible_rooms[visible_count++] = r;
    }
}

void find_visible_rooms(g_solid *s, int flags) {
    gr_get_view(&eye, nullptr);
    visible_count = 0;
    sky_room = nullptr;
    walked = false;
    walk_counts = {};
    for (g_room *r : s->normal_rooms)
        if (r->sky) {
            sky_room = r;
            break;
        }
    for (g_room *r : s->normal_rooms) {
        r->depth = 255;
        r->visited = r->queued = r->placed = r->walks = 0;
    }
    for (g_portal *p : s->portals)
        p->tested = 0;
    if (s->normal_rooms.count <= 1 || !camera_room) {
        list_every_room(s);
        return;
    }
    walk_queue.clear();
    float full[4];
    full_rect(full);
    reach(camera_room, full, 0);
    for (size_t i = 0; i < walk_queue.size(); i++) {
        g_room *room = walk_queue[i];
        room->queued = 0;
        follow_portals(room, flags);
    }
    if (camera_room->visited) list_in_drawing_order(camera_room, flags);
}

// --- the object queue

void queue_room_objects(bool first, g_room *room, bool sky_pass) {
    if (room->detail && !sky_pass) return;
    queue_count = 0;
    if (!sky_pass) {
        for (g_room *d : room->detail_rooms) {
            if (d->all_hidden || !d->alpha_detail || d->claimed_by != room ||
                d->frame_stamps[0] != frame_count)
                continue;
            if (gr_box_outside(&d->bbox_min, &d->bbox_max)) continue;
            const vector centre = (d->bbox_min + d->bbox_max) * 0.5f;
            const float radius = vector_distance(centre, d->bbox_min);
            g_render_queue_object(d, &centre, &centre, radius, draw_room_faces, d->alpha_detail,
                                  &d->sort_plane, &d->bbox_min, &d->bbox_max, 0, 1);
        }
    }
    const g_render_room_hooks &h = g_render_room_hook;
    if (h.bolt_emitters) h.bolt_emitters(room);
    if (h.objects) h.objects(room, first);
    if (h.yclips) h.yclips(room);
    if (h.blood) h.blood(room);
    if (h.particles) h.particles(room);
    if (h.emitters) h.emitters(room);
}

void draw_object(g_render_object &o, g_solid *s) {
    if (o.draw != draw_room_faces) flush_face_batch();
    const bool lights = o.lit && clip_room;
    if (lights) g_light_collect_for_sphere(clip_room, o.pos, o.radius, true, o.static_lights != 0);
    if (o.draw)
        o.draw(o.item, s);
    else if (o.draw_handle)
        o.draw_handle(o.handle);
    if (lights) g_light_reset_collected();
}

template <typename Key> void shell_sort_far_first(uint16_t *a, int n, Key key) {
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; i++) {
            uint16_t v = a[i];
            int j = i;
            for (; j >= gap && key(v) > key(a[j - gap]); j -= gap)
                a[j] = a[j - gap];
            a[j] = v;
        }
}

// Beyond the liquid surface from the eye (or everything, without liquid).
bool beyond_surface(const g_room *room, const g_render_object &o, bool eye_below) {
    if (!room->has_liquid) return true;
    if (eye_below) {
        vector top = o.top ? *o.top : o.pos + vector{0, o.radius, 0};
        return !g_room_point_in_liquid(room, top);
    }
    vector bottom = o.bottom ? *o.bottom : o.pos - vector{0, o.radius, 0};
    return g_room_point_in_liquid(room, bottom);
}

void draw_group(group &g, g_solid *s) {
    for (int k = 0; k < g.count; k++) {
        g_render_object &m = queue[g.members[k]];
        if (m.drawn) continue;
        m.drawn = 1;
        draw_object(m, s);
    }
    draw_object(queue[g.head], s);
}

void draw_queue(g_room *room, g_solid *s, int liquid_count, g_face **liquid) {
    if (room->detail) return;
    int sorted = 0;
    for (int i = 0; i < queue_count; i++) {
        g_render_object &o = queue[i];
        if (!o.sorted) {
            draw_object(o, s);
            continue;
        }
        o.distance = o.radius < 0.0f ? -FLT_MAX : vector_distance(o.pos, eye);
        sort_list[sorted++] = (uint16_t)i;
    }
    // See-through planes gather what lies behind them.
    int ngroups = 0, nfree = 0;
    for (int i = 0; i < sorted; i++) {
        g_render_object &head = queue[sort_list[i]];
        if (!head.pl || ngroups >= G_RENDER_MAX_GROUPS) continue;
        group &g = groups[ngroups];
        g.head = sort_list[i];
        g.count = 0;
        const bool eye_behind = plane_dist(*head.pl, eye) < 0.0f;
        for (int k = 0; k < sorted; k++) {
            g_render_object &m = queue[sort_list[k]];
            if (m.pl) continue;
            if ((plane_dist(*head.pl, m.pos) < 0.0f) != eye_behind) {
                m.claimed = 1;
                g.members[g.count++] = sort_list[k];
            }
        }
        group_order[ngroups] = (uint16_t)ngroups;
        ngroups++;
    }
    for (int i = 0; i < sorted; i++) {
        const g_render_object &o = queue[sort_list[i]];
        // Planes beyond the group table are drawn as plain entries.
        const bool is_head = o.pl && std::any_of(groups, groups + ngroups, [&](const group &g) {
                                 return g.head == sort_list[i];
                             });
        if (!is_head && !o.claimed) free_list[nfree++] = sort_list[i];
    }
    shell_sort_far_first(group_order, ngroups,
                         [](uint16_t g) { return queue[groups[g].head].distance; });
    shell_sort_far_first(free_list, nfree, [](uint16_t i) { return queue[i].distance; });

    const bool eye_below = room->has_liquid && g_room_point_in_liquid(room, eye);
    for (int side = 0; side < 2; side++) {
        // Beyond the surface first, then the liquid, then the eye's side.
        const bool want_beyond = side == 0;
        for (int i = 0; i < ngroups; i++) {
            group &g = groups[group_order[i]];
            if (beyond_surface(room, queue[g.head], eye_below) == want_beyond) draw_group(g, s);
        }
        for (int i = 0; i < nfree; i++) {
            g_render_object &o = queue[free_list[i]];
            if (beyond_surface(room, o, eye_below) == want_beyond) draw_object(o, s);
        }
        if (side == 0 && liquid_count > 0) {
            flush_face_batch();
            draw_face_list(s, room, liquid_count, liquid, true, true);
        }
    }
}

void render_room(g_solid *s, g_room *room, bool first) {
    queue_room_objects(first, room, false);
    if (gr_segment_visible(&room->bbox_min, &room->bbox_max) == 1) return;
    int nliquid = 0;
    if (room->has_liquid) {
        bool proctex = false;
        for (g_face *f = room->faces.first; f; f = f->room_next) {
            if (!g_face_is_liquid_surface(f) || !gr_point_visible(&f->pl)) continue;
            if (nliquid >= G_RENDER_MAX_LIQUID_FACES) break;
            liquid_faces[nliquid++] = f;
            if (f->attr.flags & GF_PROCTEX) {
                g_proctex_find(f->attr.texture);
                proctex = true;
            }
        }
        if (proctex) g_proctex_do_frame();
    }
    const g_render_room_hooks &h = g_render_room_hook;
    if (h.debris) h.debris(room);
    if (h.glass) h.glass(room);
    draw_queue(room, s, nliquid, liquid_faces);
    flush_face_batch();
}

// What of the room's rectangle it leaves for what lies behind it: all of
// it for a face never drawn or a see-through face (holes in its texture),
// the part a portal shows of a far room not drawn behind it (the sky room
// among them). Adds it to the rectangle; any tells whether it holds one.
void add_openings(const g_room *room, int flags, float *rect, bool *any) {
    auto add = [&](const float *r) {
        if (!*any)
            std::copy(r, r + 4, rect);
        else
            rect_union(rect, r);
        *any = true;
    };
    for (const g_face *f = room->faces.first; f; f = f->room_next) {
        if (g_face_is_portal(f) || g_face_is_liquid_surface(f)) continue;
        if (f->attr.flags & (GF_NOT_DRAWN | GF_HIDDEN | GF_SEE_THROUGH)) {
            add(room->screen_rect);
            return;
        }
    }
    const bool followed = follows_portals(room, flags);
    for (const g_portal *p : room->portals) {
        const g_room *other = far_side(p, room);
        if (followed && other && other->placed && other->visible) continue;
        if (!followed || !p->tested) {
            add(room->screen_rect);
            return;
        }
        float r[4];
        if (!p->culled && through_portal(room->walked_rect, p, r)) add(r);
    }
}

// Where the sky can show in this view: what the drawn rooms leave open.
// Rooms are closed, so everywhere else their faces and the rooms seen
// through their portals paint every pixel the sky would. False when it
// shows nowhere.
bool sky_rect(float *out) {
    const bool complete = camera_room && camera_room->visited &&
                          !(render_flags & G_RENDER_EACH_ROOM) &&
                          visible_count < G_RENDER_MAX_VISIBLE_ROOMS;
    if (!complete) {
        full_rect(out);
        return true;
    }
    bool any = false;
    for (int i = 0; i < visible_count; i++)
        add_openings(visible_rooms[i], render_flags, out, &any);
    return any;
}

void render_sky(g_solid *s, g_room *room, const matrix *orient) {
    sky.active = true;
    sky.centre = (room->bbox_min + room->bbox_max) * 0.5f;
    sky.offset = eye - sky.centre;
    sky.turned = orient != nullptr;
    if (orient) {
        sky.orient = *orient;
        matrix_transposed(sky.inverse, *orient);
    }
    gr_3d_sky(room);
    queue_room_objects(false, room, true);
    draw_queue(room, s, 0, nullptr);
    sky = {};
}

} // namespace

void g_render_set_room_clip(g_room *room) {
    clip_room = room;
    if (room && !room->sky) {
        gr_set_view_rect(
            false, (int)std::floor(room->screen_rect[0]), (int)std::floor(room->screen_rect[1]),
            (int)std::ceil(room->screen_rect[2]), (int)std::ceil(room->screen_rect[3]));
    } else {
        gr_set_view_rect(true, 0, 0, 0, 0);
    }
}

g_room **g_render_get_visible_rooms(int *count) {
    if (count) *count = visible_count;
    return visible_rooms;
}

const g_render_walk_counts &g_render_get_walk_counts() {
    return walk_counts;
}

const g_render_sky_state &g_render_get_sky() {
    return sky;
}

vector g_render_sky_point(const vector &p) {
    if (sky.turned) {
        vector t;
        vector_rotate(t, p - sky.centre, sky.orient);
        return t + eye;
    }
    return p + sky.offset;
}

namespace {

// The new entry, or null when the thing is out of view, the queue is full
// or there is nothing to draw; visible tells the caller which.
g_render_object *push_entry(const vector *test_pos, float radius, bool has_draw, bool *visible) {
    vector test = *test_pos;
    if (sky.active) test = g_render_sky_point(test);
    *visible = !gr_sphere_outside(&test, radius);
    if (!*visible || !has_draw || queue_count >= G_RENDER_QUEUE_SIZE) return nullptr;
    g_render_object &o = queue[queue_count++];
    o = g_render_object{};
    o.handle = -1;
    return &o;
}

void fill_entry(g_render_object &o, const vector *pos, float radius, uint8_t sorted, uint8_t lit,
                uint8_t static_lights) {
    o.pos = *pos;
    o.radius = radius;
    o.sorted = sorted;
    o.lit = lit;
    o.static_lights = static_lights;
}

} // namespace

bool g_render_queue_object(void *item, const vector *pos, const vector *test_pos, float radius,
                           g_render_draw_fn draw, uint8_t sorted, const plane *pl,
                           const vector *bottom, const vector *top, uint8_t lit,
                           uint8_t static_lights) {
    bool visible;
    g_render_object *o = push_entry(test_pos, radius, draw != nullptr, &visible);
    if (!o) return visible && !draw;
    fill_entry(*o, pos, radius, sorted, lit, static_lights);
    o->item = item;
    o->pl = pl;
    o->bottom = bottom;
    o->top = top;
    o->draw = draw;
    return true;
}

bool g_render_queue_handle(int handle, void (*draw)(int handle), const vector *pos,
                           const vector *test_pos, float radius, uint8_t sorted, uint8_t lit,
                           uint8_t static_lights) {
    bool visible;
    g_render_object *o = push_entry(test_pos, radius, draw != nullptr, &visible);
    if (!o) return visible && !draw;
    fill_entry(*o, pos, radius, sorted, lit, static_lights);
    o->draw_handle = draw;
    o->handle = handle;
    return true;
}

void g_solid_render(g_solid *s, g_room *cam, int flags, const matrix *sky_orient) {
    if (!s) return;
    if (cam && varray_find(s->rooms, cam) < 0) cam = nullptr;
    cur_solid = s;
    camera_room = cam;
    render_flags = flags;
    g_lightmap_frame_start();
    gr_set_color(255, 255, 255, 255);
    s->render_count++;
    find_visible_rooms(s, flags);
    if (sky_room && walked) {
        // The sky is drawn only where it can show: the whole frame of it
        // costs as much as the level's own faces.
        float r[4];
        if (sky_rect(r)) {
            g_render_set_room_clip(sky_room);
            gr_set_view_rect(false, (int)std::floor(r[0]), (int)std::floor(r[1]),
                             (int)std::ceil(r[2]), (int)std::ceil(r[3]));
            render_sky(s, sky_room, sky_orient);
        }
        // The level draws over the sky.
        g_render_set_room_clip(sky_room);
        gr_zbuffer_clear(true);
        g_render_set_room_clip(nullptr);
    }
    // The first visible room that lists a detail room claims it this frame.
    for (int i = 0; i < visible_count; i++) {
        g_room *r = visible_rooms[i];
        for (g_room *d : r->detail_rooms)
            if (d->frame_stamps[0] < frame_count) {
                d->frame_stamps[0] = d->frame_stamps[1] = frame_count;
                d->claimed_by = r;
            }
    }
    gr_level_faces(s, visible_rooms, visible_count);
    for (int i = visible_count - 1; i >= 0; i--) {
        g_render_set_room_clip(visible_rooms[i]);
        render_room(s, visible_rooms[i], i == 0);
        g_render_set_room_clip(nullptr);
    }
    face_batch_solid = nullptr;
}
