/*
 * Draws an entity's body, then the weapon in its hands, then what is attached to it, and queues
 * its muzzle glares. entity_render is the entry, put into the object type table by
 * entity_render_install; it first asks entity_render_hidden_in_view whether the current viewer
 * should see the entity. The local player's camera mode and scanner steer most choices: whether a
 * body is hidden, and whether meshes are tinted or lit by the floor's colour. On the scanner's own
 * pass just the body is drawn.
 */
#include "gamesrc/entity/entity_render.h"

#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/object.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/os/hook.h"
#include "ysdk/timer/frametime.h"

#include <cmath>

namespace {

constexpr gr_mode FLARE_MODE = gr_mode_make(2, 2, 3, 2, 1, 3);
constexpr gr_color SCANNER_TINT{0, 32, 0, 255};
// A horizontal distance of about 0.35, as the square root of 0.125 is 0.354.
constexpr float INSIDE_DISTANCE_SQUARED = 0.125f;
constexpr float STORY_HELMET_DROP = 0.03f;
// The render flags set here, by what they ask of the mesh renderer: the
// caller's colour is the tint, the body is tinted (drawn flat), the level
// option, lit by the caller's colour, clipped at the view's edges.
constexpr int RF_CALLER_TINT = 0x1, RF_TINTED = 0x2, RF_OPTION = 0x10, RF_LIT = 0x80,
              RF_MAY_CLIP = 0x100;

player *view_player() {
    return local_player;
}

int camera_mode(player *p) {
    return game_player_camera_mode(p);
}

bool monitor_drawing() {
    return monitor_view_active();
}

obj_handle controlled_object(player *p) {
    return game_player_controlled_object(p);
}

// Null for a handle that leads nowhere or to another type of object; the type test must come
// before the cast.
entity *entity_of(obj_handle h) {
    object *o = obj_from_handle(h);
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}

bool class_has(const entity *e, uint32_t flag) {
    return (entity_class_of(e)->flags & flag) != 0;
}

// The renderer's flag words for the ones this module sets.
int mesh_flags(int rf) {
    // Translates bit by bit: RF_LIT with RF_MAY_CLIP gives MESH_RENDER_KEEP_LIGHT with
    // MESH_RENDER_MAY_CLIP. RF_CALLER_TINT has no counterpart here; the colour itself travels in
    // flat_color.
    int f = 0;
    if (rf & RF_TINTED) f |= MESH_RENDER_UNLIT | MESH_RENDER_KEEP_FLAT;
    if (rf & RF_LIT) f |= MESH_RENDER_KEEP_LIGHT;
    if (rf & RF_MAY_CLIP) f |= MESH_RENDER_MAY_CLIP;
    if (rf & RF_OPTION) f |= 0x10;
    return f;
}

// Takes the colour of the floor under the entity, so the body, its weapon and its helmet are lit
// alike.
void lit_by(ymesh_render_info &info, const entity *e) {
    info.light_r = e->motion.floor_color.r;
    info.light_g = e->motion.floor_color.g;
    info.light_b = e->motion.floor_color.b;
}

// The orientation is a parameter because the status light turns with the eye while the other
// attachments turn with the body.
bool prop_transform(entity *e, int prop, const matrix &orient, vector *pos, matrix *m) {
    return prop >= 0 && e->mesh &&
           ymesh_get_prop_world_transform(e->mesh, prop, orient, e->pos, m, pos);
}

bool scanner_on(player *v) {
    return v && game_player_head_of(v)->fp_scanner_on;
}

} // namespace

