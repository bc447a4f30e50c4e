// Every shot an entity fires: the primary weapon's rules from the fire wait
// to the projectiles and their sounds, the secondary weapon, spread, the
// fire animation, spent casings and remote charges.

#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/player_camera.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_internal.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "g_solid/collide.h"
#include "g_solid/room.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"

#include <algorithm>
#include <cmath>

using namespace entity_weapon_detail;

namespace {

constexpr int SOUND_DAMAGE_AMP = 85;

// Each fire mode has its own bit, so a weapon can be continuous in one mode and fire single shots
// in the other. burst_in() below works the same way.
bool continuous_in(const weapon_info &wi, bool alternate) {
    return wi.flags & (alternate ? WIF_ALT_CONTINUOUS_FIRE : WIF_CONTINUOUS_FIRE);
}

bool burst_in(const weapon_info &wi, bool alternate) {
    return wi.flags & (alternate ? WIF_BURST_ALT : WIF_BURST);
}

void set_wait(timestamp &t, int ms) {
    timestamp_set(t, ms);
}

// The fire wait of a shot: the table's, or the pace of an AI's heavy fire.
int fire_wait_ms(const entity *e, int w, const weapon_info &wi, bool alternate) {
    const int wait = ms_rounded(alternate ? wi.alt_fire_wait : wi.fire_wait);
    // Players keep the table's wait; every case below slows or varies an AI's fire. A continuous
    // weapon comes first, so its doubled wait wins over the per-weapon figures.
    if (obj_is_player(const_cast<entity *>(e))) return wait;
    if (continuous_in(wi, alternate)) return 2 * wait;
    if (is_fixed(w, WEAPON_SHOULDER_CANNON) || is_fixed(w, WEAPON_RAIL_GUN)) return 6000;
    if (is_fixed(w, WEAPON_ROCKET_LAUNCHER)) return 4000;
    // Gives 1500 to 3499 ms, drawn anew on each call.
    if (is_fixed(w, WEAPON_HEAP)) return 1500 + crt_rand() % 2000;
    // An AI whose class has the nano shield flag fires this rifle every 60 to 159 ms, the others
    // every 400 to 599 ms.
    if (is_fixed(w, WEAPON_SCOPE_ASSAULT_RIFLE))
        return (entity_class_of(e)->flags & ECF_NANO_SHIELD) ? 60 + crt_rand() % 100
                                                             : 400 + crt_rand() % 200;
    return wait;
}

// Whether a shot takes ammunition.
bool uses_ammo(entity *e, int w, const weapon_info &wi, bool alternate, bool given) {
    // The order matters: a non-melee weapon used by a player takes ammunition even when the shot
    // is replayed, so this test stands before the one on given.
    if (!(wi.flags & WIF_MELEE) && obj_is_used_by_player(e)) return true;
    if (given || (wi.flags & WIF_DETONATOR)) return false;
    // The riot stick's alternate blow is the one melee attack that can take ammunition.
    if ((wi.flags & WIF_MELEE) && !(is_fixed(w, WEAPON_RIOT_STICK) && alternate)) return false;
    const bool expendable = is_fixed(w, WEAPON_GRENADE) || is_fixed(w, WEAPON_SHOULDER_CANNON) ||
                            is_fixed(w, WEAPON_ROCKET_LAUNCHER) || is_fixed(w, WEAPON_HEAP);
    // Single-player AI never run dry but for their throwables and rockets.
    if (!obj_is_player(e) && !in_netgame() && !split_screen() && !expendable) return false;
    return true;
}

// A second sound laid over the shot's own, heard only in a netgame while the shooter carries the
// damage amplifier flag.
void amp_sound(entity *e) {
    if (in_netgame() && (e->flags2 & EF2_DAMAGE_AMP))
        obj_play_sound(e, e->pos, SOUND_DAMAGE_AMP, 1.0f, 0.0f);
}

// The flame of a player's view stays out of walls.
bool fp_muzzle_blocked(entity *e) {
    vector fp;
    // With no muzzle position to test, the shot counts as unblocked.
    if (!entity_weapon_hook.fpgun_get_muzzle_pos(e->player, &fp, nullptr)) return false;
    g_collide_hit hit;
    return collide_line_level_solid(e->eye_pos, fp, 0, hit);
}

// fire() drops the spread to zero for such a target. The class is compared by pointer, and a
// charge type below 0 never matches.
bool target_is_remote_charge(const entity *e) {
    const object *t = obj_from_handle(e->ai.target);
    const int charge = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    return t && t->type == OBJ_WEAPON && charge >= 0 &&
           t->type_class == entity_weapon_class_get(charge);
}

// A projectile of the shot, or null when none could be made.
object *launch(entity *e, int w, const vector &pos, const matrix &orient, float spread,
               uint32_t flags) {
    matrix o = orient;
    // Without spread the projectile keeps the given orientation exactly. With it, a random
    // direction is drawn from a cone around the forward vector, whose width goes in as the cosine
    // of the spread in degrees, and the matrix is rebuilt from that direction alone.
    if (spread > 0.0f) {
        vector d;
        vector_random_in_cone(d, orient.fvec, std::cos(spread * DEG_TO_RAD));
        matrix_from_fvec(o, d);
    }
    // A null result, also when the hook is unset, makes fire() treat the muzzle as not fired.
    return entity_hook.weapon_create ? entity_hook.weapon_create(w, e->handle, pos, o, flags)
                                     : nullptr;
}

void launch_sound(entity *e, int w, const weapon_info &wi, bool continuation, bool alternate,
                  const vector &muzzle) {
    // The first shot of a continuous weapon only turns the weapon on; no launch sound is played
    // from here.
    if (continuous_in(wi, alternate) && !continuation) {
        entity_weapon_on(e->handle, w, alternate);
        return;
    }
    // A weapon with a burst sound plays it once per burst: with a burst_count of 3, only the shot
    // fired while burst_left is still 3 is heard, and the others return silently.
    if (continuation && wi.burst_launch_sound >= 0) {
        if (e->ai.burst_left == wi.burst_count) {
            snd_play_3d(wi.burst_launch_sound, muzzle, 1.0f, 0);
            amp_sound(e);
        }
        return;
    }
    // The amplifier sound follows only when the launch sound really started.
    if (play_foley(e, muzzle, entity_launch_sound(e, w, alternate)) >= 0) amp_sound(e);
}

void bubbles_at_muzzle(entity *e, const vector &muzzle) {
    vector at = muzzle;
    if (e->player) entity_weapon_hook.fpgun_get_muzzle_pos(e->player, &at, nullptr);
    weapon_bubble_burst(at, e->room);
}

void fire_feedback(entity *e, const weapon_info &wi, bool alternate) {
    // The first-person gun reacts for the shooting player or, when the shooter has no player of
    // its own, for the player gunning the jeep. The ammunition check below is for the shooter's
    // own player only.
    if (player *p = e->player) {
        entity_weapon_hook.fpgun_on_fire(p, alternate);
    } else if (player *gunner = jeep_gunner_player(e)) {
        entity_weapon_hook.fpgun_on_fire(gunner, alternate);
    }
    if (e->player) entity_weapon_hook.player_check_ammo(e->player);
    player *user = obj_get_using_player(e);
    if (user && (wi.flags & WIF_CAMERA_SHAKE))
        entity_camera_shake_player(user, wi.camera_shake_distance, wi.camera_shake_time);
    entity_reset_idle_timer(e);
}

void out_of_ammo(entity *e, int w, const weapon_info &wi, int wait) {
    // Only a player gets the fail sound and a new wait, which also spaces out the sound while the
    // trigger is held. An AI changes weapon instead: to its default one in single player, to a
    // freshly chosen one in a netgame or split screen.
    if (e->player) {
        set_wait(e->ai.next_shot_timer, wait);
        if (is_fixed(w, WEAPON_RIOT_STICK))
            refused_sound();
        else
            play_foley(e, e->pos, wi.launch_fail_sound);
    }
    entity_weapon_off(e->handle, w);
    if (e->player) return;
    if (!in_netgame() && !split_screen())
        ai_take_default_weapon(e->ai);
    else
        ai_choose_weapon(e->ai, true);
}

// A melee blow: its impacts land when the launch timers run out.
void melee(entity *e, int w, const weapon_info &wi, bool alternate, int wait) {
    // A continuous melee weapon is just turned on: no impact timer, wait or swing is started here.
    if (continuous_in(wi, alternate)) {
        entity_weapon_on(e->handle, w, alternate);
        return;
    }
    entity_start_action(e, EA_FIRE_STAND, 1.0f, false, true);
    const float *delays = alternate ? wi.alt_impact_delay : wi.impact_delay;
    // A delay of zero leaves its timer alone, so a weapon with delays of 0.3 and 0 starts only the
    // first timer, at 300 ms.
    for (int i = 0; i < 2; ++i)
        if (delays[i] > 0.0f) timestamp_set(e->ai.launch_timers[i], ms_rounded(delays[i]));
    play_foley(e, e->pos, alternate ? wi.alt_launch_sound : wi.launch_sound);
    amp_sound(e);
    set_wait(e->ai.next_shot_timer, wait);
    if (e->player) entity_weapon_hook.fpgun_on_fire(e->player, alternate);
}

} // namespace

