/*
 * Keeps the growing blood pools of corpses and makes blood smears and sprays. Pools live in a
 * fixed array and sit on one of two circular lists, free or active; placing or restoring one makes
 * it active, and craters or reuse send it back. blood_do_frame only adds to the ages, and a pool's
 * size is worked out from its age when it is drawn. Smears become decals and sprays become
 * particles and a clip, so neither touches the lists.
 */
#include "gamesrc/entity/blood.h"

#include "g_solid/collide.h"
#include "g_solid/delvecut.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/solid.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/level/level.h"
#include "ysdk/geom/ymesh.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/save_restore/save_pack.h"
#include "ysdk/math/quat.h"
#include "ysdk/timer/frametime.h"

#include "g_solid/g_decal.h"
#include "g_solid/render_walk.h"
#include "g_solid/room.h"
#include "gamesrc/effects/effects_hooks.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/yclip/game_clip.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/containers/ring.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

blood_pool pools[BLOOD_MAX_POOLS];
// Sentinels of the two circular lists.
blood_pool free_head, active_head;

// A pool sits in one list at a time, so it is unlinked before it is appended. It joins at the
// tail, which leaves the active list running from first placed to last.
void move_to(blood_pool &head, blood_pool *r) {
    sentinel_unlink(r);
    sentinel_append(&head, r);
}
void reset_lists() {
    sentinel_init(&free_head);
    sentinel_init(&active_head);
}

int pool_bitmap = -1;
int smear_bitmaps[3] = {-1, -1, -1};
int spray_bitmap = -1, spray_frames = 1;
int spray_clip = -1;

int load(const char *name) {
    return bm_can_load(name, YFILE_ANY_PATH_TYPE) ? bm_load(name, YFILE_ANY_PATH_TYPE, true) : -1;
}

void draw_pool(void *item, g_solid *) {
    blood_pool *p = static_cast<blood_pool *>(item);
    // The quad reaches h to either side of the centre along rvec and uvec, which lie in the
    // surface because fvec is its normal. A size of 0.25 draws a pool 0.5 across.
    const float h = blood_pool_current_size(p);
    const vector &a = p->orient.rvec, &b = p->orient.uvec;
    const vector corners[4] = {p->pos - a * h - b * h, p->pos + a * h - b * h,
                               p->pos + a * h + b * h, p->pos - a * h + b * h};
    static const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    gr_3d_poly(pool_bitmap, 4, corners, uvs, gr_mode_clamp_alpha_ztest, p->light[0], p->light[1],
               p->light[2], 255);
}

// Restored pools come back full-grown.
constexpr float RESTORED_SIZE = 0.5f, RESTORED_DURATION = 8.0f;

void put_u16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint16_t get_u16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

void blood_level_init() {
    reset_lists();
    // Each pool is wiped, links included, so the two heads must be reset first.
    for (blood_pool &p : pools) {
        p = blood_pool{};
        sentinel_append(&free_head, &p);
    }
}

blood_pool *blood_pool_place(const vector &point, const vector &normal, g_room *room,
                             const uint8_t light[4], float duration, float full_size) {
    // A null link means the lists were never set up, since an empty list points back at its own
    // head.
    if (!free_head.next) blood_level_init();
    blood_pool *p = free_head.next;
    if (p == &free_head) {
        blood_pool *oldest = nullptr;
        // With none free, the pool of greatest age is reused. List order would not do, as restored
        // pools join the tail with an age of 8 already.
        for (blood_pool *a = active_head.next; a != &active_head; a = a->next)
            if (!oldest || a->age > oldest->age) oldest = a;
        if (!oldest) return nullptr;
        move_to(free_head, oldest);
        p = oldest;
    }
    matrix_from_fvec(p->orient, normal);
    // Lifted 0.01 along the normal so that the pool does not share the surface's plane in the
    // depth test.
    p->pos = point + p->orient.fvec * 0.01f;
    for (int i = 0; i < 4; i++)
        p->light[i] = light[i];
    p->room = room;
    p->age = 0.0f;
    p->size = 0.0f;
    p->duration = duration;
    p->full_size = full_size;
    // Growth is a quarter sine wave, quick at first and easing out at full_size. With duration 5
    // and full_size 0.25, age 2.5 gives sin(pi/4) * 0.25, about 0.18.
    p->rate = std::numbers::pi_v<float> * 0.5f / duration;
    move_to(active_head, p);
    return p;
}

void blood_corpse_pools(entity *e) {
    if (e->flags & EF_HEAD_SHOT_KILL) blood_pool_create(e, "eye", 5.0f, 0.25f);
    if (e->flags & EF_CHEST_SHOT_KILL) blood_pool_create(e, "spine", 8.0f, 0.5f);
}

