/*
 * Turns a player's control bindings into movement input and actions for the body, or for the
 * vehicle, turret or camera entity that stands in for it. Each frame player_update_controls reads
 * the input into its target and then has the controls processed; player_do_control_action sends
 * one active control on to firing, selection, crouching, chat or saving. Firing and selecting are
 * long chains of refusals whose order matters, since some tests read state that later steps
 * change. They share the shot timers in the shooter's AI, the flag that tells an alternate shot
 * from a primary one, and a reselect timer with the weapon type it should bring back.
 */
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/gamewide/chat_line.h"
#include "gamesrc/player/player_cockpit.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/camera/camera.h"
#include "ysdk/os/stand_in.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/player/control_input.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/save_restore/save_slots.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "ysdk/console/console.h"
#include "ysdk/input/key.h"
#include "ysdk/sound/snd.h"

#include <algorithm>
#include <cstdio>

namespace {

// No quick save while the local player's body is gone or dying.
bool local_player_gone() {
    // With no local player the answer is false, so the save request still goes through; a player
    // without a body counts as gone.
    if (!local_player) return false;
    const entity *e = player_get_entity(local_player);
    return !e || entity_is_dying(e);
}

// First-person actions (beside the shots' and the reload's).
constexpr int FP_ACTION_CUSTOM_START = 10, FP_ACTION_CUSTOM_LEAVE = 11;
// The entity's action of toggling a weapon's custom mode.
constexpr int ENTITY_ACTION_CUSTOM = 3;
constexpr int CROUCH_STATE = 9;
constexpr float CROUCH_BLEND = 0.25f;
constexpr int SPEED_WALK = 0, SPEED_RUN = 1;
// Fire controls keep acting while held, so the press that closes the weapon cycle or lets go of an
// object would fire a moment later without these waits.
constexpr int HOLD_FIRE_AFTER_CYCLE_MS = 400;
constexpr int HOLD_FIRE_AFTER_RELEASE_MS = 100;
constexpr int OUT_OF_AMMO_WAIT_MAX_MS = 200;
constexpr int NETGAME_FIRE_WAIT_MS = 100;
constexpr int RESPAWN_PRESS_MS = 1000;
constexpr float SPLIT_RESPAWN_AFTER_S = 1.0f;
constexpr float REMOTE_CHARGE_REACH = 2.0f;
// "The player fired", set on every entity's AI.
constexpr uint32_t AI_FLAG_PLAYER_FIRED = 0x80000;
constexpr uint32_t OF_CONTROLS_HOST_GUN = 0x100;

// The type the reselect timer brings back after a throw, and the delay
// between two respawn requests.
int reselect_weapon = -1;
// A negative value means unset: no wait is running, and the next press has to start one.
timestamp respawn_press_timer;

int fixed(weapon_fixed which) {
    return weapon_fixed_type[which];
}

// Looks the handle up at each call, so a host that no longer resolves reads as no host.
entity *host_of(const entity *e) {
    return e ? entity_from_handle(e->host_handle) : nullptr;
}

bool on_turret(const entity *e) {
    entity *host = host_of(e);
    return host && obj_get_use_type(host) == USE_TURRET;
}

// The body, or the vehicle or turret it rides: whose weapon fires.
entity *shooter_of(entity *e) {
    // Hosts of other use types leave the body as the shooter. A null body comes back as null,
    // since host_of finds no host for it.
    entity *host = host_of(e);
    if (!host) return e;
    const int use = obj_get_use_type(host);
    return use == USE_VEHICLE || use == USE_TURRET ? host : e;
}

bool class_has(const entity *e, uint32_t flag) {
    const entity_info *c = e ? entity_class_of(e) : nullptr;
    return c && (c->flags & flag);
}

// Holding an object is not enough: it must still resolve and be of the monitor use type.
bool controls_object(const player *p) {
    object *o = obj_from_handle(p->controlled_object);
    return o && obj_get_use_type(o) == USE_MONITOR;
}

bool fp_action_playing(player *p, int action) {
    return fpgun_action_is_playing(p, action);
}

bool custom_action_playing(player *p) {
    return fp_action_playing(p, FP_ACTION_CUSTOM_START) ||
           fp_action_playing(p, FP_ACTION_CUSTOM_LEAVE);
}

bool switching(player *p) {
    return fpgun_switching_weapon(p);
}

float fp_action_length(player *p, int action) {
    return fpgun_action_length(p, action);
}

// Adds half a millisecond before the cast cuts the fraction off, so positive times round to the
// nearest: 0.0667 s gives 67.2 and so 67 ms, where a bare cast would give 66.
int seconds_to_ms(float s) {
    return static_cast<int>(s * 1000.0f + 0.5f);
}

int fire_wait_ms(int weapon, bool alternate) {
    const weapon_info *w = entity_weapon_class_get(weapon);
    return w ? seconds_to_ms(alternate ? w->alt_fire_wait : w->fire_wait) : 0;
}

int reserve(const entity *e, int weapon) {
    return entity_get_reserve_ammo(e, weapon);
}

// The range check lets callers pass -1 for no weapon, which counts as an empty clip.
int clip(const entity *e, int weapon) {
    return e && weapon >= 0 && weapon < MAX_WEAPON_TYPES ? e->ai.clip[weapon] : 0;
}

int total_ammo(const entity *e, int weapon) {
    return reserve(e, weapon) + clip(e, weapon);
}

// True while the weapon's fire is switched on, not merely when its class is able to fire
// continuously.
bool fires_continuously(const entity *e, int weapon) {
    return e && weapon >= 0 && weapon < MAX_WEAPON_TYPES && e->ai.weapon_on[weapon];
}

// Overwrites the timer whatever was left on it, so a short hold can also cut a longer one.
void hold_fire(entity *e, int ms) {
    if (e) timestamp_set(e->ai.next_shot_timer, ms);
}

void refused(player *p) {
    if (player_is_local(p)) player_play_refused();
}

void hud_message(const char *text) {
    if (game_hud_message)
        game_hud_message(text, 0);
    else
        console_printf("%s\n", text);
}

void play_at(const entity *e, int sound) {
    if (sound >= 0) snd_play_3d(sound, e->pos, 1.0f, 0);
}

bool netgame_client() {
    return game_in_netgame() && !game_is_server();
}

bool split_screen() {
    return splitscreen_active();
}

// Takes the controls that still work without a usable body. Living players' chat controls come
// through here too, so the chat test must stay ahead of the respawn handling.
void dead_control(player *p, int control) {
    if (control == CONTROL_CHAT || control == CONTROL_TEAM_CHAT) {
        chat_input_open(control == CONTROL_TEAM_CHAT);
        return;
    }
    if (control != CONTROL_PRIMARY_FIRE && control != CONTROL_SECONDARY_FIRE) return;
    if (game_in_netgame()) {
        // The request unsets the timer, so the next press finds it negative and only starts the
        // 1000 ms wait; presses during the wait do nothing, and the first one after it asks again.
        if (timestamp_elapsed(respawn_press_timer)) {
            timestamp_reset(respawn_press_timer);
            if (player_hook.respawn) player_hook.respawn(p);
        } else if (respawn_press_timer.value < 0) {
            timestamp_set(respawn_press_timer, RESPAWN_PRESS_MS);
        }
    }
    // The request sets the time dead back to 0, so more than a second must build up again before
    // another press counts.
    if (split_screen() && p->split_time_dead > SPLIT_RESPAWN_AFTER_S)
        player_split_respawn_request(p);
}

void alternate_control(player *p, entity *e, bool pressed_now) {
    // An open weapon cycle takes the press before anything else: here it cancels the choice, while
    // primary fire confirms it.
    if (player_weapon_cycle_is_open()) {
        player_weapon_cycle_close();
        hold_fire(e, HOLD_FIRE_AFTER_CYCLE_MS);
        player_weapon_cycle_sound(CYCLE_SOUND_OFF);
        return;
    }
    if (entity_carries_corpse(e)) return;
    // A controlled object comes this way as well because the code that releases it sits in
    // player_fire_weapon.
    if (entity_in_vehicle(e) || controls_object(p)) {
        if (pressed_now && class_has(host_of(e), ECF_DRILLER)) {
            player_external_view_next(p);
        } else {
            player_fire_weapon(p, true, pressed_now);
        }
        return;
    }
    // The first matching flag wins: zoom, then lock, then scanner. A weapon with none of them goes
    // on to the ordinary alternate fire, which checks for itself whether the weapon has one.
    const weapon_info *w = entity_weapon_class_get(e->ai.weapon);
    const uint32_t flags = w ? w->flags : 0;
    if (flags & WIF_ALT_ZOOM) {
        if (pressed_now) fpgun_toggle_zoom(p);
    } else if (flags & WIF_ALT_LOCK) {
        // In a netgame there is no lock to start, so the control fires the primary mode instead.
        if (game_in_netgame())
            player_fire_weapon(p, false, pressed_now);
        else if (pressed_now)
            fpgun_start_lock(p);
    } else if (w && (w->flags2 & WIF2_HAS_SCANNER)) {
        if (pressed_now) fpgun_toggle_scanner(p);
    } else {
        player_fire_weapon(p, true, pressed_now);
    }
}

void holster_control(player *p, entity *e) {
    if (split_screen() || game_in_netgame() || custom_action_playing(p) || entity_is_reloading(e) ||
        entity_in_vehicle(e) || entity_carries_corpse(e) || on_turret(e))
        return;
    if (entity_weapon_holstered(e))
        entity_unholster_weapon(e);
    else
        entity_holster_weapon(e);
}

// The alternate fire of a weapon with a custom mode flips the mode.
void toggle_custom_mode(player *p, entity *e, int w, bool pressed_now, int wait) {
    // The caller must have checked that w is a known weapon, as the class is used here without a
    // test.
    const weapon_info *wi = entity_weapon_class_get(w);
    // The mode stays as it is while the weapon is firing continuously. The caller has just marked
    // an alternate shot, so the mark is taken back and the running fire still counts as primary.
    if ((wi->flags & WIF_CONTINUOUS_FIRE) && fires_continuously(e, w)) {
        p->flags &= ~PLAYER_FLAG_ALT_SHOT;
        return;
    }
    // Holding the control would otherwise flip the mode back and forth.
    if (!pressed_now) return;
    if (entity_weapon_toggle_is_on(e, w))
        entity_weapon_toggle_off(e, w);
    else
        entity_weapon_toggle_on(e, w);
    if (!entity_action_is_playing(e, ENTITY_ACTION_CUSTOM))
        entity_start_action(e, ENTITY_ACTION_CUSTOM, 1.0f, true, true);
    hold_fire(e, wait);
}

// The shot is refused for want of ammunition (and the refusal told).
bool out_of_ammo(player *p, entity *e, entity *shooter, int w, bool alternate, bool pressed_now,
                 int wait) {
    // Returns true to stop the shot, also in a case where nothing is empty. On a real shortage it
    // plays a failure sound, switches the weapon off and sets a short wait.
    const weapon_info *wi = entity_weapon_class_get(w);
    const bool vehicle = shooter != e && obj_get_use_type(shooter) == USE_VEHICLE;
    int failed = -1;
    bool out = false;
    if (vehicle && alternate) {
        const int secondary = shooter->ai.alt_weapon;
        // While the vehicle's main weapon fires continuously its secondary is blocked, with no
        // sound and no new wait.
        if (fires_continuously(shooter, w)) return true;
        if (secondary >= 0 && total_ammo(shooter, secondary) <= 0) {
            out = true;
            failed = secondary;
        }
    }
    // Applies only when the shooter is itself a player; a ridden host is not stopped by this test.
    if (!out && !(wi->flags & WIF_MELEE) && obj_is_player(shooter) && total_ammo(shooter, w) <= 0)
        out = true;
    // The stick's alternate mode needs ammunition even if the weapon counts as melee, which the
    // test above lets pass.
    if (!out && alternate && w == fixed(WEAPON_RIOT_STICK) && total_ammo(shooter, w) <= 0)
        out = true;
    if (!out && (wi->flags2 & WIF2_FLAME) && total_ammo(shooter, w) == 0) out = true;
    if (!out) return false;
    // For a vehicle's secondary the failure sound is that of the secondary, not of the weapon in
    // w.
    if (failed < 0) failed = w;
    // Only a fresh press is answered, so a held trigger does not repeat the sound.
    if (pressed_now) {
        const weapon_info *f = entity_weapon_class_get(failed);
        if (f && f->launch_fail_sound >= 0)
            play_at(shooter, f->launch_fail_sound);
        else
            player_play_refused();
    }
    entity_weapon_off(shooter->handle, w);
    // Caps the wait so that an empty weapon answers soon: a fire wait of 1000 ms becomes 200,
    // while one of 100 stays 100.
    hold_fire(shooter, std::min(wait, OUT_OF_AMMO_WAIT_MAX_MS));
    // Riders are told here that they are dry, because player_check_ammo shows them a message
    // instead of switching weapons.
    if (class_has(shooter, ECF_TURRET) || vehicle) player_check_ammo(p, alternate);
    return true;
}

// A remote charge thrown at a wall within reach is placed there.
bool charge_meets_wall(const entity *e) {
    // Tests a line from the eye, 2 units along the view direction, against the level.
    collide_info info;
    info.fraction = 1.0f;
    const vector end = e->eye_pos + e->eye_orient.fvec * REMOTE_CHARGE_REACH;
    return collide_line_level(e->eye_pos, end, 0, &info);
}

bool delayed_shot(player *p, entity *shooter, int w, bool alternate, int wait) {
    // Handles weapons whose shot leaves some time after the trigger: it arms up to two launch
    // timers, and true tells the caller not to fire at once. With no positive delay, or for a
    // driller, it returns false and changes nothing.
    const weapon_info *wi = entity_weapon_class_get(w);
    const float *delay = alternate ? wi->alt_impact_delay : wi->impact_delay;
    if (!(delay[0] > 0.0f || delay[1] > 0.0f) || class_has(shooter, ECF_DRILLER)) return false;
    // The charged stick fires through the entity straight away, where other weapons only start
    // their first-person action here.
    if (alternate && w == fixed(WEAPON_RIOT_STICK)) {
        entity_fire_weapon(shooter, false, true);
    } else {
        fpgun_view_play_action(p, alternate ? FP_ACTION_ALT_FIRE : FP_ACTION_FIRE);
    }
    hold_fire(shooter, wait);
    // A delay of 0 leaves its timer untouched, so {0.25, 0} arms the first launch for 250 ms and
    // no second one. The latch records which mode the launches belong to.
    for (int i = 0; i < 2; ++i) {
        shooter->ai.fire_latch = alternate ? 1 : 0;
        if (delay[i] > 0.0f)
            timestamp_set(shooter->ai.launch_timers[i], static_cast<int>(delay[i] * 1000.0f));
    }
    entity_play_fire_anim(shooter, alternate);
    return true;
}

void mark_player_fired() {
    for (entity *o = entity_first(); o; o = entity_next(o))
        o->ai.flags |= AI_FLAG_PLAYER_FIRED;
}

// What the controls ask of the body; tests stand in for them.
STAND_IN(player_action_jump, decltype(entity_jump));
STAND_IN(player_action_crouch, decltype(entity_crouch));
STAND_IN(player_action_stand_up, decltype(entity_stand_up));
STAND_IN(player_action_set_speed_mode, decltype(entity_set_speed_mode));
STAND_IN(player_action_use, void(player *p));

} // namespace