// ---- spread and sounds

float entity_spread_degrees(entity *e, int weapon, bool continuation, bool alternate) {
    if (!e || !entity_weapon_class_get(weapon)) return 0.0f;
    player *p = e->player;
    // A client's body on the server has no player record, yet shoots with
    // a player's hands: the AI's wider cone would miss most of its shots.
    const bool players = p || (e->object::flags & OF_PLAYER);
    // The steps run from the table's value to the overrides: zoom removes the spread, the handgun
    // factor multiplies it (2 degrees with a factor of 3 gives 6), and the no-spread flag or exact
    // aim clears it last, whatever came before.
    float s = weapon_get_spread(players, weapon, continuation, alternate);
    if (p && fpgun_is_zoomed(p)) s = 0.0f;
    if (players &&
        (is_fixed(weapon, WEAPON_HANDGUN_12MM) || is_fixed(weapon, WEAPON_UNDERCOVER_HANDGUN)))
        s *= e->handgun_spread_factor;
    if ((e->flags2 & EF2_NO_SPREAD) || entity_exact_aim(e)) s = 0.0f;
    return s;
}

int entity_launch_sound(const entity *e, int weapon, bool alternate) {
    const weapon_info *wi = entity_weapon_class_get(weapon);
    if (!e || !wi) return -1;
    // The first match wins: the class's forced sound, then the underwater one, the alternate one,
    // the silenced one and the plain one. A silenced weapon under liquid therefore plays its
    // underwater sound, and an alternate shot ignores the silencer.
    const int forced = entity_class_of(e)->force_launch_sound;
    if (forced >= 0) return forced;
    if (e->flags & EF_HEAD_IN_LIQUID) return wi->underwater_launch_sound;
    if (alternate) return wi->alt_launch_sound;
    if (entity_weapon_toggle2_is_on(e, weapon) && wi->silent_launch_sound >= 0)
        return wi->silent_launch_sound;
    return wi->launch_sound;
}

