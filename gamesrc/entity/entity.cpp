/*
 * Makes, looks up and deletes entities, and loads the motions, weapons, sounds and effects their
 * class calls for. entity_init reads the class table and resets the shared counters and handles,
 * while entity_install puts this code's make, unmake and remove functions in the object type
 * table. entity_create has obj_create make the object and its mesh, then fills in the rest in an
 * order where later steps use earlier results, such as the state motions handed to the mesh data
 * step. entity_delete releases what the entity holds and clears its handle from the other
 * entities.
 */
#include "gamesrc/entity/entity.h"

#include "g_solid/g_light.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/class_fx.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/footstep.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/mp_character.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/particle_emitter.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ca/character.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Starts with no hooks set, so a hook must be tested before it is called, as specials does.
entity_hooks entity_hook = {};

int entity_count = 0;
entity *entity_local_player = nullptr;
int entity_voice_count = 0;
int entity_red_flare_bitmap = -1, entity_green_flare_bitmap = -1;
int entity_invuln_bitmap = -1, entity_damage_bitmap = -1;
int entity_sub_hit_foley = -1;
// Shared by all shielded entities. A value of -1 means not found yet, and entity_create looks the
// clip up again for the next shielded entity.
int entity_nano_small_hit_clip = -1, entity_nano_big_hit_clip = -1, entity_nano_destroy_clip = -1;
// One mesh serves every jeep; the first jeep made loads it, and deleting a jeep leaves it in
// place.
ymesh *entity_jeep_gun_mesh = nullptr;
int entity_jeep_gun_muzzle_prop = -1;