// The rules run in order and the first that applies hides the entity. The mesh must not be null,
// since the camera rule reads its box; entity_render tests that first.
bool entity_render_hidden_in_view(entity *e) {
    player *v = view_player();
    // 2. The viewer's own body in the first-person view.
    if (v && e->player == v && camera_mode(v) == 0 && !monitor_drawing() &&
        !obj_from_handle(controlled_object(v)))
        return true;
    // 3. A camera inside a standing character.
    if (class_has(e, ECF_HUMANOID) && !entity_is_dying(e) && e->ai.mode != AI_MODE_INERT) {
        vector view;
        matrix orient;
        gr_get_view(&view, &orient);
        // The band is centred on the body: meshes here stand on their
        // origin, so its middle is the middle of the mesh's box.
        vector lo{0, 0, 0}, hi{0, 0, 0};
        ymesh_get_bbox(e->mesh, &lo, &hi);
        // With pos.y = 10, a box from -1 to 1 and a height of 2, the band runs from 9 to 11.
        const float h = e->ai.height, middle = e->pos.y + (lo.y + hi.y) * 0.5f;
        if (middle - h / 2 < view.y && view.y < middle + h / 2) {
            // Taking the view's own height makes the distance purely horizontal, so the test is a
            // thin upright cylinder around the body.
            const vector at{e->pos.x, view.y, e->pos.z};
            if (vector_distance_squared(view, at) < INSIDE_DISTANCE_SQUARED) return true;
        }
    }
    // 4. Riders show only on a jeep.
    if (entity_in_vehicle(e)) {
        // A rider whose host can no longer be found is hidden as well.
        entity *host = entity_of(e->host_handle);
        if (!host || !class_has(host, ECF_JEEP)) return true;
    }
    // 5. The host the first-person viewer rides.
    if (v && obj_is_used_by_player(e) && obj_get_using_player(e) == v &&
        e->handle != game_player_entity(v) && camera_mode(v) == 0) {
        // These hosts stay visible to their own first-person rider; a jeep does so only while it
        // has a gunner.
        const bool shown = class_has(e, ECF_DRILLER) || class_has(e, ECF_TURRET) ||
                           (class_has(e, ECF_JEEP) && entity_jeep_has_gunner(e));
        if (!shown) return true;
    }
    return false;
}

int entity_render_lod(entity *e) {
    const entity_info &c = *entity_class_of(e);
    const bool cutscene = cutscene_is_playing();
    // -1 means that no detail level is chosen. A cutscene gives -1 at whatever distance the entity
    // stands.
    if (!e->mesh || c.mesh_kind != 2 || c.lod_count <= 0 || cutscene) return -1;
    return entity_lod_index(e->pos, e->class_index);
}

void entity_render(object *o) {
    entity *e = static_cast<entity *>(o);
    // The mesh test has to stand before the visibility test, which reads the mesh.
    if (!e || !e->mesh || entity_render_hidden_in_view(e)) return;
    player *v = view_player();
    const entity_info &c = *entity_class_of(e);
    ymesh_render_info info;
    int rf = 0;
    info.variant = entity_render_lod(e);
    if (e->flags & EF_RENDER_OPTION) rf |= RF_OPTION;
    if (scanner_on(v)) {
        rf |= RF_TINTED;
        // On its own pass the scanner supplies the tint; otherwise the fixed green is used.
        if (fpgun_scanner_pass(v)) {
            rf |= RF_CALLER_TINT;
            info.flat_color = fpgun_scanner_tint(v);
        } else {
            info.flat_color = SCANNER_TINT;
        }
        // Bodies that sit out the physics step would keep a frozen pose.
        if ((e->object::flags & OF_PHYSICS_SKIPPED) && !entity_is_dying(e)) {
            // States and actions are cleared, and the first state's motion gets full weight, so
            // the body shows a plain pose. A dying body is spared, as its death animation would be
            // lost.
            ymesh_stop_all_states(e->mesh);
            ymesh_stop_all_actions(e->mesh);
            if (e->state_anims[0].motion >= 0)
                ymesh_set_state_weight(e->mesh, e->state_anims[0].motion, 1.0f);
        }
    }
    // A manned turret's mesh points where its eye looks; its attachments are still placed by the
    // body's orientation.
    const matrix orient =
        class_has(e, ECF_TURRET) && obj_is_used_by_player(e) ? e->eye_orient : e->orient;
    lit_by(info, e);
    info.orient = orient;
    rf |= RF_LIT;
    if (obj_is_vehicle(e) || (c.flags2 & ECF2_DROOLS_SLIME)) rf |= RF_MAY_CLIP;
    const bool amp = (e->flags2 & EF2_DAMAGE_AMP) != 0,
               invuln = (e->flags2 & EF2_INVULNERABLE) != 0;
    // The damage effect takes the second pass. Invulnerability moves to the third when both are
    // on, and takes the second when it is alone.
    if (amp) {
        info.second_pass_texture = entity_damage_bitmap;
        if (invuln) info.third_pass_texture = entity_invuln_bitmap;
    } else if (invuln) {
        info.second_pass_texture = entity_invuln_bitmap;
    }
    info.flags = mesh_flags(rf);
    ymesh_render(e->mesh, e->pos, orient, info);
    // The scanner's pass ends with the body; the weapon and attachments belong to the normal pass.
    if (fpgun_scanner_pass(v)) return;
    entity_render_weapon(e);
    entity_render_attachments(e);
}