// ---- primary fire

namespace {

// A shot from given muzzle (pos and orient, both or neither) is one
// replayed from the network: it is not told to the netgame again.
void fire(entity *e, bool continuation, bool alternate, object **out, const vector *pos,
          const matrix *orient) {
    // The refusals come first: wait, reload, liquid, ownership and ammunition. Then a shot may
    // leave early in one of four ways: a flame weapon is turned on, a burst is armed, a melee blow
    // is started, or a delayed launch is timed. Only what remains reaches the muzzle loop, which
    // makes projectiles, tells the netgame, takes ammunition and ejects casings. Sound, noise, the
    // next wait and the feedback follow once per call.
    if (!e || entity_is_dying(e) || entity_weapon_holstered(e)) return;
    ai_info &ai = e->ai;
    const bool given = pos && orient;
    if (!given && ai.weapon < 0) {
        set_wait(ai.next_shot_timer, 500);
        return;
    }
    const int w = ai.weapon;
    const weapon_info *wp = entity_weapon_class_get(w);
    if (!wp) return;
    const weapon_info &wi = *wp;
    const entity_info &c = *entity_class_of(e);
    player *p = e->player;

    // A class with the alternate flag always uses the alternate mode where the weapon has one.
    // Otherwise a request for a mode the weapon lacks is dropped, not turned into a primary shot.
    if ((c.flags & ECF_ALT_FIRE) && (wi.flags & WIF_ALT_FIRE))
        alternate = true;
    else if (alternate && !(wi.flags & WIF_ALT_FIRE))
        return;

    if (!continuation) {
        // Continuations skip this test because a burst starts its wait when it is armed, and its
        // shots come while that wait still runs. Drillers and replayed shots pass too.
        if (pending(ai.next_shot_timer) && !(c.flags & ECF_DRILLER) && !given) return;
        // The factor grows by ten times the seconds since the last shot: from 1, a shot after 0.2
        // s gives 3 and another after 0.2 s gives 5, up to 20. A gap of 0.3 s or more, no earlier
        // shot, or difficulty 0 puts it back to 1.
        if (is_fixed(w, WEAPON_HANDGUN_12MM) || is_fixed(w, WEAPON_UNDERCOVER_HANDGUN)) {
            // Quick shots widen the handgun's spread; a pause closes it.
            const float t = e->last_shot_timer.value < 0
                                ? 1.0f
                                : timestamp_time_since(e->last_shot_timer) * 0.001f;
            if (t < 0.3f && game_get_difficulty() != 0)
                e->handgun_spread_factor = std::min(20.0f, e->handgun_spread_factor + t * 10.0f);
            else
                e->handgun_spread_factor = 1.0f;
        }
    }
    // Computed once and kept, since an AI's wait can be random and several exits below use it.
    const int wait = fire_wait_ms(e, w, wi, alternate);

    // The server lets the shot go on during a reload; elsewhere it is dropped, and an entity
    // without a player also waits before trying again.
    if (entity_is_reloading(e) && !server()) {
        if (!p) set_wait(ai.next_shot_timer, wait);
        return;
    }
    // Only players are held to this; an AI with its head in liquid goes on to fire.
    if ((e->flags & EF_HEAD_IN_LIQUID) && !(wi.flags & WIF_UNDERWATER) && p) {
        play_foley(e, e->pos, wi.launch_fail_sound);
        set_wait(ai.next_shot_timer, wait);
        return;
    }
    if (!ai_has_weapon(ai, w)) return;

    const bool uses = uses_ammo(e, w, wi, alternate, given);
    // This looks at all the ammunition the entity has. An empty clip with rounds in reserve is a
    // different case, handled further down.
    const bool empty = uses && entity_get_total_ammo(e) <= 0;

    const bool shotgun = is_fixed(w, WEAPON_SHOTGUN);
    // A shotgun's primary shot is the double one. With a single shell in the clip a player's shot
    // becomes the alternate, single one.
    if (p && shotgun && ai.clip[w] == 1) alternate = true;
    if (p) {
        if (shotgun && !alternate)
            e->flags2 |= EF2_DOUBLE_SHOT;
        else
            e->flags2 &= ~uint32_t(EF2_DOUBLE_SHOT);
    }
    // Read from the flag, not from the choice above: an entity without a player record never sets
    // it here, so its shot follows whatever the flag already holds.
    const bool doubled = e->flags2 & EF2_DOUBLE_SHOT;

    if (empty) {
        out_of_ammo(e, w, wi, wait);
        return;
    }
    // A flame weapon's primary makes no projectile here and takes no ammunition; it is switched on
    // and the call ends. Its alternate mode goes on as an ordinary shot.
    if ((wi.flags2 & WIF2_FLAME) && !alternate) {
        if (p && fp_muzzle_blocked(e)) return;
        entity_weapon_on(e->handle, w, false);
        return;
    }
    const bool riot_stick_primary = is_fixed(w, WEAPON_RIOT_STICK) && !alternate;
    // Rounds remain but the clip is empty: the weapon is turned off, with no fail sound and no
    // change of weapon. A clip size of 0 means there is no clip to check.
    if (uses && wi.clip_size_cur > 0 && !riot_stick_primary && ai.clip[w] <= 0) {
        if (ai.weapon_on[w]) entity_weapon_off(e->handle, w);
        return;
    }
    // The first call of a burst fires nothing. It sets the timer and the count, and the shots
    // arrive as continuation calls, which pass this block. The wait starts here, once for the
    // whole burst.
    if (!continuation && burst_in(wi, alternate)) {
        timestamp_set(ai.burst_timer, 0);
        ai.burst_left = wi.burst_count;
        set_wait(ai.next_shot_timer, wait);
        if (in_netgame()) {
            vector at;
            matrix m;
            entity_get_muzzle_pos(e, w, &at, &m, ai.muzzle_index, true);
            // A burst is told to the netgame once, here; the send in the muzzle loop leaves bursts
            // out for that reason.
            if (p && !given) entity_weapon_hook.send_weapon_fire(e, at, m, w, alternate);
        }
        return;
    }
    if (wi.flags & WIF_MELEE) {
        melee(e, w, wi, alternate, wait);
        return;
    }

    entity_play_fire_anim(e, alternate);
    if (wi.impact_delay[0] > 0.0f) {
        // The shot leaves when the first launch timer runs out.
        set_wait(ai.next_shot_timer, wait);
        timestamp_set(ai.launch_timers[0], ms_rounded(wi.impact_delay[0]));
        const int sound = c.force_launch_sound >= 0 ? c.force_launch_sound : wi.launch_sound;
        play_foley(e, e->pos, sound);
        amp_sound(e);
        // Ammunition is taken when the delay starts, not when the projectile leaves.
        if (uses) entity_use_ammo(e, w);
        return;
    }

    const entity_info &mc = mesh_class_of(e);
    const int props = mc.primary_props.count;
    // Linked primaries fire from every prop in one call; otherwise one muzzle fires per call. At
    // least one muzzle is used even when the class has no props.
    const int muzzles = (c.flags & ECF_LINKED_PRIMARIES) ? std::max(1, props) : 1;
    const float spread =
        target_is_remote_charge(e) ? 0.0f : entity_spread_degrees(e, w, continuation, alternate);
    uint32_t flags = alternate ? WEAPON_OBJ_ALT : 0;
    // Grenades get the contact flag for an alternate throw and for any thrower without a player
    // record.
    if (is_fixed(w, WEAPON_GRENADE) && (alternate || !p)) flags |= WEAPON_OBJ_CONTACT;

    object *last = nullptr;
    bool made = false;
    vector at = e->eye_pos;
    matrix aim = e->eye_orient;
    // The index steps before it is used and stays in the AI data between calls. With three props
    // and no linking, successive shots from index 0 use props 1, 2, 0 and so on.
    for (int m = 0; m < muzzles; ++m) {
        // A class without muzzle props keeps muzzle 0.
        ai.muzzle_index = (ai.muzzle_index + 1) % std::max(1, props);
        if (given) {
            at = *pos;
            aim = *orient;
        } else {
            entity_get_muzzle_pos(e, w, &at, &aim, ai.muzzle_index, true);
        }
        // A sub fires only while the muzzle is inside its room's liquid. Otherwise the whole call
        // ends with the fail sound and a wait.
        if ((c.flags & ECF_SUB) && !(e->room && g_room_point_in_liquid(e->room, at))) {
            set_wait(ai.next_shot_timer, wait);
            play_foley(e, e->pos, wi.launch_fail_sound);
            return;
        }
        // A double shot doubles the projectiles: a weapon with 8 per shot launches 16.
        const int n = wi.num_projectiles * (doubled ? 2 : 1);
        made = false;
        for (int k = 0; k < n; ++k) {
            object *o = launch(e, w, at, aim, spread, flags);
            // One failed launch ends this muzzle's shot and marks it as not made, so the flash,
            // the network message, the ammunition and the casing are all skipped for it.
            if (!o) {
                made = false;
                break;
            }
            last = o;
            made = true;
        }
        if (!made) continue;
        if (timestamp_elapsed(e->muzzle_flash_timer)) timestamp_set(e->muzzle_flash_timer, 50);
        // One message goes out per muzzle. Continuous fire and bursts are left out, and a replayed
        // shot must not be sent back.
        if (in_netgame() && !given && !continuous_in(wi, alternate) && !burst_in(wi, alternate))
            entity_weapon_hook.send_weapon_fire(e, at, aim, w, alternate);
        // Ammunition goes by muzzle, not by projectile: one use each, two for a double shot.
        if (uses) {
            entity_use_ammo(e, w);
            if (doubled) entity_use_ammo(e, w);
        }
        // A primary shot with an eject pause leaves the casing to a timer, so 0.25 s becomes 250
        // ms; without a pause, or in the alternate mode, it is thrown at once.
        if (!string_is_empty(wi.shell_mesh_file)) {
            if (!alternate && wi.shell_eject_pause > 0.0f)
                timestamp_set(e->shell_eject_timer,
                              static_cast<int>(wi.shell_eject_pause * 1000.0f));
            else
                entity_eject_shell(e);
        }
    }
    // Here made and the position are those of the last muzzle, so linked muzzles share one launch
    // sound.
    if (made) {
        launch_sound(e, w, wi, continuation, alternate, at);
        if (e->flags & EF_HEAD_IN_LIQUID) bubbles_at_muzzle(e, at);
    }
    // The same toggle that selects the silenced launch sound also keeps the shot from alerting
    // others.
    if (!(wi.flags & WIF_SILENT) && !entity_weapon_toggle2_is_on(e, w))
        entity_weapon_hook.alert_noise(e->handle, at, 40.0f, true);
    // Continuations set no wait. An AI's single shots add up to 200 ms at random, so a wait of
    // 1500 ends between 1500 and 1700.
    if (!continuation) {
        if (obj_is_player(e) || continuous_in(wi, alternate))
            set_wait(ai.next_shot_timer, wait);
        else
            timestamp_set_random(ai.next_shot_timer, wait, wait + 200);
    }
    ai.last_fire_time = level.level_time;
    // Holds the last projectile made, or null if there was none. The early returns above leave it
    // untouched, so a caller must set it beforehand.
    if (out) *out = last;
    // The next handgun shot measures its pause from here.
    timestamp_set(e->last_shot_timer, 0);
    fire_feedback(e, wi, alternate);
}

} // namespace