namespace {

const matrix world_identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

int load_bitmap(const char *name) {
    return bm_can_load(name, YFILE_ANY_PATH_TYPE) ? bm_load(name, YFILE_ANY_PATH_TYPE, true) : -1;
}

// Upright start: up is the world's up, the heading is kept.
void make_upright(matrix &m) {
    const vector up{0, 1, 0};
    m.uvec = up;
    // A forward row along the up axis would give a cross product of no length. The nudge turns (0,
    // 1, 0) into (0.1, 1, 0), so the right row becomes (0, 0, -0.1) and the body ends up facing
    // +x.
    if (std::fabs(vector_dot(m.fvec, up)) > 0.99f) m.fvec.x += 0.1f;
    vector_cross(m.rvec, up, m.fvec);
    // A forward row of no length, or of no number (a level's respawn point
    // may give either), has no heading to keep: the body faces the world's
    // forward rather than no way at all.
    if (!(vector_length(m.rvec) > 1e-6f)) m.rvec = {1, 0, 0};
    if (std::fabs(vector_dot(m.rvec, up)) > 0.99f) m.rvec.x += 0.1f;
    // Forward is rebuilt from right and up, which removes its tilt and leaves only the heading.
    vector_cross(m.fvec, m.rvec, up);
    matrix_orthogonalize(m);
}

// Settles the physics flags from the gameplay class, not the mesh class. ECF2_COLLIDE_ENTITY wins
// over ECF_NO_COLLIDE, so a class with both still collides. Jeeps, drillers and APCs are driven
// and get no region push. Mouselook turning and network movement apply to player bodies only.
uint32_t physics_flags_for(const entity_info &c, int create_flags) {
    uint32_t f = PF_ACTIVE;
    if ((c.flags2 & ECF2_COLLIDE_ENTITY) || !(c.flags & ECF_NO_COLLIDE))
        f |= PF_WORLD_COLLIDE | PF_PAIRS | PF_ENTITY_COLLIDE;
    if (c.use_type == USE_TURRET) f |= PF_NO_WALK;
    const bool player_body = create_flags & ECREATE_PLAYER;
    if (player_body && (c.flags & ECF_MOUSELOOK)) f |= PF_CONTROL_TURN;
    f |= (c.flags & (ECF_JEEP | ECF_DRILLER | ECF_APC)) ? PF_DRIVEN : PF_REGION_PUSH;
    if (player_body && (create_flags & ECREATE_NETGAME)) f |= PF_NET_MOVED;
    return f;
}

// Null when there is no mesh or the mesh is of another type; fill_slot then leaves its slot empty.
base_character *character_of(const entity *e) {
    return e->mesh && ymesh_get_type(e->mesh) == YMESH_CHARACTER
               ? static_cast<base_character *>(ymesh_get_data(e->mesh))
               : nullptr;
}

// A slot from a class list entry: the motion registered on the character.
void fill_slot(anim_ref &slot, base_character *ch, const anim_def *list, int count,
               const char *name, bool is_state) {
    // The slot is reset first, so a motion the class does not list, or a missing character, leaves
    // it at its defaults instead of at an older motion.
    slot = anim_ref{};
    const int i = entity_class_find_anim(list, count, name);
    if (i < 0 || !ch) return;
    slot.motion = character_load_skeleton(ch, list[i].file.c_str(), is_state);
    slot.index = i;
    if (!is_state) slot.sound = list[i].sound;
    // Only states carry triggers. Their times are in seconds and become frames at 30 a second,
    // rounded to the nearest: 0.5 becomes frame 15.
    if (slot.motion >= 0 && is_state)
        for (int t = 0; t < list[i].trigger_count; ++t)
            character_add_event(ch, slot.motion, list[i].triggers[t].name.c_str(),
                                static_cast<int>(std::lround(list[i].triggers[t].time * 30.0f)));
}

ymesh *start_effect(const char *file) {
    ymesh *fx = ymesh_create_anim_fx(file, 9999999);
    if (fx) ymesh_set_state_weight(fx, 0, 1.0f);
    return fx;
}

// An emitter of a type carried by the entity.
particle_emitter *attach_emitter(entity *e, int type) {
    // A type outside the table or an empty entry gives null, which create_breath tests before it
    // moves the emitter.
    if (type < 0 || type >= emitter_num_types || !emitter_types[type]) return nullptr;
    particle_emitter *em = emitter_create(e->handle, emitter_types[type], e->room, nullptr, true);
    emitter_attach(e, em);
    return em;
}

// Hands out the class's primary, secondary and melee weapons, where a negative index means none.
// It must run after ai_info_reset, and after the weapon motions are loaded, since the primary
// selects them.
void add_default_weapons(entity *e, const entity_info &c) {
    ai_info &ai = e->ai;
    if (c.default_primary >= 0) {
        const int w = c.default_primary;
        ai_add_weapon(ai, w, -1);
        ai.weapon = w;
        entity_body_weapon_anims(e, w);
        // Ammo is set, not added: if the primary and secondary share an ammo type, the secondary's
        // maximum replaces the primary's.
        if (const weapon_info *wi = entity_weapon_class_get(w); wi && wi->ammo_type >= 0)
            ai.ammo[wi->ammo_type] = wi->max_ammo_cur;
    }
    if (c.default_secondary >= 0) {
        const int w = c.default_secondary;
        ai_add_weapon(ai, w, -1);
        ai.alt_weapon = w;
        if (const weapon_info *wi = entity_weapon_class_get(w); wi && wi->ammo_type >= 0)
            ai.ammo[wi->ammo_type] = wi->max_ammo_cur;
    }
    if (c.default_melee >= 0) ai_add_weapon(ai, c.default_melee, -1);
    // Looks at the weapon now in hand, so a melee weapon that was only added above does not count.
    if (const weapon_info *wi = entity_weapon_class_get(ai.weapon); wi && (wi->flags & WIF_MELEE))
        ai.evade_phase = 0;
}

// The class is not const here because the loaded fly sound is stored in it; the loop that plays it
// belongs to the entity.
void start_sounds(entity *e, entity_info &c) {
    if (!string_is_empty(c.fly_sound_file)) {
        c.fly_sound = snd_load_checked(c.fly_sound_file.c_str(), c.fly_sound_min_dist, 1.0f, 1.0f);
        if (c.fly_sound >= 0)
            e->fly_sound_loop = snd_add_looping(c.fly_sound, e->pos, c.fly_sound_volume);
    }
    if (c.move_sound >= 0) {
        const int s = foley_get_sound(c.move_sound, 0);
        if (s >= 0) e->move_sound = snd_play_3d(s, e->pos, 1.0f, 0);
    }
}

// Only a mesh with a "mouth" prop gets an emitter, either slime or breath by the class flag.
void create_breath(entity *e, const entity_info &c) {
    e->mouth_prop = e->mesh ? ymesh_find_prop(e->mesh, "mouth") : -1;
    if (e->mouth_prop < 0) return;
    const int type =
        emitter_find_type((c.flags2 & ECF2_DROOLS_SLIME) ? "slime drool" : "player breath");
    e->breath_emitter = attach_emitter(e, type);
    vector pos{0, 0, 0};
    matrix m = world_identity;
    // Puts the emitter at the mouth straight away, facing along the prop's forward row. If the
    // transform cannot be read the emitter stays where it was made.
    if (e->breath_emitter && ymesh_get_prop_transform(e->mesh, e->mouth_prop, &pos, &m))
        emitter_set_pos(e->breath_emitter, pos, m.fvec);
}

// Class names the game treats specially.
bool class_is(const entity_info &c, const char *name) {
    // Case does not matter, but the whole name must match: "auto turret head" is not "auto
    // turret".
    return str_icmp(c.name.c_str(), name) == 0;
}

void specials(entity *e, const entity_info &c) {
    if (c.flags & ECF_ENVIROSUIT) e->flags |= EF_ENVIROSUIT;
    if ((c.flags & ECF_JEEP) && e->mesh) {
        e->jeep_gun_prop = ymesh_find_prop(e->mesh, "jeep_gun");
        // Loaded once for all jeeps; after a failed load the next jeep tries again.
        if (!entity_jeep_gun_mesh) {
            entity_jeep_gun_mesh = ymesh_create_static("jeep_gun.y3d", 1, -1);
            if (entity_jeep_gun_mesh)
                entity_jeep_gun_muzzle_prop = ymesh_find_prop(entity_jeep_gun_mesh, "muzzle_1");
        }
    }
    if (class_is(c, "medic1") && entity_hook.clutter_create)
        e->held_clutter[1] = entity_hook.clutter_create("syringe", e->handle, e->pos, e->orient);
}

// Makes the head as a second entity with the base as its parent and puts it in the base's first
// seat. This calls entity_create from within entity_create, but goes no deeper because the head's
// class name is a different one. If the head cannot be made the base stands without it.
void make_turret_head(entity *e) {
    const int head_class = entity_find_class("auto turret head");
    entity *head = entity_create(head_class, "", e->handle, e->pos, e->orient, 0, -1);
    if (!head) return;
    head->team = 0;
    // An entity has its own flags field that hides the object's, so the object's flags must be
    // named in full.
    head->object::flags |= OF_ATTACH_FREE_ORIENT;
    if (e->seats.count > 0) entity_seat_take(e, 0, head);
}

// Gives null when memory runs out instead of throwing.
object *make_record(void *, int) {
    return new (std::nothrow) entity();
}

void unmake_record(object *o) {
    // The cast makes delete work on the full entity, so that its own members are destroyed too.
    delete static_cast<entity *>(o);
}

} // namespace