// Casts 1 unit straight down from the bone and places the pool where that meets a face, so a bone
// higher above the floor leaves none. The light is sampled once at the hit point and kept with the
// pool. Null also when blood is off, the mesh is no character or the bone is not found.
blood_pool *blood_pool_create(entity *e, const char *bone, float duration, float full_size) {
    g_solid *s = level_solid();
    if (!game_get_blood() || !e->room || !e->mesh || !s) return nullptr;
    if (entity_class_of(e)->mesh_kind != MESH_KIND_CHARACTER) return nullptr;
    const int prop = ymesh_find_prop(e->mesh, bone);
    vector start;
    if (prop < 0 ||
        !ymesh_get_prop_world_transform(e->mesh, prop, e->orient, e->pos, nullptr, &start))
        return nullptr;
    g_collide_query q;
    q.start = start;
    q.delta = {0, -1, 0};
    q.flags = 4;
    g_collide_hit hit;
    g_solid_collide_room(s, &q, &hit, e->room);
    if (hit.count == 0 || !hit.face) return nullptr;
    const gr_color c = g_lightmap_get_color_at(s, hit.face, hit.point);
    const uint8_t light[4] = {c.r, c.g, c.b, c.a};
    return blood_pool_place(hit.point, hit.normal, e->room, light, duration, full_size);
}

// Ages keep rising past the duration, which lets blood_pool_place tell the oldest among full-grown
// pools.
void blood_do_frame() {
    for (blood_pool *p = blood_first_active(); p; p = blood_next_active(p))
        p->age += frametime;
}

// Stores the size as well as returning it. Without the test against duration the sine would fall
// again as the age rises, and the pool would shrink.
float blood_pool_current_size(blood_pool *p) {
    p->size = p->age >= p->duration ? p->full_size : std::sin(p->age * p->rate) * p->full_size;
    return p->size;
}

blood_pool *blood_first_active() {
    return active_head.next && active_head.next != &active_head ? active_head.next : nullptr;
}

blood_pool *blood_next_active(const blood_pool *p) {
    return p->next != &active_head ? p->next : nullptr;
}

void blood_remove_in_box(const vector &mn, const vector &mx) {
    for (blood_pool *p = blood_first_active(); p;) {
        // Read before the move, which relinks p into the free list and would lead the walk out of
        // the active one. Only the pool's centre is tested, and the box's faces count as inside.
        blood_pool *next = blood_next_active(p);
        if (p->pos.x >= mn.x && p->pos.x <= mx.x && p->pos.y >= mn.y && p->pos.y <= mx.y &&
            p->pos.z >= mn.z && p->pos.z <= mx.z)
            move_to(free_head, p);
        p = next;
    }
}

void blood_remove_near(const vector &pos, float distance) {
    for (blood_pool *p = blood_first_active(); p;) {
        blood_pool *next = blood_next_active(p);
        if (vector_distance(p->pos, pos) < distance) move_to(free_head, p);
        p = next;
    }
}

// Writes 18 bytes a pool: position at 0, quaternion at 6, light at 14. It starts at the head of
// the active list, so when the room or BLOOD_SAVE_RECORDS runs out, the latest placed are left
// out. Returns the number written.
int blood_save(uint8_t *block, int capacity) {
    const int room = capacity / BLOOD_SAVE_RECORD_SIZE;
    const int most = room < BLOOD_SAVE_RECORDS ? room : BLOOD_SAVE_RECORDS;
    int n = 0;
    for (blood_pool *p = blood_first_active(); p && n < most; p = blood_next_active(p), n++) {
        uint8_t *r = block + n * BLOOD_SAVE_RECORD_SIZE;
        uint16_t packed[3];
        save_pack_pos(level_solid(), p->pos, packed);
        quat q;
        quat_from_matrix(q, p->orient);
        const float c[4] = {q.x, q.y, q.z, q.w};
        for (int i = 0; i < 3; i++)
            put_u16(r + 2 * i, packed[i]);
        // Quaternion components lie in -1 to 1, so this scale fits 16 signed bits: -0.5 becomes
        // -8191, stored as 57345.
        for (int i = 0; i < 4; i++)
            put_u16(r + 6 + 2 * i, uint16_t(int16_t(c[i] * 16383.0f)));
        for (int i = 0; i < 4; i++)
            r[14 + i] = p->light[i];
    }
    return n;
}

// Adds to the pools already active and stops when the free list is empty, so it does not take over
// one in use.
void blood_restore(const uint8_t *block, int count) {
    if (!free_head.next) blood_level_init();
    if (count > BLOOD_SAVE_RECORDS) count = BLOOD_SAVE_RECORDS;
    for (int n = 0; n < count && free_head.next != &free_head; n++) {
        const uint8_t *r = block + n * BLOOD_SAVE_RECORD_SIZE;
        blood_pool *p = free_head.next;
        uint16_t packed[3];
        for (int i = 0; i < 3; i++)
            packed[i] = get_u16(r + 2 * i);
        save_unpack_pos(level_solid(), packed, p->pos);
        float c[4];
        for (int i = 0; i < 4; i++)
            c[i] = float(int16_t(get_u16(r + 6 + 2 * i))) / 16383.0f;
        quat q{c[0], c[1], c[2], c[3]};
        // The truncation on saving leaves the length slightly off 1, which would distort the axes
        // built from it.
        quat_normalize(q);
        quat_to_matrix(p->orient, q);
        for (int i = 0; i < 4; i++)
            p->light[i] = r[14 + i];
        g_solid *s = level_solid();
        p->room = s ? g_solid_find_room_at(s, p->pos) : nullptr;
        // An age equal to the duration makes blood_pool_current_size give full_size at once.
        p->age = RESTORED_DURATION;
        p->size = RESTORED_SIZE;
        p->duration = RESTORED_DURATION;
        p->full_size = RESTORED_SIZE;
        p->rate = std::numbers::pi_v<float> / 16.0f;
        move_to(active_head, p);
    }
}

