/*
 * Resolves a level uid to a handle, asking the objects before the brushes of movers.
 */
#include "gamesrc/event/level_uid.h"

#include "gamesrc/object/mover.h"
#include "gamesrc/object/object.h"

int32_t event_handle_from_uid(int32_t uid) {
    if (object *o = obj_find_by_uid(uid)) return o->handle;
    obj_handle mover = mover_script_find_by_brush_uid(uid);
    return obj_from_handle(mover) ? mover : -1;
}
