#pragma once

// The physics part of the object frame: which objects take part, the passes
// of integration, contacts and advance, and the types' work after them.

#include "gamesrc/object/object.h"

constexpr int OBJ_MAX_MOVING = 1024;
constexpr int PHYSICS_MIN_PASSES = 4;
constexpr int PHYSICS_MAX_PASSES = 10;
// After the fewest passes, a body with less of its frame left gives it up.
constexpr float PHYSICS_GIVE_UP_TIME = 0.25f;

// Plugs the physics, the pairs and the line test into the object table's
// hooks; start-up calls it before obj_init.
void obj_physics_install();

bool obj_needs_physics(object *o);
// The passes over a list of bodies; the list is emptied. Without integrate
// the bodies are stepped and collided but not advanced (a move test).
void obj_physics_move_list(object **list, int &count, bool integrate);
void obj_post_move();

// The object frame's physics share, as obj_move_all calls it: each object
// after its own update, then the passes of the frame.
void obj_physics_frame_object(object *o);
void obj_physics_frame();
// Bodies the frame would have stepped beyond the moving list's 1024.
int obj_physics_moving_overflow();
