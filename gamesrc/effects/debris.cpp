/*
 * Creates, steps, draws and removes debris objects on top of the object pool and the physics step.
 * A piece starts from a mesh in debris_create or from a solid in create_from_level; both fill an
 * obj_create_info, call obj_create and end in finish, which sets the debris fields and counts the
 * piece. debris_install has to run first, because both paths refuse to work until the type's make
 * entry is make_debris. After that the hooks take over: debris_move ends lives, debris_post_move
 * sounds impacts, debris_contact splashes, and debris_delete undoes what finish set up.
 */
#include "gamesrc/effects/debris.h"
#include "gamesrc/level/level.h"
#include "ysdk/os/stand_in.h"

#include "g_solid/g_light.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/delvecut.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/yclip/game_clip.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/snd.h"

#include <algorithm>
#include <cmath>
#include <new>

// make_debris builds the object in place inside a pool record, so a larger struct would write past
// the record's end.
static_assert(sizeof(debris) <= OBJ_POOL_RECORD_SIZE, "debris fits its pool record");

namespace {

// Hit points grow with size: a piece of radius 0.5 starts with 25.
constexpr float LIFE_PER_RADIUS = 50.0f;
constexpr float DRAG_PER_RADIUS = 0.2f;
constexpr uint32_t LIQUID_FACES = 0x1000;
constexpr float BIG_CHUNK_RADIUS = 3.0f;
constexpr const char *BIG_CHUNK_MATERIAL = "big debris bounce";
constexpr uint32_t CHUNK_FLAGS = DF_OWNS_SOLID | DF_DRAW_SOLID | DF_FIRST_SOUND;
// Physics of a mesh piece and of a solid piece.
constexpr uint32_t MESH_PHYSICS = PF_ACTIVE | PF_WORLD_COLLIDE | PF_GRAVITY;
constexpr uint32_t SOLID_PHYSICS = PF_ACTIVE | 0x3F;

// Raised in finish and lowered in debris_delete, so a creation that fails before finish leaves it
// alone.
int live = 0;

// What both creations share once the object exists.
debris *finish(object *o, debris_create_info &info, int submesh) {
    // The cast holds only because both creators checked that make_debris built the object.
    debris *d = static_cast<debris *>(o);
    d->submesh = submesh;
    if (info.life_ms >= 0)
        timestamp_set(d->life_timer, info.life_ms);
    else
        timestamp_invalidate(d->life_timer);
    d->dflags = info.flags;
    d->death_clip = info.death_clip;
    d->bounces = 0;
    d->bounce_sound = -1;
    d->physics_info.filter = LIQUID_FACES;
    // Reads the final radius, which is why debris_create writes a given radius into the object
    // before calling finish.
    d->life = d->radius * LIFE_PER_RADIUS;
    d->impact = info.impact;
    obj_pairs_join(d);
    // The light watch is handed the addresses of the piece's position and orientation, so it must
    // come off again in debris_delete before the object goes.
    if ((d->dflags & DF_DRAW_SOLID) && debris_solid(d))
        g_light_add_watch(debris_solid(d), &d->pos, &d->orient);
    live++;
    return d;
}

object *make_debris(void *storage, int) {
    return new (storage) debris();
}

// Runs the destructor alone; the storage was passed in to make_debris and is not freed here.
void unmake_debris(object *o) {
    static_cast<debris *>(o)->~debris();
}

// Returns null on failure without freeing the solid, which leaves that decision to the caller:
// debris_create_from_level deletes it, from_chunk only reports false.
debris *create_from_level(obj_handle parent, g_solid *solid, debris_create_info &info) {
    if (!solid || obj_type_table[OBJ_DEBRIS].make != make_debris) return nullptr;
    obj_create_info c;
    c.solid = solid;
    c.pos = info.pos;
    c.orient = info.orient;
    c.velocity = info.velocity;
    c.rot_velocity = info.rot_velocity;
    c.material = info.material;
    c.radius = solid->radius;
    c.drag = solid->radius * DRAG_PER_RADIUS;
    c.mass = -1.0f;
    // The spheres are moved out of info, so a caller that uses the same info for a second piece
    // has to fill them again.
    c.spheres = std::move(info.spheres);
    c.physics_flags =
        SOLID_PHYSICS | (info.flags & DF_RANDOM_BOUNCE ? uint32_t(PF_RANDOM_BOUNCE) : 0u);
    object *o = obj_create(OBJ_DEBRIS, 0, parent, c, info.obj_flags, nullptr);
    if (!o) return nullptr;
    // Attached before finish, which looks for the solid when it sets up the light watch.
    o->type_class = solid;
    return finish(o, info, -1);
}

// This hook returns nothing, so the bounce answer of debris_contact is dropped here.
void contact_hook(object *o) {
    debris_contact(o);
}

// A loose piece of a crater: a lasting solid piece where it broke off.
bool from_chunk(g_solid *chunk, const vector &pos, float radius) {
    debris_create_info info;
    info.pos = pos;
    info.flags = CHUNK_FLAGS;
    // A radius of exactly 3 is still an ordinary chunk. When the material table lacks the big
    // entry, impact stays null and the sound comes from the material pair.
    if (radius > BIG_CHUNK_RADIUS)
        if (const foley_entry *big = material_find(BIG_CHUNK_MATERIAL)) {
            info.impact = big;
            info.flags |= DF_FIRST_SOUND;
        }
    return create_from_level(-1, chunk, info) != nullptr;
}

STAND_IN(debris_from_entity, decltype(debris_from_entity));

} // namespace

