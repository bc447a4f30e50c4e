/*
 * Gives objects of type OBJ_CLUTTER their behaviour, from creation through damage and death to
 * removal. clutter_install puts the handlers into the object and physics tables and has to come
 * first, because clutter_create returns null until make_record is the table's maker. A prop takes
 * its life, flags and effects from a shared clutter_info, which also caches mesh lookups and the
 * explosion timer for its class. Damage and collisions lower life; a later clutter_move finds it
 * spent and lets spend_death decide what the prop leaves behind. Level props also get an index and
 * an alive bit, counted afresh after clutter_level_init.
 */
#include "gamesrc/clutter/clutter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/trigger_head.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/yclip/game_clip.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"

clutter_services clutter_hook = {};
int clutter_riot_shield_class = -1;

namespace {

constexpr float PI2 = 6.2831855f;
// The clock's hands: offset from the face, half widths and lengths in
// units of the prop's radius.
constexpr float CLOCK_FACE_OFFSET = 0.025f;
constexpr float SECOND_HALF_WIDTH = 0.0125f, HAND_HALF_WIDTH = 0.025f;
constexpr float LONG_HAND = 0.75f, SHORT_HAND = 0.5f;
const gr_mode mode_clock = gr_mode_make(2, 2, 3, 3, 1, 3);
// A lamp's shards: up the lamp's up axis within this cone, this fast.
constexpr float SHARD_CONE = 0.44f;
constexpr float SHARD_SPEED_MIN = 1.0f, SHARD_SPEED_MAX = 5.0f;
constexpr uint32_t SHARD_FLAGS = PTF_RANDOM_ORIENT | PTF_GRAVITY | PTF_CLR_CHANGE;

// Seconds, minutes, hours: the same order as the angles from clutter_clock_angles, since
// draw_clock uses one index for both.
int clock_bitmaps[3] = {-1, -1, -1};
// Stays -1 until the first lamp shatters, then is kept for later ones.
int shard_bitmap = -1;
// Handles, not pointers, because a clock may be gone by the time it is drawn; clutter_level_start
// fills the list.
obj_handle clocks[CLUTTER_MAX_CLOCKS];
int clock_count = 0;
uint8_t alive_bits[CLUTTER_MAX_LEVEL_PROPS / 8];
// The next level index to hand out. It does not go down when a prop dies, so an index keeps its
// meaning for the whole level.
int level_props = 0;
// Counts props made in play as well as level props: up in clutter_create, down in clutter_delete,
// untouched by clutter_level_init.
int live_count = 0;

// Does no range check, so class_index must already be known good; clutter_class_of is the checked
// way in. The reference is writable because the class holds run-time state such as corona_props
// and explode_timestamp.
clutter_info &class_of(const clutter *c) {
    return clutter_classes[c->class_index];
}

// Props without a level index pass -1 here and are ignored, so clutter_delete needs no test of its
// own. Index 13, for example, is bit 5 (mask 0x20) of byte 1.
void set_alive(int index, bool alive) {
    if (index < 0 || index >= CLUTTER_MAX_LEVEL_PROPS) return;
    const uint8_t bit = uint8_t(1u << (index % 8));
    if (alive)
        alive_bits[index / 8] |= bit;
    else
        alive_bits[index / 8] &= uint8_t(~bit);
}

int ms_of_seconds(float seconds) {
    return timestamp_ms_clamped(seconds * 1000.0f + 0.5f);
}

// Picks one of the foley entry's sounds at random and returns the playing sound's handle. A
// negative entry or an entry without a sound gives -1, which callers can store as it is.
int play_foley_3d(int foley, const vector &pos) {
    const int sound = foley >= 0 ? foley_random_sound(foley) : -1;
    return sound >= 0 ? snd_play_3d(sound, pos, 1.0f, 0) : -1;
}

// World position of a point on the mesh. Without a mesh or a valid point it falls back to the
// object's own position, so a lamp whose model lacks "light_prop" still throws its glass from
// somewhere sensible.
vector prop_world(const object *o, int prop) {
    vector local{0, 0, 0};
    matrix unused;
    if (!o->mesh || prop < 0 || !ymesh_get_prop_transform(o->mesh, prop, &local, &unused))
        return o->pos;
    vector world;
    vector_unrotate(world, local, o->orient);
    return o->pos + world;
}

// Allocates the full clutter record, not a bare object, which is what makes the static casts to
// clutter valid. The address of this function also serves clutter_create as the sign that the
// table is installed.
object *make_record(void *, int) {
    return new (std::nothrow) clutter();
}

void unmake_record(object *o) {
    delete static_cast<clutter *>(o);
}

// Looks up corona_1, corona_2 and so on, stopping at the first name the mesh lacks: with corona_1
// and corona_3 but no corona_2, one is found. Names past CLUTTER_MAX_CORONAS are looked up but not
// stored.
void find_coronas(clutter_info &c, ymesh *mesh) {
    c.corona_count = 0;
    for (int n = 1;; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "corona_%d", n);
        const int prop = ymesh_find_prop(mesh, name);
        if (prop < 0) break;
        if (c.corona_count < CLUTTER_MAX_CORONAS) c.corona_props[c.corona_count++] = prop;
    }
    // Set even when nothing was found, so the search is made once per class. The stored points
    // come from the first mesh searched and are used for later props of the class.
    c.flags |= CLUTTER_CORONAS_FOUND;
}