// ---- controls

void (*player_sound_trace)(const char *sound) = nullptr;

void player_play_refused() {
    if (player_sound_trace) player_sound_trace("refused");
    fe_play_sound(FE_SND_REFUSED);
}

void player_update_controls(player *p) {
    if (!p) return;
    entity *e = player_get_entity(p);
    control_config &c = p->settings.controls;
    control_binding &jump = c.controls[CONTROL_JUMP];
    control_binding &crouch = c.controls[CONTROL_CROUCH];
    entity *target = e;
    // A free or steered camera takes the controls instead of the body.
    const camera *cam = p->camera && p->camera->entity ? p->camera : nullptr;
    // A camera counts only if it has an entity; otherwise the view is taken as first person and
    // the body or its host gets the input.
    const int view_mode = cam ? cam->mode : CAMERA_FIRST_PERSON;
    if (view_mode == CAMERA_FREE || view_mode == CAMERA_STEERED) {
        target = cam->entity;
    } else if (e && host_of(e)) {
        // The held marks on jump and crouch are lent for this frame's reading only and are put
        // back right after it. A jeep gunner's input stays on the body, while other riders steer
        // their host.
        if (entity_in_vehicle(e)) jump.held = crouch.held = 1;
        if (!entity_is_jeep_gunner(e)) target = host_of(e);
    } else if (e) {
        const int mode = entity_movemode_id(e);
        // Climbing needs both controls as held ones. In liquid the two tests differ: jump asks for
        // the head to be under, crouch only for swimming.
        if (entity_head_in_liquid(e) || mode == MOVEMODE_CLIMB) jump.held = 1;
        if (entity_is_swimming(e) || mode == MOVEMODE_CLIMB) crouch.held = 1;
    }
    control_input in = control_input_of(target);
    if (target) player_read_control_input(p, &in);
    // Must follow the reading: jump goes back to acting on a press, and crouch back to what the
    // player's toggle option says.
    jump.held = 0;
    crouch.held = p->options[PLAYER_OPT_CROUCH_TOGGLES] ? 0 : 1;
    // While a monitor is controlled the input is emptied, so the movement keys do not move the
    // body behind it.
    if (controls_object(p)) control_input_clear(in);
    if (e) {
        // A gunner does not drive, so its movement is zeroed. The flag is set or cleared anew each
        // frame, which drops it once the player leaves the gun.
        if (entity_is_jeep_gunner(e)) {
            in.move = {0, 0, 0};
            e->object::flags |= OF_CONTROLS_HOST_GUN;
        } else {
            e->object::flags &= ~OF_CONTROLS_HOST_GUN;
        }
    }
    control_input_store(target, in);
    player_process_controls(p, in);
}

