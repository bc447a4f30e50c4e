// Weapon objects made, stepped before and after the physics, drawn and let
// go; the hits are in weapon_hit.cpp.

#include "gamesrc/weapon/weapon_obj.h"

#include "g_solid/collide.h"
#include "g_solid/delvecut.h"
#include "g_solid/g_light.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/weapon/weapon_internal.h"
#include "gamesrc/weapon/weapon_query.h"
#include "gamesrc/weapon/weapon_save.h"
#include "gamesrc/weapon/weapon_trail.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace weapon_detail;

// Carries a shot from creation to removal through the object tables that weapon_install fills.
// weapon_make builds the record in pool storage, weapon_create fills it from the shared class
// record, and weapon_delete lets its sound and light go. In between, weapon_move counts time and
// steers before the physics, weapon_post_move turns the shot and moves its light and trail after
// it, and weapons_do_frame carries charges stuck to a host. A shot's end is asked for by setting
// lifetime_left or life to zero or below: weapon_move sees it and decides between a blast and a
// quiet removal.
weapon_obj_hooks weapon_hook = {};

// weapon_make constructs the object straight into storage it is handed, so a member added to
// weapon_obj that outgrows the record must stop the build rather than overrun the storage.
static_assert(sizeof(weapon_obj) <= OBJ_POOL_RECORD_SIZE, "a weapon object fits its pool record");