void entity_fire_weapon(entity *e, bool continuation, bool alternate, object **out) {
    fire(e, continuation, alternate, out, nullptr, nullptr);
}

// Passing both position and orientation marks the shot as given: it ignores the fire wait, is not
// sent again, and takes ammunition only for a non-melee weapon used by a player.
void entity_fire_replayed(entity *e, bool alternate, const vector &pos, const matrix &orient,
                          object **out) {
    fire(e, false, alternate, out, &pos, &orient);
}

// ---- secondary fire

void entity_fire_secondary_weapon(entity *e, bool skip_wait) {
    if (!e || entity_is_dying(e)) return;
    ai_info &ai = e->ai;
    // skip_wait passes both this wait and the burst block below, so such a call goes straight to
    // launching one projectile.
    if (!skip_wait && pending(ai.next_alt_shot_timer)) return;
    const int w = ai.alt_weapon;
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi || entity_get_reserve_ammo(e, w) <= 0) {
        set_wait(ai.next_alt_shot_timer, 500);
        if (e->player) refused_sound();
        return;
    }
    if (!ai_has_weapon(ai, w)) return;
    // As with the primary, this only arms the burst. The next wait is not set here but by each
    // launch, at the end.
    if (!skip_wait && (wi->flags & WIF_BURST)) {
        timestamp_set(ai.alt_burst_timer, 0);
        ai.alt_burst_left = wi->burst_count;
        return;
    }
    const entity_info &mc = mesh_class_of(e);
    // A weapon with a first-person mesh leaves from the weapon props, any other from the class's
    // own secondary props. A count of 0 keeps index 0.
    const int count = string_is_empty(wi->fp_mesh_file) ? mc.secondary_props.count
                                                        : mc.secondary_weapon_props.count;
    ai.muzzle_prop = (ai.muzzle_prop + 1) % std::max(1, count);
    vector at;
    matrix aim;
    entity_get_muzzle_pos(e, w, &at, &aim, ai.muzzle_prop, false);
    // The shot is turned straight at the target unless a flinch is playing. A target exactly at
    // the muzzle gives no direction, so the muzzle's aim stands.
    if (!entity_flinch_playing(e)) {
        if (const object *t = obj_from_handle(ai.target); t && !vector_is_zero(t->pos - at))
            matrix_from_fvec_uvec(aim, t->pos - at, e->orient.uvec);
    }
    // A failed launch ends here, before any ammunition is taken or a new wait is set.
    if (!entity_hook.weapon_create || !entity_hook.weapon_create(w, e->handle, at, aim, 0)) return;
    play_foley(e, at, wi->launch_sound);
    if (!(wi->flags & WIF_SILENT)) entity_weapon_hook.alert_noise(e->handle, at, 40.0f, true);
    entity_use_ammo(e, w);
    // The table's wait applies to everyone, without the AI pacing of the primary weapon: 1.5 s is
    // 1500 ms.
    timestamp_set(ai.next_alt_shot_timer, static_cast<int>(wi->fire_wait * 1000.0f));
    timestamp_set(e->last_shot_timer, 0);
}