void player_split_respawn_request(player *p) {
    if (!p) return;
    p->split_respawn_request = 1;
    p->split_time_dead = 0.0f;
    snd_play(PLAYER_SPLIT_RESPAWN_SOUND, 0, 0.0f, 1.0f);
}

void player_do_control_action(player *p, int control, bool pressed_now) {
    if (!p) return;
    const bool chat = control == CONTROL_CHAT || control == CONTROL_TEAM_CHAT;
    // At the end of a multiplayer level all controls but the two chat ones are ignored.
    if (game_in_netgame() && gameseq_get_state() == GS_MULTI_LEVEL_END && !chat) return;
    entity *e = player_get_entity(p);
    // A dying body counts as dead only in a netgame; in single player its controls still reach the
    // switch below, where each action makes its own checks.
    if (!e || (game_in_netgame() && entity_is_dying(e))) {
        dead_control(p, control);
        return;
    }
    switch (control) {
    case CONTROL_PRIMARY_FIRE:
        if (player_weapon_cycle_is_open()) {
            // The highlighted slot is read and its weapon asked for before the display closes. No
            // highlight gives weapon -1.
            const int slot = player_weapon_cycle_slot();
            player_select_weapon(p, slot >= 0 ? weapon_cycle[slot].weapon_type : -1, false, false);
            player_weapon_cycle_close();
            hold_fire(e, HOLD_FIRE_AFTER_CYCLE_MS);
            player_weapon_cycle_sound(CYCLE_SOUND_SELECT);
        } else if (!entity_carries_corpse(e)) {
            player_fire_weapon(p, false, pressed_now);
        }
        break;
    case CONTROL_SECONDARY_FIRE:
        alternate_control(p, e, pressed_now);
        break;
    case CONTROL_USE:
        player_use_key(p);
        break;
    case CONTROL_JUMP:
        if (player_can_jump(p) && !key_is_down(KEY_GRAVE))
            STAND_IN_OR(player_action_jump, entity_jump)(e);
        break;
    case CONTROL_CROUCH:
        // Without the toggle option crouching is a held control, read as movement input in
        // player_update_controls, so there is nothing to do here.
        if (!p->options[PLAYER_OPT_CROUCH_TOGGLES]) break;
        if (!p->crouch_toggled && player_can_crouch(p))
            player_crouch(p, e);
        else if (p->crouch_toggled)
            player_stand_up(p, e);
        break;
    case CONTROL_HOLSTER:
        holster_control(p, e);
        break;
    case CONTROL_RELOAD:
        // A netgame client passes its request on without the local checks.
        if (netgame_client() || player_can_reload(p)) entity_reload_weapon(e, false, false);
        break;
    case CONTROL_NEXT_WEAPON:
        player_weapon_cycle_next(p, -1, true);
        break;
    case CONTROL_PREV_WEAPON:
        player_weapon_cycle_prev(p, -1, true);
        break;
    case CONTROL_CHAT:
    case CONTROL_TEAM_CHAT:
        dead_control(p, control);
        break;
    case CONTROL_QUICK_SAVE:
        if (!local_player_gone()) save_request_quicksave();
        break;
    case CONTROL_QUICK_LOAD:
        save_request_quickload();
        break;
    default:
        // Relies on the control numbers running in order: categories, then weapon slots, then
        // CONTROL_ACTED_ON. The offset is the index, so CONTROL_WEAPON_SLOT_0 + 3 selects the
        // weapon of weapon_cycle[3].
        if (control >= CONTROL_CATEGORY_0 && control < CONTROL_WEAPON_SLOT_0)
            player_weapon_cycle_next(p, control - CONTROL_CATEGORY_0, true);
        else if (control >= CONTROL_WEAPON_SLOT_0 && control < CONTROL_ACTED_ON)
            player_select_weapon(p, weapon_cycle[control - CONTROL_WEAPON_SLOT_0].weapon_type,
                                 false, false);
        break;
    }
}

