// The corpses' records in a level's save slot: 532 little-endian bytes
// each, in list order; a restore remakes the corpses it does not find.
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/save_restore/save_pack.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/quat.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/strings/str_util.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Six four-byte floats: centre, radius, spring and spring length. Thirteen spheres fill 312 bytes
// from offset 72, so they end at 384, where the class index begins.
constexpr int SPHERE_BYTES = 24;
constexpr int RESTORED_MATERIAL = 3;
constexpr uint32_t RESTORED_PHYSICS = 0x33;
constexpr float POSE_EXTRA_SECONDS = 0.3f;

// At most 31 characters: a longer name is cut (and will not load again).
void put_name(uint8_t *p, const char *name) {
    // The whole field is cleared first, so that a name cut at 31 characters still ends in a zero
    // and no old bytes reach the save.
    std::memset(p, 0, CORPSE_SAVE_NAME_SIZE);
    if (name) std::strncpy(reinterpret_cast<char *>(p), name, CORPSE_SAVE_NAME_SIZE - 1);
}

void get_name(const uint8_t *p, char out[CORPSE_SAVE_NAME_SIZE]) {
    std::memcpy(out, p, CORPSE_SAVE_NAME_SIZE);
    // The last byte is forced to zero because the record itself may hold 32 characters without an
    // end.
    out[CORPSE_SAVE_NAME_SIZE - 1] = 0;
}

// Lays out one record: the shared object part at the front, then the corpse's own fields at fixed
// offsets. remake reads the same offsets, so a change to one must be made in the other. Bytes that
// nothing writes, such as 396 to 435, stay zero.
void pack(corpse *c, uint8_t *b) {
    std::memset(b, 0, CORPSE_SAVE_RECORD_SIZE);
    obj_save_record rec;
    obj_save_pack(c, rec);
    std::memcpy(b, rec.bytes, OBJ_SAVE_RECORD_SIZE);
    const physics_info &p = c->physics_info;
    save_put_float(b + 60, p.mass);
    save_put_float(b + 64, p.reach);
    // The record holds thirteen spheres; a body with more keeps the first.
    int n = std::min(p.spheres.count, CORPSE_SAVE_MAX_SPHERES);
    wire_put_u32(b + 68, uint32_t(n));
    for (int i = 0; i < n; i++) {
        const physics_sphere &s = p.spheres[i];
        uint8_t *q = b + 72 + SPHERE_BYTES * i;
        save_put_float(q, s.centre.x);
        save_put_float(q + 4, s.centre.y);
        save_put_float(q + 8, s.centre.z);
        save_put_float(q + 12, s.radius);
        save_put_float(q + 16, s.spring);
        save_put_float(q + 20, s.spring_length);
    }
    wire_put_u32(b + 384, uint32_t(c->class_index));
    save_put_float(b + 388, c->birth_time);
    save_put_float(b + 392, c->fade);
    // The pose flag is added to the stored copy alone; the live corpse's flags are not touched.
    wire_put_u32(b + 436, c->cflags | CF_POSE_AGAIN);
    wire_put_u32(b + 440, uint32_t(save_pack_timestamp(c->emitter_timer)));
    save_put_float(b + 444, c->temperature);
    wire_put_u32(b + 448, uint32_t(c->entity_word));
    wire_put_u32(b + 452, uint32_t(c->death_action));
    wire_put_u32(b + 456, uint32_t(c->drop_action));
    wire_put_u32(b + 460, uint32_t(c->carry_action));
    wire_put_u32(b + 464, uint32_t(c->hit_side));
    put_name(b + 468, c->held_mesh ? ymesh_get_filename(c->held_mesh) : "");
    put_name(b + 500, c->mesh ? ymesh_get_filename(c->mesh) : "");
}

// A record starts with its object's uid, which is the key here. The first match wins, and null
// means the corpse is not in the save.
const uint8_t *find_record(const uint8_t *records, int count, int32_t uid) {
    for (int i = 0; i < count; i++) {
        const uint8_t *b = records + i * CORPSE_SAVE_RECORD_SIZE;
        if (int32_t(wire_get_u32(b)) == uid) return b;
    }
    return nullptr;
}

// Brings the body to the end of its death at once: the action is played, advanced by its full
// length and then a little further. The spheres are updated last because they follow the finished
// pose. Without a mesh or a death action nothing changes.
void pose(corpse *c) {
    if (!c->mesh || c->death_action < 0) return;
    ymesh_stop_all_states(c->mesh);
    ymesh_play_action(c->mesh, c->death_action, 1.0f, 1);
    ymesh_advance(c->mesh, ymesh_get_action_length(c->mesh, c->death_action), 0, c->pos, c->orient);
    ymesh_advance(c->mesh, POSE_EXTRA_SECONDS, 0, c->pos, c->orient);
    corpse_update_spheres(c);
}

