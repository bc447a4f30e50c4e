/*
 * Turns a dead entity into a corpse object and runs it until it is removed. corpse_install puts
 * the handlers into the object and physics type tables, and corpse_create makes no corpse before
 * that. A new corpse takes over the entity's helmet, fire and, unless the class names another,
 * mesh. corpse_move then cools, fades and poses it, while corpse_contact decides whether a landing
 * makes it burst, slide or rest. A body over the limit first fades, is then flagged dead by
 * corpse_move, and corpse_delete lets go of what it still holds.
 */
#include "gamesrc/entity/corpse.h"

#include "g_solid/solid.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/weapon_head.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/particle/particle_emitter.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

static_assert(sizeof(corpse) <= OBJ_POOL_RECORD_SIZE, "a corpse fits its pool record");

namespace {

constexpr uint32_t CORPSE_PHYSICS = PF_GRAVITY | PF_DRAG | PF_WORLD_COLLIDE | PF_PAIRS;
constexpr float COOLING_RATE = 0.002f; // of the class temperature a second
constexpr float POSE_EXTRA_SECONDS = 0.3f;
constexpr float DROP_POSE_FRACTION = 0.75f;
constexpr float BLOOD_STRENGTH = 100.0f;
constexpr float SETTLE_PROBE = 1.0f;
constexpr float TIP_PUSH = 1.1f;
constexpr float BURNT_FACTOR = 0.2f;
constexpr uint8_t SPECIAL_VISION_DEFAULT[4] = {0, 32, 0, 255};

int live = 0;

float level_now() {
    return level.level_time;
}

entity_info *class_of(const corpse *c) {
    return c->class_index >= 0 && c->class_index < entity_class_count
               ? &entity_classes[c->class_index]
               : nullptr;
}

object *make_corpse(void *storage, int) {
    return new (storage) corpse();
}

void unmake_corpse(object *o) {
    static_cast<corpse *>(o)->~corpse();
}

void pose_death(corpse *c) {
    if (!c->mesh || c->death_action < 0) return;
    ymesh_stop_all_states(c->mesh);
    ymesh_play_action(c->mesh, c->death_action, 1.0f, 1);
    float length = ymesh_get_action_length(c->mesh, c->death_action);
    // One call covers the whole motion, so the body is not seen falling again. The extra 0.3
    // seconds carry it past the end: a 2 second death is advanced by 2.3.
    ymesh_advance(c->mesh, length, 0, c->pos, c->orient);
    ymesh_advance(c->mesh, POSE_EXTRA_SECONDS, 0, c->pos, c->orient);
}

// Gives 0 for a front death, 1 for a back one and 2 for anything else, a missing name included.
// The front words are tested first, so a name holding both gives 0.
int hit_side_of(const char *anim) {
    if (!anim) return 2;
    if (str_stristr(anim, "forward") || str_stristr(anim, "front")) return 0;
    if (str_stristr(anim, "back")) return 1;
    return 2;
}

void come_to_rest(corpse *c) {
    physics_info &p = c->physics_info;
    p.flags = (p.flags & ~uint32_t(PF_ACTIVE)) | PF_IN_CONTACT | PF_WAS_IN_CONTACT;
    p.velocity = p.rot_velocity = p.ang_momentum = {0, 0, 0};
    // On something that does not give way, a mover's brush say, it goes.
    if (p.contact.inv_mass == 0.0f && obj_from_handle(p.contact.hit_handle)) corpse_fade_out(c);
}

int motion_of(const entity *e, int action) {
    return action >= 0 && action < ENTITY_NUM_ACTIONS ? e->action_anims[action].motion : -1;
}

// Counts once, then fades one corpse per pass. A fading corpse is no longer removable, so the next
// search passes over it: three above the limit means three searches, and the three oldest go.
void enforce_limit() {
    int removable = 0;
    for (object *o = obj_type_first(OBJ_CORPSE); o; o = obj_type_next(o))
        if (corpse_is_removable(static_cast<corpse *>(o))) removable++;
    while (removable > CORPSE_MAX_REMOVABLE) {
        corpse *oldest = nullptr;
        for (object *o = obj_type_first(OBJ_CORPSE); o; o = obj_type_next(o)) {
            corpse *c = static_cast<corpse *>(o);
            if (corpse_is_removable(c) && (!oldest || c->birth_time < oldest->birth_time))
                oldest = c;
        }
        if (!oldest) break;
        corpse_fade_out(oldest);
        removable--;
    }
}

} // namespace

