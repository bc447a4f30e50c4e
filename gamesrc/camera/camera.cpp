/*
 * Gives each player a camera slot holding an entity that is used only as a point of view.
 * camera_create ties slot, entity and player together, and a slot counts as used while its player
 * is set. Each frame camera_update sets the entity's pose by the slot's mode: from the viewed
 * entity, its own angles, the cutscene, the fixed list or an orbit. Shake is applied after the
 * pose is copied, because it disturbs the eye orientation just written. The room is brought up to
 * date last, from the final position.
 */
#include "gamesrc/camera/camera.h"

#include "gamesrc/camera/camera_hooks.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/gamewide/player_head.h"
#include "ysdk/os/error.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/os/hook.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

camera camera_slots[CAMERA_SLOTS];
camera_hooks camera_hook = {};
entity *camera_entity = nullptr;

namespace {

const matrix identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Two parallel lists sharing the index fixed_current. Reset, add and clear change both together,
// which keeps their lengths equal.
std::vector<vector> fixed_pos;
std::vector<matrix> fixed_orient;
int fixed_current = 0;

// An eighth of a turn per second, so a full orbit takes 8 seconds.
constexpr float ORBIT_RATE = -0.7853982f; // radians per second
constexpr float SHAKE_FADE = 0.6002401f;  // per frame over the last second

entity *view_entity(const camera *c) {
    // The hook, when installed, can name another object to look through; otherwise the player's
    // own entity is used. Anything that is not an entity gives null.
    int32_t h = camera_hook.player_view_object ? camera_hook.player_view_object(c->player)
                                               : game_player_entity(c->player);
    object *o = h == -1 ? nullptr : obj_from_handle(h);
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}

void copy_view(entity *cam, const entity *v) {
    // The eye position goes into both fields, so the camera's origin sits at the viewer's eyes,
    // not at the body's centre.
    cam->pos = v->eye_pos;
    cam->eye_pos = v->eye_pos;
    cam->orient = v->orient;
    cam->eye_orient = v->eye_orient;
}

void angles_eye(entity *cam) {
    const physics_angles &a = cam->motion.angles;
    const physics_angles &h = cam->motion.head;
    // Body and head angles add up, and roll stays zero.
    matrix_from_angles(cam->eye_orient, a.pitch + h.pitch, 0.0f, a.heading + h.heading);
}

} // namespace

int32_t camera_body_of_slot(int slot) {
    if (slot < 0 || slot >= CAMERA_SLOTS || !camera_slots[slot].entity ||
        camera_slots[slot].mode != CAMERA_FREE)
        return -1;
    return camera_slots[slot].entity->handle;
}

void camera_sync_player(player *p) {
    if (camera *c = p ? game_player_head_of(p)->camera : nullptr) camera_sync_to_player(c);
}

void camera_install() {
    HOOK(obj_phys, player_shake, entity_camera_shake_player);
}

void camera_init() {
    // camera_init may run more than once, but the exit handler must be registered a single time.
    static bool exit_registered = false;
    if (!exit_registered) {
        exit_registered = true;
        std::atexit(camera_shutdown);
    }
    for (camera &c : camera_slots)
        c = camera{};
    camera_entity = nullptr;
    if (!game_is_dedicated() && local_player) {
        int slot = camera_create(local_player);
        if (slot >= 0) camera_entity = camera_slots[slot].entity;
    }
    camera_reset_fixed_list();
}

void camera_shutdown() {
    for (camera &c : camera_slots)
        if (c.player) camera_delete(&c);
    camera_entity = nullptr;
    camera_clear_fixed_list();
}

int camera_free_slot() {
    for (int i = 0; i < CAMERA_SLOTS; i++)
        if (!camera_slots[i].player) return i;
    return -1;
}

bool camera_slot_used(int slot) {
    return slot >= 0 && slot < CAMERA_SLOTS && camera_slots[slot].player;
}