object *debris_from_entity(const entity_debris &d) {
    if (auto fn = STAND_IN_OF(debris_from_entity)) return fn(d);
    debris_create_info info;
    info.pos = d.pos;
    info.orient = d.orient;
    info.velocity = d.velocity;
    info.rot_velocity = d.spin;
    info.life_ms = d.life_ms;
    info.material = d.material;
    info.death_clip = d.death_clip;
    info.flags = d.debris_flags;
    info.obj_flags = d.object_flags;
    info.impact = d.sound_set;
    return debris_create(-1, d.mesh_file, d.mass, info, -1, -1.0f, d.room);
}

void debris_init() {
    // Only the count is reset; no object is freed here.
    live = 0;
}

void debris_install() {
    // Both creators compare this entry with make_debris, so no debris can be made before it is
    // set.
    HOOK(obj_type_table[OBJ_DEBRIS], make, make_debris);
    HOOK(obj_type_table[OBJ_DEBRIS], unmake, unmake_debris);
    HOOK(obj_type_table[OBJ_DEBRIS], remove, debris_delete);
    HOOK(obj_type_table[OBJ_DEBRIS], move, debris_move);
    HOOK(obj_type_table[OBJ_DEBRIS], render, debris_render);
    obj_fill_quiet_hooks(OBJ_DEBRIS);
    HOOK(obj_phys_types[OBJ_DEBRIS], hit_world, debris_contact);
    HOOK(obj_phys_types[OBJ_DEBRIS], post_move, debris_post_move);
    HOOK(obj_phys_types[OBJ_DEBRIS], contact, contact_hook);
    HOOK(delvecut_hook, debris_from_chunk, from_chunk);
}

debris *debris_create(obj_handle parent, const char *mesh_file, float mass,
                      debris_create_info &info, int submesh, float radius, g_room *room) {
    if (obj_type_table[OBJ_DEBRIS].make != make_debris) return nullptr;
    obj_create_info c;
    c.mesh_file = mesh_file;
    c.mesh_kind = MESH_KIND_STATIC;
    c.mass = mass;
    c.material = info.material;
    c.pos = info.pos;
    c.orient = info.orient;
    c.velocity = info.velocity;
    c.rot_velocity = info.rot_velocity;
    c.radius = radius;
    c.spheres = std::move(info.spheres);
    c.physics_flags =
        MESH_PHYSICS | (info.flags & DF_RANDOM_BOUNCE ? uint32_t(PF_RANDOM_BOUNCE) : 0u);
    object *o = obj_create(OBJ_DEBRIS, 0, parent, c, info.obj_flags, room);
    if (!o) return nullptr;
    // Zero or a negative radius keeps what obj_create set; a positive one is enforced here so that
    // finish derives the life from it.
    if (radius > 0.0f) o->radius = radius;
    return finish(o, info, submesh);
}