void player_crouch(player *p, entity *e) {
    STAND_IN_OR(player_action_crouch, entity_crouch)(e);
    // This mark, not the body's pose, decides whether the next press of the toggle crouches or
    // stands up.
    p->crouch_toggled = 1;
    STAND_IN_OR(player_action_set_speed_mode, entity_set_speed_mode)(e, SPEED_WALK);
    entity_set_state(e, CROUCH_STATE, CROUCH_BLEND);
}

void player_stand_up(player *p, entity *e) {
    // When the body cannot rise the toggle stays set, so the next press tries again instead of
    // crouching anew.
    if (!STAND_IN_OR(player_action_stand_up, entity_stand_up)(e)) return;
    p->crouch_toggled = 0;
    STAND_IN_OR(player_action_set_speed_mode, entity_set_speed_mode)(e, SPEED_RUN);
}

// ---- firing

void player_fire_weapon(player *p, bool alternate, bool pressed_now) {
    // Works in three stages: refusals that leave the shot state alone, then modes that end early
    // (custom mode, detonator, delayed shots), then the shot itself. The body e and the shooter
    // differ for riders: w is the shooter's weapon, while posture and dying are checked on the
    // body too.
    entity *e = player_get_entity(p);
    if (!player_is_local(p) || !e || (e->object::flags & OF_HIDDEN) || entity_is_reloading(e))
        return;
    const int w = player_get_weapon_type(p);
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi) return;
    if (alternate && !(wi->flags & (WIF_ALT_FIRE | WIF_ALT_CUSTOM_MODE))) return;
    const bool riding = entity_in_vehicle(e) || on_turret(e);
    if (fpgun_shield_breaking()) return;
    // A weapon change in the hands does not hold up the gun of a ridden vehicle or turret.
    if ((switching(p) && !riding) || custom_action_playing(p)) return;
    if (!riding && entity_weapon_holstered(e)) return;
    if (w == fixed(WEAPON_RIOT_STICK)) {
        // Its two modes do not overlap; the charged one does not work wet.
        const bool other_on = alternate != ((p->flags & PLAYER_FLAG_ALT_SHOT) != 0);
        // True when the mode asked for is not the one last fired. If the last shot was primary and
        // alternate is asked, true != false holds, and the request is dropped while the stick is
        // still on.
        if (fires_continuously(e, w) && other_on) return;
        if (alternate && entity_head_in_liquid(e)) return;
    }
    // The first press only lets go of the object; the short hold keeps it from firing too.
    if (controls_object(p)) {
        player_release_controlled_object(p);
        hold_fire(e, HOLD_FIRE_AFTER_RELEASE_MS);
        return;
    }
    entity *shooter = shooter_of(e);
    if (shooter->ai.weapon < 0 || entity_is_dying(e) || entity_is_dying(shooter)) return;
    // The driver of a jeep cannot fire its gun.
    if (class_has(shooter, ECF_JEEP) && !entity_is_jeep_gunner(e)) return;
    if (wi->flags & WIF_SEMI_AUTOMATIC) {
        if (!pressed_now) return;
        // Each fresh press clears the remaining wait, so a semi-automatic weapon fires as fast as
        // it is pressed.
        timestamp_set(shooter->ai.next_shot_timer, 0);
    }
    // A vehicle's secondary waits on its own timer, so the two weapons do not hold each other up.
    const bool vehicle_alt = alternate && shooter != e && obj_get_use_type(shooter) == USE_VEHICLE;
    if (!timestamp_elapsed(vehicle_alt ? shooter->ai.next_alt_shot_timer
                                       : shooter->ai.next_shot_timer))
        return;
    const int wait = fire_wait_ms(w, alternate);

    if (alternate) {
        // The alternate shot needs at least a full clip in reserve, whatever is loaded: with a
        // clip size of 50, a reserve of 49 is refused and 50 passes.
        if (w == fixed(WEAPON_FLAMETHROWER) &&
            (fires_continuously(e, w) || reserve(e, w) < wi->clip_size_cur))
            return;
        if (w == fixed(WEAPON_SHOULDER_CANNON) || w == fixed(WEAPON_RIOT_SHIELD)) {
            if (pressed_now) player_play_refused();
            return;
        }
    }
    // Set only after the refusals above, so a refused attempt keeps the mode of the last shot,
    // which the riot stick test reads.
    if (alternate)
        p->flags |= PLAYER_FLAG_ALT_SHOT;
    else
        p->flags &= ~PLAYER_FLAG_ALT_SHOT;
    if (alternate && (wi->flags & WIF_ALT_CUSTOM_MODE)) {
        toggle_custom_mode(p, e, w, pressed_now, wait);
        return;
    }
    // Asks about the body's head even when a host does the shooting. The failed try still costs
    // the full fire wait.
    if (entity_head_in_liquid(e) && !(wi->flags & WIF_UNDERWATER)) {
        if (pressed_now) {
            play_at(shooter, wi->launch_fail_sound);
            fpgun_on_fire_fail(p);
        }
        hold_fire(shooter, wait);
        return;
    }
    if (w == fixed(WEAPON_GRENADE)) p->grenade_throw_mode = alternate ? 1 : 0;
    // Leaves before the ammunition tests. The fail sound plays when no charge was set off, and the
    // reselect timer lasts as long as the fire action, after which the remote charge is due back
    // in hand.
    if (wi->flags & WIF_DETONATOR) {
        if (!entity_detonate_remote_charges(shooter)) play_at(shooter, wi->launch_fail_sound);
        timestamp_set(p->reselect_timer, seconds_to_ms(fp_action_length(p, FP_ACTION_FIRE)));
        reselect_weapon = fixed(WEAPON_REMOTE_CHARGE);
        fpgun_view_play_action(p, FP_ACTION_FIRE);
        player_check_ammo(p, alternate);
        hold_fire(shooter, wait);
        if (game_in_netgame())
            entity_weapon_hook.send_weapon_fire(shooter, shooter->eye_pos, shooter->eye_orient, w,
                                                alternate);
        return;
    }
    // A fighter never stays dry: its reserve is filled to the maximum just before the ammunition
    // test. The index check guards weapons without an ammunition type.
    if (class_has(shooter, ECF_FIGHTER) && total_ammo(shooter, w) < 1 && wi->ammo_type >= 0 &&
        wi->ammo_type < MAX_AMMO_TYPES)
        shooter->ai.ammo[wi->ammo_type] = wi->max_ammo_cur;
    if (out_of_ammo(p, e, shooter, w, alternate, pressed_now, wait)) return;
    if (w == fixed(WEAPON_REMOTE_CHARGE)) {
        // Within reach of a wall the throw becomes the alternate action, and everything below, the
        // action length included, follows that choice.
        if (charge_meets_wall(e)) alternate = true;
        const float length =
            fp_action_length(p, alternate ? FP_ACTION_ALT_FIRE : FP_ACTION_FIRE) - 0.1f;
        // The timer ends 0.1 s before the action does: an action of 1.2 s sets 1100 ms. The
        // detonator is then due in hand.
        timestamp_set(p->reselect_timer, seconds_to_ms(length));
        reselect_weapon = fixed(WEAPON_REMOTE_CHARGE_DETONATOR);
    }
    if (delayed_shot(p, shooter, w, alternate, wait)) return;
    if (vehicle_alt) {
        entity_fire_secondary_weapon(shooter, false);
    } else if (!fires_continuously(shooter, w)) {
        entity_fire_weapon(shooter, false, alternate);
        undercover_extend_alert();
    }
    // If the shot left no wait running, a netgame still spaces the next one by 100 ms.
    if (game_in_netgame() && shooter->ai.next_shot_timer.value < 0)
        hold_fire(shooter, NETGAME_FIRE_WAIT_MS);
    p->fp_since_shot = 0.0f;
    mark_player_fired();
}