void entity_create_thrusters(entity *e, const entity_info &c) {
    // An unnamed thruster still pushes a null, which keeps the effects at the same indices as the
    // class's thrusters.
    for (int i = 0; i < c.thruster_count; ++i)
        varray_push(e->thruster_fx,
                    c.thruster_fx_names[i][0] ? start_effect(c.thruster_fx_names[i]) : nullptr);
}

namespace {

object *make_corona(int32_t host, int prop, int glare_class, bool headlamp) {
    return glare_create(host, prop, glare_class, headlamp);
}

STAND_IN(entity_coronas, object *(int32_t host, int prop, int glare_class, bool headlamp));

} // namespace

void entity_create_coronas(entity *e, const entity_info &c) {
    // Props and glares are paired by index, and the shorter list sets the number: three props and
    // two glares make at most two coronas.
    for (int i = 0; i < c.corona_props.count && i < c.corona_glares.count; ++i) {
        const int prop = c.corona_props.items[i], glare = c.corona_glares.items[i];
        if (prop < 0 || glare < 0) continue;
        // A corona is a headlamp when its glare class appears anywhere in the class's headlamp
        // list.
        bool headlamp = false;
        for (int h = 0; h < c.headlamp_glares.count; ++h)
            headlamp = headlamp || c.headlamp_glares.items[h] == glare;
        if (object *g = STAND_IN_OR(entity_coronas, make_corona)(e->handle, prop, glare, headlamp))
            varray_push(e->corona_glares, g);
    }
}

// Compares without regard to case and returns the first match. A null list gives -1, which lets
// callers pass the list of a weapon that has none.
int entity_class_find_anim(const anim_def *list, int count, const char *name) {
    if (!list || !name) return -1;
    for (int i = 0; i < count; ++i)
        if (str_icmp(list[i].name.c_str(), name) == 0) return i;
    return -1;
}

entity_info *entity_class_of(const entity *e) {
    return static_cast<entity_info *>(e->type_class);
}

void entity_init() {
    // A static initialiser runs once, so the shutdown is registered a single time however often
    // entity_init is called.
    static const int at_exit = std::atexit(entity_shutdown);
    (void)at_exit;
    // The counters are cleared before the table is read, and the clips further down go back to -1
    // so that the next shielded entity looks them up again.
    entity_class_count = 0;
    entity_count = 0;
    entity_voice_count = 0;
    entity_read_table();
    entity_local_player = nullptr;
    entity_red_flare_bitmap = load_bitmap("Light_lilredflare01.tga");
    entity_green_flare_bitmap = load_bitmap("Light_lilgreenflare01.tga");
    entity_invuln_bitmap = load_bitmap("powerup-invuln.ybm");
    entity_damage_bitmap = load_bitmap("powerup-damage.ybm");
    blood_init();
    footstep_init();
    entity_nano_small_hit_clip = entity_nano_big_hit_clip = entity_nano_destroy_clip = -1;
    entity_sub_hit_foley = foley_find("Sub Hit");
}

// The type table calls with a plain object, so this only casts and passes it on.
static void entity_remove(object *o) {
    entity_delete(static_cast<entity *>(o));
}

void entity_install() {
    HOOK(obj_type_table[OBJ_ENTITY], make, make_record);
    HOOK(obj_type_table[OBJ_ENTITY], unmake, unmake_record);
    HOOK(obj_type_table[OBJ_ENTITY], remove, entity_remove);
    entity_install_queries();
}

entity *entity_first() {
    return static_cast<entity *>(obj_type_first(OBJ_ENTITY));
}