namespace {

constexpr float THRUSTER_FLICKER[WEAPON_FLICKER_STEPS] = {
    0.468225f, 0.168765f, 0.318945f, 0.292866f, 0.553357f, 0.468225f, 0.180456f, 0.418465f,
    0.489958f, 1.0f,      0.468225f, 0.59982f,  0.664718f, 0.294215f, 0.0f};
constexpr float PLAIN_FLICKER[WEAPON_FLICKER_STEPS] = {
    0.768225f, 0.968765f, 0.818945f, 0.892866f, 0.853357f, 0.968225f, 0.780456f, 0.818465f,
    0.989958f, 1.0f,      0.768225f, 0.99982f,  0.664718f, 0.794215f, 0.8f};

constexpr float SLOW_SPEED = 50.0f;        // slower shots are pushed by level regions
constexpr float HOMING_BLAST_RANGE = 3.0f; // a missile this close but looking away goes off
constexpr float HOMING_BLAST_COS = 0.9f;
constexpr float RAIL_AIM_RANGE = 50.0f;
constexpr float MIN_TRACKED_RADIUS = 0.5f;
constexpr float BUBBLE_DENSITY = 4.0f;
constexpr float BUBBLE_FADE = 0.165f; // density lost per unit from the muzzle
constexpr int BUBBLES_MAX = 100;
constexpr float TRACER_APEX_TIME = 0.05f;
constexpr float TRACER_APEX_BACK = 3.0f;

// Loaded by weapon_render when the first tail is drawn and then shared by later ones; a negative
// handle means it must still be loaded.
bm_handle tail_glow_bitmap = -1;

entity *entity_of(object *o) {
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}

weapon_obj *as_weapon(object *o) {
    // A weapon whose type had no class keeps a null type_class and is answered as null here. The
    // handlers that come through this can therefore call class_of, which does not check, once they
    // have tested the result.
    return o && o->type == OBJ_WEAPON && o->type_class ? static_cast<weapon_obj *>(o) : nullptr;
}

// Such a charge has no running clock: weapon_move leaves its lifetime_left alone until
// weapon_detonate sets it below zero.
bool remote_charge(const weapon_info &wi) {
    return wi.flags & WIF_REMOTE_CHARGE;
}

// Rows given in frame's axes, in the world.
matrix from_frame(const matrix &m, const matrix &frame) {
    matrix r;
    // Each row's x, y and z count along the frame's right, up and forward axes. A row {0, 0, 1}
    // comes out as frame.fvec, so the identity gives the frame itself.
    for (int i = 0; i < 3; i++)
        r[i] = frame.rvec * m[i].x + frame.uvec * m[i].y + frame.fvec * m[i].z;
    return r;
}

// The pose of a projectile set everywhere the physics keeps one.
void set_orient(object *o, const matrix &m) {
    // The physics holds a current and a goal orientation beside the object's own. All three are
    // written together so that no step turns the shot back toward an older pose.
    o->orient = o->physics_info.cur_orient = o->physics_info.goal_orient = m;
}

bool in_view_cone(const weapon_obj *w, const weapon_info &wi, const vector &point) {
    vector d = point - w->pos;
    // A point right at the weapon has no direction to measure, so it counts as in view.
    if (!(vector_normalize_safe_len(d) > 0.0f)) return true;
    // view_cone is the full angle in degrees, so half of it is compared. A cone of 90 gives cos
    // 45, about 0.707: a point 40 degrees off the nose passes (0.766), one at 50 does not (0.643).
    return vector_dot(d, w->orient.fvec) >= std::cos(wi.view_cone * DEG_TO_RAD * 0.5f);
}

// A rail shot's beam, from the muzzle toward what the eye's line meets.
void add_rail_trail(weapon_obj *w, entity *e, const weapon_info &wi) {
    // The eye's place is only a start value. The first-person gun's muzzle replaces it when the
    // player looks through that view and the hook gives one; otherwise entity_get_muzzle does.
    vector muzzle = e->eye_pos;
    matrix aim = e->eye_orient;
    player *p = e->player;
    const bool first_person = p && game_player_camera_mode(p) == 0;
    if (!(first_person && entity_weapon_hook.fpgun_get_muzzle_pos(p, &muzzle, nullptr)))
        entity_get_muzzle(e, w->weapon_type, &muzzle, &aim);
    vector dir = e->eye_orient.fvec;
    g_collide_hit hit;
    // The line is traced from the eye, not the muzzle, and the beam is then bent from the muzzle
    // to the point met. Seen from the shooter it ends where the shot was aimed, although it starts
    // beside the eye. With nothing met within 50 units the beam runs along the eye's forward axis.
    const vector end = e->eye_pos + w->orient.fvec * RAIL_AIM_RANGE;
    if (collide_line_level_solid(e->eye_pos, end, 0, hit)) {
        vector to = hit.point - muzzle;
        if (vector_normalize_safe_len(to) > 0.0f) dir = to;
    }
    weapon_trail_add(w->handle, muzzle, dir, wi.velocity_cur);
}

// A melee blow reaches all the way at once: the first object its reach
// touches takes the hit, else the level may; it never lives on.
void strike_at_once(weapon_obj *w, const weapon_info &wi) {
    physics_info &p = w->physics_info;
    // The reach is speed times lifetime, the way the blow would have flown in its whole life: 10
    // units a second for 0.2 seconds reaches 2 units.
    const vector end = p.goal_pos + w->orient.fvec * (wi.velocity_cur * wi.lifetime_cur);
    p.goal_pos = end;
    const float r = p.reach;
    // The box must span both ends of the sweep, widened by the body's reach. One around the start
    // alone would fail the overlap test below for objects further along the blow.
    p.box_min = vector{std::min(p.cur_pos.x, end.x), std::min(p.cur_pos.y, end.y),
                       std::min(p.cur_pos.z, end.z)} -
                vector{r, r, r};
    p.box_max = vector{std::max(p.cur_pos.x, end.x), std::max(p.cur_pos.y, end.y),
                       std::max(p.cur_pos.z, end.z)} +
                vector{r, r, r};
    bool touched = false;
    for (obj_pair *pair = obj_pair_first_of(w); pair && !touched;
         pair = obj_pair_next_of(pair, w)) {
        object *other = pair->a == w ? pair->b : pair->a;
        const physics_info &op = other->physics_info;
        bool overlap = true;
        for (int k = 0; k < 3; ++k)
            overlap = overlap && p.box_min[k] < op.box_max[k] && op.box_min[k] < p.box_max[k];
        if (!overlap) continue;
        // Both contacts start again at 1, the whole path, so that a fraction left by an earlier
        // test cannot cut this one short.
        p.contact.fraction = 1.0f;
        other->physics_info.contact.fraction = 1.0f;
        touched = (pair->flags & (PAIR_MESH_A | PAIR_MESH_B))
                      ? collide_object_object_response(w, other)
                      : collide_object_object(w, other);
        if (touched) weapon_collide(w);
    }
    // The level is tried only when no object was touched, so one blow never lands on both.
    if (!touched) {
        p.contact.fraction = 1.0f;
        if (collide_object_world(w)) weapon_collide(w);
    }
    obj_flag_dead(w);
}

void explode(weapon_obj *w, const weapon_info &wi) {
    physics_info &p = w->physics_info;
    // The crater comes first, as it needs the contact normal of the last hit, which is overwritten
    // further down. A torpedo makes none, and the triggers and the shake follow only a crater that
    // was really cut.
    if (!(wi.flags & WIF_TORPEDO) && delvecut_create_crater(wi.crater_radius, w->handle, w->room,
                                                            &w->pos, &p.contact.normal, 0, 0)) {
        weapon_hook.trigger_activate_by_impact(w->pos);
        weapon_crater_shake(w);
    }
    // A netgame client skips the damage and leaves it to the server, but still shows the effects
    // below. A class with no damage radius hurts nothing around it here.
    if (decides_damage() && wi.damage_radius_cur > 0.0f)
        glass_damage_area(w->pos, weapon_obj_get_damage(w, false), wi.damage_radius_cur,
                          w->parent_handle, area_damage_type(w));
    // Only a charge's own blast sets off the clients' copies: a grenade's
    // must not set off the thrower's charges there.
    if (server() && remote_charge(wi)) weapon_hook.send_remote_charge_kill(w->parent_handle, 1);
    // Where it is, in the air: no face or object of an earlier contact
    // (a crater may have cut that face away since).
    p.contact.pos = w->pos;
    p.contact.material = 0;
    p.contact.normal = -w->orient.fvec;
    p.contact.face = nullptr;
    p.contact.hit_handle = -1;
    if (!dedicated()) weapon_impact_effects(w, false, true);
    // An entity that was after the charge or grenade itself would be left with a target about to
    // vanish, so it is turned on the one who threw it.
    if (is_fixed(w->weapon_type, WEAPON_REMOTE_CHARGE) || is_fixed(w->weapon_type, WEAPON_GRENADE))
        for (entity *e = entity_first(); e; e = entity_next(e))
            if (e->ai.target == w->handle) weapon_hook.ai_set_target(e, w->parent_handle);
}

void steer_and_close_in(weapon_obj *w) {
    object *t = obj_from_handle(w->homing_target);
    // With the target gone the shot flies on unsteered. Its handle is kept, and weapon_move
    // searches only while homing_target is negative, so no new target is looked for.
    if (!t) return;
    const float d = weapon_homing_steer(w, t);
    vector to = t->pos - w->pos;
    vector_normalize_safe(to);
    // Within 3 units and with the target more than about 26 degrees off the nose (cos 0.9), the
    // shot is passing by and would only circle. Setting life below zero lets the end test in the
    // same weapon_move call blow it up at once.
    if (d <= HOMING_BLAST_RANGE && vector_dot(w->orient.fvec, to) < HOMING_BLAST_COS)
        w->life = -1.0f;
}

void bubble_trail(weapon_obj *w) {
    vector start;
    // Where this stretch starts depends on what came before. A shot already trailing goes on from
    // last_pos, one fired under water starts at its launch point or the first-person muzzle, and
    // one that has just crossed the surface starts at the crossing. A shot in none of these states
    // leaves no bubbles.
    if (w->water_bits & WWF_UNDERWATER) {
        if (w->water_bits & WWF_BUBBLES) {
            start = w->last_pos;
        } else {
            start = w->launch_pos;
            entity *s = shooter_entity(w);
            if (s && s->player) {
                vector m;
                if (entity_weapon_hook.fpgun_get_muzzle_pos(s->player, &m, nullptr)) start = m;
            }
        }
    } else if (w->water_bits & WWF_CROSSED) {
        start = w->cross_pos;
    } else {
        return;
    }
    // Bubbles per unit thin out with distance from the launch point: 4 at the muzzle, 2.35 at 10
    // units, none beyond about 24. A first stretch of 10 units therefore gets 23 bubbles, as 23.5
    // is cut down.
    const float density = std::min(
        BUBBLE_DENSITY, BUBBLE_DENSITY - BUBBLE_FADE * vector_distance(w->launch_pos, w->pos));
    if (!(density > 0.0f)) return;
    vector dir = w->pos - start;
    const float length = vector_normalize_safe_len(dir);
    const int count = std::min(static_cast<int>(length * density), BUBBLES_MAX);
    // Set even when the stretch is too short for a single bubble, so that the next one continues
    // from last_pos instead of starting over at the muzzle.
    w->water_bits |= WWF_BUBBLES;
    if (count <= 0) return;
    entity *s = shooter_entity(w);
    g_room *room = s ? s->room : w->room;
    // The loop places bubbles from the start up to one step before the end, which keeps the end
    // point from being filled twice when the next stretch begins there.
    const float step = length / static_cast<float>(count);
    for (int i = 0; i < count; ++i) {
        const vector j{frand_range(-0.02f, 0.02f), frand_range(-0.02f, 0.02f),
                       frand_range(-0.02f, 0.02f)};
        entity_weapon_class_bubble(start + dir * (static_cast<float>(i) * step) + j, j,
                                   frand_range(0.01f, 0.02f), frand_range(-0.03f, -0.01f), room,
                                   w->parent_handle);
    }
}

void sprite(bm_handle bitmap, const vector &pos, float radius, float angle, int r, int g, int b,
            int a) {
    gr_set_bitmap(bitmap, -1);
    gr_set_color(r, g, b, a);
    gr_3d_marker(&pos, angle, radius, gr_mode_sprite);
}

void draw_tracer(weapon_obj *w, const weapon_info &wi) {
    // An effect mesh, where the class has one, replaces the drawn streak. It is advanced here
    // because it is not the object's own mesh.
    if (wi.tracer_effect) {
        ymesh_advance(wi.tracer_effect, frametime, 0, w->pos, w->orient);
        ymesh_render_info info;
        info.flags = MESH_RENDER_KEEP_FLAT;
        info.flat_color = {255, 255, 255, 255};
        ymesh_render(wi.tracer_effect, w->pos, w->orient, info);
        return;
    }
    const float r = wi.collision_radius;
    const vector &up = w->orient.uvec, &right = w->orient.rvec;
    // The head is a triangle across the flight path, joined to a single point behind it to make a
    // thin spike.
    const vector head[3] = {w->pos + up * r, w->pos + right * r - up * r,
                            w->pos - right * r - up * r};
    // In its first 0.05 seconds the shot has little path behind it, so the point is put 3 units
    // back along its nose; after that it is the last position, and the streak is as long as the
    // frame's flight.
    const bool flown = wi.lifetime_cur - w->lifetime_left > TRACER_APEX_TIME;
    const vector apex = flown ? w->last_pos : w->pos - w->orient.fvec * TRACER_APEX_BACK;
    gr_3d_quad(&head[0], &head[1], &head[2], &apex);
}

} // namespace