void blood_init() {
    pool_bitmap = load("somenewblood_A.tga");
    static const char *const smears[3] = {"bloodsmear05_A.tga", "bloodsmear03_A.tga",
                                          "bloodsmear07_A.tga"};
    for (int i = 0; i < 3; i++)
        smear_bitmaps[i] = load(smears[i]);
    int fps = 0;
    spray_bitmap = bm_can_load("bloodsplat.ybm", YFILE_ANY_PATH_TYPE)
                       ? bm_load_anim("bloodsplat.ybm", &spray_frames, &fps, YFILE_ANY_PATH_TYPE)
                       : -1;
    spray_clip = yclip_lookup("bloodsplat");
}

void blood_render_room(g_room *room) {
    // Queues the pool itself, so its size is worked out when draw_pool is called. full_size is the
    // largest half-width it can have at any age.
    for (blood_pool *p = blood_first_active(); p; p = blood_next_active(p))
        if (p->room == room)
            g_render_queue_object(p, &p->pos, &p->pos, p->full_size, draw_pool, 1, nullptr, nullptr,
                                  nullptr, 0, 0);
}

g_decal *blood_smear(float amount, const vector &point, const vector &dir) {
    g_solid *s = level_solid();
    if (!game_get_blood() || !s) return nullptr;
    g_collide_query q;
    q.start = point;
    q.delta = dir * BLOOD_SMEAR_REACH;
    q.radius = 0.01f;
    g_collide_hit hit;
    g_solid_collide(s, &q, &hit, true);
    if (hit.count == 0 || !hit.face) return nullptr;
    g_room *room = hit.face->room;
    if (room && room->has_liquid && g_room_point_in_liquid(room, hit.point)) return nullptr;
    // The amount picks a scale and a random draw varies it: 40 gives 0.75, so a size between 0.375
    // and 0.6.
    const float f = amount < 30.0f ? 0.5f : amount < 60.0f ? 0.75f : amount < 125.0f ? 1.0f : 1.2f;
    const float size = frand_range(0.5f * f, 0.8f * f);
    g_decal_info info;
    info.solid = s;
    info.pos = hit.point;
    matrix_from_fvec(info.orient, hit.normal);
    info.extent = {size, size, size};
    info.bitmap = smear_bitmaps[crt_rand() % 3];
    info.room = room;
    info.flags = 4;
    return g_decal_create_from_info(info);
}

void blood_spray(const vector &point, g_room *room, const vector &, float amount) {
    if (spray_bitmap >= 0) {
        particle_spawn_info info;
        info.pos = point;
        // The square root makes the area follow the amount: 25 gives a radius of 0.25, 100 gives
        // 0.5. Negative amounts count as 0, since their root would be NaN.
        info.radius = 0.05f * std::sqrt(std::max(amount, 0.0f));
        info.lifetime = 0.5f;
        info.bitmap = spray_bitmap;
        info.frames = int16_t(spray_frames);
        info.start_color = info.end_color = {127, 127, 127, 255};
        particle_create(0, info, room, &point, -1, nullptr, nullptr);
    }
    if (spray_clip >= 0)
        game_play_yclip_and_shake(spray_clip, room, nullptr, point, 0.25f, 1.0f, nullptr);
}

static void effect_blood(const vector &pos, g_room *room, float damage) {
    blood_spray(pos, room, {0, 0, 0}, damage);
}

// A crater step takes the marks in its loose pieces' boxes and near its
// centre, then wakes or removes the objects there.
static void disturb_area(const vector &pos, float radius, const vector *box_min,
                         const vector *box_max, int boxes) {
    for (int i = 0; i < boxes; i++)
        blood_remove_in_box(box_min[i], box_max[i]);
    // Measured to pool centres: a crater of radius 2 takes those closer than 4.
    blood_remove_near(pos, radius * 2.0f);
    obj_crater_hit_objects(pos, radius, box_min, box_max, boxes, true);
}

// Ageing is not hooked here: pools grow only through calls to blood_do_frame.
void blood_install() {
    HOOK(g_render_room_hook, blood, blood_render_room);
    HOOK(effect_hook, blood, effect_blood);
    HOOK(delvecut_hook, disturb_area, disturb_area);
}