void make_glares(clutter *o, clutter_info &c) {
    if (!o->mesh) return;
    if (c.glare >= 0) {
        if (!(c.flags & CLUTTER_CORONAS_FOUND)) find_coronas(c, o->mesh);
        for (int i = 0; i < c.corona_count; i++)
            glare_create(o->handle, c.corona_props[i], c.glare, false);
    }
    const int rod1 = ymesh_find_prop(o->mesh, "corona_rod1");
    if (rod1 < 0) return;
    const int rod2 = ymesh_find_prop(o->mesh, "corona_rod2");
    // The two ends are checked before rod_glare is looked at, so a model with one end alone is
    // fatal even for a class that has no rod glare.
    if (rod2 < 0) ERROR_FATAL("Clutter model had a corona_rod1 point but not a corona_rod2 point!");
    if (c.rod_glare >= 0) glare_create_rod(o->handle, c.rod_glare, rod1, rod2);
}

void start_emitters(clutter *o, const clutter_info &c) {
    for (int32_t type : c.emitters) {
        // Names in the table that matched no emitter type are kept as -1 and skipped here.
        if (type < 0 || type >= emitter_num_types) continue;
        particle_emitter *e =
            emitter_create(o->handle, emitter_types[type], o->room, nullptr, true);
        if (e) emitter_attach(o, e);
    }
}

// Glass flies up out of a lamp hit by a bullet or a blow.
void shatter(clutter *o, const clutter_info &c) {
    const vector light = prop_world(o, c.light_prop);
    if (shard_bitmap < 0) shard_bitmap = bm_load("glasshard_A.tga", -1, false);
    for (int i = 0; i < CLUTTER_SHARDS; i++) {
        particle_spawn_info p;
        p.pos = light + o->orient.uvec * 0.1f + vector{frand(), frand(), frand()};
        vector dir;
        vector_random_in_cone(dir, o->orient.uvec, SHARD_CONE);
        p.velocity = dir * frand_range(SHARD_SPEED_MIN, SHARD_SPEED_MAX);
        p.bitmap = shard_bitmap;
        p.radius = 0.2f;
        p.lifetime = 3.0f;
        p.gravity_scale = 1.0f;
        p.start_color = {255, 255, 255, 255};
        // Start and end colours differ in alpha alone, so a shard fades out over its lifetime
        // while keeping its colour.
        p.end_color = {255, 255, 255, 0};
        p.flags = SHARD_FLAGS;
        particle_create(PARTICLE_POOL_DIRECT, p, o->room, nullptr, o->handle, nullptr, nullptr);
    }
}

