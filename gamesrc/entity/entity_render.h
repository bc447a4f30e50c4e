#pragma once

// Drawing an entity in the view being drawn: whether it shows at all (the
// viewer's own first-person body, a body the camera is inside, riders, the
// host the viewer rides), its level of detail, the scanner's tint and the
// power-up overlays, then the weapon in its hands and what follows its prop
// points (thrusters, warm-up effect, status light, helmet, jeep gun, nano
// shield, respawn effect).

struct entity;
struct object;

void entity_render(object *o);
void entity_render_weapon(entity *e);
void entity_render_attachments(entity *e);
// True when the view being drawn leaves the entity out entirely.
bool entity_render_hidden_in_view(entity *e);
// The level of detail by the class's distances; -1 leaves it to the mesh.
int entity_render_lod(entity *e);
// The glares of an entity being drawn while its muzzle flash runs: its
// weapon's at the muzzle in its hands, its class's at its muzzle prop.
void entity_queue_glares(object *o);
// Fills the object system's entity drawing. Called once by the seams
// registry.
void entity_render_install();