// ---- shared with weapon_hit.cpp

entity *weapon_detail::shooter_entity(const weapon_obj *w) {
    return entity_of(obj_from_handle(w->parent_handle));
}

int weapon_detail::area_damage_type(const weapon_obj *w) {
    // The type is compared through is_fixed, which refuses negative types, so a game without a
    // flamethrower class gets explosive damage.
    return is_fixed(w->weapon_type, WEAPON_FLAMETHROWER) ? DAMAGE_FIRE : DAMAGE_EXPLOSIVE;
}

// ---- creation

weapon_obj *weapon_create(int type, obj_handle parent, const vector &pos, const matrix &orient,
                          bool alternate, uint32_t proj_flags) {
    // An unknown type makes nothing, and so does a failed obj_create below: callers must be ready
    // for null.
    const weapon_info *cls = entity_weapon_class_get(type);
    if (!cls) return nullptr;
    const weapon_info &wi = *cls;
    object *parent_obj = obj_from_handle(parent);
    entity *pe = entity_of(parent_obj);

    bool tracer = false;
    // A player's shot from a class fired from the eye is never a tracer; for the rest the
    // shooter's own count decides. This is settled before the object is made because a tracer's
    // launch speed differs.
    if ((wi.flags & WIF_TRACERS) &&
        (!(wi.flags & WIF_FROM_EYE) || !obj_is_used_by_player(parent_obj)))
        tracer = entity_tracer_due(pe);

    obj_create_info info;
    // A file name of four characters or fewer, no more than a bare extension, counts as no mesh.
    const bool has_mesh = std::strlen(wi.mesh_file.c_str()) > 4;
    info.mesh_file = has_mesh ? wi.mesh_file.c_str() : nullptr;
    info.mesh_kind = wi.mesh_kind;
    info.mass = wi.mass;
    info.pos = pos;
    info.orient = orient;
    info.velocity = orient.fvec * (wi.velocity_cur * (tracer ? WEAPON_TRACER_SPEED : 1.0f));
    info.radius = wi.collision_radius;
    // The body collides as one sphere of the class's radius about its centre.
    obj_sphere_list_add(info.spheres, 0, 0, 0, wi.collision_radius, -1.0f, 0.0f);
    const bool grenade = is_fixed(type, WEAPON_GRENADE);
    // Grenades and flames tumble about their right axis. weapon_post_move leaves their orientation
    // alone for the same reason: turning them to face their flight would undo the spin.
    if (grenade || (wi.flags2 & WIF2_FLAME)) {
        info.material = MATERIAL_METAL;
        info.rot_velocity = orient.rvec * (grenade ? 10.0f : 20.0f);
    }
    uint32_t pf = WEAPON_PHYSICS_FLAGS;
    if (wi.flags & WIF_GRAVITY) pf |= PF_GRAVITY;
    if (wi.flags & WIF_PIERCING) pf |= PF_NO_BOUNCE;
    if (wi.velocity_cur < SLOW_SPEED) pf |= PF_REGION_PUSH;
    if (wi.flags2 & WIF2_NO_WORLD_COLLIDE) pf &= ~uint32_t(PF_WORLD_COLLIDE);
    info.physics_flags = pf;
    object *o = obj_create(OBJ_WEAPON, type, parent, info, WEAPON_CREATE_FLAGS, nullptr);
    if (!o) return nullptr;
    weapon_obj *w = static_cast<weapon_obj *>(o);

    w->life = WEAPON_OBJ_LIFE;
    // The class record is shared by the shots of its type. The cast only fits the pointer to the
    // member; class_of reads it back as const, and nothing should write through it.
    w->type_class = const_cast<weapon_info *>(cls);
    w->weapon_type = type;
    w->lifetime_left = wi.lifetime_cur;
    w->proj_flags = proj_flags;
    w->stuck_to = -1;
    // A shot fired with the shooter's head in liquid starts as under water, since it crosses no
    // surface that would tell it so.
    w->water_bits = pe && (pe->flags & EF_HEAD_IN_LIQUID) ? uint32_t(WWF_UNDERWATER) : 0u;
    w->launch_pos = pos;
    if (tracer) w->proj_flags |= WPF_TRACER;
    if (obj_is_player_obj(parent_obj)) w->proj_flags |= WPF_PLAYER;
    w->shooter_team = pe ? pe->team : 1;

    // The light stays at -1 on a dedicated server or for a class that does not glow, and
    // weapon_post_move takes that to mean there is nothing to move.
    w->light = -1;
    if (!dedicated() && wi.glow.intensity > 0.0f)
        w->light = g_light_create_point(pos, wi.glow.outer_radius, wi.glow.intensity, wi.glow.red,
                                        wi.glow.green, wi.glow.blue, true, 0, 1);
    w->flicker_phase = 0.0f;

    if (wi.trail_emitter >= 0 && wi.trail_emitter < emitter_num_types &&
        emitter_types[wi.trail_emitter])
        emitter_attach(
            w, emitter_create(w->handle, emitter_types[wi.trail_emitter], w->room, nullptr, true));

    w->fly_sound_handle = wi.fly_sound >= 0 ? snd_play_3d(wi.fly_sound, pos, 1.0f, 0) : -1;

    w->homing_target = -1;
    timestamp_set(w->homing_timer, 0);
    w->pierce_left = wi.piercing_power;
    w->thrust_left = wi.thrust_lifetime;
    w->physics_info.filter = G_COLLIDE_LIQUID;

    // Counted after entity_tracer_due was asked above, so this shot's own count bears on later
    // shots and not on itself.
    if (pe) entity_count_tracer(pe, wi.tracer_frequency);
    obj_notify_changed(w);

    if (is_fixed(type, WEAPON_RAIL_GUN) && pe && !entity_is_dying(pe)) add_rail_trail(w, pe, wi);
    if (alternate) w->proj_flags |= WPF_ALT;
    // Comes last, since the blow is struck inside this call and weapon_collide needs a filled
    // record. The object handed back is then already flagged dead, though its pointer is still
    // good for the caller.
    if (wi.flags & WIF_MELEE) strike_at_once(w, wi);
    return w;
}