entity *entity_next(const entity *e) {
    return static_cast<entity *>(obj_type_next(e));
}

void entity_find_seats(entity *e) {
    if (!e->mesh) return;
    // Seats are numbered from 1 and the search ends at the first gap: props 1, 2 and 4 give two
    // seats.
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "interface_%d", n);
        const int prop = ymesh_find_prop(e->mesh, name);
        if (prop < 0) break;
        // The entity owns its seats, and entity_delete frees them. An occupant of -1 means the
        // seat is empty.
        seat *s = new seat;
        s->prop = prop;
        s->occupant = -1;
        varray_push(e->seats, s);
    }
}

// Matches the class's motions to the slots by state and action name. A name the class lacks leaves
// its slot empty, so readers must expect a motion of -1.
void entity_load_anims(entity *e, const entity_info &anim_class) {
    base_character *ch = character_of(e);
    for (int s = 0; s < ENTITY_NUM_STATES; ++s)
        fill_slot(e->state_anims[s], ch, anim_class.states.get(), anim_class.state_count,
                  entity_state_name(s), true);
    for (int a = 0; a < ENTITY_NUM_ACTIONS; ++a)
        fill_slot(e->action_anims[a], ch, anim_class.actions.get(), anim_class.action_count,
                  entity_action_name(a), false);
    // Both sets are copied once filled, so a later change to the working slots leaves the base
    // copy as it was loaded.
    std::copy(std::begin(e->state_anims), std::end(e->state_anims), e->state_anims_base);
    std::copy(std::begin(e->action_anims), std::end(e->action_anims), e->action_anims_base);
}

// The gameplay class decides which weapons get slots, while the motions come from the animation
// class. If that class has no list for a weapon, the slots exist but stay empty. The array
// pointers are simply overwritten, so an entity that already holds slots must first go through
// entity_free_weapon_anims.
void entity_load_weapon_anims(entity *e, const entity_info &c, const entity_info &anim_class) {
    base_character *ch = character_of(e);
    for (int w = 0; w < MAX_WEAPON_TYPES; ++w) {
        if (c.weapon_states[w]) {
            anim_ref *slots = new anim_ref[ENTITY_NUM_STATES];
            for (int s = 0; s < ENTITY_NUM_STATES; ++s) {
                fill_slot(slots[s], ch, anim_class.weapon_states[w].get(),
                          anim_class.weapon_state_counts[w], entity_state_name(s), true);
                slots[s].sound = -1;
            }
            e->weapon_state_anims[w] = slots;
        }
        if (c.weapon_actions[w]) {
            anim_ref *slots = new anim_ref[ENTITY_NUM_ACTIONS];
            for (int a = 0; a < ENTITY_NUM_ACTIONS; ++a)
                fill_slot(slots[a], ch, anim_class.weapon_actions[w].get(),
                          anim_class.weapon_action_counts[w], entity_action_name(a), false);
            e->weapon_action_anims[w] = slots;
        }
    }
}

// Cuts at the last dot, so "one.two.ext" becomes "one.two"; a name too long for the buffer is cut
// short.
void entity_character_name(const char *file, char *base, size_t size) {
    std::snprintf(base, size, "%s", file);
    if (char *dot = std::strrchr(base, '.')) *dot = 0;
}

// Loads a character and registers its motions without making an entity. Null means the class uses
// no character or the load failed. The flag is true only when this call brought the character in,
// which is why character_find is asked before the load.
base_character *entity_preload_character(const entity_info &mesh_class,
                                         const entity_info &anim_class, bool *loaded) {
    *loaded = false;
    if (mesh_class.mesh_kind != MESH_KIND_CHARACTER) return nullptr;
    char base[YMESH_NAME_LEN];
    entity_character_name(mesh_class.mesh_file.c_str(), base, sizeof base);
    *loaded = !character_find(base);
    base_character *ch = ymesh_load_character(base);
    if (!ch) {
        *loaded = false;
        return nullptr;
    }
    // One slot is reused and its contents thrown away; what counts is that fill_slot registers the
    // skeletons and events on the character.
    anim_ref slot;
    const entity_info &a = anim_class;
    for (int s = 0; s < ENTITY_NUM_STATES; ++s)
        fill_slot(slot, ch, a.states.get(), a.state_count, entity_state_name(s), true);
    for (int i = 0; i < ENTITY_NUM_ACTIONS; ++i)
        fill_slot(slot, ch, a.actions.get(), a.action_count, entity_action_name(i), false);
    for (int w = 0; w < MAX_WEAPON_TYPES; ++w) {
        // The list is tested in the loop condition, so a weapon without one is skipped at once.
        for (int s = 0; a.weapon_states[w] && s < ENTITY_NUM_STATES; ++s)
            fill_slot(slot, ch, a.weapon_states[w].get(), a.weapon_state_counts[w],
                      entity_state_name(s), true);
        for (int i = 0; a.weapon_actions[w] && i < ENTITY_NUM_ACTIONS; ++i)
            fill_slot(slot, ch, a.weapon_actions[w].get(), a.weapon_action_counts[w],
                      entity_action_name(i), false);
    }
    return ch;
}