bool player_is_switching_weapon(player *p) {
    return fpgun_switching_weapon(p);
}

bool player_custom_action_playing(player *p) {
    return p && custom_action_playing(p);
}

int player_reselect_weapon() {
    return reselect_weapon;
}

void player_controls_init() {
    // The first respawn press after death asks at once.
    timestamp_set(respawn_press_timer, 0);
    reselect_weapon = -1;
    player_weapon_cycle_init();
}

// Does nothing unless the shooter's reserve and clip are both empty. It then tries the machine
// pistol's other form, a message for riders, and last the best usable weapon.
void player_check_ammo(player *p, bool alternate) {
    entity *e = player_get_entity(p);
    const int w = player_get_weapon_type(p);
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!e || !wi) return;
    // With automatic switching off, only an empty grenade is still replaced.
    if (!p->options[PLAYER_OPT_AUTO_SWITCH] && w != fixed(WEAPON_GRENADE)) return;
    if (alternate && entity_is_jeep_gunner(e)) return;
    // The detonator must stay in hand while a charge is out, or that charge could not be set off.
    if (w == fixed(WEAPON_REMOTE_CHARGE_DETONATOR) && entity_remote_charge_out(e)) return;
    if (wi->max_ammo_cur <= 0 || w == fixed(WEAPON_REMOTE_CHARGE)) return;
    entity *shooter = shooter_of(e);
    if (reserve(shooter, w) > 0 || clip(shooter, w) > 0 || (wi->flags & WIF_MELEE)) return;
    const int pistol = fixed(WEAPON_MACHINE_PISTOL), special = fixed(WEAPON_MACHINE_PISTOL_SPECIAL);
    // The two pistol forms stand in for each other when the other has ammunition; in a netgame
    // only the special one does so. The change is asked for as a fresh alternate press, since that
    // is what flips a custom mode.
    if ((w == pistol && !game_in_netgame()) || (w == special && special >= 0)) {
        const int other = w == pistol ? special : pistol;
        if (other >= 0 && total_ammo(shooter, other) > 0) {
            player_fire_weapon(p, true, true);
            return;
        }
    }
    if (entity_in_vehicle(e) || on_turret(e) || entity_is_jeep_gunner(e)) {
        hud_message("Out of ammunition");
        return;
    }
    const int best = player_best_usable_weapon(p);
    if (best >= 0) player_select_weapon(p, best, true, false);
}

