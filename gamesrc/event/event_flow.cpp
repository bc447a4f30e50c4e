// The events that act on the local player and on the course of the level:
// messages, healing, damage, gifts, fades, the countdown, goals, timers,
// the watchers that fire their links when something happens, the states
// pushed from the script, and the transition to the next level with what
// travels along.

#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/event/event_act.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gamewide/endgame_request.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/save_restore/save_slots.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The player's flag word: what the fade to black does when it is black,
// and the fade back in.
constexpr uint32_t PLAYER_FLAG_STAY_BLACK = 0x80;
// Raised by Black_Out_Player's off step together with a fresh fade time.
constexpr uint32_t PLAYER_FLAG_FADE_IN = 0x100;
constexpr uint32_t PLAYER_FLAG_KILL_WHEN_BLACK = 0x200;
constexpr uint32_t PLAYER_FLAG_LEAVE_WHEN_BLACK = 0x1000;
// Used when the event's time is 0 or less; the fade back in has its own default below.
constexpr float BLACK_OUT_SECONDS = 1.5f;
constexpr float FADE_IN_SECONDS = 6.0f;
constexpr int MESSAGE_TEXT_MS = 10000;
// Decals whose bitmap belongs to the level stay with it.
constexpr uint32_t DECAL_STAYS = 0x1;
// Two bits, 0x400 and 0x2, raised together on each decal that goes along.
constexpr uint32_t DECAL_CARRIED = 0x402;
// A projectile of a class with this flag never outlives its level.
constexpr uint32_t WEAPON_STAYS_WITH_LEVEL = 0x40;
// Story characters a level transition never takes along.
const char *const never_carried[] = {"Brannoc_L19S3", "Vossl_L19S3", "Ilsane_L19S3"};

// The full-screen picture the view shows, -1 none.
int fullscreen_image = -1;

bool named(const event *e, const char *name) {
    return str_icmp(e->name.c_str(), name) == 0;
}

// ---- 13 Heal, 14 Armor
float class_max_life(entity *en) {
    // An entity without a class gets 0, which heal then uses as the upper limit.
    const entity_info *c = entity_class_of(en);
    return c ? c->life : 0.0f;
}

void heal(event *e) {
    auto &h = event_as<event_heal>(e);
    // Linked objects gain life through the object code. The player is handled below by hand, with
    // limits applied here.
    for (int i = 0; i < e->links.count; i++)
        if (object *o = event_link_object(e, i)) obj_add_life(o, float(h.amount));
    entity *pe = h.also_player ? event_player_entity() : nullptr;
    if (!pe) return;
    // Held between 0 and the class's life. With 80 life, an amount of 50 and a class maximum of
    // 100, the sum 130 becomes 100; a negative amount takes life away but stops at 0.
    pe->life += float(h.amount);
    const float most = class_max_life(pe);
    if (pe->life > most) pe->life = most;
    if (pe->life < 0.0f) pe->life = 0.0f;
}

void add_armor(entity *en, int amount) {
    const entity_info *c = entity_class_of(en);
    // The upper limit is the class's envirosuit value, or 0 without a class. The limits are
    // applied after adding, as with the player's life in heal.
    const float most = c ? c->envirosuit : 0.0f;
    en->armor += float(amount);
    if (en->armor > most) en->armor = most;
    if (en->armor < 0.0f) en->armor = 0.0f;
}

void armor(event *e) {
    auto &h = event_as<event_armor>(e);
    for (int i = 0; i < e->links.count; i++)
        if (entity *en = event_link_entity(e, i)) add_armor(en, h.amount);
    if (entity *pe = h.also_player ? event_player_entity() : nullptr) add_armor(pe, h.amount);
}

// ---- 17 Continuous_Damage
bool damage_shakes(int type) {
    // The damage types that also shake the view of a player who takes them.
    return type == 0 || type == 3 || type == 5 || type == 6;
}