// ---- before the physics

void weapon_move(object *o) {
    weapon_obj *w = as_weapon(o);
    if (!w || (w->flags & OF_DEAD)) return;
    const weapon_info &wi = class_of(w);
    if (!remote_charge(wi)) w->lifetime_left -= frametime;

    // Age is the class's lifetime less what is left. With a lifetime of 5 seconds and a wake-up
    // time of 0.5, steering starts once 4.5 or less remain; until then the shot flies straight
    // from the gun.
    const bool awake = wi.lifetime_cur - w->lifetime_left >= wi.wakeup_time;
    if ((wi.flags & WIF_HOMING) && awake) {
        if (w->homing_target < 0) {
            // A search walks all entities and traces lines through the level, so one that found
            // nothing is repeated only after the timer runs out, not each frame.
            if (timestamp_elapsed(w->homing_timer)) {
                w->homing_target = weapon_homing_find_target(w);
                timestamp_set(w->homing_timer, WEAPON_HOMING_SEARCH_MS);
            }
        } else {
            steer_and_close_in(w);
        }
    } else if ((wi.flags & WIF_ALT_LOCK) && w->homing_target >= 0 && awake) {
        steer_and_close_in(w);
    }

    // Both clocks count: lifetime_left runs out with time or by weapon_detonate, while life falls
    // to damage or is set below zero by steer_and_close_in. Either one at zero or less ends the
    // shot.
    if (w->lifetime_left > 0.0f && w->life > 0.0f) return;
    if (wi.flags & WIF_MELEE) {
        obj_flag_dead(w);
        return;
    }
    // A plain bullet that met nothing simply disappears when its time is up. A blast needs an
    // earlier touch, or a class that goes off by itself: homing shots, torpedoes, locked shots,
    // charges and grenades.
    const bool explodes = (w->proj_flags & WPF_TOUCHED) ||
                          (wi.flags & (WIF_HOMING | WIF_TORPEDO | WIF_ALT_LOCK)) ||
                          remote_charge(wi) || is_fixed(w->weapon_type, WEAPON_GRENADE);
    if (explodes) explode(w, wi);
    obj_flag_dead(w);
}