void spawn_debris(clutter *o, const clutter_info &c, bool clip_has_particles) {
    // Debris is the last resort: glass already thrown, or an explode clip with particles of its
    // own, takes its place.
    if (o->shattered || clip_has_particles || string_is_empty(c.debris_file)) return;
    debris_spawn_from_mesh(o, c.debris_file.c_str(), -1, CLUTTER_DEBRIS_LIFE_MS, c.debris_velocity,
                           c.debris_sound_set.c_str());
}

// The dead prop's death, one step each frame until it is gone.
void spend_death(clutter *o) {
    // Called by clutter_move in each update while life is at or below zero. It may return without
    // setting OF_DEAD, which keeps the prop in place for another update, so a one-time step in
    // here needs its own guard.
    clutter_info &c = class_of(o);
    bool clip_has_particles = false;
    if (c.explode_clip >= 0) {
        clip_has_particles = yclip_get_particle_count(c.explode_clip) > 0;
        // The timer belongs to the class, not the prop: of two barrels of one class dying 20 ms
        // apart, the second plays no clip. clip_has_particles is set either way, so the second
        // throws no debris either.
        if (timestamp_elapsed(c.explode_timestamp)) {
            vector offset;
            vector_unrotate(offset, c.explode_offset, o->orient);
            game_play_yclip_and_shake(c.explode_clip, o->room, nullptr, o->pos + offset,
                                      c.explode_radius, c.explode_damage, nullptr);
            timestamp_set(c.explode_timestamp, CLUTTER_EXPLODE_THROTTLE_MS);
        }
    }
    if (c.flags & CLUTTER_SHATTERS) {
        // Glass is for blows and bullets. Such a lamp goes on to the corpse step below, while one
        // killed in another way returns early and never gets a corpse.
        const int t = o->killing_damage_type;
        if (t == DAMAGE_BASH || t == DAMAGE_BULLET || t == DAMAGE_ARMOR_PIERCING_BULLET) {
            // While the corpse timer runs, this code is reached again in later updates; without
            // the flag each of them would throw another set of shards.
            if (!o->shattered) {
                o->shattered = 1;
                shatter(o, c);
            }
        } else {
            // Anything else breaks the lamp as it would any prop.
            o->flags |= OF_DEAD;
            spawn_debris(o, c, clip_has_particles);
            return;
        }
    }
    if (o->corpse_class >= 0) {
        // A negative value means the wait has not begun. The first pass starts the 75 ms timer,
        // later passes return until it has elapsed, and then the corpse is made and this prop is
        // marked dead.
        if (o->corpse_timer.value < 0) {
            timestamp_set(o->corpse_timer, CLUTTER_CORPSE_DELAY_MS);
            return;
        }
        if (!timestamp_elapsed(o->corpse_timer)) return;
        // The corpse is a new prop at the same place with the dying one as its parent. It is not a
        // level prop, so it gets no level index or alive bit.
        clutter_create(o->corpse_class, "", o->handle, o->pos, o->orient, false);
        o->flags |= OF_DEAD;
        return;
    }
    o->flags |= OF_DEAD;
    spawn_debris(o, c, clip_has_particles);
}

int class_use_type(object *o, float *radius) {
    const clutter_info &c = class_of(static_cast<clutter *>(o));
    if (radius) *radius = c.use_radius;
    return c.use_type;
}

} // namespace

void clutter_init() {
    clutter_read_table();
    // Needs the table read first, since it searches the classes by name.
    clutter_riot_shield_class = clutter_find_class("riot_shield");
    static const char *const names[3] = {"clock_seconds.tga", "clock_minutes.tga",
                                         "clock_hours.tga"};
    for (int i = 0; i < 3; i++)
        clock_bitmaps[i] = bm_load(names[i], -1, false);
    clock_count = 0;
}

// Accepts null, so it can wrap a handle lookup directly and leave the caller one test for a
// missing object and for one of another type.
clutter *clutter_from_object(object *o) {
    return o && o->type == OBJ_CLUTTER ? static_cast<clutter *>(o) : nullptr;
}

