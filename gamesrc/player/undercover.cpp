/*
 * Swaps the local player's body for a disguised one and back, and runs a timed alarm beside it.
 * Starting and stopping both read what they need from the old body, let swap_body replace it, then
 * arm the new one and set its armour and flags. The class indices stay at -1 until
 * undercover_init, and swap_body refuses those, so init has to come before the first start. The
 * alarm is a sound handle, a timer and the alarm_on mark; undercover_do_frame must be polled for
 * it to run out.
 */
#include "gamesrc/player/undercover.h"

#include "gamesrc/entity/ai_info.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/object/obj_use.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_hooks.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

namespace {

// Changes only when a start has got its new body; stopping and level start leave it, so it names
// the latest disguise, not whether one is worn.
int kind = 0;
// -1 while there is no sound to stop.
snd_handle alarm_sound = -1;
timestamp alarm_timer;
int normal_class = -1, suit_class = -1, sci_class = -1;
int disguise_weapon = -1;
obj_skin scientist_skin;

// The body handed over: the old one's weapon off, corpse dropped and
// first-person actions stopped, then marked dead; the new one of the class
// in its place, with its eye and life. Null when no body can be made.
entity *swap_body(player *p, entity *old, int class_index) {
    // Refused before anything is touched, so on null the old body still stands and the caller can
    // simply return.
    if (class_index < 0 || !entity_class_get(class_index)) return nullptr;
    entity_weapon_off(old->handle, old->ai.weapon);
    if (p->fp_mesh) ymesh_stop_all_actions(p->fp_mesh);
    p->fp_pending_weapon = -1;
    // The mark comes before the new body is made, yet old is read down to the end of this
    // function: its memory must outlast the call.
    obj_flag_dead(old);
    entity *e = player_create_entity(p, class_index, old->pos, old->orient, -1);
    obj_init_room(e, old->room);
    // Only eye and life cross over here. Shield, armour, flags and weapons are left to the
    // callers, which must read what they need from the old body before the swap.
    e->eye_orient = old->eye_orient;
    e->eye_pos = old->eye_pos;
    e->life = old->life;
    return e;
}

// The handgun in hand: at once for a holstered body, else drawn; its
// silencer shows once it is in the hand.
void arm(player *p, int weapon, bool was_holstered) {
    if (weapon < 0) return;
    if (was_holstered) {
        player_set_current_weapon(p, weapon);
        undercover_set_fpgun_skin();
        fpgun_check_silencer_in(p, 0);
    } else {
        // The draw is animated here, so the silencer check is put off by 300 ms rather than run at
        // once.
        player_select_weapon(p, weapon, false, true);
        fpgun_check_silencer_in(p, UNDERCOVER_SILENCER_CHECK_MS);
    }
}

// The answer to obj_world's noise question: true only for a disguised player whose weapon is
// holstered, and false without a body.
bool noise_quiet() {
    entity *e = player_get_entity(local_player);
    return undercover_now.active && e && entity_weapon_holstered(e);
}

} // namespace

void undercover_init() {
    static const char *const textures[] = {
        "scientisthand1.tga", "scientisthand1.tga", "karskgun1st_01A.tga", "karskgun1st_01.tga",
        "scientisthand1.tga", "scientisthand2.tga", "karskgun1st_01A.tga", "karskgun1st_01.tga",
        "karskgun1st_01.tga", "scientisthand2.tga"};
    scientist_skin.name = "scientist_gun";
    scientist_skin.texture_count = 10;
    // The position in the array is the texture slot, so the repeated names matter and the count
    // must stay equal to the array's length.
    for (int i = 0; i < 10; ++i)
        scientist_skin.textures[i] = textures[i];
    normal_class = entity_find_class(PLAYER_BODY_CLASS);
    suit_class = entity_find_class("corwin_suit");
    sci_class = entity_find_class("corwin_sci");
    alarm_sound = -1;
    timestamp_invalidate(alarm_timer);
}