// ---- the fire animation

int entity_fire_anim_kind(const entity *e, bool alternate) {
    const ai_info &ai = e->ai;
    // Crouching alone is not enough; the AI must also be attacking, or seeking a line of sight in
    // stance 1. When it holds, the crouch action wins even for an alternate shot.
    if ((e->flags & EF_CROUCHING) &&
        (ai.mode == AI_MODE_ATTACK || (ai.mode == AI_MODE_GET_LINE_OF_SIGHT && ai.los_stance == 1)))
        return EA_FIRE_CROUCH;
    return alternate ? EA_ALT_FIRE_STAND : EA_FIRE_STAND;
}

void entity_play_fire_anim(entity *e, bool alternate) {
    int a = entity_fire_anim_kind(e, alternate);
    // A negative motion means the entity lacks that action. The standing one is tried instead, and
    // if that is missing too, or the action already plays, nothing starts and the warm-up effect
    // is not restarted.
    if (e->action_anims[a].motion < 0) a = EA_FIRE_STAND;
    if (e->action_anims[a].motion < 0 || entity_action_is_playing(e, a)) return;
    entity_start_action(e, a, 1.0f, false, true);
    if (!string_is_empty(entity_class_of(e)->warmup_fx_name) && e->warmup_fx) {
        ymesh_stop_all_actions(e->warmup_fx);
        ymesh_play_action(e->warmup_fx, 0, 1.0f, 0);
    }
}

