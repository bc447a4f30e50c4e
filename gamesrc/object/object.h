#pragma once

// World objects: the common record that every object type begins with, the
// 1024-slot table that handles index, the lists of live objects, and the
// creation and deletion of objects. What each type does itself is reached
// through the per-type hooks of obj_hooks.h.

#include "gamesrc/object/physics.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/strings/string.h"

#include <cstdint>

struct g_room;
struct g_solid;
struct ymesh;
struct particle_emitter;
struct player;

using obj_handle = int32_t;

enum obj_type : int32_t {
    OBJ_ENTITY = 0,
    OBJ_ITEM = 1,
    OBJ_WEAPON = 2, // projectile
    OBJ_DEBRIS = 3,
    OBJ_CLUTTER = 4,
    OBJ_TRIGGER = 5,
    OBJ_EVENT = 6,
    OBJ_CORPSE = 7,
    OBJ_MOVER = 8,
    OBJ_MOVER_BRUSH = 9,
    OBJ_GLARE = 10,
};
constexpr int OBJ_NUM_TYPES = 11;

constexpr int OBJ_MAX_OBJECTS = 1024;
constexpr int OBJ_SEQ_LIMIT = 29999; // sequence numbers run 1..29998
constexpr int32_t OBJ_FIRST_RUNTIME_UID = 0x7FFFFFFF;
constexpr int32_t UID_LOCAL_PLAYER = -999;
constexpr int32_t UID_SECOND_PLAYER = -998;

// Object flags; bits not named here belong to the type modules.
enum : uint32_t {
    OF_NOT_QUEUED = 0x1, // a type module's bit; projectiles with it are not drawn
    OF_DEAD = 0x2,
    OF_NO_DAMAGE = 0x4,
    OF_PLAYER = 0x8,
    OF_RENDERED = 0x10,
    OF_SERVER_KILLED = 0x40, // a netgame client's death the server confirmed
    OF_ATTACH_FREE_ORIENT = 0x100,
    OF_KEEP_MESH = 0x400,
    OF_PERSISTENT = 0x800,
    OF_HIDDEN = 0x4000,
    OF_PAIRS_PENDING = 0x8000,
    OF_NO_PAIRS = 0x10000,
    OF_NO_PLAYER_COLLIDE = 0x20000,
    OF_WEAPONS_ONLY = 0x40000,
    OF_IN_LIQUID = 0x80000,
    OF_RENDER_FLAG = 0x100000,
    OF_DAMAGED = 0x200000,
    OF_SOLID_BODY = 0x400000,
    OF_PHYSICS_SKIPPED = 0x800000,
    OF_ATTACH_DONE = 0x1000000,
    OF_PLACED = 0x2000000,
    OF_ROOM_CHECK = 0x4000000,
    OF_NO_ROOM_TRACK = 0x10000000,
};

// Mesh kinds of obj_create_info and obj_load_mesh.
enum : int32_t {
    MESH_KIND_NONE = 0,
    MESH_KIND_STATIC = 1,
    MESH_KIND_CHARACTER = 2,
    MESH_KIND_ANIM_FX = 3,
};

// Use types (obj_get_use_type).
enum : int32_t {
    USE_NONE = 0,
    USE_VEHICLE = 1,
    USE_SWITCH = 2,
    USE_COMMAND = 3,
    USE_TURRET = 4,
    USE_MONITOR = 5,
    USE_MEDIC = 6,
    USE_TRIGGER = 7,
    USE_WEAPON = 8,
    USE_AI_RESPONSE = 9,
    USE_PLAY_SOUND = 10,
};

// The common record. Type modules place it at the start of their own records
// (events one word in); records are plain, without virtual operations.
struct object {
    g_room *room = nullptr;
    vector room_check_pos{0, 0, 0};
    object *next = nullptr, *prev = nullptr;
    string name;
    int32_t uid = 0;
    obj_type type = OBJ_ENTITY;
    uint8_t aux_byte = 0;
    obj_handle handle = -1;
    obj_handle parent_handle = -1;
    float life = 100.0f;
    float armor = 0.0f;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector last_pos{0, 0, 0};
    float radius = 0.0f;
    uint32_t flags = 0;
    ymesh *mesh = nullptr;
    ::physics_info physics_info;
    int32_t team = 1;
    int32_t material = 0;
    obj_handle host_handle = -1;
    int32_t host_tag = -1;
    vector host_offset{0, 0, 0};
    matrix host_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector start_pos{0, 0, 0};
    matrix start_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    particle_emitter *emitters = nullptr;
    int32_t root_bone = -1;
    uint8_t net_byte = 255;
    int32_t net_int = -1;
    void *net_state = nullptr;
    uint8_t *light_colors = nullptr;
    vector level_offset{0, 0, 0};
    object *type_next = nullptr, *type_prev = nullptr;
    uint32_t list_order = 0; // rises along obj_list: the type lists merge in its order
    void *type_class = nullptr;
};

