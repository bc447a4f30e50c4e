#pragma once

// The objects of a room the level render walk reaches, queued for it
// (obj_render_queue) in a fixed order: items, weapons, props, debris and
// corpses, the mover brushes, the glares that are on, then the entities,
// each after the glares of its weapon and class. It sits above the entity
// and the glares because it asks both.

struct g_room;
struct object;

// include_ridden: the viewer's room, where what the viewer stands on or
// rides is queued too, wherever it is.
void room_objects_queue(g_room *room, bool include_ridden);
// Whether the object is drawn from this room in the view (not drawn yet).
bool room_objects_in_view(object *o, g_room *room, bool include_ridden);
// Start-up: the render walk's per-room object call.
void room_objects_install();