// ---- spent casings

void entity_eject_shell(entity *e) {
    player *p = e->player;
    if (p && !game_player_option(p, PLAYER_OPT_FP_WEAPON)) return; // no weapon shown, no casings
    vector view;
    // Casings of others are skipped beyond 8 units from the local view (64 squared). Without a
    // local player or a view position the distance is not tested.
    if (e != entity_local_player && entity_local_player && entity_local_player->player &&
        entity_player_view_pos(entity_local_player->player, view) &&
        vector_distance_squared(view, e->pos) > 64.0f)
        return;
    // A set fp means the casing leaves a first-person gun: the shooter's own in camera mode 0,
    // otherwise the jeep gunner's. Null takes it from the body's mesh instead.
    player *fp = camera_mode(p) == 0 ? p : jeep_gunner_player(e);
    const weapon_info *wi = nullptr;
    vector at;
    matrix m;
    if (fp) {
        const object *body = obj_from_handle(game_player_entity(fp));
        int w =
            body && body->type == OBJ_ENTITY ? static_cast<const entity *>(body)->ai.weapon : -1;
        // When the hook is set, its answer replaces the weapon read from the player's body.
        if (entity_weapon_hook.player_get_weapon_type)
            w = entity_weapon_hook.player_get_weapon_type(fp);
        wi = entity_weapon_class_get(w);
        if (!wi || wi->shell_eject_velocity <= 0.0f ||
            !entity_weapon_hook.fpgun_get_prop(fp, FP_PROP_SHELL, &at, &m))
            return;
    } else {
        wi = entity_weapon_class_get(e->ai.weapon);
        if (!wi || wi->shell_eject_velocity <= 0.0f || !e->mesh) return;
        const entity_info &mc = mesh_class_of(e);
        int prop = mc.shell_eject_prop;
        // A class without an eject prop borrows its first primary weapon prop, but only for a
        // weapon that has a first-person mesh. With neither, no casing appears.
        if (prop < 0 && mc.primary_weapon_props.count > 0 && !string_is_empty(wi->fp_mesh_file))
            prop = mc.primary_weapon_props.items[0];
        if (prop < 0 || !ymesh_get_prop_world_transform(e->mesh, prop, e->orient, e->pos, &m, &at))
            return;
    }
    if (string_is_empty(wi->shell_mesh_file)) return;
    entity_debris d;
    d.mesh_file = wi->shell_mesh_file.c_str();
    d.mass = 0.1f;
    d.pos = at;
    vector local;
    // The last value is a cosine, so casings stray about 7 degrees at most from the base
    // direction, which is given in the prop's own frame.
    vector_random_in_cone(local, wi->shell_base_dir, 0.992f);
    vector_unrotate(d.velocity, local * wi->shell_eject_velocity, m);
    // Half of the shooter's velocity is added, so casings thrown on the run partly keep up.
    d.velocity += e->physics_info.velocity * 0.5f;
    matrix_random(d.orient);
    vector_random_unit(d.spin);
    d.spin *= frand_range(150.0f, 175.0f);
    d.life_ms = p ? 1200 : 800;
    d.sound_set = wi->shell_sound_set;
    d.room = e->room;
    // No debris may come back, and then there is nothing to adjust.
    if (object *o = debris_from_entity(d)) {
        o->flags |= OF_NO_ROOM_TRACK;
        o->physics_info.flags &= ~uint32_t(PF_WORLD_COLLIDE);
    }
}

