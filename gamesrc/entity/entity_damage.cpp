#include "gamesrc/entity/entity_damage.h"

#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/object/corpse.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/gameplay/movemode.h"
#include "g_solid/face.h"
#include "ysdk/geom/ymesh.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/gamewide/gamesound.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/sound/snd.h"

namespace {

bool player_body(const entity *e) {
    return (e->object::flags & OF_PLAYER) != 0;
}

// On a server the armour takes two points of damage for each of its own.
void server_damage(entity *e, float damage) {
    if (damage > 2.0f * e->armor) {
        e->life -= damage - 2.0f * e->armor;
        e->armor = 0.0f;
    } else {
        e->armor -= damage * 0.5f;
    }
}

int32_t fire_killer(entity *e, int32_t responsible_uid) {
    // The burn's source once burning lands; until then the one who lit it.
    if (entity *r = entity_find_by_uid(responsible_uid)) return r->handle;
    (void)e;
    return -1;
}

float damage_hook(object *o, float amount, obj_handle source, int damage_type, const collide_info *,
                  int) {
    object *src = obj_from_handle(source);
    return entity_damage(static_cast<entity *>(o), amount, source, damage_type,
                         src ? src->uid : -1);
}

bool has_motion(const entity *e, int action) {
    return action >= 0 && action < ENTITY_NUM_ACTIONS && e->action_anims[action].motion >= 0;
}

constexpr int STATE_COWER = 13;
// A vehicle squashes bodies lighter than this; a crusher squashes while it
// moves or turns faster than this (squared).
constexpr float CRUSH_MAX_MASS = 30.0f;
constexpr float CRUSHER_MIN_SPEED2 = 0.5f;

// A body sweeps this far above and below its position for the floor its
// corpse lies on; a floor is a face this level and this large.
constexpr float CORPSE_PROBE_UP = 0.5f, CORPSE_PROBE_DOWN = 1.5f;
constexpr float CORPSE_FLOOR_MIN_Y = 0.5f, CORPSE_FLOOR_MIN_AREA = 1.0f;

bool corpse_orientation(entity *e, matrix &orient) {
    orient = e->orient;
    if (entity_movemode_id(e) == MOVEMODE_TURRET) return true;
    collide_info hit;
    const vector start = e->pos + vector{0, CORPSE_PROBE_UP, 0};
    const vector end = e->pos - vector{0, CORPSE_PROBE_DOWN, 0};
    if (!collide_sphere_sweep(start, end, e->physics_info, hit))
        return !entity_netgame() && !entity_split_screen();
    if (hit.hit_handle != -1) return false;
    if (hit.face && hit.normal.y > CORPSE_FLOOR_MIN_Y &&
        g_face_get_area(hit.face) > CORPSE_FLOOR_MIN_AREA) {
        // Upright on the floor, still facing the way it faced.
        vector f = e->orient.fvec - hit.normal * vector_dot(e->orient.fvec, hit.normal);
        if (vector_length_squared(f) < 1e-6f) f = e->orient.uvec;
        matrix_from_fvec_uvec(orient, f, hit.normal);
        e->physics_info.contact = hit;
    }
    return true;
}

bool running(const timestamp &t) {
    return t.value != -1 && !timestamp_elapsed(t);
}

const entity_info &mesh_class(const entity *e) {
    return e->mesh_class ? *e->mesh_class : *entity_class_of(e);
}

} // namespace

void entity_play_pain_sound(entity *e, float severity) {
    const entity_info &m = mesh_class(e);
    if (e->life <= 0.0f) {
        if (m.death_sound >= 0 && !(e->flags & EF_DEATH_SOUND_DONE)) {
            const int s = foley_random_sound(m.death_sound);
            if (s >= 0) obj_play_sound(e, e->eye_pos, s, 1.0f, 0.0f);
            e->flags |= EF_DEATH_SOUND_DONE;
        }
        return;
    }
    if ((e->flags & EF_DYING) && e->player) return;
    if (e->ai.mode == AI_MODE_INERT || e->ai.mode == AI_MODE_PANIC || running(e->pain_timer))
        return;
    timestamp_set(e->pain_timer, 1000);
    const int row = severity > 0.3f ? m.med_pain_sounds : m.low_pain_sounds;
    const int s = row >= 0 ? foley_random_sound(row) : -1;
    if (s >= 0 && !(e->pain_sound >= 0 && snd_is_playing(e->pain_sound)))
        e->pain_sound = obj_play_sound(e, e->eye_pos, s, 1.0f, 0.0f);
}

