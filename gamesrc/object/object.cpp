/*
 * Keeps the table of live objects and the ways to reach them: by handle, by uid, and by walking
 * one list of all objects or one list per type. A handle joins a table slot with a sequence
 * number, so a handle to a freed object stops resolving when its slot is reused. Type-specific
 * behaviour goes through the hook tables, whose gaps obj_fill_quiet_hooks closes with functions
 * that do nothing or give a neutral answer. Position changes mark the object for a room check,
 * which obj_update_room carries out later. obj_init must run before objects are linked, since it
 * makes the lists and the free slots.
 */
#include "gamesrc/object/object.h"

#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/types.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_index.h"
#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/snd.h"

obj_type_hooks obj_type_table[OBJ_NUM_TYPES] = {};
obj_service_hooks obj_services = {};

namespace obj_detail {

object *obj_table[OBJ_MAX_OBJECTS];
// The heads are whole objects used only as list ends. Both kinds of list are circular, so linking
// and unlinking need no special case for an empty list or for the first or last object.
object obj_list_head;
object type_heads[OBJ_NUM_TYPES];
bool initialised = false;
int live_count = 0;
int peak_count = 0;
int32_t uid_counter = OBJ_FIRST_RUNTIME_UID;

namespace {

// The free slots in a list headed by node FREE_HEAD: taken from the front,
// given back at the tail, so a freed slot waits behind every slot freed
// before it.
constexpr int FREE_HEAD = OBJ_MAX_OBJECTS;
// Indexed by slot, with one extra node for the head. Both links of a taken slot are -1.
int free_next[OBJ_MAX_OBJECTS + 1];
int free_prev[OBJ_MAX_OBJECTS + 1];
// Shared by all slots and placed in the upper half of each handle. It runs from 1 and skips 0 when
// it wraps.
uint16_t seq = 1;

void list_clear(object &head) {
    head.next = head.prev = &head;
    head.type_next = head.type_prev = &head;
}

} // namespace

// Looks without taking: the slot stays free until free_slot_take. Gives -1 when the table is full.
int free_slot_front() {
    int s = free_next[FREE_HEAD];
    return s == FREE_HEAD ? -1 : s;
}

// The slot must be in the free list; a taken one has links of -1, which would index outside the
// arrays.
void free_slot_take(int slot) {
    free_next[free_prev[slot]] = free_next[slot];
    free_prev[free_next[slot]] = free_prev[slot];
    free_next[slot] = free_prev[slot] = -1;
}

// In an empty list the last node is the head itself, so the same four writes also make the slot
// the front.
void free_slot_give_back(int slot) {
    int last = free_prev[FREE_HEAD];
    free_next[last] = slot;
    free_prev[slot] = last;
    free_next[slot] = FREE_HEAD;
    free_prev[FREE_HEAD] = slot;
}

// Slot 5 with sequence 3 gives 5 + 3 * 65536 = 196613. The slot must fit in the lower 16 bits.
obj_handle next_handle(int slot) {
    obj_handle h = slot | (int32_t(seq) << 16);
    if (++seq >= OBJ_SEQ_LIMIT) seq = 1;
    return h;
}

// Puts the object at the tail of both lists, so walks go in the order of linking. The type must be
// set beforehand and stay the same while linked, because obj_type_next recognises the end of the
// list by the head for o->type.
void link_object(object *o) {
    static uint32_t next_order = 0;
    o->list_order = next_order++;
    object &h = obj_list_head;
    o->prev = h.prev;
    o->next = &h;
    h.prev->next = o;
    h.prev = o;
    object &t = type_heads[o->type];
    o->type_prev = t.type_prev;
    o->type_next = &t;
    t.type_prev->type_next = o;
    t.type_prev = o;
    if (++live_count > peak_count) peak_count = live_count;
}

// Each list is left only if the object is in it, and the links are nulled afterwards, so a second
// call changes nothing and live_count drops once.
void unlink_object(object *o) {
    if (o->next) {
        o->prev->next = o->next;
        o->next->prev = o->prev;
        live_count--;
    }
    if (o->type_next) {
        o->type_prev->type_next = o->type_next;
        o->type_next->type_prev = o->type_prev;
    }
    o->next = o->prev = nullptr;
    o->type_next = o->type_prev = nullptr;
}

void reset_tables() {
    list_clear(obj_list_head);
    for (object &t : type_heads)
        list_clear(t);
    for (object *&o : obj_table)
        o = nullptr;
    // The head must point to itself before slots are given back to it. They go in ascending order,
    // so slot 0 is handed out first.
    free_next[FREE_HEAD] = free_prev[FREE_HEAD] = FREE_HEAD;
    for (int s = 0; s < OBJ_MAX_OBJECTS; s++)
        free_slot_give_back(s);
    seq = 1;
    live_count = 0;
    peak_count = 0;
    uid_counter = OBJ_FIRST_RUNTIME_UID;
}

object *local_player_entity(int i) {
    if (i < 0 || i >= local_player_count) return nullptr;
    return obj_from_handle(game_player_entity(local_players[i]));
}

int mesh_kind(object *o) {
    return o->mesh ? obj_mesh_kind(o->mesh) : MESH_KIND_NONE;
}

} // namespace obj_detail