// What a type module fills before obj_create.
struct obj_create_info {
    const char *mesh_file = nullptr; // null: no mesh
    int32_t mesh_kind = MESH_KIND_NONE;
    g_solid *solid = nullptr; // mass and spheres from a solid (mover brushes)
    float drag = 0.0f;
    int32_t material = 0;
    float mass = 0.0f; // 0 or less: derived
    matrix inertia{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector velocity{0, 0, 0};
    vector rot_velocity{0, 0, 0};
    float radius = 0.0f;            // without a mesh; negative: the object's radius
    varray<physics_sphere> spheres; // empty: taken from the mesh
    uint32_t physics_flags = 0;
};

// Pooled types: at most this many of each live at once.
constexpr int OBJ_ITEM_POOL_SIZE = 200;
constexpr int OBJ_WEAPON_POOL_SIZE = 50;
constexpr int OBJ_DEBRIS_POOL_SIZE = 50;
constexpr int OBJ_CORPSE_POOL_SIZE = 30;
// Bytes of one pooled record; a pooled type's record must fit and begin
// with its object.
constexpr size_t OBJ_POOL_RECORD_SIZE = 2048;

// ---- table, handles and uids

// Start-up, once; a second call does nothing.
void obj_init();
bool obj_is_initialised();
object *obj_from_handle(obj_handle handle);
object *obj_find_by_uid(int32_t uid);
int32_t obj_handle_to_uid(obj_handle handle);
int32_t obj_new_uid();

// obj_list: every live object in creation order.
object *obj_first();
object *obj_next(const object *o);
// The list of one type, in creation order.
object *obj_type_first(int type);
object *obj_type_next(const object *o);
int obj_live_count();
int obj_peak_count();
// Live records of a pooled type (items, weapons, debris, corpses), else 0.
int obj_pool_used(int type);
// Creations of the type its full pool refused since start-up; the console
// says so the first time in each level.
int obj_pool_refused(int type);

// ---- small queries and setters
bool obj_is_player_obj(const object *o);
bool obj_handle_is_player_obj(obj_handle handle);
bool obj_is_player_entity(object *o);
bool obj_is_player(object *o);
bool obj_is_used_by_player(object *o);
player *obj_get_using_player(object *o);
void obj_flag_dead(object *o);
void obj_add_life(object *o, float amount);
bool obj_get_eye_pos(object *o, vector &out);
bool obj_get_tag_pos(object *o, vector &out);
int obj_get_use_type(object *o);
void obj_set_room(object *o, g_room *room);
int obj_play_sound(object *o, const vector &pos, int sound, float volume, float pan);
int obj_play_random_sound(object *o, const vector &pos, const int *sounds, int count, float volume,
                          float pan);

// ---- creation and deletion
// Null when no slot is free, the type's pool is full, the mesh does not load
// or the position lies outside every room (events and movers may). The
// info's spheres and radius may be filled in from the mesh.
object *obj_create(int type, int type_arg, obj_handle parent, obj_create_info &info, uint32_t flags,
                   g_room *room);
void obj_delete(object *o);
void obj_free_slot(int slot);
// Level init: every object without OF_PERSISTENT; uids and the peak restart.
void obj_delete_all();
// Level close: keeps persistent and dead objects (without their meshes),
// except when the game is being left.
void obj_level_close();
// Shut-down: every object.
void obj_close();
ymesh *obj_load_mesh(object *o, const char *file, int kind);
void obj_release_mesh(object *o);
int obj_mesh_kind_from_name(const char *name);

// ---- position, room and visibility
void obj_set_pos(object *o, const vector &p);
void obj_init_room(object *o, g_room *room);
void obj_update_room(object *o);
void obj_update_liquid_flag(object *o);
void obj_hide(object *o);
void obj_unhide(object *o);

// ---- the object part of the world step
// Every object's own update, then deletion of the dead, then the physics
// and room tracking.
void obj_move_all();
void obj_move_one(object *o);