obj_handle weapon_homing_find_target(weapon_obj *w) {
    const weapon_info &wi = class_of(w);
    obj_handle best = -1;
    float best_d = 0.0f;
    for (entity *e = entity_first(); e; e = entity_next(e)) {
        // entity has a flags member of its own that hides the object's. OF_HIDDEN must be tested
        // on the base's, while EF_HEAD_IN_LIQUID in the next test belongs to the entity's.
        if ((e->object::flags & OF_HIDDEN) || entity_is_dying(e) || e->handle == w->parent_handle)
            continue;
        // A torpedo picks only targets that are in the liquid with their heads.
        if ((wi.flags & WIF_TORPEDO) && !(e->flags & EF_HEAD_IN_LIQUID)) continue;
        if (e->physics_info.reach < MIN_TRACKED_RADIUS) continue;
        if (entity_class_of(e)->flags & ECF_AMBIENT) continue;
        const float d = vector_fast_distance(w->pos, e->eye_pos);
        if (!(d < wi.scanning_range) || !in_view_cone(w, wi, e->eye_pos)) continue;
        const int flags = CF_FIRST_HIT | CF_SKIP_SEE_THROUGH;
        // The entity is passed over only when the lines to its eye and to its centre are both
        // blocked, so one with just its head above cover can still be chosen.
        if (collide_line_level(w->pos, e->eye_pos, flags, nullptr) &&
            collide_line_level(w->pos, e->pos, flags, nullptr))
            continue;
        // The nearest candidate wins; at equal distances the one found first stays.
        if (best < 0 || d < best_d) {
            best = e->handle;
            best_d = d;
        }
    }
    return best;
}