void undercover_start(int new_kind) {
    player *p = local_player;
    entity *old = player_get_entity(p);
    if (!old || undercover_now.active) return;
    // Taken now because the new body starts with its own weapon state and shield.
    const bool was_holstered = entity_weapon_holstered(old);
    const int32_t shield = old->riot_shield;
    if (entity_carries_corpse(old)) entity_drop_corpse(old);
    // Any nonzero kind picks the scientist's body, while the first-person skin asks for exactly 1.
    entity *e = swap_body(p, old, new_kind != 0 ? sci_class : suit_class);
    if (!e) return;
    // Set before arm, which may call undercover_set_fpgun_skin, and that reads kind.
    kind = new_kind;
    e->riot_shield = shield;
    // Without this weapon class the disguise still goes ahead, only with no handgun given.
    if (const weapon_info *w = entity_weapon_class_get(disguise_weapon)) {
        player_give_weapon(p, disguise_weapon, w->clip_size_cur);
        arm(p, disguise_weapon, was_holstered);
        // One bit per weapon index, so index 3 would set 0x8; the index must stay below 32.
        e->weapon_toggles |= 1u << disguise_weapon;
        e->silencer_toggles |= 1u << disguise_weapon;
    }
    // The earlier armour is not remembered: undercover_stop fills it from the class again.
    e->armor = 0.0f;
    e->flags &= ~EF_ENVIROSUIT;
    e->ai.flags |= AI_FLAG_DISGUISED;
    undercover_now.active = 1;
}

void undercover_stop() {
    if (!undercover_now.active) return;
    // Cleared before the body is looked up, so the disguise counts as over even when no swap
    // follows.
    undercover_now.active = 0;
    player *p = local_player;
    entity *old = player_get_entity(p);
    if (!old) return;
    const bool was_holstered = entity_weapon_holstered(old);
    const int32_t corpse = old->ai.carried_corpse;
    // Taken off the old body before the swap, so the corpse is not tied to a body marked dead; the
    // handle is passed on below.
    old->ai.carried_corpse = -1;
    entity *e = swap_body(p, old, normal_class);
    if (!e) return;
    // The handle is looked up again after the swap, and a corpse that no longer exists is not
    // carried on.
    if (corpse != -1 && obj_from_handle(corpse)) {
        e->ai.carried_corpse = corpse;
        entity_set_speed_mode(e, 0);
        entity_holster_weapon(e);
    }
    // Uses the holster state read from the old body, so the holstering just above does not change
    // which way the gun is drawn.
    arm(p, weapon_lookup("12mm handgun"), was_holstered);
    const entity_info *c = entity_class_get(e->class_index);
    e->armor = c ? c->envirosuit : 0.0f;
    e->flags |= EF_ENVIROSUIT;
    e->ai.flags &= ~AI_FLAG_DISGUISED;
    e->weapon_toggles = e->silencer_toggles = 0;
    undercover_stop_alert();
}

void undercover_set_fpgun_skin() {
    if (kind != 1 || !local_player || !local_player->fp_mesh) return;
    obj_apply_skin(local_player->fp_mesh, scientist_skin);
}

void undercover_install() {
    HOOK(obj_world, player_noise_quiet, noise_quiet);
}

void undercover_level_init() {
    // The timer and the sound handle are left alone: a timer still running from before expires in
    // undercover_do_frame, which then stops the sound.
    undercover_now.active = 0;
    undercover_now.alarm_on = 0;
    disguise_weapon = weapon_lookup("Undercover 12mm handgun");
}

int undercover_kind() {
    return kind;
}

void undercover_start_alert() {
    // A repeated call neither restarts the sound nor moves the end; undercover_extend_alert does
    // the latter.
    if (undercover_now.alarm_on) return;
    alarm_sound = snd_play_2d(UNDERCOVER_ALARM_SOUND, 0, 0.0f, 1.0f);
    timestamp_set(alarm_timer, UNDERCOVER_ALARM_MS);
    undercover_now.alarm_on = 1;
}

void undercover_extend_alert() {
    // Counts from now, not from the old end: raised at 0 s and extended at 10 s, the alarm ends at
    // 27 s.
    timestamp_set(alarm_timer, UNDERCOVER_ALARM_MS);
}

void undercover_stop_alert() {
    // Leaves the timer running; when that expires, this runs again and finds the handle at -1.
    if (alarm_sound != -1) snd_stop(alarm_sound);
    alarm_sound = -1;
    undercover_now.alarm_on = 0;
}

void undercover_do_frame() {
    // An invalidated timer holds -1 and is skipped; invalidating it below makes each expiry act
    // once.
    if (alarm_timer.value != -1 && timestamp_elapsed(alarm_timer)) {
        undercover_stop_alert();
        timestamp_invalidate(alarm_timer);
    }
}