float entity_armour_absorb(const entity *e, float damage, int damage_type) {
    if (e->armor <= 0.0f || damage_type == DAMAGE_ELECTRICAL || damage_type == DAMAGE_ENERGY)
        return 0.0f;
    const float c = damage_type == DAMAGE_FIRE ? damage : damage * DAMAGE_ARMOUR_SHARE;
    return c < e->armor ? c : e->armor;
}

float entity_damage(entity *e, float damage, int32_t killer, int damage_type,
                    int32_t responsible_uid) {
    const entity_info &c = *entity_class_of(e);
    const float given = damage;
    const bool server = entity_netgame() && !entity_netgame_client();
    if (server) {
        server_damage(e, damage);
    } else {
        if (damage_type >= 0 && damage_type < DAMAGE_NUM_TYPES)
            damage *= c.damage_factors[damage_type];
        const float dealt = damage;
        if (e->armor > 0.0f) {
            const float absorbed = entity_armour_absorb(e, damage, damage_type);
            e->armor -= absorbed;
            damage -= absorbed;
        }
        e->life -= damage;
        damage = dealt;
    }
    if (e->life >= 0.0f && e->life <= DAMAGE_DEATH_THRESHOLD) e->life = DAMAGE_DEAD_LIFE;

    if (e->life <= 0.0f) {
        if (damage_type == DAMAGE_FIRE && killer == -1)
            e->killer_handle = fire_killer(e, responsible_uid);
        else
            e->killer_handle = killer;
        if (server && e->net_byte == 0xff) {
            object *k = obj_from_handle(killer);
            const entity *ke = k && k->type == OBJ_ENTITY ? static_cast<entity *>(k) : nullptr;
            if (ke && player_body(ke) && ke->player) e->net_byte = ke->player->net_byte;
        }
    }
    if (given > DAMAGE_FLINCH_MIN) entity_flinch(e);
    if (c.life > 0.0f) {
        const float severity = damage / c.life;
        if (severity > 0.001f && damage_type != DAMAGE_SUFFOCATION)
            entity_play_pain_sound(e, severity);
    }
    if (damage_type == DAMAGE_ELECTRICAL && !(e->flags & EF_AIM_POSE) &&
        !(e->shock_sound >= 0 && snd_is_playing(e->shock_sound)))
        e->shock_sound = snd_play_3d(DAMAGE_SHOCK_SOUND, e->pos, 1.0f, 0);

    if (!player_body(e) && e->life > 0.0f) ai_on_hit(e->ai, killer, damage, false);
    return damage;
}

bool entity_has_room_to_fall(entity *e, bool forward) {
    const float dist = 3.0f * e->physics_info.reach * (forward ? 1.0f : -1.0f);
    const vector f = e->orient.fvec;
    const vector end = e->pos + f * dist;
    if (collide_line_level(e->pos, end, 0, nullptr)) return false;
    const vector low{0, -0.5f * e->radius, 0};
    if (collide_line_level(e->pos + low, end + low, 0, nullptr)) return false;
    const vector down{0, -(e->radius + 1.0f), 0};
    const vector mid = e->pos + f * (0.5f * dist);
    if (!collide_line_level(mid, mid + down, 0, nullptr)) return false;
    if (!collide_line_level(end, end + down, 0, nullptr)) return false;
    return true;
}