void corpse_init() {
    live = 0;
}

void corpse_reinit_carried(object *o, const char *mesh_file) {
    corpse_reload_mesh(static_cast<corpse *>(o), mesh_file);
}

void corpse_install() {
    HOOK(obj_type_table[OBJ_CORPSE], make, make_corpse);
    HOOK(obj_type_table[OBJ_CORPSE], unmake, unmake_corpse);
    HOOK(obj_type_table[OBJ_CORPSE], remove, corpse_delete);
    HOOK(obj_type_table[OBJ_CORPSE], move, corpse_move);
    HOOK(obj_type_table[OBJ_CORPSE], render, corpse_render);
    HOOK(obj_type_table[OBJ_CORPSE], damage, corpse_damage);
    obj_fill_quiet_hooks(OBJ_CORPSE);
    HOOK(obj_phys_types[OBJ_CORPSE], hit_world, corpse_contact);
    HOOK(obj_phys_types[OBJ_CORPSE], contact, object_does_nothing);
}

bool corpse_is_fading(const corpse *c) {
    return c && (c->cflags & CF_FADING);
}

bool corpse_is_removable(const corpse *c) {
    return c && !(c->cflags & (CF_FADING | CF_KEEP | CF_LEVEL_PLACED)) && !(c->flags & OF_HIDDEN);
}

// A corpse already fading is not removable, so a second call cannot set fade back to 1 and prolong
// it.
void corpse_fade_out(corpse *c) {
    if (!corpse_is_removable(c)) return;
    c->cflags |= CF_FADING;
    c->fade = 1.0f;
}

corpse *corpse_from_handle(obj_handle handle) {
    object *o = obj_from_handle(handle);
    return o && o->type == OBJ_CORPSE ? static_cast<corpse *>(o) : nullptr;
}