void continuous_damage(event *e) {
    auto &d = event_as<event_continuous_damage>(e);
    // The rate is scaled by the frame time, so one activation deals one frame's share: 20 per
    // second in a frame of 0.05 seconds is 1 point. A rate of 0 does not mean harmless: it gives a
    // flat 10000.
    const float amount =
        d.damage_per_second == 0 ? 10000.0f : float(d.damage_per_second) * frametime;
    for (int i = 0; i < e->links.count; i++)
        if (object *o = event_link_object(e, i))
            obj_apply_damage(o->handle, amount, -1, d.damage_type, nullptr, 1, false);
    // Whoever set the event off is hurt as well, unless seated in a vehicle or already dying.
    entity *a = event_entity(e->activator_handle);
    if (!a || entity_in_vehicle(a) || entity_is_dying(a)) return;
    obj_apply_damage(a->handle, amount, a->handle, d.damage_type, nullptr, 1, false);
    // Only an activator with a player has a view to shake.
    if (a->player && damage_shakes(d.damage_type))
        entity_camera_shake_player(a->player, 0.01f, 0.5f);
}

// ---- 19 Give_Item_To_Player
void give_item(event *e) {
    const int type = event_as<event_give_item_to_player>(e).item_type;
    entity *pe = event_player_entity();
    // Type -1 names no item. Without a player body there is nobody to give it to.
    if (!pe || type == -1) return;
    const matrix axes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The item is made at the player's position and then touched on the player's behalf, so the
    // gift goes through the same code as a pickup.
    item *it = item_create(type, "", 1, -1, pe->pos, axes, -1, false, false);
    if (!it) return;
    // Hidden before it is touched, so it does not show up in the world on its way to the player.
    obj_hide(it);
    item_touch(it, pe, false, true);
}

// ---- 63 Teleport_Player
void teleport_player(event *e) {
    entity *pe = event_player_entity();
    if (!pe) return;
    // What gets moved is normally the body. In one level a player in a vehicle is moved with it;
    // elsewhere the player leaves the host first, so that the body is free to be placed.
    object *moved = pe;
    if (entity *host = event_entity(pe->host_handle)) {
        if (level_is("L20S2.zql"))
            moved = host;
        else
            entity_leave_host(pe);
    }
    event_place_object(moved, e->pos, &e->orient);
    // Looked up from what was moved, so in the vehicle case the facing and the ground check apply
    // to the vehicle.
    entity *en = event_entity(moved->handle);
    if (!en) return;
    event_face(en, e->orient);
    // A network client skips the ground check; the server and a single player game do it.
    const bool client = game_in_netgame() && !game_is_server();
    if (!client && entity_movemode_is_run_or_apc(en)) physics_check_ground(en);
}

// ---- 61 Black_Out_Player
void black_out(event *e, bool on) {
    auto &b = event_as<event_black_out_player>(e);
    player *p = local_player;
    if (!p) return;
    if (on) {
        // The default is written into the event, so later activations in either direction find a
        // time above 0.
        if (b.time <= 0.0f) b.time = BLACK_OUT_SECONDS;
        player_start_end_fade(p, b.time, nullptr);
        p->flags |= PLAYER_FLAG_STAY_BLACK;
        // The flags name what follows once the view is black. They are independent: an event may
        // ask for both, or for neither and just stay black.
        if (b.player_flag_a) p->flags |= PLAYER_FLAG_KILL_WHEN_BLACK;
        if (b.player_flag_b) p->flags |= PLAYER_FLAG_LEAVE_WHEN_BLACK;
        return;
    }
    if (b.time <= 0.0f) b.time = FADE_IN_SECONDS;
    // The elapsed time is reset along with the duration; otherwise the fade in would begin partway
    // through, with time left from an earlier fade.
    p->fade_elapsed = 0.0f;
    p->fade_duration = b.time;
    p->flags |= PLAYER_FLAG_FADE_IN;
}

// ---- 15 Message
bool speaks_in_mode(int mode) {
    // The AI modes in which a linked speaker may talk; in other modes message drops the line
    // silently.
    return mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 13 || mode == 14;
}