float weapon_homing_steer(weapon_obj *w, object *target) {
    physics_info &p = w->physics_info;
    vector d = target->pos - w->pos;
    const float distance = vector_length(d);
    const float s = vector_length(p.velocity);
    const weapon_info &wi = class_of(w);
    vector to = d;
    vector_normalize_safe(to);
    // The pull toward the target is added to the velocity, and the sum is then scaled back to the
    // old speed, so steering turns the shot without speeding it up. At speed 20 and turn time 2, a
    // target straight to the side adds 10: the heading swings by about 27 degrees and the speed
    // stays 20. A turn time of zero means no steering.
    if (wi.turn_time > 0.0f) p.velocity += to * (s / wi.turn_time);
    vector v = p.velocity;
    if (vector_normalize_safe_len(v) > 0.0f) p.velocity = v * s;
    return distance;
}

// ---- after the physics

void weapon_post_move(object *o) {
    weapon_obj *w = as_weapon(o);
    if (!w || (w->flags & OF_DEAD)) return;
    const weapon_info &wi = class_of(w);
    physics_info &p = w->physics_info;
    // The nose follows the flight, so a falling shot tips over. Below a speed of about 0.03 the
    // direction is no longer dependable, and the last orientation is kept.
    if (!is_fixed(w->weapon_type, WEAPON_GRENADE) && !(wi.flags2 & WIF2_FLAME) &&
        vector_length_squared(p.velocity) > 0.001f) {
        matrix m;
        matrix_from_fvec(m, p.velocity);
        set_orient(w, m);
    }
    if (w->fly_sound_handle >= 0) snd_update_3d(w->fly_sound_handle, p.goal_pos, &p.velocity, 1.0f);
    if (wi.thrust_lifetime > 0.0f) {
        w->thrust_left -= frametime;
        // When the thrust is spent the shot starts to fall and its trail stops. thrust_left keeps
        // sinking, so this runs again on later frames and must stay harmless when repeated.
        if (w->thrust_left <= 0.0f) {
            p.flags |= PF_GRAVITY;
            for (particle_emitter *e = w->emitters; e; e = e->next_attached)
                emitter_stop(e);
        }
    }
    if (w->light >= 0) {
        if (wi.flags & WIF_FLICKERS) {
            // The phase gains the number of steps each second, so one pass through the table takes
            // one second whatever the frame rate. The clamp below keeps the index inside the
            // table.
            w->flicker_phase += frametime * WEAPON_FLICKER_STEPS;
            if (w->flicker_phase >= WEAPON_FLICKER_STEPS) w->flicker_phase = 0.0f;
            const int i =
                std::clamp(static_cast<int>(w->flicker_phase), 0, WEAPON_FLICKER_STEPS - 1);
            const float k = (wi.flags & WIF_THRUSTER) ? THRUSTER_FLICKER[i] : PLAIN_FLICKER[i];
            // One reach for the light: the outer radius, flickering.
            g_light_set_radius(w->light, wi.glow.outer_radius * k);
        }
        g_light_set_pos(w->light, w->pos);
    }
    // Must run before the crossing bit is cleared below, because bubble_trail reads it to start at
    // the surface.
    if (bullet_damage(wi) && (w->water_bits & (WWF_UNDERWATER | WWF_IN_WATER))) bubble_trail(w);
    if (w->water_bits & WWF_CROSSED) {
        // After a crossing the under-water state is taken from the side the shot is on now: with
        // WWF_IN_WATER set it goes on as under water, without it as in the air. The crossing bit
        // is then dropped so that it counts for one frame only.
        w->water_bits = (w->water_bits & ~uint32_t(WWF_UNDERWATER)) |
                        ((w->water_bits & WWF_IN_WATER) ? uint32_t(WWF_UNDERWATER) : 0u);
        w->water_bits &= ~uint32_t(WWF_CROSSED);
    }
}

// ---- the world step's pass