// Walks the preference order and takes the first owned weapon that has ammunition or needs none.
// With safe switching, weapons that can hurt their user are passed over but the first is kept: if
// the order starts with one and a loaded pistol follows, the pistol wins; with nothing else
// usable, the first one is returned.
int player_best_usable_weapon(player *p) {
    entity *e = player_get_entity(p);
    if (!e) return -1;
    int fallback = -1;
    for (int w : p->weapon_order) {
        const weapon_info *wi = entity_weapon_class_get(w);
        if (!wi || !ai_has_weapon(e->ai, w)) continue;
        if (wi->max_ammo_cur > 0 && total_ammo(e, w) <= 0) continue;
        if (p->options[PLAYER_OPT_SAFE_SWITCH] && (wi->flags2 & WIF2_DAMAGE_SELF)) {
            if (fallback < 0) fallback = w;
            continue;
        }
        return w;
    }
    return fallback;
}

// ---- selection

void player_select_weapon(player *p, int weapon, bool no_animation, bool force) {
    ai_info *ai = player_get_ai(p);
    entity *e = player_get_entity(p);
    // Force lets an unowned weapon past this test and allows the current one to be chosen again;
    // the switch at the end still asks for ownership, except for the detonator.
    if (!ai || !e || (!ai_has_weapon(*ai, weapon) && !force)) return;
    const int charge = fixed(WEAPON_REMOTE_CHARGE);
    // With no charges left, or one already out, choosing the charge brings up the detonator.
    if (weapon >= 0 && weapon == charge && (reserve(e, charge) == 0 || entity_remote_charge_out(e)))
        weapon = fixed(WEAPON_REMOTE_CHARGE_DETONATOR);
    // The client changes nothing itself. The request goes out after the charge has been swapped
    // for the detonator, so it carries the final choice of the two.
    if (netgame_client()) {
        if (player_hook.send_select_weapon_request) player_hook.send_select_weapon_request(weapon);
        return;
    }
    if (game_in_netgame() && p != local_player) return;
    const bool local = player_is_local(p);
    if (entity_is_reloading(e) || entity_weapon_holstered(e) || entity_in_vehicle(e) ||
        on_turret(e) || (local && (ai->flags & AI_FLAG_DISGUISED)))
        return;
    if (weapon < 0) {
        if (local) {
            hud_message("no weapon");
            refused(p);
        }
        return;
    }
    if (weapon == charge) {
        fpgun_set_charge_in_hand(p);
    } else if (weapon == fixed(WEAPON_GRENADE) && total_ammo(e, weapon) <= 0) {
        refused(p);
        return;
    }
    // The toggles are one bit per weapon type, so a machine pistol left in its custom mode comes
    // back as the special one. For type 5 the mask 0x20 >> 5 & 1 gives 1; the limit of 32 keeps
    // the shift within the mask.
    if (weapon == fixed(WEAPON_MACHINE_PISTOL) && weapon < 32 && (e->weapon_toggles >> weapon & 1))
        weapon = fixed(WEAPON_MACHINE_PISTOL_SPECIAL);
    const weapon_info *wi = entity_weapon_class_get(weapon);
    // A switch to this weapon is already under way, so asking again must not restart it.
    if (!wi || p->fp_pending_weapon == weapon) return;
    const bool current = wi->is_secondary ? ai->alt_weapon == weapon : ai->weapon == weapon;
    if (current && !force) {
        if (local) {
            char text[96];
            std::snprintf(text, sizeof text, "%s already selected", wi->name.c_str());
            hud_message(text);
        }
        return;
    }
    if (ai_has_weapon(*ai, weapon) || weapon == fixed(WEAPON_REMOTE_CHARGE_DETONATOR)) {
        fpgun_view_switch_to(p, weapon, !no_animation);
        // A deliberate choice cancels the pending reselection, which would otherwise take the
        // weapon away again.
        timestamp_reset(p->reselect_timer);
    }
    if (p->fp_zoomed) fpgun_reset_zoom(p);
}