corpse *corpse_create(entity *e, const char *death_anim, const vector &pos, const matrix &orient,
                      bool level_placed, bool pose_now) {
    if (!e) return nullptr;
    entity_info *cls = entity_class_of(e);
    // Without a corpse mesh in the class, the corpse is given the entity's own mesh pointer
    // further down, so the mesh has to outlive the entity.
    bool own_mesh = cls && string_length(cls->corpse_mesh_file) > 0;
    // The entity's own flags word hides the object's.
    if (!own_mesh) static_cast<object *>(e)->flags |= OF_KEEP_MESH;
    obj_flag_dead(e);
    if (obj_type_table[OBJ_CORPSE].make != make_corpse) return nullptr;

    obj_create_info info;
    const physics_info &ep = e->physics_info;
    info.drag = ep.drag;
    info.mass = ep.mass;
    info.radius = ep.reach;
    for (const physics_sphere &s : ep.spheres)
        varray_push(info.spheres, s);
    info.pos = pos;
    info.orient = orient;
    info.physics_flags = CORPSE_PHYSICS;
    if (cls && (cls->flags & ECF_COLLIDE_CORPSE)) info.physics_flags |= PF_ENTITY_COLLIDE;
    if (own_mesh) {
        info.mesh_file = cls->corpse_mesh_file.c_str();
        info.mesh_kind = MESH_KIND_STATIC;
    }
    // In the body's room: a body standing on a floor may reach a hair below it.
    object *o = obj_create(OBJ_CORPSE, 0, e->handle, info, 0, e->room);
    if (!o) return nullptr;
    corpse *c = static_cast<corpse *>(o);
    live++;

    if (!(static_cast<const entity *>(e)->flags2 & EF2_NO_SHADOW)) shadow_fill_caster(e, c->shadow);
    if (cls && (cls->flags & ECF_HUMANOID)) c->cflags |= CF_SHADOW;
    if (cls && (cls->flags2 & 0x20)) c->cflags |= CF_CLASS_BIT;
    c->uid = e->uid;
    c->entity_word = int32_t(e->flags2);
    c->death_action = -1;
    c->light = e->motion.floor_color;

    if (!own_mesh) c->mesh = e->mesh;
    if (c->mesh && cls && cls->mesh_kind == MESH_KIND_CHARACTER) {
        if (!(cls->flags & ECF_CUSTOM_CORPSE)) {
            // Two lookups: the name gives an action, and the entity's table gives the motion for
            // it. An action out of range gives -1, and pose_death then has nothing to play.
            c->death_action = motion_of(e, entity_action_from_name(death_anim ? death_anim : ""));
            if (pose_now) c->cflags |= CF_POSE_AGAIN;
            corpse_update_spheres(c);
        } else {
            if (e->corpse_action >= 0) ymesh_set_state_weight(c->mesh, e->corpse_action, 1.0f);
            c->cflags |= CF_STATE_POSE;
        }
    }
    c->radius = c->physics_info.reach > 0.0f ? c->physics_info.reach : c->radius;
    c->material = e->material;
    c->birth_time = level_now();
    // The table gives no corpse life of its own: the class's life.
    c->life = cls && cls->life > 0.0f ? cls->life : 100.0f;
    c->class_index = e->class_index;
    c->fire = nullptr;
    c->sound = -1;
    c->physics_info.velocity = c->physics_info.rot_velocity = {0, 0, 0};
    c->death_anim = death_anim ? death_anim : "";
    // While the timer is invalid corpse_move leaves the emitters running. Only a class with a
    // corpse_emitter_lifetime sets it, in milliseconds: 2.5 seconds becomes 2500.
    timestamp_invalidate(c->emitter_timer);

    if (cls && cls->corpse_emitter >= 0 && cls->corpse_emitter < EMITTER_MAX_TYPES &&
        emitter_types[cls->corpse_emitter]) {
        if (particle_emitter *em = emitter_create(c->handle, emitter_types[cls->corpse_emitter],
                                                  c->room, &c->pos, true)) {
            emitter_attach(c, em);
            if (cls->corpse_emitter_lifetime > 0.0f)
                timestamp_set(c->emitter_timer,
                              int(std::lround(cls->corpse_emitter_lifetime * 1000.0f)));
        }
    }
    // These flags and birth_time must be set before enforce_limit, which looks at the new corpse
    // too: a kept or level-placed one is neither counted nor faded.
    if (e->flags2 & EF2_KEEP_CORPSE) c->cflags |= CF_KEEP;
    if (level_placed) c->cflags |= CF_LEVEL_PLACED;
    enforce_limit();

    c->temperature = cls ? cls->body_temperature : 0.0f;
    c->drop_action = motion_of(e, EA_CORPSE_DROP);
    c->carry_action = motion_of(e, EA_CORPSE_CARRY);
    c->hit_side = hit_side_of(death_anim);
    // The helmet changes owner: the entity's pointer and flag are cleared because corpse_delete
    // will free the mesh.
    if ((e->flags & EF_HELMET) && e->helmet_mesh) {
        c->held_mesh = e->helmet_mesh;
        e->helmet_mesh = nullptr;
        e->flags &= ~uint32_t(EF_HELMET);
    }
    obj_pairs_join(c);
    // A fire burns on in the corpse.
    if (burn_record *fire = static_cast<burn_record *>(e->burn)) {
        // Cleared before the handover, so the entity and the corpse do not hold the record
        // together; entity_fire_record_clear lets go of one holder only.
        e->burn = nullptr;
        burn_transfer_to_corpse(fire, c->handle);
    }
    return c;
}

void corpse_update_spheres(corpse *c) {
    physics_info &p = c->physics_info;
    if (c->mesh) {
        // The smaller count wins, since the loop only overwrites spheres the body already has: 5
        // in the mesh and 3 in the body update 3. The reach and radius are then worked out again
        // from the result.
        int n = std::min(ymesh_get_num_cspheres(c->mesh), p.spheres.count);
        for (int i = 0; i < n; i++)
            ymesh_get_csphere(c->mesh, i, &p.spheres[i].centre, &p.spheres[i].radius);
    }
    physics_calc_bound_radius(p);
    c->radius = p.reach;
}