void entity_free_weapon_anims(entity *e) {
    for (int w = 0; w < MAX_WEAPON_TYPES; ++w) {
        delete[] e->weapon_state_anims[w];
        delete[] e->weapon_action_anims[w];
        // Clearing the pointers makes a second call harmless, since delete[] accepts null.
        e->weapon_state_anims[w] = e->weapon_action_anims[w] = nullptr;
    }
}

// Three classes may be at work: the given one sets behaviour, the mesh class sets the look and
// spheres, and the animation class sets the motions. They differ only for a player body with a
// multiplayer character. Returns null for a bad class index or when obj_create fails; after that
// point a missing mesh, sound or effect does not stop creation.
entity *entity_create(int class_index, const char *name, int32_t parent, const vector &pos,
                      const matrix &orient, int create_flags, int mp_character) {
    if (class_index < 0 || class_index >= entity_class_count) return nullptr;
    // A running netgame sets the flag whatever the caller passed.
    if (game_in_netgame()) create_flags |= ECREATE_NETGAME;
    entity_info &c = entity_classes[class_index];
    const bool player_body = create_flags & ECREATE_PLAYER;

    entity_info *mesh_class = &c, *anim_class = &c;
    const multi_character *mp = player_body ? entity_mp_character_get(mp_character) : nullptr;
    const int mp_entity_class = mp ? mp->entity_class : -1,
              mp_anim_class = mp ? mp->anim_class : -1;
    if (mp_entity_class >= 0) {
        mesh_class = entity_class_get(mp_entity_class);
        entity_info *ac = entity_class_get(mp_anim_class);
        // A missing mesh class falls back to the given class, and a missing animation class to the
        // mesh class, so neither pointer is null below.
        if (!mesh_class) mesh_class = &c;
        anim_class = ac ? ac : mesh_class;
    }

    uint32_t oflags = 0;
    if (c.mesh_kind == MESH_KIND_ANIM_FX) oflags |= OF_NO_PAIRS;
    if (player_body) oflags |= OF_PLAYER;
    if (create_flags & ECREATE_HIDDEN) oflags |= OF_HIDDEN;
    if (create_flags & ECREATE_NO_PLAYER_COLLIDE) oflags |= OF_NO_PLAYER_COLLIDE;
    // The class can refuse player collision even when the caller did not ask for it.
    if (!(c.flags2 & ECF2_COLLIDE_PLAYER)) oflags |= OF_NO_PLAYER_COLLIDE;

    matrix m = orient;
    const int mode_id = entity_class_move_mode(c)->id;
    // Fighters and flying robots keep their pitch and bank. The others are straightened before the
    // object is made, so the body, its spawn direction and its view angles all start from the same
    // matrix.
    if (mode_id != MOVEMODE_FIGHTER && mode_id != MOVEMODE_ROBOT_FLY) make_upright(m);

    obj_create_info info;
    info.mesh_file = mesh_class->mesh_file.c_str();
    info.mesh_kind = mesh_class->mesh_kind;
    info.mass = c.mass;
    info.material = c.material;
    info.pos = pos;
    info.orient = m;
    // A starting value only; the class's drag replaces it further down.
    info.drag = 10.0f;
    info.radius = -1.0f;
    for (int i = 0; i < mesh_class->spheres.count; ++i) {
        const class_sphere &s = mesh_class->spheres.items[i];
        varray_push(info.spheres,
                    physics_sphere{s.centre, s.radius, s.spring_constant, s.spring_length});
    }
    info.physics_flags = physics_flags_for(c, create_flags);

    entity *e =
        static_cast<entity *>(obj_create(OBJ_ENTITY, class_index, parent, info, oflags, nullptr));
    if (!e) return nullptr;
    float r = 0, g = 0, b = 0;
    g_light_get_ambient(&r, &g, &b);
    entity_motion &mo = e->motion;
    // Ambient parts are scaled to bytes with the fraction dropped, so 0.5 becomes 127. The alpha
    // already there is kept.
    mo.floor_color = {static_cast<uint8_t>(r * 255.0f), static_cast<uint8_t>(g * 255.0f),
                      static_cast<uint8_t>(b * 255.0f), mo.floor_color.a};
    mo.cls = &c;

    e->player = nullptr;
    e->flags = e->flags2 = 0;
    e->type_class = &c;
    e->mesh_class = mesh_class;
    e->class_index = class_index;
    e->vehicle = entity_class_is_vehicle(class_index);
    // Needs the mesh that obj_create loaded, because the motions are registered on its character.
    entity_load_weapon_anims(e, c, *anim_class);

    e->name = name ? name : "";
    e->armor = (create_flags & ECREATE_NETGAME) ? 0.0f : c.envirosuit;
    e->spawn_forward = m.fvec;

    if (c.flags & ECF_NANO_SHIELD) {
        e->nano_shield = new ::nano_shield;
        // The class's speed is kept here because the entity itself moves at the shield's speed of
        // 8 while it has one.
        e->nano_shield->saved_max_vel = c.max_vel;
        e->nano_shield->fx = start_effect("NanoShieldConstant.yfx");
        // Pointers to the shared handles, so that the loop fills each of them in place and skips
        // those already found.
        int *clips[] = {&entity_nano_small_hit_clip, &entity_nano_big_hit_clip,
                        &entity_nano_destroy_clip};
        const char *names[] = {"Nano Shield Small Hit", "Nano Shield Big Hit",
                               "Nano Shield Destroy"};
        for (int i = 0; i < 3; ++i)
            if (*clips[i] < 0) {
                *clips[i] = class_fx_yclip(names[i]);
                if (*clips[i] >= 0) class_fx_yclip_page_in(*clips[i]);
            }
    }

    physics_info &p = e->physics_info;
    if (c.flags & (ECF_JEEP | ECF_DRILLER | ECF_APC)) {
        p.elasticity = 0.2f;
        p.friction = 0.1f;
        vector lo{0, 0, 0}, hi{0, 0, 0};
        if (e->mesh) ymesh_get_bbox(e->mesh, &lo, &hi);
        const vector d = hi - lo;
        const float mass = c.mass / 12.0f;
        // Inertia of a solid box the size of the mesh. With a mass of 1200 and a box of 2 by 1 by
        // 4, mass / 12 is 100 and the diagonal is 1700, 2000 and 500. It is stored inverted, and
        // the world version is then derived from it.
        matrix inertia{{mass * (d.y * d.y + d.z * d.z), 0, 0},
                       {0, mass * (d.x * d.x + d.z * d.z), 0},
                       {0, 0, mass * (d.x * d.x + d.y * d.y)}};
        matrix_invert(inertia);
        p.inv_inertia_body = inertia;
        physics_update_world_inertia(p);
    }

    // The seats must exist before make_turret_head puts the head in the first one.
    entity_find_seats(e);
    entity_class_resolve_props(c, *mesh_class, e->mesh);

    // The reset comes before the weapons, ammo and inputs below are written into the same record.
    ai_info_reset(e->ai, e->handle, player_body);
    e->fov_cos = c.fov_cos;
    // A negative life in the class means the entity takes no damage; it still gets 100 so that its
    // life reads as positive. A life of 0 is used as it stands.
    if (c.life >= 0.0f) {
        e->life = c.life;
    } else {
        e->life = 100.0f;
        e->object::flags |= OF_NO_DAMAGE;
    }
    timestamp_reset(e->engine_sound_timer);
    e->one_shot_sound = e->engine_sound = -1;
    add_default_weapons(e, c);

    e->forced_state = -1;
    mo.mode = entity_class_move_mode(c);
    // The shield hovers: the entity flies at the shield's own speed.
    if (e->nano_shield) mo.mode = movemode_get(MOVEMODE_HOVER);
    // Tested on the final mode, after the shield may have replaced the class's mode with hovering.
    if (mo.mode->id == MOVEMODE_TURRET) p.flags &= ~uint32_t(PF_WORLD_COLLIDE);
    // Points at a constant of this file, which outlives every entity.
    mo.move_ref_orient = &world_identity;
    mo.max_speed = e->nano_shield ? 8.0f : c.max_vel;
    e->speed_state = 1;
    entity_set_speed_mode(e, 1);

    float pitch = 0, bank = 0, heading = 0;
    matrix_extract_angles(m, pitch, bank, heading);
    // The body keeps the heading alone; pitch goes to the head through the movement mode. The
    // extraction returns bank before heading, while the vector below takes heading second.
    mo.angles = {0, heading, 0};
    vector head{0, 0, 0};
    movemode_eye_rot_from_body(&head, mo.mode, m, vector{pitch, heading, bank});
    mo.head = {head.x, head.y, head.z};
    e->vehicle_drift = {0, 0, 0};

    e->ai.mouselook = player_body && (c.flags & ECF_MOUSELOOK) ? 1 : 0;
    e->ai.turn_input = e->ai.move_input = {0, 0, 0};
    e->ai.frame_input_a = e->ai.frame_input_b = 0;
    e->ai.mouse_x = e->ai.mouse_y = 0.0f;

    const float max_vel = e->nano_shield ? 8.0f : c.max_vel;
    // Chosen so that drag times top speed equals mass times acceleration. Acceleration 10, mass 80
    // and speed 8 give 100, and a water-only class gets half of that. A top speed of zero takes a
    // fixed value, as the division would fail.
    p.drag = max_vel == 0.0f
                 ? 100.0f
                 : c.acceleration * c.mass / (max_vel * ((c.flags & ECF_WATER_ONLY) ? 2.0f : 1.0f));
    mo.move_velocity = {0, 0, 0};
    mo.standing_on = -1;

    if (e->mesh && c.mesh_kind == MESH_KIND_CHARACTER) {
        entity_load_anims(e, *anim_class);
        e->state = 0;
        e->next_state = -1;
        e->state_blend_time = e->state_blend_elapsed = 0.0f;
        entity_body_first_blend(e);
        // Advances the mesh by one frame once the first blend is set up, before the mesh data and
        // eye steps below use it.
        ymesh_advance(e->mesh, frametime, 0, e->pos, e->orient);
    }

    // This belongs to the mesh class rather than the entity, so it is skipped once the class is
    // marked done.
    if (e->mesh && !(mesh_class->flags & ECF_MESH_DATA_DONE)) {
        int crouch = e->state_anims[ES_CROUCH].motion;
        // A class without a plain crouch lends its attack crouch; with neither, -1 is passed on.
        if (crouch < 0) crouch = e->state_anims[ES_ATTACK_CROUCH].motion;
        entity_class_init_mesh_data(*mesh_class, e->mesh, e->state_anims[ES_STAND].motion, crouch,
                                    &p, (create_flags & ECREATE_NETGAME) != 0);
    }
    e->eye_pos = e->pos;
    entity_update_eye(e);
    e->eye_orient = mo.eye_orient = e->orient;
    // The centres are taken from the mesh class again, since the step above was given that class
    // to fill in. The shorter list bounds the copy.
    for (int i = 0; i < p.spheres.count && i < mesh_class->spheres.count; ++i)
        p.spheres[i].centre = mesh_class->spheres.items[i].centre;
    // The sweeps gather faces within the reach: it must cover the spheres.
    physics_calc_bound_radius(p);

    start_sounds(e, c);

    timestamp_set(e->flinch_timer, 0);
    timestamp_set(e->muzzle_flash_timer, 0);
    timestamp_reset(e->shell_eject_timer);
    e->burn = nullptr;
    e->handgun_spread_factor = 1.0f;
    // For these fields -1 means none; entity_delete, for one, tests for it before it stops a
    // muzzle flash.
    e->drop_item_class = e->corpse_action = e->death_spawn = e->engine_rev_sound = -1;
    e->pain_sound = e->death_action = e->flinch_action = e->youfired = e->muzzle_light = -1;

    entity_create_thrusters(e, c);
    e->cockpit_fx =
        string_is_empty(c.cockpit_fx_name) ? nullptr : start_effect(c.cockpit_fx_name.c_str());

    for (int i = 0; i < c.emitters.count; ++i)
        attach_emitter(e, c.emitters.items[i]);
    entity_create_coronas(e, c);

    timestamp_set(e->idle_timer, 0);
    e->fidget_action = e->event_action_motion = -1;
    e->warmup_fx =
        string_is_empty(c.warmup_fx_name) ? nullptr : start_effect(c.warmup_fx_name.c_str());
    mo.ground_material = 0;
    e->drill_angle = e->drill_speed = 0.0f;
    e->drill_sound = -1;
    // The list is given one entry per class sphere first, so that the update has places to write
    // to; the body's position only fills them until then.
    e->sphere_world_pos.count = 0;
    for (int i = 0; i < mesh_class->spheres.count; ++i)
        varray_push(e->sphere_world_pos, e->pos);
    entity_update_sphere_world_pos(e);

    // One story character stands where the floor probe would move her.
    const bool story_exception = str_icmp(e->name.c_str(), "cs_corwin") == 0 &&
                                 str_icmp(level.current_file_name, "L11S3.zql") == 0;
    if (e->room && entity_movemode_is_run_or_apc(e) && !story_exception) physics_check_ground(e);

    e->climb_state = 0;
    e->climb_region = nullptr;
    // Counted after the last early return, so each entity made here is matched by the decrement in
    // entity_delete.
    ++entity_count;

    if (!player_body) {
        timestamp_set_random(e->idle_timer, 5000, 30000);
        for (int w = 0; w < weapon_count; ++w) {
            // Others than players start with a partly used clip: a size of 30 gives 2 to 29
            // rounds, never a full one.
            const int n = weapon_info_table[w].clip_size_cur;
            // Clips of 2 or less keep what they were given.
            if (n > 2) e->ai.clip[w] = 2 + crt_rand() % (n - 2);
        }
    }

    timestamp_set(e->shake_timer, 0);
    create_breath(e, c);
    timestamp_set(e->last_shot_timer, -1000);
    e->shock_sound = -1;
    e->helmet_mesh = string_is_empty(c.helmet_mesh_file)
                         ? nullptr
                         : ymesh_create_static(c.helmet_mesh_file.c_str(), 1, -1);
    mo.head_min = {c.eye_min_phb.x, c.eye_min_phb.y, c.eye_min_phb.z};
    mo.head_max = {c.eye_max_phb.x, c.eye_max_phb.y, c.eye_max_phb.z};
    // Joins pair testing only now that its spheres and bounding radius are set.
    obj_pairs_join(e);

    if (class_is(c, "auto turret")) make_turret_head(e);
    specials(e, c);

    e->mp_character = mp_character;
    // Only netgames need a motion record and the respawn effect, which starts playing at once.
    // entity_delete gives both back.
    if (create_flags & ECREATE_NETGAME) {
        e->net_record = net_motion_create();
        e->respawn_fx = ymesh_create_anim_fx("respawn.yfx", 9999999);
        if (e->respawn_fx) ymesh_play_action(e->respawn_fx, 0, 1.0f, 0);
    }
    return e;
}

