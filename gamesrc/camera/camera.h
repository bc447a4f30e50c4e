#pragma once

// The point of view of each local player: a position, a body and an eye
// orientation kept in an entity of its own (class "freelook camera", never
// in the object table). Two slots, one per local player. The world step
// moves every camera by its mode; the renderer, the listener, the HUD and
// the effects read it through the accessors.

#include "gamesrc/entity/player_camera.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct g_room;
struct player;

constexpr int CAMERA_SLOTS = 2;

enum camera_mode : int32_t {
    CAMERA_FIRST_PERSON = 0,
    CAMERA_ATTACHED = 1,
    CAMERA_FREE = 2,
    CAMERA_STILL = 3,
    CAMERA_STEERED = 4,
    CAMERA_CUTSCENE = 5,
    CAMERA_FIXED = 6,
    CAMERA_ORBIT = 7,
};

extern camera camera_slots[CAMERA_SLOTS];
// The local player's camera entity; the entity frame skips it. Null on a
// dedicated server.
extern entity *camera_entity;

void camera_install();
// Game start: both slots cleared, the local player's camera made (not on a
// dedicated server), the fixed list reset.
void camera_init();
// Destroys both cameras and empties the fixed list.
void camera_shutdown();

// The slot of a new camera for p; -1 when p already has one. A third camera
// is fatal.
int camera_create(player *p);
int camera_free_slot();
bool camera_slot_used(int slot);
void camera_delete(camera *c);

// Fixed cameras: after a reset one entry at the origin facing forward.
void camera_reset_fixed_list();
// The level reader empties the list before the level's own cameras.
void camera_clear_fixed_list();
void camera_add_fixed(const vector &pos, const matrix &orient);
int camera_fixed_count();
void camera_random_fixed();
int camera_next_fixed(camera *c);

void camera_sync_all();
// 0 when p has no body; else the camera sits at the body's eye, mode 0.
int camera_sync_to_player(camera *c);
// The player's own camera, if it has one, brought to its body.
void camera_sync_player(player *p);
// The body of a free camera's slot, which the physics moves; -1 for any
// other camera or none.
int32_t camera_body_of_slot(int slot);
int camera_set_cutscene(camera *c);

void camera_do_frame();
void camera_update(camera *c);

int camera_get_mode(const camera *c);
g_room *camera_get_room(const camera *c);
void camera_relink(camera *c);
void camera_set_pos(camera *c, const vector &pos);
void camera_set_orient(camera *c, const matrix &orient);

void camera_shake_update(camera *c);