void entity_render_weapon(entity *e) {
    player *v = view_player();
    const int w = e->ai.weapon;
    // No weapon shows on a dying body, in a vehicle, while a corpse is carried, or while the
    // weapon is holstered or not yet fully drawn.
    if (entity_is_dying(e) || w < 0 || !entity_holds_weapons(e) || !ai_unholster_done(e->ai) ||
        entity_carries_corpse(e) || entity_weapon_holstered(e) || entity_in_vehicle(e))
        return;
    // A player's remote charge shows only while it is in the hand. A body without a player skips
    // this test.
    if (w == weapon_fixed_type[WEAPON_REMOTE_CHARGE] && e->player &&
        !game_player_head_of(e->player)->fp_charge_in_hand)
        return;
    ymesh *mesh = weapon_get_3p_mesh(w);
    // The silenced mesh replaces the normal one; if its hook is not set, nothing is drawn.
    if (e->player && fpgun_show_silencer(e->player))
        mesh = entity_hook.silenced_weapon_mesh ? entity_hook.silenced_weapon_mesh() : nullptr;
    if (!mesh) return;
    const int props = e->mesh_class ? e->mesh_class->primary_weapon_props.count : 0;
    // The same mesh is drawn once for each hand prop the class has, and a prop that cannot be
    // placed is skipped without ending the loop.
    for (int i = 0; i < props; ++i) {
        vector hand, at;
        matrix m;
        if (entity_get_weapon_prop_pos(e, i, &hand, &at, &m) != 0) continue;
        if (e->drill_angle != 0.0f) {
            // The two bits spin in opposite senses.
            const float a = i == 0 ? -e->drill_angle : e->drill_angle;
            matrix turn;
            matrix_from_axis_angle(turn, m.fvec, a);
            // Turns the three axes about the weapon's forward axis. The result goes through r so
            // that a row is not overwritten while it is being read. With drill_angle 0.5, prop 0
            // turns by -0.5 and prop 1 by 0.5.
            for (vector *row : {&m.rvec, &m.uvec, &m.fvec}) {
                vector r;
                vector_unrotate(r, *row, turn);
                *row = r;
            }
        }
        ymesh_render_info info;
        int rf = RF_LIT;
        if (scanner_on(v)) {
            rf |= RF_TINTED;
            info.flat_color = SCANNER_TINT;
        }
        lit_by(info, e);
        info.orient = m;
        info.flags = mesh_flags(rf);
        ymesh_render(mesh, at, m, info);
    }
}

