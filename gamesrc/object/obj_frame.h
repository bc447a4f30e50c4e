#pragma once

// The object frame, the object part of every world step: each object's own
// update, the deletion of the dead, the physics passes over the objects that
// move, the types' work after them, attached objects brought to their hosts
// and the rooms of objects that moved. Also the pushes of level regions and
// attaching an object to a host.

#include "gamesrc/object/object.h"

constexpr int OBJ_MAX_MOVING = 1024;
constexpr int PHYSICS_MIN_PASSES = 4;
constexpr int PHYSICS_MAX_PASSES = 10;
// After the fewest passes, a body with less of its frame left gives it up.
constexpr float PHYSICS_GIVE_UP_TIME = 0.25f;
// An entity moving faster than this is killed.
constexpr float PHYSICS_SPEED_LIMIT = 100.0f;
constexpr float PHYSICS_SPEED_LIMIT_DAMAGE = 10000.0f;

bool obj_needs_physics(object *o);
// The passes over a list of bodies; the list is emptied. Without integrate
// the bodies are stepped and collided but not advanced (a move test).
void obj_physics_move_list(object **list, int &count, bool integrate);
// One physics move of one body on its own, a frame's time long, outside the
// world step (the timedemo turns the player's body with it).
void obj_physics_move_one(object *o);

// The frame's steps in their order; obj_move_all runs them back to back, and
// the game's frame runs its own work between them (see gameplay). The bodies
// stepped are those the updates chose; the types' work after the passes is
// split where a capture-the-flag game looks at its flags.
// The bodies of the two camera slots whose camera the physics moves, -1 for
// none, are stepped first.
void obj_move_updates(obj_handle camera_body0, obj_handle camera_body1);
void obj_move_passes();
void obj_post_move();
void obj_post_move_late();
void obj_move_rooms();

// Brings an attached object to its host, the host first; once per frame.
void obj_update_attached(object *o);
void obj_follow_host(object *o, object *host);
// Keeps the object's present place and turn relative to the host (the
// caller sets host_tag).
void obj_attach_to_host(object *o, object *host);

// The push of the level region the object is in (physics flag 0x8).
void obj_apply_region_force(object *o);
