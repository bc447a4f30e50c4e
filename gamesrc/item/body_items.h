#pragma once

// Items that come of an entity's body: the item a dying body drops and the
// silenced handgun's mesh its hand shows for a silenced weapon.

struct entity;
struct ymesh;

// Where the body falls, only when it carried a weapon.
void item_drop_from_body(entity *e);
// Loaded on first need and kept until the next start-up; null when the
// table has no such item or it has no mesh.
ymesh *item_silenced_weapon_mesh();
// Start-up: the entity's death and drawing call on these.
void body_items_install();