// Clears a handle from every entity in the list, so that none goes on pointing at an object that
// is gone. The fields are set to -1, their empty value, which is why a handle of -1 has nothing to
// clear.
void entity_forget_handle(int32_t handle) {
    if (handle == -1) return;
    for (entity *o = entity_first(); o; o = entity_next(o)) {
        for (seat *s : o->seats)
            if (s->occupant == handle) s->occupant = -1;
        if (o->host_handle == handle) {
            // An entity attached to this handle is let go and loses the free orientation it had as
            // a rider.
            o->host_handle = -1;
            o->object::flags &= ~uint32_t(OF_ATTACH_FREE_ORIENT);
        }
        ai_info &ai = o->ai;
        for (int32_t *h : {&ai.target, &ai.look_at, &ai.shoot_at, &ai.sentry_leader,
                           &ai.carried_corpse, &o->killer_handle, &o->death_spawn})
            if (*h == handle) *h = -1;
        // Removes by moving the last attacker into the gap, so order is not kept. Walking
        // backwards means the one moved in has already been tested: forgetting 5 in 5, 7, 5 leaves
        // 7.
        for (int32_t i = ai.attackers.count - 1; i >= 0; --i)
            if (ai.attackers[i] == handle) ai.attackers[i] = ai.attackers[--ai.attackers.count];
    }
}