// ---- the frame

void corpse_move(object *o) {
    corpse *c = static_cast<corpse *>(o);
    if (c->life < 0.0f) {
        obj_flag_dead(c);
        return;
    }
    if (c->cflags & CF_FADING) {
        // fade starts at 1 and loses the frame time, so a corpse takes one second to vanish.
        c->fade -= frametime;
        if (c->fade <= 0.0f) obj_flag_dead(c);
    }
    if (c->emitter_timer.value >= 0 && timestamp_elapsed(c->emitter_timer)) {
        timestamp_invalidate(c->emitter_timer);
        for (particle_emitter *e = c->emitters; e; e = e->next_attached)
            emitter_stop(e);
    }
    entity_info *cls = class_of(c);
    if (c->temperature > 0.0f && cls)
        c->temperature -= frametime * COOLING_RATE * cls->body_temperature;
    if ((c->cflags & CF_POSE_AGAIN) && c->death_action >= 0) {
        pose_death(c);
        c->cflags &= ~uint32_t(CF_POSE_AGAIN);
        corpse_update_spheres(c);
    }
    if (object *item = obj_from_handle(c->item)) {
        vector at;
        obj_get_tag_pos(c, at);
        obj_set_pos(item, at);
    }
    if (c->mesh) ymesh_advance(c->mesh, frametime, 0, c->pos, c->orient);
}

// Returns true while the corpse should go on sliding and false once it may rest. Rest needs ground
// within one unit below the centres of at least two spheres; a body with one sphere or none is not
// probed and gives true.
bool corpse_settle(corpse *c) {
    physics_info &p = c->physics_info;
    if (p.spheres.count <= 1) return true;
    int on_ground = 0;
    collide_info last;
    for (const physics_sphere &s : p.spheres) {
        vector centre;
        vector_unrotate(centre, s.centre, p.cur_orient);
        centre += p.cur_pos;
        collide_info hit;
        if (collide_line_level(centre, centre - vector{0, SETTLE_PROBE, 0}, CF_FLAG13, &hit)) {
            on_ground++;
            last = hit;
        }
    }
    if (on_ground > 1) {
        // come_to_rest reads this contact next, to see whether the body lies on something that
        // does not give way.
        p.contact = last;
        return false;
    }
    // f is 1.1 times the speed into the surface, so falling at 4 onto flat ground gives 4.4, and
    // the push along the normal turns that into 0.4 upward. The push along d is nothing when the
    // body is straight above the contact and the whole of f when it is level with it, so an
    // overhanging body tips over.
    float f = -TIP_PUSH * vector_dot(p.velocity, p.contact.normal);
    if (f <= 0.0f) return true;
    vector d = p.cur_pos - p.contact.pos;
    vector_normalize_safe(d);
    const vector &n = p.contact.normal;
    p.velocity += n * f + d * ((1.0f - vector_dot(d, n)) * f);
    return true;
}

int corpse_contact(object *o) {
    corpse *c = static_cast<corpse *>(o);
    physics_info &p = c->physics_info;
    // Only the speed into the surface counts, so a fast slide along a floor does not burst the
    // body.
    if (vector_dot(p.contact.normal, p.velocity) < -CORPSE_HARD_LANDING) {
        object *by = obj_from_handle(p.contact.hit_handle);
        if (!projectile_is_wide(by)) {
            g_solid *level = level_solid();
            blood_spray(c->pos, level ? g_solid_find_room_at(level, c->pos) : nullptr, p.velocity,
                        BLOOD_STRENGTH);
            snd_play_3d(CORPSE_SOUND_BURST, c->pos, 1.0f, 0);
            obj_flag_dead(c);
            return HIT_WORLD_STOP;
        }
    }
    // A dropped character is posed again at each contact, three quarters into its drop motion (1.5
    // seconds of a 2 second one), and slides until corpse_settle lets it rest. A corpse that was
    // not dropped rests at its first contact.
    if (c->cflags & CF_DROPPED) {
        if (c->mesh && ymesh_get_type(c->mesh) == YMESH_CHARACTER && c->drop_action >= 0) {
            ymesh_stop_all_states(c->mesh);
            ymesh_stop_all_actions(c->mesh);
            ymesh_play_action(c->mesh, c->drop_action, 1.0f, 1);
            float length = ymesh_get_action_length(c->mesh, c->drop_action);
            ymesh_advance(c->mesh, length * DROP_POSE_FRACTION, 0, c->pos, c->orient);
        }
        // A sliding body makes contact again and again; this keeps the sound from starting over
        // itself.
        if (c->sound == -1 || !snd_is_playing(c->sound))
            c->sound = snd_play_3d(CORPSE_SOUND_DROP, c->pos, 1.0f, 0);
        if (corpse_settle(c)) return HIT_WORLD_SLIDE;
        come_to_rest(c);
        return HIT_WORLD_SLIDE;
    }
    come_to_rest(c);
    return HIT_WORLD_STOP;
}

