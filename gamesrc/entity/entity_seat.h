#pragma once

// Hosts and their riders: seats entered and left, where a rider gets out of
// a vehicle, the jeep's driver and gunner seats and its gun's muzzle, and
// how an entity answers what it runs into (splashes, ramming craters, the
// vehicle bump).

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct object;

// entity_handle_collision's answers.
enum : int {
    ENTITY_COLLIDE_PASS = 1,
    ENTITY_COLLIDE_BLOCK = 2,
};

// The vehicle's exit points, in the order they are tried.
enum : int {
    ENTITY_EXIT_UP,
    ENTITY_EXIT_LEFT,
    ENTITY_EXIT_RIGHT,
    ENTITY_EXIT_FRONT,
    ENTITY_EXIT_BACK,
    ENTITY_EXIT_COUNT,
};

bool entity_seat_add_occupant(entity *host, int32_t occupant, int prop);
bool entity_seat_remove_occupant(entity *host, int32_t occupant, bool play_sound);
int32_t entity_first_occupant(const entity *host);
bool entity_has_flagged_occupant(const entity *host);
// Gets the rider out (a vehicle's first free exit point); false, with sound
// 2, when every exit is blocked.
bool entity_leave_host(entity *rider);
// Seats the rider in the host's seat of that index; nothing for a seat the
// host lacks.
void entity_seat_take(entity *host, int seat_index, entity *rider);
bool entity_on_turret(const entity *e);
bool obj_is_vehicle(object *o);
bool entity_in_jeep_seat(const entity *e, int prop);
bool entity_is_jeep_driver(const entity *e);
bool entity_is_jeep_gunner(const entity *e);
bool entity_jeep_has_gunner(const entity *e);
bool entity_controlled_by_player(const entity *e);
bool entity_jeep_gun_transform(entity *jeep, vector *pos, matrix *orient);
// The shared jeep gun mesh let go (level close); the next jeep loads it.
void jeep_gun_mesh_free();
// ENTITY_COLLIDE_PASS or ENTITY_COLLIDE_BLOCK for the entity's last contact.
int entity_handle_collision(entity *e);

// The exit point last tried by entity_leave_host (tests).
extern int entity_last_exit_tried;