// On success the solid is deleted with the piece only if info.flags holds DF_OWNS_SOLID; without
// that flag debris_delete leaves it alone.
debris *debris_create_from_level(obj_handle parent, g_solid *solid, debris_create_info &info) {
    debris *d = create_from_level(parent, solid, info);
    if (!d && solid) g_solid_delete(solid, 1);
    return d;
}

namespace {
STAND_IN(debris_spawn_from_mesh, decltype(debris_spawn_from_mesh));
} // namespace

// Loads the mesh only to read the bounding sphere of each part, then makes one debris per part,
// each naming the mesh file again with its own submesh number. Once the mesh has loaded the result
// is true, even if some or all of the pieces could not be made.
bool debris_spawn_from_mesh(object *dying, const char *mesh_file, int death_clip, int life_ms,
                            float speed, const char *impact_material) {
    if (auto fn = STAND_IN_OF(debris_spawn_from_mesh))
        return fn(dying, mesh_file, death_clip, life_ms, speed, impact_material);
    // Without the debris type there is nothing to fling the mesh's parts as.
    if (!dying || !mesh_file || obj_type_table[OBJ_DEBRIS].make != make_debris) return false;
    ymesh *mesh = ymesh_create_static(mesh_file);
    if (!mesh) return false;
    const foley_entry *impact =
        impact_material && impact_material[0] ? material_find(impact_material) : nullptr;
    int parts = ymesh_get_num_parts(mesh);
    for (int i = 0; i < parts; i++) {
        vector centre{0, 0, 0};
        float size = 0.0f;
        // Three quarters of the part's sphere radius becomes the piece's radius, so a part of
        // radius 2 flies as 1.5.
        ymesh_get_submesh_bsphere(mesh, i, &centre, &size);
        // The part's centre is turned from the mesh's frame into the world, giving both its place
        // and the direction it flies away from the object.
        vector offset;
        vector_unrotate(offset, centre, dying->orient);
        debris_create_info info;
        info.pos = dying->pos + offset;
        info.orient = dying->orient;
        vector dir = offset;
        vector_normalize_safe(dir);
        info.velocity = dir * speed;
        vector spin;
        vector_random_unit(spin);
        info.rot_velocity = spin * (speed * frand_range(1.0f, 4.0f));
        // Lives are spread so that the parts don't all vanish together: a life_ms of 3000 gives
        // each piece between 300 and 3000.
        info.life_ms = int(std::ceil(frand_range(0.1f * float(life_ms), float(life_ms))));
        info.material = dying->material;
        info.death_clip = death_clip;
        info.flags = DF_FIRST_SOUND | (death_clip >= 0 ? uint32_t(DF_DEATH_CLIP) : 0u);
        info.obj_flags = OF_NO_PAIRS;
        info.impact = impact;
        // The mass comes from the material's density and the part's
        // spheres: a material number is no density.
        debris_create(dying->handle, mesh_file, 0.0f, info, i, size * 0.75f);
    }
    ymesh_free(mesh);
    return true;
}

// ---- the frame

void debris_move(object *o) {
    debris *d = static_cast<debris *>(o);
    // A negative timer value means no time limit, so it is tested before asking whether the timer
    // has elapsed. Only this way of dying plays the death clip; running out of hit points below
    // does not.
    if (d->life_timer.value >= 0 && timestamp_elapsed(d->life_timer)) {
        obj_flag_dead(d);
        if (d->dflags & DF_DEATH_CLIP)
            game_play_yclip_and_shake(d->death_clip, d->room, nullptr, d->pos, d->radius, 1.0f,
                                      nullptr);
    }
    if (d->life <= 0.0f) obj_flag_dead(d);
}

// Radius 5 gives the root of 0.25, which is 0.5; from radius 20 upwards the strength stays 1.
float debris_impact_strength(float radius) {
    return std::sqrt(std::min(radius * 0.05f, 1.0f));
}

