/*
 * Creates and destroys game objects and loads their meshes. obj_create finds a room and a free
 * slot, has obj_create_by_type build and link the record, then fills in the fields, mesh, physics
 * and index entry. Items, weapons, debris and corpses live in fixed pools and other types on the
 * heap, so destroy_record must pick the teardown that matches how a record was made. obj_delete
 * takes the object out of the index, physics and mesh code and ends in obj_free_slot, which deals
 * only with the lists, the record and the slot.
 */
#include "g_solid/solid.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/clutter_head.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/event_head.h"
#include "gamesrc/object/item_head.h"
#include "gamesrc/object/trigger_head.h"
#include "gamesrc/object/weapon_head.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_index.h"
#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/object.h"
#include "ysdk/console/console.h"
#include "ysdk/containers/pool.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"

#include <cstddef>
#include <cstring>
#include <new>

using namespace obj_detail;

namespace {

// Raw storage aligned for ordinary types, so a head or a module's own record can be built in it by
// placement new. Whatever goes in must fit OBJ_POOL_RECORD_SIZE.
struct pool_record {
    alignas(std::max_align_t) unsigned char bytes[OBJ_POOL_RECORD_SIZE];
};

// The four typed pools never grow: a full one refuses the creation.
pool<pool_record, OBJ_ITEM_POOL_SIZE> item_pool("Item pool");
pool<pool_record, OBJ_WEAPON_POOL_SIZE> weapon_pool("Weapon pool");
pool<pool_record, OBJ_DEBRIS_POOL_SIZE> debris_pool("Debris pool");
pool<pool_record, OBJ_CORPSE_POOL_SIZE> corpse_pool("Corpse pool");

// Creations a full pool refused, by type, and whether the console has
// been told so in this level.
int refused[OBJ_NUM_TYPES];
bool told[OBJ_NUM_TYPES];

// pool_take, pool_give and obj_pool_used switch over these same four types. A type added here
// alone would be refused on each creation, since pool_take answers null for it.
bool is_pooled(int type) {
    return type == OBJ_ITEM || type == OBJ_WEAPON || type == OBJ_DEBRIS || type == OBJ_CORPSE;
}

// A refusal is counted each time but printed once per type, until obj_delete_all clears told.
template <typename P> void *take_from(P &p, int type) {
    void *mem = pool_alloc(p);
    if (mem) return mem;
    refused[type]++;
    if (!told[type]) {
        told[type] = true;
        console_printf("%s is full (%d): further ones are not made\n", p.name, p.used_count);
    }
    return nullptr;
}

void *pool_take(int type) {
    switch (type) {
    case OBJ_ITEM:
        return take_from(item_pool, type);
    case OBJ_WEAPON:
        return take_from(weapon_pool, type);
    case OBJ_DEBRIS:
        return take_from(debris_pool, type);
    case OBJ_CORPSE:
        return take_from(corpse_pool, type);
    default:
        return nullptr;
    }
}

void pool_give(int type, void *mem) {
    pool_record *r = static_cast<pool_record *>(mem);
    switch (type) {
    case OBJ_ITEM:
        pool_free(item_pool, r);
        break;
    case OBJ_WEAPON:
        pool_free(weapon_pool, r);
        break;
    case OBJ_DEBRIS:
        pool_free(debris_pool, r);
        break;
    case OBJ_CORPSE:
        pool_free(corpse_pool, r);
        break;
    default:
        break;
    }
}

// A typed record around a fresh object, linked at the tails of the lists.
// A trigger no module makes lets anything touch it.
static object *bare_trigger() {
    trigger_head *t = new trigger_head();
    t->activation_mode = TRIGGER_MODE_ANY;
    return t;
}

// The result is linked but has no slot, handle or physics yet; obj_create adds those. A module's
// make hook has first say and the plain heads are the fallback. The hook gets pool storage to
// build in, or null when it must allocate for itself.
object *obj_create_by_type(int type, int type_arg) {
    if (type < 0 || type >= OBJ_NUM_TYPES) return nullptr;
    const obj_type_hooks &t = obj_type_table[type];
    object *o;
    if (is_pooled(type)) {
        void *mem = pool_take(type);
        if (!mem) return nullptr;
        // An item or projectile no module makes still has the head the
        // damage and pair rules read.
        o = t.make               ? t.make(mem, type_arg)
            : type == OBJ_ITEM   ? new (mem) item_head()
            : type == OBJ_WEAPON ? new (mem) weapon_head()
                                 : new (mem) object();
        // A hook that declines must not cost the pool a record.
        if (!o) {
            pool_give(type, mem);
            return nullptr;
        }
    } else {
        // An entity, event, trigger or prop no module makes still has the
        // head the physics and the AI read.
        o = t.make                ? t.make(nullptr, type_arg)
            : type == OBJ_ENTITY  ? new entity_head()
            : type == OBJ_EVENT   ? new event_head()
            : type == OBJ_TRIGGER ? bare_trigger()
            : type == OBJ_CLUTTER ? new clutter_head()
                                  : new object();
        if (!o) return nullptr;
    }
    o->type = static_cast<obj_type>(type);
    o->light_colors = nullptr;
    o->emitters = nullptr;
    obj_init_room(o, nullptr);
    link_object(o);
    return o;
}

// For a pooled type the unmake hook must end the object without freeing its memory, which goes
// back to the pool here; for other types it has to release the memory too.
void destroy_record(object *o) {
    int type = o->type;
    const obj_type_hooks &t = obj_type_table[type];
    if (is_pooled(type)) {
        // The object's address doubles as the pool address, so a make hook has to place the object
        // at the very start of its storage.
        void *mem = o;
        if (t.unmake)
            t.unmake(o);
        else
            o->~object();
        pool_give(type, mem);
    } else if (t.unmake) {
        t.unmake(o);
    } else if (type == OBJ_ENTITY) {
        delete static_cast<entity_head *>(o);
    } else if (type == OBJ_EVENT) {
        delete static_cast<event_head *>(o);
    } else if (type == OBJ_TRIGGER) {
        delete static_cast<trigger_head *>(o);
    } else if (type == OBJ_CLUTTER) {
        delete static_cast<clutter_head *>(o);
    } else {
        delete o;
    }
}

bool has_solid_body(int type) {
    return type != OBJ_TRIGGER && type != OBJ_EVENT && type != OBJ_MOVER &&
           type != OBJ_MOVER_BRUSH && type != OBJ_GLARE;
}

} // namespace