using namespace obj_detail;

// ---- table, handles and uids

void obj_init() {
    // Later calls return at once, which keeps them from emptying a table in use.
    if (initialised) return;
    reset_tables();
    initialised = true;
    obj_pair_init();
}

void object_does_nothing(object *) {}

// A negative maximum means no cap; obj_add_life tests for it.
static float quiet_max_life(object *) {
    return -1.0f;
}

static int quiet_use_type(object *o, float *) {
    return int(o->type == OBJ_TRIGGER ? USE_TRIGGER : USE_NONE);
}

static bool quiet_usable(object *, object *, float *) {
    return false;
}

static float quiet_damage(object *, float, obj_handle, int, const collide_info *, int) {
    return 0.0f;
}

static int quiet_hit_world(object *) {
    return int(HIT_WORLD_STOP);
}

// Fills empty entries alone, so hooks that a type has already set are kept. The type must be a
// valid index, as it is not checked here.
void obj_fill_quiet_hooks(int type) {
    if (!obj_type_table[type].move) HOOK(obj_type_table[type], move, object_does_nothing);
    if (!obj_type_table[type].render) HOOK(obj_type_table[type], render, object_does_nothing);
    if (!obj_type_table[type].level_close)
        HOOK(obj_type_table[type], level_close, object_does_nothing);
    if (!obj_type_table[type].max_life) HOOK(obj_type_table[type], max_life, quiet_max_life);
    if (!obj_type_table[type].use_type) HOOK(obj_type_table[type], use_type, quiet_use_type);
    if (!obj_type_table[type].usable) HOOK(obj_type_table[type], usable, quiet_usable);
    if (!obj_type_table[type].hide) HOOK(obj_type_table[type], hide, object_does_nothing);
    if (!obj_type_table[type].unhide) HOOK(obj_type_table[type], unhide, object_does_nothing);
    if (!obj_type_table[type].damage) HOOK(obj_type_table[type], damage, quiet_damage);
    if (!obj_phys_types[type].hit_world) HOOK(obj_phys_types[type], hit_world, quiet_hit_world);
    if (!obj_phys_types[type].post_move) HOOK(obj_phys_types[type], post_move, object_does_nothing);
    if (!obj_phys_types[type].pre_move) HOOK(obj_phys_types[type], pre_move, object_does_nothing);
    if (!obj_phys_types[type].contact) HOOK(obj_phys_types[type], contact, object_does_nothing);
}

bool obj_is_initialised() {
    return initialised;
}

// The slot finds the entry and the full comparison rejects stale handles: after slot 5 is reused
// with sequence 9, its object's handle is 589829, and the old 196613 gives null.
object *obj_from_handle(obj_handle handle) {
    if (handle == -1) return nullptr;
    uint32_t slot = uint32_t(handle) & 0xFFFFu;
    if (slot >= uint32_t(OBJ_MAX_OBJECTS)) return nullptr;
    object *o = obj_table[slot];
    return o && o->handle == handle ? o : nullptr;
}

// Walks the whole list in link order and returns the first match, so the cost grows with the
// number of live objects.
object *obj_find_by_uid(int32_t uid) {
    if (uid == -1) return nullptr;
    for (object *o = obj_first(); o; o = obj_next(o)) {
        if (o->uid != uid) continue;
        // The local player's uid passes over a body marked for deletion.
        if (uid == UID_LOCAL_PLAYER && (o->flags & OF_DEAD)) continue;
        return o;
    }
    return nullptr;
}

