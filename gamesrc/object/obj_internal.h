#pragma once

// State the object module's files share; not for other modules.

#include "gamesrc/object/object.h"

namespace obj_detail {

extern object *obj_table[OBJ_MAX_OBJECTS];
extern object obj_list_head;
extern object type_heads[OBJ_NUM_TYPES];
extern bool initialised;
extern int live_count;
extern int peak_count;
extern int32_t uid_counter;

// The free-slot list; -1 when it is empty.
int free_slot_front();
void free_slot_take(int slot);
void free_slot_give_back(int slot);
// slot | sequence << 16, then the sequence moves on.
obj_handle next_handle(int slot);
// Into obj_list and the type's list, at the tails; the live count grows.
void link_object(object *o);
void unlink_object(object *o);
void reset_tables();

// Entity of local player i (0 or 1), or null.
object *local_player_entity(int i);
int mesh_kind(object *o);

} // namespace obj_detail