// Four ways to deliver, tried in a fixed order, and the first that fits ends the matter: duration
// -1 plays and shows at once, then the persona message, then a speaking entity, then a plain voice
// with text.
void message(event *e) {
    auto &m = event_as<event_message>(e);
    if (m.duration == -1) {
        if (m.text_sound >= 0) snd_play(m.text_sound, 0, 0.0f, 1.0f);
        // The HUD hook may be unset, so it is tested before each call.
        if (game_hud_message) game_hud_message(m.text.c_str(), 0);
        return;
    }
    if (m.persona_message) {
        if (!string_is_empty(m.text) && script_services.persona_message)
            script_services.persona_message(m.text.c_str(), m.duration, m.text_sound);
        return;
    }
    if (m.speaker_uid > 0) {
        // Only uids above 0 name a speaker. A speaker that is not found is told, and there is no
        // fallback to the plain voice.
        entity *speaker = event_entity_by_uid(m.speaker_uid);
        if (!speaker) {
            event_tell_missing(e, "speaker uid", m.speaker_uid);
            return;
        }
        if (!entity_is_dying(speaker) && speaks_in_mode(speaker->ai.mode) && m.text_sound != -1)
            entity_say(speaker, m.text_sound, false);
        return;
    }
    // While the event's last voice still plays, a new activation is ignored, so repeated triggers
    // do not lay the same line over itself.
    if (m.voice_handle != -1 && snd_is_playing(m.voice_handle)) return;
    m.voice_handle = m.text_sound >= 0 ? snd_play(m.text_sound, 0, 0.0f, 1.0f) : -1;
    const bool show_text = local_player && local_player->options[PLAYER_OPT_MESSAGES];
    // Text stands in for a voice that did not start, or joins it when the player's message option
    // is on. With a voice and the option off it ends here.
    if (m.voice_handle != -1 && !show_text) return;
    if (level_is("train01.zql") || level_is("train02.zql") || e->uid == 21068 || e->uid == 10091)
        if (game_hud_message) game_hud_message(m.text.c_str(), MESSAGE_TEXT_MS);
}

// ---- 22 Load_Level
// Level names compared without their extensions.
bool same_level(const char *a, const char *b) {
    // The last four characters, a dot and three letters, are left out of the comparison.
    // "train01.zql" and "TRAIN01.ZQL" are both 11 long, 7 characters are compared without case,
    // and they match. Names shorter than 4 never match.
    const size_t la = std::strlen(a), lb = std::strlen(b);
    if (la < 4 || lb < 4 || la != lb) return false;
    return str_nicmp(a, b, la - 4) == 0;
}

// The offset is what event_place_carried adds to the new origin. With the event at (100, 0, 50)
// and an object at (103, 0, 48) it is (3, 0, -2); a new origin of (10, 5, 10) puts the object at
// (13, 5, 8).
void carry(object *o, const vector &origin) {
    o->flags |= OF_PERSISTENT;
    o->level_offset = o->pos - origin;
    save_carry_object(o);
}

bool never_taken(const entity *en) {
    for (const char *name : never_carried)
        if (str_icmp(en->name.c_str(), name) == 0) return true;
    // The object's own flag word, which the entity's flags member hides. Hidden and dead entities
    // stay behind.
    return (en->object::flags & (OF_HIDDEN | OF_DEAD)) != 0;
}

// Readies an object for the journey by its type and then carries it. A return instead of a break
// means the object stays.
void carry_by_kind(object *o, entity *pe, const vector &origin) {
    switch (o->type) {
    case OBJ_ENTITY: {
        entity *en = static_cast<entity *>(o);
        if (never_taken(en)) return;
        if (en != pe) {
            en->flags2 |= EF2_FROM_OTHER_LEVEL;
            // A path describes the level being left and would mean nothing in the next.
            ai_path_reset(en->ai.path);
            if (en->burn) {
                // A burning entity is killed rather than taken along alight, and its burn pointer
                // is cleared so it travels without one.
                obj_apply_damage(en->handle, 100000.0f, -1, 4, nullptr, -1, false);
                en->burn = nullptr;
            }
        }
        break;
    }
    case OBJ_ITEM:
        break;
    case OBJ_WEAPON: {
        weapon_obj *w = static_cast<weapon_obj *>(o);
        // The sound is stopped and the light freed here, and both handles set to -1, so the
        // projectile does not arrive holding handles from the old level.
        if (w->fly_sound_handle != -1) snd_stop(w->fly_sound_handle);
        w->fly_sound_handle = -1;
        if (w->light >= 0) g_light_free(w->light);
        w->light = -1;
        break;
    }
    case OBJ_CLUTTER: {
        clutter *c = static_cast<clutter *>(o);
        // Of all clutter only the riot shield travels. The second test keeps a class index of -1
        // from matching when no shield class was found.
        if (c->class_index != clutter_riot_shield_class || clutter_riot_shield_class < 0) return;
        if (c->loop_sound != -1) snd_stop(c->loop_sound);
        c->loop_sound = -1;
        break;
    }
    case OBJ_CORPSE:
        static_cast<corpse *>(o)->cflags |= CF_UNRENDERED;
        break;
    default:
        return;
    }
    carry(o, origin);
}