int32_t obj_handle_to_uid(obj_handle handle) {
    object *o = obj_from_handle(handle);
    return o ? o->uid : -1;
}

// Runtime uids count downwards from OBJ_FIRST_RUNTIME_UID, and reset_tables starts them over.
int32_t obj_new_uid() {
    return uid_counter--;
}

object *obj_first() {
    object *o = obj_list_head.next;
    return o == &obj_list_head || !o ? nullptr : o;
}

// Unlinking nulls the links, so a loop that may remove the current object has to fetch the next
// one first, or it ends early.
object *obj_next(const object *o) {
    return o->next == &obj_list_head ? nullptr : o->next;
}

object *obj_type_first(int type) {
    if (type < 0 || type >= OBJ_NUM_TYPES) return nullptr;
    object *o = type_heads[type].type_next;
    return o == &type_heads[type] || !o ? nullptr : o;
}

object *obj_type_next(const object *o) {
    return o->type_next == &type_heads[o->type] ? nullptr : o->type_next;
}

int obj_live_count() {
    return live_count;
}

int obj_peak_count() {
    return peak_count;
}

// ---- small queries and setters

bool obj_is_player_obj(const object *o) {
    return o && (o->flags & OF_PLAYER);
}

bool obj_handle_is_player_obj(obj_handle handle) {
    return obj_is_player_obj(obj_from_handle(handle));
}

bool obj_is_player_entity(object *o) {
    return obj_entity_player_of(o) != nullptr;
}

// Also true for the object that hosts a player's entity, found by comparing host handles. This
// looks at all players, while obj_get_using_player looks at the local ones.
bool obj_is_player(object *o) {
    if (!o) return false;
    if (o->flags & OF_PLAYER) return true;
    for (int i = 0; i < game_player_count(); i++) {
        object *e = obj_from_handle(game_player_entity(game_player_get(i)));
        if (e && e->host_handle == o->handle) return true;
    }
    return false;
}

player *obj_get_using_player(object *o) {
    if (!o) return nullptr;
    for (int i = 0; i < local_player_count; i++) {
        object *e = local_player_entity(i);
        if (e && (e == o || e->host_handle == o->handle)) return local_players[i];
    }
    return nullptr;
}

bool obj_is_used_by_player(object *o) {
    return obj_get_using_player(o) != nullptr;
}

void obj_flag_dead(object *o) {
    if (o) o->flags |= OF_DEAD;
}

// The cap is applied to the resulting life, not to the amount: 90 plus 20 with a maximum of 100
// gives 100. There is no lower bound here, so a negative amount can take life below zero.
void obj_add_life(object *o, float amount) {
    o->life += amount;
    const obj_type_hooks &t = obj_type_table[o->type];
    float cap = t.max_life ? t.max_life(o) : -1.0f;
    if (cap >= 0.0f && o->life > cap) o->life = cap;
}

bool obj_get_eye_pos(object *o, vector &out) {
    if (!o) return false;
    out = o->pos;
    if (const entity_head *e = obj_entity_head_of(o)) out = e->eye_pos;
    return true;
}

// Turns the bone's mesh-space position into world space along the object's axes: with no turn, an
// object at (10, 0, 0) and a bone at (0, 2, 0) give (10, 2, 0). On false, out still holds a usable
// point, the object's position.
bool obj_get_tag_pos(object *o, vector &out) {
    matrix43 t;
    if (o->root_bone >= 0 && o->mesh && obj_mesh_prop_transform(o->mesh, o->root_bone, &t)) {
        const vector &l = t.pos;
        out = o->pos + o->orient.rvec * l.x + o->orient.uvec * l.y + o->orient.fvec * l.z;
        return true;
    }
    out = o->pos;
    return false;
}

int obj_get_use_type(object *o) {
    switch (o->type) {
    case OBJ_WEAPON:
        return USE_WEAPON;
    case OBJ_TRIGGER:
        return USE_TRIGGER;
    case OBJ_ENTITY:
    case OBJ_CLUTTER: {
        const obj_type_hooks &t = obj_type_table[o->type];
        // The radius pointer is null because just the type is wanted, so a use_type hook has to
        // accept null.
        return t.use_type ? t.use_type(o, nullptr) : USE_NONE;
    }
    default:
        return USE_NONE;
    }
}

