#include "gamesrc/entity/room_objects.h"

#include "g_solid/render_walk.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity_render.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/object.h"
#include "ysdk/os/hook.h"

namespace {

bool queue_object(object *o, const vector &test_pos, uint8_t lit, uint8_t static_lights) {
    const uint8_t sorted = (o->flags & OF_RENDER_FLAG) ? 1 : 0;
    return obj_render_queue(
        {o->handle, o->pos, test_pos, o->radius, obj_render_by_handle, sorted, lit, static_lights});
}

// Objects gather the lights that reach them, except in the flat-colour view.
uint8_t lit_flag() {
    return fill_colour_mode() ? 0 : 1;
}

player *viewer() {
    return local_player;
}

object *viewer_entity() {
    return obj_from_handle(game_player_entity(viewer()));
}

// The viewer's own body seen from inside it: drawn without the glares of
// its weapons, which the first-person view shows itself.
bool seen_from_inside(object *e) {
    player *p = obj_entity_player_of(e);
    if (!p || p != viewer() || game_player_camera_mode(p) != 0) return false;
    if (monitor_view_active()) return false;
    obj_handle through = game_player_controlled_object(p);
    return through == -1 || through == e->handle;
}

void queue_in_room(int type, g_room *room, uint8_t lit) {
    for (object *o = obj_type_first(type); o; o = obj_type_next(o)) {
        if (o->room != room) continue;
        if (type == OBJ_WEAPON && (o->flags & OF_NOT_QUEUED)) continue;
        queue_object(o, o->pos, lit, 0);
    }
}

} // namespace

bool room_objects_in_view(object *o, g_room *room, bool include_ridden) {
    if ((o->flags & OF_RENDERED) || !o->room) return false;
    if (o->room == room) return true;
    if (!include_ridden) return false;
    object *e = viewer_entity();
    if (!e) return false;
    return obj_entity_standing_on(e) == o->handle || e->host_handle == o->handle;
}

void room_objects_queue(g_room *room, bool include_ridden) {
    uint8_t lit = lit_flag();
    for (int type : {OBJ_ITEM, OBJ_WEAPON, OBJ_CLUTTER, OBJ_DEBRIS, OBJ_CORPSE})
        queue_in_room(type, room, lit);

    for (object *o = obj_type_first(OBJ_MOVER_BRUSH); o; o = obj_type_next(o))
        if (room_objects_in_view(o, room, include_ridden)) queue_object(o, o->pos, 0, 1);

    glare_queue_room(room);

    for (object *o = obj_type_first(OBJ_ENTITY); o; o = obj_type_next(o)) {
        if (o->flags & OF_HIDDEN) continue;
        bool ridden = obj_entity_draws_when_ridden(o);
        if (ridden ? !room_objects_in_view(o, room, include_ridden) : o->room != room) continue;
        vector cull = o->pos;
        if (obj_entity_is_character(o)) obj_get_tag_pos(o, cull);
        if (!seen_from_inside(o)) entity_queue_glares(o);
        queue_object(o, cull, lit, 0);
    }
}

void room_objects_install() {
    HOOK(g_render_room_hook, objects, room_objects_queue);
}