// ---- remote charges

namespace {

template <class F> bool each_charge(const entity *e, F &&f) {
    if (!e) return false;
    bool found = false;
    // The callback runs before the next object is fetched from the current one, so it must leave
    // the object in the list; removal marks charges dead and does not unlink them here. Charges
    // already dead are skipped and do not count as found.
    for (object *o = obj_type_first(OBJ_WEAPON); o; o = obj_type_next(o)) {
        const auto *wi = static_cast<const weapon_info *>(o->type_class);
        if (o->parent_handle != e->handle || (o->flags & OF_DEAD) || !wi ||
            !(wi->flags & WIF_REMOTE_CHARGE))
            continue;
        found = true;
        f(o);
    }
    return found;
}

} // namespace

bool entity_each_remote_charge(const entity *e, void (*f)(object *o)) {
    return each_charge(e, f);
}

bool entity_remove_remote_charges(entity *e) {
    return each_charge(e, [](object *o) { obj_flag_dead(o); });
}

bool entity_remote_charge_out(const entity *e) {
    // An empty callback turns the walk into a plain test for any live charge.
    return each_charge(e, [](object *) {});
}

// ---- start-up

entity_weapon_hooks entity_weapon_hook = {};

// The AI entry points below need a function taking the entity itself, while the action code wants
// its handle; this and the next few functions adapt the arguments.
static void start_action(entity *e, int a) {
    entity_start_action_of(e->handle, a);
}