void carry_decals(g_room *room, const vector &origin) {
    int count = 0;
    g_decal *d = g_decal_get_list(&count);
    // The walk is bounded by the count as well as by the next pointer, so it stops whichever runs
    // out first.
    for (int i = 0; d && i < count; i++, d = d->next) {
        if (d->room != room || (d->flags & DECAL_STAYS)) continue;
        save_carry_decal_bitmap(d->bitmap);
        d->flags |= DECAL_CARRIED;
        // The position becomes relative to the Load_Level event; event_place_carried hands the new
        // origin to g_decal_carry_over for the way back. This may be done only once per decal.
        d->pos = d->pos - origin;
    }
}

void load_level(event *e) {
    auto &l = event_as<event_load_level>(e);
    entity *pe = event_player_entity();
    // Ignored without a living player body, and while a save or load is in progress.
    if (!pe || (pe->object::flags & OF_DEAD) || saveload_is_busy()) return;
    const char *name = l.level_name.c_str();
    // A Load_Level that names the level already running does nothing.
    if (same_level(level.current_file_name, name)) return;
    yfile f;
    // The file is looked for before anything is changed. When it does not exist the game is left,
    // and no object has been marked as carried.
    if (!yfile_locate(f, name, -1)) {
        gameseq_set_state(GS_LEAVE_GAME, false);
        return;
    }
    level_request_load(name, "");
    // The event's own name becomes the marker: the next level looks for an event of that name and
    // lays everything out around it. A name too long for the buffer is cut.
    std::snprintf(level.start_marker, sizeof level.start_marker, "%s", e->name.c_str());

    const vector origin = e->pos;
    // The room decides below what goes along, so it is brought up to date before it is read, and
    // kept in a local because the body's own pointer may be cleared.
    obj_update_room(pe);
    g_room *room = pe->room;
    for (int32_t held : pe->held_clutter)
        if (object *c = obj_from_handle(held)) {
            // Held things are put where the body is, so any that travel are measured from the same
            // place as their holder.
            obj_set_pos(c, pe->pos);
            c->orient = pe->orient;
        }
    // The player's body goes whatever it is: hidden, it still goes.
    carry(pe, origin);
    level.player_only = l.player_only;
    if (l.player_only) {
        pe->room = nullptr;
        pe->ai.carried_corpse = -1;
    } else {
        // Read before the corpse is dropped. The loop below then takes the corpse by its handle
        // even if it lies in another room.
        const obj_handle corpse_handle = pe->ai.carried_corpse;
        entity_drop_corpse(pe);
        if (entity *host = event_entity(pe->host_handle)) {
            // The vehicle is carried here, ahead of the loop, whatever room it counts as being in.
            // The flag carry sets makes the loop pass it by.
            host->flags2 |= EF2_FROM_OTHER_LEVEL;
            carry(host, origin);
            host->room = nullptr;
        }
        for (object *o = obj_first(); o; o = obj_next(o))
            if (!(o->flags & OF_PERSISTENT) && (o->room == room || o->handle == corpse_handle))
                carry_by_kind(o, pe, origin);
        carry_decals(room, origin);
        // After the carrying, so that the flag tells which projectiles travel; of the rest, those
        // of a class bound to the level are flagged dead. The next object is fetched before the
        // current one is touched.
        for (object *o = obj_first(), *next; o; o = next) {
            next = obj_next(o);
            if (o->type != OBJ_WEAPON || (o->flags & OF_PERSISTENT)) continue;
            const weapon_info *wi =
                entity_weapon_class_get(static_cast<weapon_obj *>(o)->weapon_type);
            if (wi && (wi->flags & WEAPON_STAYS_WITH_LEVEL)) obj_flag_dead(o);
        }
    }
    // Only a client of a network game stops its connection here; a server does not.
    if (game_in_netgame() && !game_is_server() && script_services.netgame_stop)
        script_services.netgame_stop();
    // Last, when everything that travels has been gathered.
    gameseq_set_state(GS_LEVEL_TRANSITION, true);
}

