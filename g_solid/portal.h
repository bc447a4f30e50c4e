#pragma once

// Portals between two rooms of a solid.

#include "g_solid/types.h"

// Records the portal's index, lists it in the solid and both rooms.
void g_portal_ctor(g_portal *p, g_solid *s, g_room *a, g_room *b);
g_portal *g_portal_new(g_solid *s, g_room *a, g_room *b);
void g_portal_delete(g_portal *p, int flags);

g_portal *g_room_find_portal(const g_room *room, const g_room *other);
// The room on the other side of a portal face of room; null when the face
// names no portal of the solid or the portal does not touch room.
g_room *g_portal_face_other_room(const g_solid *s, const g_face *f, const g_room *room);
void g_face_set_portal(g_face_attributes &attr, int portal_index);
// Finds or makes the portal between a and b and joins the face to it.
g_portal *g_solid_add_portal_face(g_solid *s, g_face *f, g_room *a, g_room *b);
