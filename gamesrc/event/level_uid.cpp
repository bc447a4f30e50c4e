#include "gamesrc/event/level_uid.h"

#include "gamesrc/event/script_hooks.h"
#include "gamesrc/object/object.h"

int32_t level_handle_from_uid(int32_t uid) {
    if (object *o = obj_find_by_uid(uid)) return o->handle;
    obj_handle mover =
        script_services.mover_find_by_brush_uid ? script_services.mover_find_by_brush_uid(uid) : -1;
    return obj_from_handle(mover) ? mover : -1;
}