void weapons_do_frame() {
    for (object *o = obj_type_first(OBJ_WEAPON); o; o = obj_type_next(o)) {
        weapon_obj *w = as_weapon(o);
        if (!w || w->stuck_to < 0) continue;
        object *host = obj_from_handle(w->stuck_to);
        // A charge whose host has been removed goes with it, with no blast: weapon_move passes
        // over objects flagged dead.
        if (!host) {
            obj_flag_dead(w);
            continue;
        }
        entity *e = entity_of(host);
        // A dying or slippery entity sheds the charge. Its speed is cleared so that it drops from
        // where it is, and PF_ACTIVE hands it back to the physics.
        if (e && (entity_is_dying(e) || (entity_class_of(e)->flags & ECF_SLIPPERY))) {
            w->stuck_to = -1;
            w->physics_info.velocity = {0, 0, 0};
            w->physics_info.flags |= PF_ACTIVE;
            continue;
        }
        const matrix &h = host->orient;
        // stuck_pos is kept in the host's own axes, so the charge turns with it: {0, 1, 0} stays
        // one unit along the host's up axis even when the host lies on its side.
        obj_set_pos(w, host->pos + h.rvec * w->stuck_pos.x + h.uvec * w->stuck_pos.y +
                           h.fvec * w->stuck_pos.z);
        matrix m = from_frame(w->stuck_orient, h);
        matrix_orthogonalize(m);
        set_orient(w, m);
    }
}

// ---- drawing

void weapon_render(object *o) {
    weapon_obj *w = as_weapon(o);
    if (!w) return;
    const weapon_info &wi = class_of(w);
    // The object frame has advanced an effect mesh already.
    if (w->mesh) {
        ymesh_render_info info;
        ymesh_render(w->mesh, w->pos, w->orient, info);
        if (wi.bitmap >= 0) sprite(wi.bitmap, w->pos, wi.head_radius, 0.0f, 255, 255, 255, 255);
        return;
    }
    if (wi.bitmap >= 0) {
        if (wi.flags & WIF_HAS_TAIL) {
            const vector tail = w->pos - w->orient.fvec * wi.tail_length;
            gr_set_bitmap(wi.bitmap, -1);
            gr_set_color(255, 255, 255, 255);
            gr_3d_beam_ex(&w->pos, wi.head_radius, &tail, wi.tail_radius, gr_mode_sprite, 0.0f);
            if (tail_glow_bitmap < 0) tail_glow_bitmap = bm_load("glow01.tga", -1, true);
            sprite(tail_glow_bitmap, (w->pos + tail) * 0.5f, wi.head_radius * 1.5f, 0.0f, 255, 50,
                   50, 100);
            return;
        }
        const float angle =
            (wi.flags2 & WIF2_RANDOM_BMP_ORIENT) ? frand_range(0.0f, 6.2831855f) : 0.0f;
        // The cycling alpha swings between 127 and 255 five times a second: the sine gives 0 to
        // 128, and 127 is added.
        const int alpha =
            (wi.flags2 & WIF2_CYCLE_ALPHA)
                ? static_cast<int>(std::sin(level.level_time * 31.415928f) * 64.0f + 64.0f) + 127
                : 255;
        sprite(wi.bitmap, w->pos, wi.head_radius, angle, 255, 255, 255, alpha);
        return;
    }
    if (w->proj_flags & WPF_TRACER) draw_tracer(w, wi);
}

// ---- the end

void weapon_delete(object *o) {
    weapon_obj *w = as_weapon(o);
    if (!w) return;
    if (w->fly_sound_handle >= 0) snd_stop(w->fly_sound_handle);
    w->fly_sound_handle = -1;
    g_light_free(w->light);
    w->light = -1;
    const int charge = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    const int detonator = weapon_fixed_type[WEAPON_REMOTE_CHARGE_DETONATOR];
    // The rest concerns the charge alone. A type below zero means the game has no such class, and
    // it must not match by chance.
    if (charge < 0 || w->weapon_type != charge) return;
    for (int i = 0; i < local_player_count; ++i) {
        player *p = local_players[i];
        entity *e = entity_of(obj_from_handle(game_player_entity(p)));
        if (!e || e->handle != w->parent_handle) continue;
        const int current = e->ai.weapon;
        const int pending = fpgun_pending_weapon(p);
        // When a local player's charge goes while the charge or its detonator is in hand, the
        // charge is selected again, so that the player is not left holding a detonator for it. A
        // switch already pending is the player's own choice and is left to finish.
        if ((current == charge || (detonator >= 0 && current == detonator)) && pending == -1)
            weapon_hook.player_select_weapon(p, charge, false, true);
    }
}

// ---- lookups

weapon_obj *weapon_from_handle(obj_handle handle) {
    return as_weapon(obj_from_handle(handle));
}

const weapon_info *weapon_obj_class(const weapon_obj *w) {
    // Also null for a weapon whose type had no class, so a weapon alone does not promise an
    // answer.
    return w ? static_cast<const weapon_info *>(w->type_class) : nullptr;
}

bool obj_has_live_remote_charge(object *o) {
    const int charge = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    if (!o || charge < 0) return false;
    for (object *c = obj_type_first(OBJ_WEAPON); c; c = obj_type_next(c)) {
        const weapon_obj *w = as_weapon(c);
        // A charge told to go off stops counting at once, although its object lasts until
        // weapon_move reaches it.
        if (w && w->weapon_type == charge && w->parent_handle == o->handle &&
            w->lifetime_left > 0.0f && w->life > 0.0f && !(w->flags & OF_DEAD))
            return true;
    }
    return false;
}