// Looks the class up by name and reports an unknown one on the console before returning null.
// Either name may be null in that message.
entity *entity_create_named(const char *class_name, const char *name, int32_t parent,
                            const vector &pos, const matrix &orient, int create_flags,
                            int mp_character) {
    const int index = entity_find_class(class_name);
    if (index < 0) {
        console_printf("No entity class named \"%s\"; \"%s\" is not made\n",
                       class_name ? class_name : "", name ? name : "");
        return nullptr;
    }
    return entity_create(index, name, parent, pos, orient, create_flags, mp_character);
}

// Gives up what the entity holds but not the record itself, which unmake_record frees. Pointers,
// counts and sound handles are cleared as they go, so nothing left in the record refers to freed
// data.
void entity_delete(entity *e) {
    if (!e) return;
    ai_info_free(e->ai);
    for (seat *s : e->seats)
        delete s;
    e->seats.count = 0;
    if (e == entity_local_player) entity_local_player = nullptr;
    // The loop is turned down to zero volume and its handle dropped, unlike the other sounds,
    // which are stopped.
    if (e->fly_sound_loop >= 0) snd_set_looping_volume(e->fly_sound_loop, 0.0f);
    e->fly_sound_loop = -1;
    if (e->move_sound >= 0) snd_stop(e->move_sound);
    if (e->engine_sound >= 0) snd_stop(e->engine_sound);
    e->move_sound = e->engine_sound = -1;
    ymesh_free(e->warmup_fx);
    // The effect goes first because its pointer lives inside the shield record deleted next.
    if (e->nano_shield) ymesh_free(e->nano_shield->fx);
    delete e->nano_shield;
    for (ymesh *fx : e->thruster_fx)
        ymesh_free(fx);
    ymesh_free(e->helmet_mesh);
    ymesh_free(e->respawn_fx);
    e->warmup_fx = e->helmet_mesh = e->respawn_fx = nullptr;
    e->nano_shield = nullptr;
    if (e->youfired >= 0) youfired_stop(e->youfired);
    e->youfired = -1;
    e->thruster_fx.count = 0;
    e->name = "";
    e->sphere_world_pos.count = 0;
    ymesh_free(e->cockpit_fx);
    e->cockpit_fx = nullptr;
    if (e->breath_emitter) {
        // The emitter is taken off the entity's list before it is deleted, so the list never holds
        // a freed one.
        emitter_detach(e, e->breath_emitter);
        emitter_delete(e->breath_emitter);
        e->breath_emitter = nullptr;
    }
    // The glares themselves are objects of their own.
    e->corona_glares.count = 0;
    entity_free_weapon_anims(e);
    if (e->glow_light >= 0) g_light_free(e->glow_light);
    e->glow_light = -1;
    net_motion_free(e->net_record);
    e->net_record = nullptr;
    // Needs the entity's handle, so it must run while the record is still valid.
    entity_forget_handle(e->handle);
    --entity_count;
}