void corpse_render(object *o) {
    corpse *c = static_cast<corpse *>(o);
    if (!c->mesh) return;
    ymesh_render_info info;
    gr_color vision;
    if (special_vision(&vision)) {
        if (vision.a == 0)
            vision = {SPECIAL_VISION_DEFAULT[0], SPECIAL_VISION_DEFAULT[1],
                      SPECIAL_VISION_DEFAULT[2], SPECIAL_VISION_DEFAULT[3]};
        info.flat_color = vision;
    }
    if (c->cflags & CF_FADING) info.alpha = std::clamp(int(std::lround(c->fade * 255.0f)), 0, 255);
    // The light factor falls evenly from 1 to 0.2 as the corpse burns: 6 seconds in, it is 0.6. At
    // 12 seconds it meets BURNT_FACTOR, so the change to CF_BURNT shows no jump.
    float dark = 1.0f;
    if (c->cflags & CF_BURNT)
        dark = BURNT_FACTOR;
    else if ((c->cflags & CF_BURNING) && c->fire)
        dark = 1.0f - (1.0f - BURNT_FACTOR) *
                          std::min(burn_fraction(static_cast<burn_record *>(c->fire)), 1.0f);
    info.flags = 0x80;
    info.light_r = uint8_t(float(c->light.r) * dark);
    info.light_g = uint8_t(float(c->light.g) * dark);
    info.light_b = uint8_t(float(c->light.b) * dark);
    info.orient = c->orient;
    ymesh_render(c->mesh, c->pos, c->orient, info);
    entity_info *cls = class_of(c);
    if (!c->held_mesh || !cls || cls->helmet_prop < 0) return;
    matrix m;
    vector p;
    // Uses the same info as the body, so the helmet fades and darkens with it.
    if (ymesh_get_prop_world_transform(c->mesh, cls->helmet_prop, c->orient, c->pos, &m, &p))
        ymesh_render(c->held_mesh, p, m, info);
}

float corpse_damage(object *o, float amount, obj_handle, int damage_type, const collide_info *,
                    int) {
    // Other damage leaves the corpse untouched and is reported as 0. Explosive damage is reported
    // in full, even beyond the life that was left.
    if (damage_type != DAMAGE_EXPLOSIVE) return 0.0f;
    o->life -= amount;
    if (o->life < 0.0f) obj_flag_dead(o);
    return amount;
}

void corpse_delete(object *o) {
    corpse *c = static_cast<corpse *>(o);
    c->death_anim = "";
    if (object *item = obj_from_handle(c->item)) obj_flag_dead(item);
    // Puts the fire out and frees its record now, rather than leaving it active for an object that
    // is going.
    if (c->fire) entity_fire_record_clear(static_cast<burn_record *>(c->fire), false);
    c->fire = nullptr;
    if (c->held_mesh) ymesh_free(c->held_mesh);
    c->held_mesh = nullptr;
    live--;
}

// Only sets the flag: a corpse that was rendered keeps whatever value it had before.
void corpse_mark_unrendered() {
    for (object *o = obj_type_first(OBJ_CORPSE); o; o = obj_type_next(o))
        if (!(o->flags & OF_RENDERED)) static_cast<corpse *>(o)->cflags |= CF_UNRENDERED;
}