void obj_set_room(object *o, g_room *room) {
    o->room = room;
}

int obj_play_sound(object *o, const vector &pos, int sound, float volume, float pan) {
    player *p = obj_entity_player_of(o);
    // A player hears its own body's sounds unplaced while it looks out of it.
    if (p && game_player_camera_mode(p) == 0) return snd_play(sound, 0, pan, volume);
    return snd_play_3d(sound, pos, 1.0f, 0);
}

// Returns the chosen sound, not the playing instance, and -1 for an empty list. With a single
// sound no random number is drawn, which leaves the crt_rand sequence as it was.
int obj_play_random_sound(object *o, const vector &pos, const int *sounds, int count, float volume,
                          float pan) {
    if (count <= 0) return -1;
    int sound = sounds[count >= 2 ? crt_rand() % count : 0];
    obj_play_sound(o, pos, sound, volume, pan);
    return sound;
}

// ---- position, room and visibility

void obj_set_pos(object *o, const vector &p) {
    // Current and goal position are set together so that physics has no leftover distance to
    // cover. The box follows from the reach: x = 10 with reach 2 spans 8 to 12, and a reach of
    // zero or less gives a box of a single point. The room is not looked up here, only flagged for
    // checking.
    physics_info &pi = o->physics_info;
    o->pos = pi.cur_pos = pi.goal_pos = p;
    float r = pi.reach > 0.0f ? pi.reach : 0.0f;
    pi.box_min = p - vector{r, r, r};
    pi.box_max = p + vector{r, r, r};
    o->flags |= OF_ROOM_CHECK;
    obj_index_place(o);
}

// Takes the caller's word for the room. With the check position equal to the object's,
// obj_update_room does no search until the object moves.
void obj_init_room(object *o, g_room *room) {
    o->room = room;
    o->room_check_pos = o->pos;
}

void obj_update_room(object *o) {
    g_solid *level = level_solid();
    if (level && (!o->room || vector_distance_squared(o->pos, o->room_check_pos) > 0.0f)) {
        // The search starts from the last room and the position at which it was confirmed. If it
        // finds nothing, both are kept, so the next search starts from the same known place.
        g_room *r = g_solid_find_room(level, o->room, o->room_check_pos, o->pos);
        if (r) {
            // Has to come before o->room is assigned, since the comparison is what detects the
            // change. Just the first local player's entity switches the sound environment.
            if (r != o->room && o == local_player_entity(0))
                ds_eax_set_environment(g_room_point_in_liquid(r, o->pos) ? "underwater" : r->name);
            o->room = r;
            o->room_check_pos = o->pos;
        }
    }
    o->flags &= ~uint32_t(OF_ROOM_CHECK);
}

// An object without a room counts as out of the liquid.
void obj_update_liquid_flag(object *o) {
    if (o->room && g_room_point_in_liquid(o->room, o->pos))
        o->flags |= OF_IN_LIQUID;
    else
        o->flags &= ~uint32_t(OF_IN_LIQUID);
}

void obj_hide(object *o) {
    // Set before the hook runs, so the hook already sees the object as hidden; obj_unhide clears
    // it first in the same way.
    o->flags |= OF_HIDDEN;
    const obj_type_hooks &t = obj_type_table[o->type];
    if (t.hide) t.hide(o);
}

void obj_unhide(object *o) {
    o->flags &= ~uint32_t(OF_HIDDEN);
    const obj_type_hooks &t = obj_type_table[o->type];
    if (t.unhide) t.unhide(o);
    // An effect mesh starts over when shown.
    if (mesh_kind(o) == MESH_KIND_ANIM_FX) obj_mesh_set_state_weight(o->mesh, 0, 1.0f);
    // Pairs put off while the object was hidden are made now. The hidden flag is already clear
    // when obj_notify_changed runs, and the pending flag goes afterwards so that the work is not
    // repeated at the next unhide.
    if (o->flags & OF_PAIRS_PENDING) {
        obj_notify_changed(o);
        o->flags &= ~uint32_t(OF_PAIRS_PENDING);
    }
}