clutter *clutter_from_handle(obj_handle handle) {
    return clutter_from_object(obj_from_handle(handle));
}

const clutter_info *clutter_class_of(const clutter *c) {
    return c && c->class_index >= 0 && c->class_index < clutter_num_classes ? &class_of(c)
                                                                            : nullptr;
}

// Has the object table make the record, then fills in the clutter fields from the class. Effects
// that attach to the prop (emitters, glares, a monitor) come after the object exists because they
// need its handle, room or mesh.
clutter *clutter_create(int class_index, const char *name, obj_handle parent, const vector &pos,
                        const matrix &orient, bool from_level) {
    // Until clutter_install has run the object table would make a bare object.
    if (class_index < 0 || class_index >= clutter_num_classes ||
        obj_type_table[OBJ_CLUTTER].make != make_record)
        return nullptr;
    clutter_info &c = clutter_classes[class_index];
    obj_create_info info;
    info.mesh_file = c.mesh_file.c_str();
    info.mesh_kind = c.mesh_kind;
    info.material = c.material;
    info.pos = pos;
    info.orient = orient;
    info.radius = c.radius;
    // Pairs are asked for only when the class collides with weapons or objects.
    if (c.flags & (CLUTTER_COLLIDE_WEAPON | CLUTTER_COLLIDE_OBJECT)) info.physics_flags |= PF_PAIRS;
    const uint32_t create_flags =
        class_index == clutter_riot_shield_class ? uint32_t(OF_RENDER_FLAG) : 0u;
    clutter *o =
        clutter_from_object(obj_create(OBJ_CLUTTER, 0, parent, info, create_flags, nullptr));
    if (!o) return nullptr;
    if (c.flags & CLUTTER_HAS_ALPHA) o->flags |= OF_RENDER_FLAG;
    if (c.flags & CLUTTER_COLLIDE_WEAPON) o->flags |= OF_WEAPONS_ONLY;
    if (c.flags & CLUTTER_COLLECTABLE) o->flags |= OF_COLLECTABLE;
    o->class_index = class_index;
    o->riot_shield = class_index == clutter_riot_shield_class;
    o->type_class = &c;
    o->name = name && name[0] ? name : c.name.c_str();
    o->shattered = 0;
    // A class life below zero marks an indestructible prop: it gets a nominal life of 100, so
    // clutter_move does not take it for dead, and OF_NO_DAMAGE.
    if (c.life >= 0.0f) {
        o->life = c.life;
    } else {
        o->life = 100.0f;
        o->flags |= OF_NO_DAMAGE;
    }
    o->armor = 0.0f;
    o->loop_sound = play_foley_3d(c.sound, pos);
    // The name is resolved once here; an unknown or empty one becomes -1, which spend_death reads
    // as no corpse.
    o->corpse_class =
        string_is_empty(c.corpse_class) ? -1 : clutter_find_class(c.corpse_class.c_str());
    timestamp_invalidate(o->kill_timer);
    o->kill_sound = -1;
    start_emitters(o, c);
    if (c.emitter_life > 0.0f)
        timestamp_set(o->emitter_life_timer, ms_of_seconds(c.emitter_life));
    else
        timestamp_invalidate(o->emitter_life_timer);
    timestamp_set(c.explode_timestamp, 0);
    timestamp_invalidate(o->corpse_timer);
    o->corpse_mesh = nullptr;
    o->skin = -1;
    o->use_sound = -1;
    make_glares(o, c);
    // Looked up once per class, as the coronas are. The flag records that the search was made,
    // since light_prop may rightly stay -1.
    if ((c.flags & CLUTTER_SHATTERS) && !(c.flags & CLUTTER_LIGHT_FOUND)) {
        c.light_prop = o->mesh ? ymesh_find_prop(o->mesh, "light_prop") : -1;
        c.flags |= CLUTTER_LIGHT_FOUND;
    }
    if (c.flags & CLUTTER_IS_SCREEN)
        monitor_create(o->handle, -1, c.screen_width, c.screen_height, 1);
    if (c.explode_clip >= 0) yclip_page_in(c.explode_clip);
    obj_pairs_join(o);
    live_count++;
    o->level_index = -1;
    // Past CLUTTER_MAX_LEVEL_PROPS a prop is still made and works, but keeps index -1 and has no
    // alive bit.
    if (from_level && level_props < CLUTTER_MAX_LEVEL_PROPS) {
        o->level_index = (int16_t)level_props++;
        set_alive(o->level_index, true);
    }
    return o;
}