int entity_choose_death_action(entity *e) {
    int d = e->death_action;
    if ((e->flags & EF_CROUCHING) || e->state == STATE_COWER || e->next_state == STATE_COWER) {
        d = DEATH_CROUCH;
    } else if (d == DEATH_BLAST_FORWARD || d == DEATH_HEAD_FORWARD || d == DEATH_CHEST_FORWARD) {
        if (!entity_has_room_to_fall(e, true)) d = -1;
    } else if (d == DEATH_BLAST_BACKWARD || d == DEATH_HEAD_BACKWARD || d == DEATH_CHEST_BACKWARD) {
        if (!entity_has_room_to_fall(e, false)) d = -1;
    }
    if (d == -1 || (d == DEATH_CHEST_BACKWARD && crt_rand() % 2 == 0)) {
        static constexpr int pick[3] = {DEATH_GENERIC, DEATH_LEG_LEFT, DEATH_LEG_RIGHT};
        d = pick[crt_rand() % 3];
    }
    if (has_motion(e, d)) return d;
    return has_motion(e, DEATH_GENERIC) ? DEATH_GENERIC : -1;
}

bool entity_crush_check(entity *e, entity *other) {
    const bool vehicle = entity_class_is_vehicle(e->class_index);
    const physics_info &p = e->physics_info;
    if (vehicle && entity_nano_shield_up(other)) return true;
    if (vehicle) {
        if (other->physics_info.mass < CRUSH_MAX_MASS &&
            (vector_length_squared(p.velocity) > 0.0f ||
             vector_length_squared(p.rot_velocity) > 0.0f))
            entity_squash(other);
        return false;
    }
    // Our physics keeps no contact kind: a crusher crushes whenever it runs.
    if (entity_is_crusher(e)) {
        if (vector_length_squared(p.velocity) > CRUSHER_MIN_SPEED2 ||
            vector_length_squared(p.rot_velocity) > CRUSHER_MIN_SPEED2 ||
            (entity_class_of(e)->flags & ECF_APC && e->flags & EF_MANNED))
            entity_squash(other);
        return false;
    }
    return !player_body(other);
}

void entity_start_dying(entity *e) {
    if (e->flags & EF_DYING) return;
    if (entity_netgame_client() && !(e->object::flags & OF_SERVER_KILLED)) return;
    e->ai.move_input = {0, 0, 0};
    if (entity_movemode_id(e) != MOVEMODE_FALL) e->physics_info.velocity = {0, 0, 0};
    e->physics_info.rot_velocity = {0, 0, 0};
    e->flags |= EF_DYING;
    obj_interaction_remove(e);

    if (player_body(e) && !entity_netgame() && !entity_split_screen()) {
        e->death_action = -1;
    } else {
        const int d = e->corpse_action >= 0 ? e->corpse_action : entity_choose_death_action(e);
        if (e->mesh && entity_class_of(e)->mesh_kind == MESH_KIND_CHARACTER) {
            ymesh_stop_all_actions(e->mesh);
            e->aim_blend = 0.0f;
        }
        if (!has_motion(e, d)) {
            e->death_action = -1;
        } else {
            e->death_action = d;
            const bool custom = entity_class_of(e)->flags & ECF_CUSTOM_CORPSE;
            entity_start_action(e, d, 1.0f, !custom, true);
            e->flags |= custom ? EF_CUSTOM_DEATH : EF_DEATH_ACTION;
        }
    }
    if (e->ai.weapon >= 0 && entity_hook.weapon_off) entity_hook.weapon_off(e, e->ai.weapon);
    entity_stop_voice(e);
}

void entity_dying_frame(entity *e) {
    const bool finish = e->death_action < 0 || !entity_action_is_playing(e, e->death_action);
    if (finish) entity_finish_dying(e);
}

void entity_finish_dying(entity *e) {
    obj_flag_dead(e);
    const entity_info &c = *entity_class_of(e);
    if (e->death_action < 0 && string_length(c.corpse_mesh_file) == 0) return;
    const char *pose = e->death_action >= 0 ? entity_action_name(e->death_action) : "";
    matrix orient;
    if (corpse_orientation(e, orient) && corpse_create(e, pose, e->pos, orient, false, true))
        blood_corpse_pools(e);
}

void entity_damage_install() {
    obj_type_table[OBJ_ENTITY].damage = damage_hook;
    entity_frame_hook.start_dying = entity_start_dying;
    entity_frame_hook.dying_frame = entity_dying_frame;
    entity_frame_hook.crush_check = entity_crush_check;
    // A blast asks for the fall away from it; the dying picks it when there
    // is room.
    obj_phys.entity_set_death_direction = [](object *o, int direction) {
        static_cast<entity *>(o)->death_action = direction;
    };
}
