/*
 * Keeps the one shared list of events and answers lookups by scanning it from the front, so the
 * earliest match wins.
 */
#include "gamesrc/object/event_head.h"

#include "ysdk/strings/str_util.h"

varray<event_head *> &obj_event_heads() {
    static varray<event_head *> heads;
    return heads;
}

int obj_event_type_of(obj_handle handle) {
    const object *o = obj_from_handle(handle);
    // The object type is checked before the cast, since only an OBJ_EVENT object has an event_head
    // behind it.
    return o && o->type == OBJ_EVENT ? static_cast<const event_head *>(o)->type : -1;
}

event_head *obj_event_head_by_uid(int32_t uid) {
    for (event_head *e : obj_event_heads())
        if (e->uid == uid) return e;
    return nullptr;
}

event_head *obj_event_head_by_name(const char *name) {
    if (!name) return nullptr;
    for (event_head *e : obj_event_heads())
        if (str_icmp(e->name.c_str(), name) == 0) return e;
    return nullptr;
}

obj_handle obj_event_handle_of_uid(int32_t uid) {
    const event_head *e = obj_event_head_by_uid(uid);
    return e ? e->handle : -1;
}