// Makes one corpse from its record. The creation data comes first, since obj_create needs it; the
// object part and the corpse fields are then written over the new object. If no object can be made
// the record is skipped.
void remake(const uint8_t *b) {
    obj_create_info info;
    obj_save_record rec;
    std::memcpy(rec.bytes, b, OBJ_SAVE_RECORD_SIZE);
    info.mass = save_get_float(b + 60);
    info.radius = save_get_float(b + 64);
    info.material = RESTORED_MATERIAL;
    info.physics_flags = RESTORED_PHYSICS;
    int n = int(wire_get_u32(b + 68));
    // A count out of range is taken as no spheres rather than trimmed: 14 gives 0, not 13.
    if (n < 0 || n > CORPSE_SAVE_MAX_SPHERES) n = 0;
    for (int i = 0; i < n; i++) {
        const uint8_t *q = b + 72 + SPHERE_BYTES * i;
        physics_sphere s;
        s.centre = {save_get_float(q), save_get_float(q + 4), save_get_float(q + 8)};
        s.radius = save_get_float(q + 12);
        s.spring = save_get_float(q + 16);
        s.spring_length = save_get_float(q + 20);
        varray_push(info.spheres, s);
    }
    // The place and turn first, so that the object lands in its room.
    if (g_solid *s = level.solid) {
        uint16_t packed[3] = {wire_get_u16(b + 12), wire_get_u16(b + 14), wire_get_u16(b + 16)};
        save_unpack_pos(s, packed, info.pos);
    }
    object *o = obj_create(OBJ_CORPSE, 0, -1, info, 0, nullptr);
    if (!o) return;
    corpse *c = static_cast<corpse *>(o);
    obj_restore_unpack(c, rec);
    c->birth_time = save_get_float(b + 388);
    c->fade = save_get_float(b + 392);
    c->cflags = wire_get_u32(b + 436);
    save_unpack_timestamp(int32_t(wire_get_u32(b + 440)), c->emitter_timer);
    c->temperature = save_get_float(b + 444);
    c->entity_word = int32_t(wire_get_u32(b + 448));
    c->death_action = int32_t(wire_get_u32(b + 452));
    c->drop_action = int32_t(wire_get_u32(b + 456));
    c->carry_action = int32_t(wire_get_u32(b + 460));
    c->hit_side = int32_t(wire_get_u32(b + 464));
    int32_t cls = int32_t(wire_get_u32(b + 384));
    // The class table may be shorter than when the index was stored, so an index outside it
    // becomes -1.
    c->class_index = cls >= 0 && cls < entity_class_count ? cls : -1;
    c->shadow.mesh = nullptr;
    char name[CORPSE_SAVE_NAME_SIZE];
    get_name(b + 468, name);
    if (name[0]) c->held_mesh = ymesh_create_static(name);
    // death_action has to be set by now, because corpse_reload_mesh poses the body with it. The
    // two names fill bytes 468 to 499 and 500 to 531, the end of the record.
    get_name(b + 500, name);
    if (name[0]) {
        if (str_stristr(name, "y3d"))
            obj_load_mesh(c, name, MESH_KIND_STATIC);
        else
            corpse_reload_mesh(c, name);
    }
    // Set after the mesh is loaded, so that the stored reach has the last word; a reach of zero or
    // less keeps the object's own radius.
    c->radius = info.radius > 0.0f ? info.radius : c->radius;
}

} // namespace

// Capacity counts records, not bytes. Persistent corpses take no slot, so the records lie without
// gaps, and the result is how many were written.
int corpse_save(uint8_t *block, int capacity) {
    if (capacity > CORPSE_SAVE_MAX_RECORDS) capacity = CORPSE_SAVE_MAX_RECORDS;
    int n = 0;
    for (object *o = obj_type_first(OBJ_CORPSE); o && n < capacity; o = obj_type_next(o)) {
        if (o->flags & OF_PERSISTENT) continue;
        pack(static_cast<corpse *>(o), block + CORPSE_SAVE_RECORD_SIZE * n++);
    }
    return n;
}

// Works in two passes: the first updates or flags dead the corpses already present, the second
// makes those the records name but the list lacks. Persistent corpses are passed over in the
// first.
void corpse_restore(const uint8_t *records, int count) {
    if (count < 0) count = 0;
    if (count > CORPSE_SAVE_MAX_RECORDS) count = CORPSE_SAVE_MAX_RECORDS;
    for (object *o = obj_type_first(OBJ_CORPSE), *next; o; o = next) {
        // The next link is read before this corpse can be flagged dead.
        next = obj_type_next(o);
        if (o->flags & OF_PERSISTENT) continue;
        const uint8_t *b = find_record(records, count, o->uid);
        if (!b) {
            obj_flag_dead(o);
            continue;
        }
        obj_save_record rec;
        std::memcpy(rec.bytes, b, OBJ_SAVE_RECORD_SIZE);
        obj_restore_unpack(o, rec);
    }
    for (int i = 0; i < count; i++) {
        const uint8_t *b = records + i * CORPSE_SAVE_RECORD_SIZE;
        int32_t uid = int32_t(wire_get_u32(b));
        bool live = false;
        // A corpse flagged dead does not count as present, so its record is made anew.
        for (object *o = obj_type_first(OBJ_CORPSE); o && !live; o = obj_type_next(o))
            live = o->uid == uid && !(o->flags & OF_DEAD);
        if (!live) remake(b);
    }
}

// Gives the corpse a character mesh and the pose of its death. If the character is not loaded the
// corpse is flagged dead and the player hook is told to drop it; if only the mesh load fails the
// corpse stays, unposed.
void corpse_reload_mesh(corpse *c, const char *character) {
    if (!c || !character) return;
    char base[CORPSE_SAVE_NAME_SIZE];
    std::snprintf(base, sizeof base, "%s", character);
    if (char *dot = std::strchr(base, '.')) *dot = 0;
    if (!ymesh_character_is_loaded(base)) {
        obj_flag_dead(c);
        obj_world.player_drop_corpse(c->handle, 500);
        return;
    }
    if (!obj_load_mesh(c, character, MESH_KIND_CHARACTER)) return;
    pose(c);
}