// ---- goals
event_goal_create *goal_event(const char *name) {
    for (int i = 0; i < event_count(); i++) {
        event *g = event_get(i);
        if (g->type == EVENT_GOAL_CREATE && str_icmp(g->name.c_str(), name) == 0)
            return &event_as<event_goal_create>(g);
    }
    return nullptr;
}

// A goal's count comes from the level file and may start at either end of
// its number: counting stops there.
int32_t counted(int32_t count, int by) {
    // The sum is made in 64 bits, where it cannot overflow, and then held to the 32-bit range:
    // 2147483647 plus 1 stays 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{count} + by, INT32_MIN, INT32_MAX));
}

// A goal may exist as a Goal_Create event, as an entry in the goal list, or as both. Whichever
// exist are moved by the same step, so the two counts stay in line; it is told as missing only
// when neither is found.
void goal_set(event *e, int by) {
    const char *name = event_as<event_goal_set>(e).goal_name.c_str();
    event_goal_create *g = goal_event(name);
    event_goal *goal = event_goal_find(name);
    if (!g && !goal) event_tell_missing(e, "goal", 0);
    if (g) g->count = counted(g->count, by);
    if (goal) goal->current = counted(goal->current, by);
}

void goal_check(event *e, bool on) {
    auto &c = event_as<event_goal_check>(e);
    int value = 0;
    // The goal list is asked first; the event's own count serves only when the list has no such
    // goal.
    if (event_goal *goal = event_goal_find(c.goal_name.c_str())) {
        value = goal->current;
    } else if (event_goal_create *g = goal_event(c.goal_name.c_str())) {
        value = g->count;
    } else {
        event_tell_missing(e, "goal", 0);
        return;
    }
    // Reaching the threshold is enough: 3 of 3 passes. The links are sent the direction of this
    // activation, so turning the check off passes an off along.
    if (value >= c.threshold) event_forward_to_links(e, e->source_handle, e->activator_handle, on);
}

// ---- 20 Cyclic_Timer
void cyclic_timer(event *e) {
    auto &t = event_as<event_cyclic_timer>(e);
    // Stops for good once the count is used up, unless unlimited. Turning the event on or off
    // changes only running, so the shots already fired still count.
    if (!t.running || (!t.unlimited && t.fire_count >= t.max_count)) return;
    // A timer below 0 has never been set, so the first shot comes on the first step after the
    // start, not one interval later.
    if (t.interval_timer.value >= 0 && !timestamp_elapsed(t.interval_timer)) return;
    for (int i = 0; i < e->links.count; i++) {
        const int32_t link = e->links.data[i];
        // Linked events are activated with no source or activator, while movers are given the ones
        // stored in this event.
        if (event *linked = event_from_handle(link)) event_activate(linked, -1, -1, true);
        object *o = obj_from_handle(link);
        if (o && o->type == OBJ_MOVER)
            mover_script_activate(link, e->source_handle, e->activator_handle);
    }
    t.fire_count++;
    // The interval is in seconds: 2.5 gives 2500 ms. It is counted from this step, so time by
    // which the shot came late is not made up.
    timestamp_set(t.interval_timer, int(t.interval * 1000.0f));
}

// ---- 73 Countdown_Begin
void countdown_begin(event *e) {
    int seconds = event_as<event_countdown_begin>(e).value;
    if (named(e, "station_blowup")) {
        static const int by_difficulty[] = {90, 55, 45, 35};
        const int d = game_get_difficulty();
        // The station's countdown shortens with difficulty, from 90 seconds to 35, and replaces
        // the event's own value. A difficulty outside 0 to 3 takes the first entry.
        seconds = by_difficulty[d >= 0 && d <= 3 ? d : 0];
    }
    level.countdown = float(seconds);
}

// ---- watchers
void when_dead(event *e) {
    auto &w = event_as<event_when_dead>(e);
    // Fires once. While the event's delay timer is running the links are not looked at.
    if (w.fired || (e->delay_timer.value >= 0 && !timestamp_elapsed(e->delay_timer))) return;
    int alive = 0, gone = 0;
    for (int i = 0; i < e->links.count; i++) {
        object *o = obj_from_handle(e->links.data[i]);
        // Three outcomes: an object with the flag is alive, a handle without an object is gone,
        // and an object that has lost the flag counts as neither.
        if (o && (o->flags & OF_SOLID_BODY))
            alive++;
        else if (!o)
            gone++;
    }
    // Normally nothing may be left alive. With any set, one deleted object is enough: two alive
    // and one gone fires. An object that merely lost its flag does not count for this. With no
    // links at all, nothing is alive and the event fires.
    if (alive > 0 && !(w.any && gone > 0)) return;
    w.fired = true;
    event_fire_links(e, true);
}