void player_set_current_weapon(player *p, int weapon) {
    entity *e = player_get_entity(p);
    if (!e) return;
    ai_info &ai = e->ai;
    // The old weapon is switched off while it is still the current one; after the change below its
    // type would be lost.
    if (fires_continuously(e, ai.weapon)) entity_weapon_off(e->handle, ai.weapon);
    const weapon_info *wi = entity_weapon_class_get(weapon);
    if (!wi) return;
    // Only a primary weapon touches the first-person view and the body's animations; a secondary
    // just fills its slot.
    if (wi->is_secondary == 0) {
        ai.weapon = weapon;
        if (player_is_local(p)) fpgun_weapon_changed(p, weapon);
        entity_set_weapon_anims(e, weapon);
    } else if (wi->is_secondary == 1) {
        ai.alt_weapon = weapon;
    }
}

// ---- queries

int player_get_weapon_type(player *p) {
    entity *e = player_get_entity(p);
    if (!e) return -1;
    const int w = shooter_of(e)->ai.weapon;
    // Asking for the type also has the weapon's first-person mesh loaded, so this is more than a
    // plain query.
    if (w >= 0) fpgun_load_mesh(p, w);
    return w;
}

void player_use_key(player *p) {
    if (p) STAND_IN_OR(player_action_use, player_use)(p);
}