void clutter_delete(object *obj) {
    clutter *o = clutter_from_object(obj);
    if (!o) return;
    if (o->loop_sound >= 0) snd_stop(o->loop_sound);
    if (o->use_sound >= 0) snd_stop(o->use_sound);
    o->loop_sound = o->use_sound = -1;
    // The prop owns this mesh, loaded by clutter_page_in. The corpse does not take it over:
    // clutter_create loads its own by file name.
    if (o->corpse_mesh) ymesh_free(o->corpse_mesh);
    o->corpse_mesh = nullptr;
    clutter_hook.player_release(o->handle);
    set_alive(o->level_index, false);
    // Only the server of a net game reports the removal.
    if (game_in_netgame() && game_is_server()) clutter_hook.send_kill(o);
    varray_release(o->light_links);
    live_count--;
}

void clutter_move(object *obj) {
    clutter *o = clutter_from_object(obj);
    if (!o || o->class_index < 0) return;
    // A scheduled kill sets OF_DEAD directly and leaves life alone, so a prop with life left goes
    // without the clip, glass, corpse or debris of spend_death.
    if (timestamp_elapsed(o->kill_timer)) {
        timestamp_invalidate(o->kill_timer);
        o->flags |= OF_DEAD;
        if (o->kill_sound >= 0) snd_play_3d(o->kill_sound, o->pos, 1.0f, 0);
    }
    if (o->loop_sound >= 0) snd_update_3d(o->loop_sound, o->pos, &o->physics_info.velocity, 1.0f);
    if (timestamp_elapsed(o->emitter_life_timer)) {
        // Cleared so that the emitters are told to stop once, not in every later update.
        timestamp_invalidate(o->emitter_life_timer);
        for (particle_emitter *e = o->emitters; e; e = e->next_attached)
            emitter_stop(e);
    }
    if (o->life > 0.0f) return;
    spend_death(o);
}

// Scales the amount by the class's factor for the damage type, takes it from life and returns the
// scaled amount: 10 points at a factor of 0.5 bring a life of 50 to 45 and return 5. A type
// outside the table is not scaled. Nothing is destroyed here; clutter_move does that.
float clutter_damage(object *obj, float amount, obj_handle, int damage_type,
                     const collide_info *hit, int) {
    clutter *o = clutter_from_object(obj);
    if (!o || o->class_index < 0) return 0.0f;
    const clutter_info &c = class_of(o);
    if (damage_type >= 0 && damage_type < DAMAGE_NUM_TYPES) amount *= c.damage_factors[damage_type];
    o->life -= amount;
    // spend_death reads this to choose between glass and debris.
    if (o->life <= 0.0f) o->killing_damage_type = damage_type;
    if (o->class_index != clutter_riot_shield_class) return amount;
    // A carried shield's parent is its carrier. The rest applies only when that parent still
    // exists and is an entity.
    object *carrier = obj_from_handle(o->parent_handle);
    if (!carrier || carrier->type != OBJ_ENTITY) return amount;
    if (o->life <= 0.0f) {
        clutter_hook.shield_lost(carrier, o);
        return amount;
    }
    player *p = static_cast<entity *>(carrier)->player;
    if (p) clutter_hook.player_shield_hit(p, o, hit, o->life > 0.0f);
    return amount;
}