// The is_pooled test also guards the array: a type out of range gives 0 instead of a read past the
// end.
int obj_pool_refused(int type) {
    return is_pooled(type) ? refused[type] : 0;
}

int obj_pool_used(int type) {
    switch (type) {
    case OBJ_ITEM:
        return item_pool.used_count;
    case OBJ_WEAPON:
        return weapon_pool.used_count;
    case OBJ_DEBRIS:
        return debris_pool.used_count;
    case OBJ_CORPSE:
        return corpse_pool.used_count;
    default:
        return 0;
    }
}

// Returns null when any step refuses. The caller's info is changed in place: spheres from the mesh
// are added, a negative radius is replaced and PF_PAIRS may be cleared, so reusing it carries
// those changes to the next object.
object *obj_create(int type, int type_arg, obj_handle parent, obj_create_info &info, uint32_t flags,
                   g_room *room) {
    if (!initialised) return nullptr;
    g_solid *level = level_solid();
    if (level && !room) {
        room = g_solid_find_room(level, nullptr, info.pos, info.pos);
        // Only events and movers may lie outside the level.
        if (!room && type != OBJ_EVENT && type != OBJ_MOVER) return nullptr;
    }
    // The slot is only looked up here and taken once the record exists, so a full pool or a
    // declining hook leaves the free list as it was.
    int slot = free_slot_front();
    if (slot < 0) return nullptr;
    object *o = obj_create_by_type(type, type_arg);
    if (!o) return nullptr;
    obj_table[slot] = o;
    free_slot_take(slot);

    o->handle = next_handle(slot);
    o->name = "";
    o->uid = obj_new_uid();
    o->parent_handle = parent;
    o->material = info.material;
    o->life = 100.0f;
    o->pos = o->last_pos = o->start_pos = info.pos;
    o->orient = o->start_orient = info.orient;
    o->root_bone = -1;
    o->net_byte = 255;
    o->net_state = nullptr;
    o->net_int = -1;
    o->host_handle = -1;
    o->host_tag = -1;
    o->armor = 0.0f;
    o->flags = flags | OF_PLACED | OF_ROOM_CHECK;
    // A hidden object builds its pairs when first shown.
    if (flags & OF_HIDDEN) o->flags |= OF_PAIRS_PENDING;
    if (object *p = obj_from_handle(parent)) {
        o->aux_byte = p->aux_byte;
        o->team = p->team;
    } else {
        o->aux_byte = 0;
        o->team = 1;
    }

    if (info.mesh_file) {
        if (!obj_load_mesh(o, info.mesh_file, info.mesh_kind)) {
            // Physics and the index have not been set up yet, so obj_free_slot is enough here and
            // obj_delete would undo work never done.
            obj_free_slot(slot);
            return nullptr;
        }
        if (info.spheres.count == 0) {
            int n = obj_mesh_csphere_count(o->mesh);
            for (int i = 0; i < n; i++) {
                physics_sphere s;
                obj_mesh_csphere(o->mesh, i, &s.centre, &s.radius);
                // A single sphere is the body itself, about its origin.
                if (n == 1) s.centre = {0, 0, 0};
                s.spring = -1.0f;
                varray_push(info.spheres, s);
            }
        }
    } else {
        o->mesh = nullptr;
        o->radius = info.radius > 0.0f ? info.radius : 1.0f;
    }
    // Only a negative radius asks for the object's own. Without a mesh, -1 makes o->radius 1 and
    // physics gets 1 too, while 0 also makes o->radius 1 but is handed on as 0.
    if (info.radius < 0.0f) info.radius = o->radius;
    if (flags & OF_NO_PAIRS) info.physics_flags &= ~uint32_t(PF_PAIRS);
    physics_init_from_create_info(o->physics_info, info);
    obj_init_room(o, room);
    if (has_solid_body(type)) o->flags |= OF_SOLID_BODY;
    obj_index_place(o);
    return o;
}