void when_hit(event *e) {
    // A delay timer that has been set keeps the watch off. There is no fired mark here, so the
    // links fire again on each step that finds a damaged object.
    if (e->delay_timer.value >= 0) return;
    for (int i = 0; i < e->links.count; i++) {
        object *o = obj_from_handle(e->links.data[i]);
        if (o && (o->flags & OF_DAMAGED)) {
            event_fire_links(e, false);
            return;
        }
    }
}

void when_player_flag(event *e, uint32_t flag) {
    if (!local_player || !event_player_entity() || !(local_player->flags & flag)) return;
    // The flag is used up by the first watcher that sees it; a later event watching the same flag
    // in that step finds it gone. Without a player body it is left standing.
    local_player->flags &= ~flag;
    event_fire_links(e, false);
}

void when_countdown_reaches(event *e) {
    auto &w = event_as<event_when_countdown_reaches>(e);
    if (level.countdown <= 0.0f || w.fired) return;
    // Armed once the countdown has been seen above the mark. With a mark of 30, a countdown of 45
    // arms it, exactly 30 does nothing, and 29.9 fires.
    if (float(w.seconds) < level.countdown) w.armed = true;
    if (!(float(w.seconds) > level.countdown)) return;
    const bool needs_arming =
        (level_is("L17S1.zql") || level_is("L17S2.zql") || level_is("L17S3.zql")) &&
        !named(e, "countdown_sound");
    // In these three levels a countdown that starts below the mark therefore does not set the
    // event off at once.
    if (needs_arming && !w.armed) return;
    w.fired = true;
    event_fire_links(e, true);
}

void when_reaches(event *e, bool armour) {
    auto &w = event_as<event_when_life_reaches>(e);
    if (w.fired) return;
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_entity(e->links.data[i]);
        if (!en) continue;
        // One linked entity at or below the threshold is enough, and the event then never fires
        // again. Links that lead to no live entity are passed over, so an entity that vanishes
        // does not count as having reached it.
        if ((armour ? en->armor : en->life) <= float(w.threshold)) {
            w.fired = true;
            event_fire_links(e, true);
            return;
        }
    }
}

} // namespace

void event_flow_level_init() {
    fullscreen_image = -1;
}

int event_fullscreen_image() {
    return fullscreen_image;
}

void event_place_carried() {
    // An empty marker, or one that names no event here, falls back to the player start.
    event *marker = level.start_marker[0] ? event_find_by_name(level.start_marker) : nullptr;
    const vector origin = marker ? marker->pos : level.player_start_pos;
    for (object *o = obj_first(); o; o = obj_next(o)) {
        if (!(o->flags & OF_PERSISTENT)) continue;
        // Cleared as each object is handled, so a later transition starts with no object marked
        // and measures new offsets.
        o->flags &= ~OF_PERSISTENT;
        entity *en = event_entity(o->handle);
        // A dying body was laid at its place when it came over.
        if (en && entity_is_dying(en)) continue;
        // Cleared first so that no room pointer from before the transition is used;
        // obj_update_room finds the room once the object stands at its new position.
        o->room = nullptr;
        event_place_object(o, origin + o->level_offset, nullptr);
        obj_update_room(o);
        // What the level left behind took its effects and sounds with it.
        if (en && !(o->flags & OF_DEAD)) entity_placed(en);
    }
    if (level.solid) g_decal_carry_over(level.solid, origin);
    // Emptied after use, so the marker serves one level start only.
    level.start_marker[0] = 0;
}