int clutter_collide(object *obj) {
    const collide_info &hit = obj->physics_info.contact;
    object *other = obj_from_handle(hit.hit_handle);
    if (hit.inv_mass == 0.0f || !other || (other->flags & OF_DEAD)) return HIT_WORLD_BOUNCE;
    // An APC crushes the prop whatever its damage factors, because life is set directly and
    // clutter_damage is bypassed. The next clutter_move then spends the death.
    if (other->type == OBJ_ENTITY &&
        (entity_class_of(static_cast<entity *>(other))->flags & ECF_APC))
        obj->life = 0.0f;
    return HIT_WORLD_SLIDE;
}

void clutter_render(object *obj) {
    clutter *o = clutter_from_object(obj);
    if (!o || !o->mesh) return;
    // The local player's own shield is not drawn while that player's camera is in mode 0, first
    // person.
    if (o->class_index == clutter_riot_shield_class && local_player &&
        o->parent_handle == game_player_entity(local_player) &&
        game_player_camera_mode(local_player) == 0)
        return;
    ymesh_render_info info;
    if (fill_colour_mode()) {
        info.flags |= MESH_RENDER_KEEP_FLAT;
        info.flat_color = {0, 32, 0, 255};
    }
    if (o->light_colors) info.vertex_colors = o->light_colors;
    info.flags |= MESH_RENDER_MAY_CLIP;
    ymesh_render(o->mesh, o->pos, o->orient, info);
}

// Has to run before the level's props are created, or their indices would carry on from the last
// level and old alive bits would remain.
void clutter_level_init() {
    level_props = 0;
    std::fill(std::begin(alive_bits), std::end(alive_bits), 0);
}

// Needs the level's props and triggers in place, as it walks both lists. A switch is paired with
// the first trigger linked to it and gets one marker. Clocks made later in play, or beyond
// CLUTTER_MAX_CLOCKS, are not in the list and so are not drawn.
void clutter_level_start() {
    clock_count = 0;
    for (object *obj = obj_type_first(OBJ_CLUTTER); obj; obj = obj_type_next(obj)) {
        clutter *o = static_cast<clutter *>(obj);
        // A bare object of the type, not made from a class, is passed over.
        if (!clutter_class_of(o)) continue;
        const clutter_info &c = class_of(o);
        if (c.flags & CLUTTER_IS_SWITCH)
            for (object *t = obj_type_first(OBJ_TRIGGER); t; t = obj_type_next(t))
                if (obj_trigger_links_object(t, o)) {
                    clutter_hook.hud_marker_add(o->handle, t->handle);
                    break;
                }
        if ((c.flags & CLUTTER_IS_CLOCK) && clock_count < CLUTTER_MAX_CLOCKS)
            clocks[clock_count++] = o->handle;
    }
}

void clutter_page_in() {
    for (object *obj = obj_type_first(OBJ_CLUTTER); obj; obj = obj_type_next(obj)) {
        clutter *o = static_cast<clutter *>(obj);
        if (o->mesh) ymesh_preload_textures(o->mesh);
        // A prop that already holds its corpse mesh is skipped, so a second call does not load
        // over it and lose the first.
        if (o->corpse_class < 0 || o->corpse_mesh) continue;
        const clutter_info &corpse = clutter_classes[o->corpse_class];
        o->corpse_mesh = corpse.mesh_kind == MESH_KIND_ANIM_FX
                             ? ymesh_create_anim_fx(corpse.mesh_file.c_str(), 9999999)
                             : ymesh_create_static(corpse.mesh_file.c_str(), 1, -1);
    }
}

// One kill can be pending per prop: a second call replaces both the delay and the sound of the
// first.
void clutter_schedule_kill(clutter *c, float seconds, int sound) {
    if (!c) return;
    timestamp_set(c->kill_timer, ms_of_seconds(seconds));
    c->kill_sound = sound;
}