static bool action_is_playing(entity *e, int a) {
    return entity_action_is_playing(e, a);
}

static void entity_fire_weapon_off(entity *e, int w) {
    entity_weapon_off(e->handle, w);
}

static void fire_weapon(entity *e, bool burst) {
    // An AI's call never asks for the alternate mode, though fire() still picks it for a class
    // with the alternate flag.
    entity_fire_weapon(e, burst, false);
}

namespace {

STAND_IN(entity_ai_start_action, decltype(entity_ai_start_action));
STAND_IN(entity_ai_action_is_playing, decltype(entity_ai_action_is_playing));
STAND_IN(entity_ai_fire, decltype(entity_ai_fire));
STAND_IN(entity_ai_fire_secondary, decltype(entity_ai_fire_secondary));

} // namespace

void entity_ai_start_action(entity *e, int action) {
    STAND_IN_OR(entity_ai_start_action, start_action)(e, action);
}

bool entity_ai_action_is_playing(entity *e, int action) {
    return STAND_IN_OR(entity_ai_action_is_playing, action_is_playing)(e, action);
}

void entity_ai_fire(entity *e, bool burst) {
    STAND_IN_OR(entity_ai_fire, fire_weapon)(e, burst);
}

void entity_ai_fire_secondary(entity *e, bool skip_wait) {
    STAND_IN_OR(entity_ai_fire_secondary, entity_fire_secondary_weapon)(e, skip_wait);
}

namespace {

STAND_IN(entity_body_first_blend, decltype(entity_body_first_blend));
STAND_IN(entity_body_weapon_anims, decltype(entity_body_weapon_anims));
STAND_IN(entity_body_weapon_off, decltype(entity_body_weapon_off));

} // namespace

void entity_body_first_blend(entity *e) {
    STAND_IN_OR(entity_body_first_blend, entity_apply_state_weights)(e);
}

void entity_body_weapon_anims(entity *e, int weapon) {
    STAND_IN_OR(entity_body_weapon_anims, entity_set_weapon_anims)(e, weapon);
}

void entity_body_weapon_off(entity *e, int weapon) {
    STAND_IN_OR(entity_body_weapon_off, entity_fire_weapon_off)(e, weapon);
}

static void update_entity_eye(object *o) {
    // The hook hands over any object, so the type is checked before the cast, here and in the
    // functions below.
    if (o && o->type == OBJ_ENTITY) entity_update_eye(static_cast<entity *>(o));
}

static bool entity_aim_orient(object *o, matrix *out) {
    // On false the matrix is left unwritten.
    if (!o || o->type != OBJ_ENTITY) return false;
    *out = static_cast<entity *>(o)->eye_orient;
    return true;
}

static bool entity_has_wide_weapon(object *o) {
    const weapon_info *wi = o && o->type == OBJ_ENTITY
                                ? entity_weapon_class_get(static_cast<entity *>(o)->ai.weapon)
                                : nullptr;
    return wi && (wi->flags & WIF_MELEE);
}

static bool holds_shield(object *o) {
    const entity *e = o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
    // Both are needed: the shield as the current weapon, and a handle that still finds its object.
    return e && is_fixed(e->ai.weapon, WEAPON_RIOT_SHIELD) &&
           obj_from_handle(e->riot_shield) != nullptr;
}

void entity_weapon_install() {
    HOOK(obj_phys, entity_update_eye, update_entity_eye);
    // A turret's riders turn with its aim.
    HOOK(obj_phys, entity_aim_orient, entity_aim_orient);
    // A melee weapon in hand pairs its holder with every other entity.
    HOOK(obj_phys, entity_has_wide_weapon, entity_has_wide_weapon);
    // The riot shield in hand, its prop out.
    HOOK(particle_hook, holds_shield, holds_shield);
}