int camera_create(player *p) {
    // A player has at most one camera; asking for a second returns -1 and changes nothing.
    for (const camera &c : camera_slots)
        if (c.player == p) return -1;
    int slot = camera_free_slot();
    if (slot < 0) ERROR_FATAL("Could not allocate camera!  No more slots!");
    camera &c = camera_slots[slot];
    c.player = p;
    // Never registered: the object table does not see it, the entity frame
    // skips it.
    entity *e = new entity;
    e->handle = 0;
    e->type = OBJ_ENTITY;
    e->physics_info.mass = 1.0f;
    e->physics_info.flags = 0x80;
    e->radius = 5.0f;
    e->class_index = entity_find_class("freelook camera");
    e->speed_state = 1;
    c.entity = e;
    c.mode = CAMERA_FIRST_PERSON;
    // The back pointer lets camera_sync_player go from a player to the camera without searching
    // the slots.
    game_player_head_of(p)->camera = &c;
    obj_init_room(e, nullptr);
    return slot;
}

void camera_delete(camera *c) {
    if (!c) return;
    // Cleared before the delete, so the global does not keep pointing at a freed entity.
    if (c->entity == camera_entity) camera_entity = nullptr;
    delete c->entity;
    if (c->player && game_player_head_of(c->player)->camera == c)
        game_player_head_of(c->player)->camera = nullptr;
    c->entity = nullptr;
    c->player = nullptr;
}

void camera_reset_fixed_list() {
    // The list starts with one entry at the origin, so entries added later begin at index 1.
    fixed_pos.assign(1, vector{0, 0, 0});
    fixed_orient.assign(1, identity);
    fixed_current = 0;
}

void camera_clear_fixed_list() {
    fixed_pos.clear();
    fixed_orient.clear();
    fixed_current = 0;
}

void camera_add_fixed(const vector &pos, const matrix &orient) {
    fixed_pos.push_back(pos);
    fixed_orient.push_back(orient);
}

int camera_fixed_count() {
    return static_cast<int>(fixed_pos.size());
}
int camera_fixed_current() {
    return fixed_current;
}

void camera_random_fixed() {
    // The empty test also prevents a modulo by zero after the list has been cleared.
    if (!fixed_pos.empty()) fixed_current = crt_rand() % camera_fixed_count();
}

int camera_next_fixed(camera *c) {
    fixed_current++;
    // Wraps to the first entry: with three entries the index runs 0, 1, 2, 0.
    if (fixed_current >= camera_fixed_count()) fixed_current = 0;
    c->mode = CAMERA_FIXED;
    return 1;
}

void camera_sync_all() {
    for (int slot = 0; slot < CAMERA_SLOTS; slot++)
        if (camera_slot_used(slot)) camera_sync_to_player(&camera_slots[slot]);
}

int camera_sync_to_player(camera *c) {
    entity *body = entity_from_handle(game_player_entity(c->player));
    // With no body to look from, the camera keeps its mode and pose and the call returns 0.
    if (!body || !c->entity) return 0;
    entity *cam = c->entity;
    cam->host_handle = body->handle;
    copy_view(cam, body);
    cam->room = body->room;
    c->mode = CAMERA_FIRST_PERSON;
    return 1;
}

int camera_set_cutscene(camera *c) {
    c->mode = CAMERA_CUTSCENE;
    return 1;
}

void camera_do_frame() {
    for (int slot = 0; slot < CAMERA_SLOTS; slot++)
        if (camera_slot_used(slot)) camera_update(&camera_slots[slot]);
}