// Returns the index of the skin applied, or -1 if the prop, its class or the name is missing. It
// does not write c->skin; clutter_toggle_skin keeps that itself.
int clutter_set_skin(clutter *c, const char *skin_name) {
    const clutter_info *info = clutter_class_of(c);
    if (!info || !skin_name) return -1;
    for (size_t i = 0; i < info->skins.size(); i++) {
        if (!string_equal_cstr(info->skins[i].name, skin_name)) continue;
        // skin_glares runs parallel to skins, so the two must have the same length.
        if (info->skin_glares[i] >= 0) glare_set_class_by_parent(c->handle, info->skin_glares[i]);
        obj_apply_skin(c->mesh, info->skins[i]);
        return (int)i;
    }
    return -1;
}

void clutter_toggle_skin(obj_handle handle) {
    clutter *c = clutter_from_handle(handle);
    const clutter_info *info = clutter_class_of(c);
    if (!info || info->skins.size() < 2) return;
    // skin starts at -1, so the first toggle applies skin 0, the next skin 1, and so on in turn.
    // Skins past the second are not reached.
    c->skin = c->skin == 0 ? 1 : 0;
    clutter_set_skin(c, info->skins[(size_t)c->skin].name.c_str());
}

int clutter_play_sound(clutter *c) {
    const clutter_info *info = clutter_class_of(c);
    if (!info) return 0;
    if (info->use_sound < 0) return -1;
    // Keeping the handle lets clutter_usable refuse another use while the sound plays, and lets
    // clutter_delete stop it.
    c->use_sound = play_foley_3d(info->use_sound, c->pos);
    return c->use_sound;
}

// Swaps in a mesh that is already loaded; for any other name the old mesh stays. A prop left
// without a mesh, whether the load failed or it had none before, is marked dead.
void clutter_change_mesh(clutter *c, const char *mesh_file) {
    if (!c) return;
    if (mesh_file && ymesh_mesh_is_loaded(mesh_file)) {
        obj_release_mesh(c);
        c->mesh = nullptr;
        obj_load_mesh(c, mesh_file, MESH_KIND_STATIC);
    }
    if (!c->mesh) c->flags |= OF_DEAD;
}

int clutter_mesh_kind_of_file(const char *mesh_file) {
    for (int i = 0; mesh_file && i < clutter_num_classes; i++)
        if (string_equal_cstr(clutter_classes[i].mesh_file, mesh_file))
            return clutter_classes[i].mesh_kind;
    return MESH_KIND_NONE;
}

void clutter_clock_angles(float level_time, float out[3]) {
    // Cutting to whole seconds makes the hands move in steps. At 3725.8 s the remainders are 5,
    // 125 and 3725, giving about 0.524, 0.218 and 0.108 radians.
    const long t = (long)level_time;
    out[0] = float(t % 60) / 60.0f * PI2;
    out[1] = float(t % 3600) / 3600.0f * PI2;
    out[2] = float(t % 216000) / 216000.0f * PI2;
}

namespace {

void draw_clock(const object *o) {
    float angles[3];
    clutter_clock_angles(level.level_time, angles);
    const float half[3] = {SECOND_HALF_WIDTH, HAND_HALF_WIDTH, HAND_HALF_WIDTH};
    const float length[3] = {LONG_HAND, LONG_HAND, SHORT_HAND};
    const vector centre = o->pos + o->orient.fvec * CLOCK_FACE_OFFSET;
    const vector &r = o->orient.rvec, &u = o->orient.uvec;
    // The axis passes through the prop's position along its facing. The face centre lies on that
    // same line, so turning a hand leaves its pivot where it is.
    const vector axis = -o->orient.fvec;
    static const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int h = 0; h < 3; h++) {
        // The length grows with the prop's radius, while the half width and face offset are used
        // as they stand. Unturned, a hand reaches from the centre against uvec.
        const float l = length[h] * o->radius;
        const vector corners[4] = {centre - r * half[h], centre - r * half[h] - u * l,
                                   centre + r * half[h] - u * l, centre + r * half[h]};
        vector turned[4];
        for (int k = 0; k < 4; k++)
            vector_rotate_about_axis(turned[k], corners[k], angles[h], o->pos, axis);
        gr_3d_poly(clock_bitmaps[h], 4, turned, uvs, mode_clock, 255, 255, 255, 255);
    }
}

} // namespace