bool player_has_live_remote_charge(player *p) {
    if (!p) return false;
    return obj_has_live_remote_charge(obj_from_handle(game_player_entity(p)));
}

void weapon_detonate(weapon_obj *w) {
    // Only marks the charge; the blast comes with its next weapon_move. Nothing is destroyed here,
    // so this can be called while walking the list of weapons.
    if (w) w->lifetime_left = -1.0f;
}

// ---- start-up

static object *weapon_make(void *storage, int type) {
    weapon_obj *w = new (storage) weapon_obj();
    w->weapon_type = type;
    const weapon_info *cls = entity_weapon_class_get(type);
    // Left null for an unknown type; as_weapon then refuses the object.
    w->type_class = const_cast<weapon_info *>(cls);
    // What the physics reads of the class, there before the first pass.
    if (cls) {
        if (cls->flags2 & WIF2_UNDEVIATING) w->class_marks |= PROJECTILE_WIDE;
        if (cls->flags & WIF_REMOTE_CHARGE) w->class_marks |= PROJECTILE_REMOTE_CHARGE;
        w->speed = cls->velocity_cur;
    }
    return w;
}

static void weapon_unmake(object *o) {
    // Ends the object's life but frees nothing, as the storage was handed to weapon_make and is
    // not its own.
    static_cast<weapon_obj *>(o)->~weapon_obj();
}

static float weapon_max_life(object *) {
    return -1.0f;
}

static int weapon_use_type(object *, float *radius) {
    if (radius) *radius = 0.0f;
    return int(USE_WEAPON);
}

static bool weapon_usable(object *o, object *user, float *radius) {
    const weapon_obj *w = as_weapon(o);
    // Only the one who threw the charge can take it back, and not while it sticks to an entity; on
    // a wall or on another kind of object it can be picked up. When the answer is false, radius is
    // left unwritten.
    if (!w || !user || !(class_of(w).flags & WIF_REMOTE_CHARGE) ||
        w->parent_handle != user->handle || entity_of(obj_from_handle(w->stuck_to)))
        return false;
    if (radius) *radius = 2.0f;
    return true;
}

static float weapon_damage(object *, float, obj_handle, int, const collide_info *, int) {
    return 0.0f;
}

static object *create_weapon_for(int type, int32_t parent, const vector &pos, const matrix &m,
                                 uint32_t flags) {
    // The alternate-fire bit is read out of flags, and the whole word is passed on as the
    // projectile's flags too.
    return weapon_create(type, parent, pos, m, flags & WEAPON_OBJ_ALT, flags);
}

void remote_charge_detonate(object *o) {
    weapon_detonate(as_weapon(o));
}

namespace {
STAND_IN(remote_charge_detonate, decltype(remote_charge_detonate));
} // namespace

bool entity_detonate_remote_charges(entity *e) {
    return entity_each_remote_charge(e,
                                     STAND_IN_OR(remote_charge_detonate, remote_charge_detonate));
}

void weapon_reinit_carried(object *o, const char *mesh_file) {
    weapon_obj_load_mesh(as_weapon(o), mesh_file);
}

void weapon_init() {
    entity_weapon_class_init();
    weapon_trail_init();
}

void weapon_install() {
    HOOK(obj_type_table[OBJ_WEAPON], make, weapon_make);
    HOOK(obj_type_table[OBJ_WEAPON], unmake, weapon_unmake);
    HOOK(obj_type_table[OBJ_WEAPON], remove, weapon_delete);
    HOOK(obj_type_table[OBJ_WEAPON], move, weapon_move);
    HOOK(obj_type_table[OBJ_WEAPON], render, weapon_render);
    // Projectiles never outlive their level, have no cap on life and show
    // no other way of being used than the charge pick-up.
    HOOK(obj_type_table[OBJ_WEAPON], level_close, object_does_nothing);
    HOOK(obj_type_table[OBJ_WEAPON], max_life, weapon_max_life);
    HOOK(obj_type_table[OBJ_WEAPON], use_type, weapon_use_type);
    // A player's own remote charge, unless it sticks to an entity.
    HOOK(obj_type_table[OBJ_WEAPON], usable, weapon_usable);
    HOOK(obj_type_table[OBJ_WEAPON], hide, object_does_nothing);
    HOOK(obj_type_table[OBJ_WEAPON], unhide, object_does_nothing);
    // Hurt projectiles lose life in the damage rules themselves.
    HOOK(obj_type_table[OBJ_WEAPON], damage, weapon_damage);

    HOOK(obj_phys_types[OBJ_WEAPON], hit_world, weapon_collide);
    HOOK(obj_phys_types[OBJ_WEAPON], post_move, weapon_post_move);
    HOOK(obj_phys_types[OBJ_WEAPON], pre_move, object_does_nothing);
    HOOK(obj_phys_types[OBJ_WEAPON], contact, object_does_nothing);

    HOOK(entity_hook, weapon_create, create_weapon_for);
}