// One render info is shared by all the steps, so their order matters: a setting made by one step
// still holds for those that follow.
void entity_render_attachments(entity *e) {
    player *v = view_player();
    const entity_info &c = *entity_class_of(e);
    ymesh_render_info info;
    vector at;
    matrix m;
    // Thrusters.
    for (int i = 0; i < e->thruster_fx.count && i < c.thruster_props.count; ++i) {
        ymesh *fx = e->thruster_fx.data[i];
        if (!fx || !prop_transform(e, c.thruster_props.items[i], e->orient, &at, &m)) continue;
        // The effect moves on here, as part of drawing, so it stands still while the entity is
        // hidden.
        ymesh_advance(fx, frametime, 0, at, m);
        ymesh_render(fx, at, m, info);
    }
    // Warm-up effect (advanced by the entity's frame).
    if (e->warmup_fx && prop_transform(e, c.muzzle_prop, e->orient, &at, &m))
        ymesh_render(e->warmup_fx, at, m, info);
    // Status light.
    if (prop_transform(e, c.led_prop, e->eye_orient, &at, &m)) {
        // Size 0 means no light, which is the case in the modes not named below.
        int flare = -1;
        float size = 0.0f;
        if (e->ai.mode == AI_MODE_WATCH_MOTION) {
            size = 0.2f;
            flare = e->ai.submode == 9 ? entity_red_flare_bitmap : entity_green_flare_bitmap;
        } else if (e->ai.mode == AI_MODE_SENTRY) {
            size = 0.1f;
            // Green while the sentry has no target, red once it has one.
            flare = e->ai.target == -1 ? entity_green_flare_bitmap : entity_red_flare_bitmap;
        }
        if (size > 0.0f) {
            gr_set_bitmap(flare, -1);
            gr_3d_marker(&at, 0.0f, size, FLARE_MODE);
        }
    }
    // Helmet; what it sets stays for the steps after it.
    if ((e->flags & EF_HELMET) && c.helmet_prop >= 0 && e->helmet_mesh &&
        prop_transform(e, c.helmet_prop, e->orient, &at, &m)) {
        // Under the scanner the tint also reaches the jeep's gun and the effects drawn after it,
        // as info is not reset.
        if (scanner_on(v)) {
            info.flags = mesh_flags(RF_TINTED);
            info.flat_color = SCANNER_TINT;
        } else {
            info.flags = mesh_flags(RF_LIT);
            lit_by(info, e);
            info.orient = e->orient;
        }
        const bool cutscene = cutscene_is_playing();
        if ((c.flags2 & ECF2_STORY_CHARACTER) && cutscene) at.y -= STORY_HELMET_DROP;
        ymesh_render(e->helmet_mesh, at, m, info);
    }
    // The jeep's gun turns with its gunner.
    if (class_has(e, ECF_JEEP) && entity_jeep_gun_mesh &&
        prop_transform(e, e->jeep_gun_prop, e->orient, &at, &m)) {
        bool shown = true;
        if (entity_jeep_has_gunner(e) && e->seats.count > 1 && e->seats.data[1]) {
            // The gunner's orientation replaces the prop's, while the position stays at the prop.
            // The gun is hidden when the gunner's own player is in first person.
            if (entity *gunner = entity_of(e->seats.data[1]->occupant)) {
                m = gunner->orient;
                if (gunner->player && camera_mode(gunner->player) == 0) shown = false;
            }
        }
        if (shown) ymesh_render(entity_jeep_gun_mesh, at, m, info);
    }
    // Nano shield.
    if (entity_nano_shield_up(e) && e->nano_shield && e->nano_shield->fx && obj_get_tag_pos(e, at))
        ymesh_render(e->nano_shield->fx, at, e->orient, info);
    // Respawn effect, not on the local player's own body.
    if (e->respawn_fx && e != entity_local_player)
        ymesh_render(e->respawn_fx, e->pos, e->orient, info);
}

void entity_queue_glares(object *o) {
    entity *e = static_cast<entity *>(o);
    // A negative timer was never started and an elapsed one is over, so glares are queued only
    // while the flash lasts.
    if (!e || e->muzzle_flash_timer.value < 0 || timestamp_elapsed(e->muzzle_flash_timer)) return;
    const int w = e->ai.weapon;
    const weapon_info *wi = entity_weapon_class_get(w);
    const bool vehicle = obj_is_vehicle(e);
    vector at;
    matrix m;
    // The weapon's muzzle glare at the muzzle of the weapon in its hands.
    if (wi && wi->tp_muzzle_glare >= 0 && !vehicle && !entity_in_vehicle(e) &&
        !entity_weapon_toggle2_is_on(e, w)) {
        vector hand;
        ymesh *mesh = weapon_get_3p_mesh(w);
        const int prop = weapon_get_3p_muzzle_prop(w);
        // Only the weapon in the first hand gets a glare. The weapon's place is found first, then
        // the muzzle prop is carried through it into the world.
        if (entity_get_weapon_prop_pos(e, 0, &hand, &at, &m) == 0 && mesh && prop >= 0) {
            matrix pm;
            vector pp;
            if (ymesh_get_prop_world_transform(mesh, prop, m, at, &pm, &pp))
                glare_queue_at(wi->tp_muzzle_glare, pp, pm,
                               (wi->flags & WIF_FIXED_MUZ_FLASH) ? 0 : 1);
        }
    }
    // The class's own glare at its muzzle (a vehicle's weapon among them).
    const entity_info &c = *entity_class_of(e);
    // Does not depend on the glare above, so a single flash can queue both.
    if (c.primary_muzzle_glare >= 0 && prop_transform(e, c.muzzle_prop, e->orient, &at, &m))
        glare_queue_at(c.primary_muzzle_glare, at, m, vehicle ? 1 : 0);
}

void entity_render_install() {
    // Objects of this type are drawn by entity_render once this has run.
    HOOK(obj_type_table[OBJ_ENTITY], render, entity_render);
}