void camera_update(camera *c) {
    entity *cam = c->entity;
    if (!cam) return;
    entity *v = view_entity(c);
    // Set by the modes that place the camera independently of a viewed body. Their room is looked
    // up afresh before the usual update.
    bool relink = false;
    switch (c->mode) {
    case CAMERA_FIRST_PERSON:
        if (v) {
            copy_view(cam, v);
            camera_shake_update(c);
        }
        break;
    case CAMERA_ATTACHED:
        if (v) {
            vector off;
            // host_offset is in the viewer's eye axes; this turns it into world axes before it is
            // added to the eye position.
            vector_unrotate(off, cam->host_offset, v->eye_orient);
            cam->pos = v->eye_pos + off;
            matrix m;
            matrix_multiply(cam->host_orient, v->orient, m);
            // The product is made orthonormal again so rounding does not leave a skewed view
            // matrix.
            matrix_orthonormalized(cam->orient, m);
            matrix_multiply(cam->host_orient, v->eye_orient, m);
            matrix_orthonormalized(cam->eye_orient, m);
        }
        break;
    case CAMERA_FREE:
    case CAMERA_STEERED:
        angles_eye(cam);
        relink = true;
        break;
    case CAMERA_STILL:
        break;
    case CAMERA_CUTSCENE:
        cam->pos = cutscene_get_camera_pos();
        cam->eye_pos = cam->pos;
        cam->orient = cutscene_get_camera_orient();
        cam->eye_orient = cam->orient;
        camera_shake_update(c);
        break;
    case CAMERA_FIXED:
        // The index can be out of range once the list is cleared; the camera then holds its last
        // pose.
        if (fixed_current >= 0 && fixed_current < camera_fixed_count()) {
            cam->pos = fixed_pos[fixed_current];
            cam->eye_orient = fixed_orient[fixed_current];
        }
        relink = true;
        break;
    case CAMERA_ORBIT: {
        vector p;
        vector_rotate_about_axis(p, cam->pos, ORBIT_RATE * frametime, vector{0, 0, 0},
                                 vector{0, 1, 0});
        cam->pos = p;
        vector to_origin = -p;
        // At the origin there is no direction to look in, so the previous orientation stays.
        if (vector_normalize_safe_len(to_origin) > 0.0f)
            matrix_from_fvec(cam->eye_orient, to_origin);
        relink = true;
        break;
    }
    default:
        break;
    }
    if (relink) obj_init_room(cam, nullptr);
    obj_update_room(cam);
}

int camera_get_mode(const camera *c) {
    return c->mode;
}

g_room *camera_get_room(const camera *c) {
    return c->entity ? c->entity->room : nullptr;
}

void camera_relink(camera *c) {
    if (c->entity) obj_init_room(c->entity, nullptr);
}

void camera_set_pos(camera *c, const vector &pos) {
    c->entity->pos = pos;
    // The physics poses are set with the object's own, so no old goal is left for the camera to
    // move towards.
    c->entity->physics_info.cur_pos = pos;
    c->entity->physics_info.goal_pos = pos;
}

void camera_set_orient(camera *c, const matrix &orient) {
    c->entity->orient = orient;
    c->entity->physics_info.cur_orient = orient;
    c->entity->physics_info.goal_orient = orient;
    c->entity->eye_orient = orient;
}

void camera_shake_update(camera *c) {
    entity *cam = c->entity;
    entity *v = cam ? view_entity(c) : nullptr;
    // A value of -1 means no shake was started.
    if (!v || v->shake_timer.value == -1 || timestamp_elapsed(v->shake_timer)) return;
    // The cone is given as a cosine: amplitude 0 gives 1, no deviation, and 0.1 gives 0.9, up to
    // about 26 degrees. It is taken before the fade, so a fade step shows from the next update.
    float cone = 1.0f - v->shake_amplitude;
    // The fade works per update, not per unit of time: in the last second 0.5 drops to about 0.30,
    // then 0.18.
    if (timestamp_time_left(v->shake_timer) < 1000) v->shake_amplitude *= SHAKE_FADE;
    cone = std::clamp(cone, -1.0f, 1.0f);
    vector f;
    vector_random_in_cone(f, cam->eye_orient.fvec, cone);
    // Copied first because the rebuild below overwrites the matrix it comes from.
    vector up = cam->eye_orient.uvec;
    matrix_from_fvec_uvec(cam->eye_orient, f, up);
}