void clutter_draw_clocks() {
    for (int i = 0; i < clock_count; i++) {
        object *o = obj_from_handle(clocks[i]);
        if (o && !(o->flags & (OF_DEAD | OF_HIDDEN))) draw_clock(o);
    }
}

int clutter_clock_count() {
    return clock_count;
}

const uint8_t *clutter_alive_bits() {
    return alive_bits;
}

int clutter_level_count() {
    return level_props;
}

int clutter_count() {
    return live_count;
}

void clutter_reinit_carried(object *obj, const char *mesh_file) {
    clutter *o = clutter_from_object(obj);
    if (!o || o->class_index < 0) return;
    clutter_info &c = class_of(o);
    // A prop that still has its mesh keeps it, and the file name is not used.
    if (!o->mesh && mesh_file && mesh_file[0]) obj_load_mesh(o, mesh_file, c.mesh_kind);
    obj_init_room(o, nullptr);
    obj_update_room(o);
    // Its glares and looping sound ended with the level it left.
    if (o->loop_sound < 0 || !snd_is_playing(o->loop_sound))
        o->loop_sound = play_foley_3d(c.sound, o->pos);
    make_glares(o, c);
}

static float clutter_max_life(object *o) {
    return class_of(static_cast<clutter *>(o)).life;
}

// A class without a use sound is never usable. The radius is filled in even when the answer is no.
static bool clutter_usable(object *o, object *, float *radius) {
    clutter *c = static_cast<clutter *>(o);
    const clutter_info &info = class_of(c);
    if (radius) *radius = info.use_radius;
    return info.use_sound >= 0 && !(c->use_sound >= 0 && snd_is_playing(c->use_sound));
}

// The contact hook returns nothing, so the call is made for its side effect, the crushing by an
// APC.
static void clutter_contact(object *o) {
    clutter_collide(o);
}

// An unknown name needs no test here: clutter_create refuses the negative class index and the
// result is -1.
int32_t clutter_create_by_name(const char *class_name, int32_t parent, const vector &pos,
                               const matrix &orient) {
    clutter *c = clutter_create(clutter_find_class(class_name), "", parent, pos, orient, false);
    return c ? c->handle : -1;
}

void clutter_install() {
    // make and unmake go together: a record allocated as clutter has to be deleted as clutter for
    // its own members to be destroyed.
    HOOK(obj_type_table[OBJ_CLUTTER], make, make_record);
    HOOK(obj_type_table[OBJ_CLUTTER], unmake, unmake_record);
    HOOK(obj_type_table[OBJ_CLUTTER], remove, clutter_delete);
    HOOK(obj_type_table[OBJ_CLUTTER], move, clutter_move);
    HOOK(obj_type_table[OBJ_CLUTTER], render, clutter_render);
    HOOK(obj_type_table[OBJ_CLUTTER], level_close, object_does_nothing);
    HOOK(obj_type_table[OBJ_CLUTTER], max_life, clutter_max_life);
    HOOK(obj_type_table[OBJ_CLUTTER], use_type, class_use_type);
    // A prop with a use sound can be used again once the sound has ended.
    HOOK(obj_type_table[OBJ_CLUTTER], usable, clutter_usable);
    HOOK(obj_type_table[OBJ_CLUTTER], hide, object_does_nothing);
    HOOK(obj_type_table[OBJ_CLUTTER], unhide, object_does_nothing);
    HOOK(obj_type_table[OBJ_CLUTTER], damage, clutter_damage);

    HOOK(obj_phys_types[OBJ_CLUTTER], hit_world, clutter_collide);
    HOOK(obj_phys_types[OBJ_CLUTTER], contact, clutter_contact);
    HOOK(obj_phys_types[OBJ_CLUTTER], pre_move, object_does_nothing);
    HOOK(obj_phys_types[OBJ_CLUTTER], post_move, object_does_nothing);

    HOOK(entity_hook, clutter_create, clutter_create_by_name);
}