namespace {

STAND_IN(player_camera_sync, decltype(player_camera_sync));

} // namespace

void player_camera_sync(player *p) {
    if (auto fn = STAND_IN_OF(player_camera_sync)) return fn(p);
    camera_sync_player(p);
}

bool player_can_reload(player *p) {
    entity *e = player_get_entity(p);
    return e && !entity_in_vehicle(e) && !on_turret(e) && !controls_object(p) &&
           !entity_carries_corpse(e) && !custom_action_playing(p) && !entity_weapon_holstered(e);
}

bool player_can_jump(player *p) {
    entity *e = player_get_entity(p);
    // Unlike crouching, jumping is not refused in a vehicle or while carrying a corpse.
    return e && !controls_object(p) && !on_turret(e) && !entity_is_dying(e);
}

bool player_can_crouch(player *p) {
    entity *e = player_get_entity(p);
    if (!e || controls_object(p) || entity_in_vehicle(e) || entity_carries_corpse(e) ||
        on_turret(e))
        return false;
    // Crouching starts only from running or falling, so climbing and the other movement modes
    // refuse it.
    const int mode = entity_movemode_id(e);
    return mode == MOVEMODE_RUN || mode == MOVEMODE_FALL;
}

int player_displayed_ammo(player *p, int weapon) {
    if (!p) return -1;
    entity *e = player_get_entity(p);
    const weapon_info *wi = entity_weapon_class_get(weapon);
    if (!e || !wi) return 0;
    // The clip counts only for weapons that have one: a reserve of 60 and 12 loaded show 72.
    int n = reserve(e, weapon) + (wi->clip_size_cur > 0 ? clip(e, weapon) : 0);
    // A charge already out is still counted, so 2 in reserve and one placed show 3.
    if ((weapon == fixed(WEAPON_REMOTE_CHARGE) ||
         weapon == fixed(WEAPON_REMOTE_CHARGE_DETONATOR)) &&
        entity_remote_charge_out(e))
        ++n;
    // The riot stick shows 1 when empty, so a display of 1 does not prove that its charged mode
    // can fire.
    if (weapon == fixed(WEAPON_RIOT_STICK) && n == 0) n = 1;
    return n;
}