int debris_pick_impact_sound(const debris *d, int hit_material) {
    if (const foley_entry *f = d->impact) {
        // A set marked all keeps its sounds in list 0 whatever was hit. A material out of range or
        // an empty list falls through to the material pair below.
        int list = f->all ? 0 : hit_material;
        if (list >= 0 && list < MATERIAL_COUNT && f->counts[list] > 0) {
            int n = std::min(f->counts[list], FOLEY_SET_VARIATIONS);
            // The remainder keeps the index below n even if frand returns exactly 1.
            return f->sounds[list][int(frand() * float(n)) % n];
        }
    }
    float s = debris_impact_strength(d->radius);
    int sound = material_hit_sound(d->material, hit_material, s);
    // A pair without a sound is tried again against rock; if that also gives a negative number,
    // debris_post_move stays silent.
    if (sound < 0) sound = material_hit_sound(d->material, MATERIAL_ROCK, s);
    return sound;
}

void debris_post_move(object *o) {
    debris *d = static_cast<debris *>(o);
    physics_info &p = d->physics_info;
    if (!(p.flags & PF_ACTIVE)) return;
    if (g_solid *level = level_solid(); level && d->pos.y < level->bbox_min.y) {
        obj_flag_dead(d);
        return;
    }
    // Goes on only in the step where contact begins, so a piece lying on the floor does not sound
    // again and again.
    if (!(p.flags & PF_IN_CONTACT) || (p.flags & PF_WAS_IN_CONTACT)) return;
    // Decided before the count goes up: with DF_FIRST_SOUND the first contact finds bounces at 0
    // and may sound, the second finds 1 and may not. A first contact silenced further down still
    // uses up that chance.
    bool sounds = !(d->dflags & DF_FIRST_SOUND) || d->bounces == 0;
    d->bounces++;
    if (!sounds) return;
    if (d->bounce_sound != -1 && snd_is_playing(d->bounce_sound)) return;
    if (d->room && g_room_point_in_liquid(d->room, d->pos)) return;
    int sound = debris_pick_impact_sound(d, p.contact.material);
    if (sound < 0) return;
    d->bounce_sound = obj_play_random_sound(d, d->pos, &sound, 1, 1.0f, 0.0f);
}

// Picks the splash clip by radius and draws it at twice that radius, but no smaller than 0.5:
// radius 1 gives the medium clip at size 2, radius 0.1 the medium clip at 0.5. Liquid or not, the
// answer is to bounce.
int debris_contact(object *o) {
    debris *d = static_cast<debris *>(o);
    if (d->physics_info.contact.liquid) {
        float r = d->radius;
        int clip = r < 0.1f   ? yclip_splash_small
                   : r < 1.5f ? yclip_splash_medium
                   : r < 3.0f ? yclip_splash_large
                              : yclip_splash_huge;
        yclip_create(clip, d->room, nullptr, &d->pos, std::max(2.0f * r, 0.5f), -1, nullptr, true);
    }
    return HIT_WORLD_BOUNCE;
}

void debris_render(object *o) {
    debris *d = static_cast<debris *>(o);
    int alpha = 255;
    // Fades over the last second, so 250 ms left gives alpha 63. A piece with a death clip stays
    // opaque to the end.
    if (!(d->dflags & DF_DEATH_CLIP) && d->life_timer.value >= 0) {
        float left = float(timestamp_time_left(d->life_timer)) / 1000.0f;
        if (left < 1.0f) alpha = std::clamp(int(255.0f * left), 0, 255);
    }
    // A solid piece never reaches the mesh code, and without DF_DRAW_SOLID it draws nothing. The
    // fade does not apply to it.
    if (g_solid *s = debris_solid(d)) {
        if (d->dflags & DF_DRAW_SOLID) gr_3d_render_mesh(s, &d->pos, &d->orient);
        return;
    }
    if (!d->mesh) return;
    ymesh_render_info info;
    info.alpha = alpha;
    info.flags = 0x40;
    ymesh_render_ex(d->mesh, d->submesh, d->pos, d->orient, info);
}

void debris_delete(object *o) {
    debris *d = static_cast<debris *>(o);
    g_solid *s = debris_solid(d);
    // The watch is keyed by the solid, so it is removed before the solid may be deleted.
    if (s && (d->dflags & DF_DRAW_SOLID)) g_light_remove_watch(s);
    if (s && (d->dflags & DF_OWNS_SOLID)) g_solid_delete(s, 1);
    d->type_class = nullptr;
    live--;
}

int debris_count() {
    return live;
}