// Empty and out-of-range slots are ignored. The object is unlinked while its record still exists,
// and the slot is offered again only after its table entry is cleared.
void obj_free_slot(int slot) {
    if (slot < 0 || slot >= OBJ_MAX_OBJECTS) return;
    object *o = obj_table[slot];
    if (!o) return;
    unlink_object(o);
    destroy_record(o);
    obj_table[slot] = nullptr;
    free_slot_give_back(slot);
}

void obj_delete(object *o) {
    if (!o) return;
    if (o->type < 0 || o->type >= OBJ_NUM_TYPES) ERROR_FATAL("Unhandled object type in obj_delete");
    obj_index_remove(o);
    obj_interaction_remove(o);
    const obj_type_hooks &t = obj_type_table[o->type];
    if (t.remove) t.remove(o);
    physics_free(o->physics_info);
    obj_release_mesh(o);
    if (o->emitters && obj_services.emitters_delete) obj_services.emitters_delete(o);
    o->emitters = nullptr;
    o->name = "";
    // The low 16 bits of a handle are its slot: 0x00030005 means slot 5. The table must still
    // point at this very object, or the slot's present owner would be destroyed in its place.
    int slot = int(uint32_t(o->handle) & 0xFFFFu);
    if (slot < OBJ_MAX_OBJECTS && obj_table[slot] == o) obj_free_slot(slot);
}

void obj_delete_all() {
    for (int slot = 0; slot < OBJ_MAX_OBJECTS; slot++) {
        object *o = obj_table[slot];
        if (o && !(o->flags & OF_PERSISTENT)) obj_delete(o);
    }
    for (bool &t : told)
        t = false;
    peak_count = 0;
    uid_counter = OBJ_FIRST_RUNTIME_UID;
}

void obj_level_close() {
    bool leaving = gameseq_get_state() == GS_LEAVE_GAME;
    for (object *o = obj_first(), *next; o; o = next) {
        // obj_delete destroys o, so its successor is fetched first.
        next = obj_next(o);
        // Dead ones wait for the next level's delete-all.
        if (!leaving && (o->flags & (OF_PERSISTENT | OF_DEAD))) {
            if (!(o->flags & OF_KEEP_MESH)) {
                if (o->mesh) obj_mesh_free(o->mesh);
                // Keeps obj_release_mesh from freeing the same mesh again when the object is
                // deleted later.
                o->mesh = nullptr;
            }
            const obj_type_hooks &t = obj_type_table[o->type];
            if (t.level_close) t.level_close(o);
        } else {
            obj_delete(o);
        }
    }
}

// Takes persistent objects too, unlike obj_delete_all. A second call does nothing, and obj_create
// refuses while initialised is false.
void obj_close() {
    if (!initialised) return;
    for (int slot = 0; slot < OBJ_MAX_OBJECTS; slot++)
        if (obj_table[slot]) obj_delete(obj_table[slot]);
    initialised = false;
}

ymesh *obj_load_mesh(object *o, const char *file, int kind) {
    char base[260];
    std::strncpy(base, file, sizeof base - 1);
    base[sizeof base - 1] = '\0';
    if (char *dot = std::strrchr(base, '.')) *dot = '\0';
    ymesh *m = o->mesh;
    switch (kind) {
    case MESH_KIND_STATIC:
        m = obj_mesh_create_static(file, 1, -1);
        break;
    case MESH_KIND_CHARACTER:
        // Characters are named without their extension.
        m = obj_mesh_create_character(base);
        break;
    case MESH_KIND_ANIM_FX:
        m = obj_mesh_create_anim_fx(file, 9999999);
        break;
    default:
        break;
    }
    if (!m) return nullptr;
    o->mesh = m;
    vector centre{0, 0, 0};
    float r = 0.0f;
    obj_mesh_bsphere(m, &centre, &r);
    // Gives a sphere about the object's origin that encloses the mesh's own: a centre at (0, 3, 4)
    // with radius 2 makes 5 + 2 = 7.
    o->radius = r + vector_length(centre);
    if (kind == MESH_KIND_ANIM_FX) obj_mesh_set_state_weight(m, 0, 1.0f);
    o->root_bone = obj_mesh_root_bone(m);
    return m;
}

// The pointer is left as it was, so this suits only an object about to be destroyed, as in
// obj_delete.
void obj_release_mesh(object *o) {
    if (!(o->flags & OF_KEEP_MESH) && o->mesh) obj_mesh_free(o->mesh);
}

int obj_mesh_kind_from_name(const char *name) {
    if (str_icmp(name, "character") == 0) return MESH_KIND_CHARACTER;
    if (str_icmp(name, "static") == 0) return MESH_KIND_STATIC;
    if (str_icmp(name, "anim") == 0) return MESH_KIND_ANIM_FX;
    return MESH_KIND_NONE;
}