// Works as event_ai_act does: true claims the type even when the step does nothing. The watchers
// answer to the process step alone, the one-time actions to on, and the types with two states also
// to off.
bool event_flow_act(event *e, event_step step) {
    const bool on = step == EVENT_STEP_ON;
    const bool off = step == EVENT_STEP_OFF;
    const bool process = step == EVENT_STEP_PROCESS;
    switch (e->type) {
    case EVENT_HEAL:
        if (on) heal(e);
        return true;
    case EVENT_ARMOR:
        if (on) armor(e);
        return true;
    case EVENT_CONTINUOUS_DAMAGE:
        if (on) continuous_damage(e);
        return true;
    case EVENT_SHAKE_PLAYER: {
        auto &s = event_as<event_shake_player>(e);
        if (on && local_player && event_player_entity())
            entity_camera_shake_player(local_player, s.strength * 0.01f, s.duration);
        return true;
    }
    case EVENT_GIVE_ITEM_TO_PLAYER:
        if (on) give_item(e);
        return true;
    case EVENT_STRIP_PLAYER_WEAPONS:
        if (on)
            if (entity *pe = event_player_entity()) entity_remove_all_weapons(pe);
        return true;
    case EVENT_TELEPORT_PLAYER:
        if (on) teleport_player(e);
        return true;
    case EVENT_HOLSTER_PLAYER_WEAPON:
        if (on)
            if (entity *pe = event_player_entity()) pe->flags |= EF_HOLSTERED;
        return true;
    case EVENT_GO_UNDERCOVER:
        if (on) undercover_start(event_as<event_go_undercover>(e).value);
        if (off) undercover_stop();
        return true;
    case EVENT_BLACK_OUT_PLAYER:
        if (on || off) black_out(e, on);
        return true;
    case EVENT_DISPLAY_FULLSCREEN_IMAGE:
        if (on) fullscreen_image = event_as<event_display_fullscreen_image>(e).bitmap;
        // Turning off any such event removes the picture, whichever event put it up, since there
        // is one slot for all.
        if (off) fullscreen_image = -1;
        return true;
    case EVENT_MESSAGE:
        if (on) message(e);
        return true;
    case EVENT_LOAD_LEVEL:
        if (on) load_level(e);
        return true;
    case EVENT_ENDGAME:
        if (on) endgame_start(e->name.c_str());
        return true;
    case EVENT_WIN_PS2_DEMO:
        if (on) gameseq_push_state(GS_UPSELL, false, 0);
        return true;
    case EVENT_DEFUSE_NUKE:
        if (on) gameseq_push_state(GS_BOMB_DEFUSE, false, 0);
        return true;
    case EVENT_WHEN_CUTSCENE_OVER:
    case EVENT_DROP_POINT_MARKER:
    case EVENT_DELAY:
    case EVENT_GOAL_CREATE:
        return true;
    case EVENT_GOAL_SET:
        if (on || off) goal_set(e, on ? 1 : -1);
        return true;
    case EVENT_GOAL_CHECK:
        if (on || off) goal_check(e, on);
        return true;
    case EVENT_CYCLIC_TIMER:
        // On and off only switch the timer; the shots are fired from the process step.
        if (on) event_as<event_cyclic_timer>(e).running = true;
        if (off) event_as<event_cyclic_timer>(e).running = false;
        if (process) cyclic_timer(e);
        return true;
    case EVENT_COUNTDOWN_BEGIN:
        if (on) countdown_begin(e);
        return true;
    case EVENT_COUNTDOWN_END:
        if (on) level.countdown = 0.0f;
        return true;
    case EVENT_WHEN_DEAD:
        if (process) when_dead(e);
        return true;
    case EVENT_WHEN_HIT:
        if (process) when_hit(e);
        return true;
    case EVENT_WHEN_COUNTDOWN_OVER:
        if (process && (level.flags & LEVEL_COUNTDOWN_EXPIRED)) {
            // Taken down by the first of these events to see it, so one expiry fires one event.
            level.flags &= ~LEVEL_COUNTDOWN_EXPIRED;
            event_fire_links(e, false);
        }
        return true;
    case EVENT_WHEN_ENTER_VEHICLE:
        if (process) when_player_flag(e, PLAYER_FLAG_ENTERED_VEHICLE);
        return true;
    case EVENT_WHEN_TRY_EXIT_VEHICLE:
        if (process) when_player_flag(e, PLAYER_FLAG_LEAVE_REFUSED);
        return true;
    case EVENT_WHEN_COUNTDOWN_REACHES:
        if (process) when_countdown_reaches(e);
        return true;
    case EVENT_WHEN_LIFE_REACHES:
        if (process) when_reaches(e, false);
        return true;
    case EVENT_WHEN_ARMOR_REACHES:
        if (process) when_reaches(e, true);
        return true;
    default:
        return false;
    }
}
