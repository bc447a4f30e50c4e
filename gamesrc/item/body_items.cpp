/*
 * Gives entities two things through entity_hook: an item laid on the level beneath a body, and the
 * shared mesh of the silenced handgun. The drop traces a line down from the body and places a new
 * item where it meets the level; the mesh is loaded at the first request and then kept.
 * body_items_install sets both hooks and forgets the kept mesh.
 */
#include "gamesrc/item/body_items.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/obj_collide.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/hook.h"
#include "ysdk/strings/str_util.h"

namespace {

ymesh *silenced = nullptr;
bool silenced_tried = false;

} // namespace

void item_drop_from_body(entity *e) {
    if (e->drop_item_class < 0) return;
    bool armed = false;
    for (uint8_t w : e->ai.has_weapon)
        armed = armed || w;
    if (!armed) return;
    collide_info hit;
    // The line runs from half a unit above the position to the body's height below it: at y 10
    // with height 2, from 10.5 down to 8. A hit on an object, or none, drops nothing.
    const vector from = e->pos + vector{0, 0.5f, 0};
    const vector to = e->pos - vector{0, e->ai.height, 0};
    if (!collide_line_level(from, to, 0, &hit) || hit.hit_handle != -1) return;
    const item_info *cls = item_class_get(e->drop_item_class);
    if (!cls) return;
    const matrix identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    item *it = item_create(e->drop_item_class, "", cls->count_cur, e->handle, hit.pos, identity, -1,
                           false, false);
    if (!it) return;
    it->item_flags |= ITEM_DROPPED;
    const char *name = cls->class_name.c_str();
    vector pos = hit.pos;
    if (str_icmp(name, "medical kit") == 0 || str_icmp(name, "riot_stick_battery") == 0) {
        pos.y += 0.05f;
    } else if (it->mesh) {
        vector mn, mx;
        ymesh_get_bbox(it->mesh, &mn, &mx);
        pos += hit.normal * mx.x;
    }
    obj_set_pos(it, pos);
}

ymesh *item_silenced_weapon_mesh() {
    if (!silenced_tried) {
        // Set before the lookup, so that a failed one is not repeated at every call.
        silenced_tried = true;
        const item_info *c = item_class_get(item_lookup_type("silenced 12mm handgun"));
        if (c && !string_is_empty(c->mesh_file))
            silenced = ymesh_create_static(c->mesh_file.c_str());
    }
    return silenced;
}

void body_items_install() {
    silenced = nullptr;
    silenced_tried = false;
    HOOK(entity_hook, body_drop_item, item_drop_from_body);
    HOOK(entity_hook, silenced_weapon_mesh, item_silenced_weapon_mesh);
}
