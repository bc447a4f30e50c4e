/*
 * Keeps triggers as world objects, decides when each may fire and carries out what firing does.
 * Touches and presses of the use key inside a volume go through trigger_try_activate, which checks
 * the conditions and the volume, runs the inside timer and may put an elevator call on a delay.
 * Impacts, auto triggers, cutscene cues and use-linked entities reach trigger_activate by shorter
 * ways. trigger_activate fires the links first and does the counting after, and trigger_do_frame
 * finishes whatever waits on a timestamp. trigger_install has to run before trigger_create can
 * make a trigger.
 */
#include "gamesrc/trigger/trigger.h"

#include "g_solid/portal.h"
#include "g_solid/types.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/hud_markers.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/save_restore/save_image.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/collide.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"

bool trigger_show_volumes = false;

namespace {

// Sounds of the game's sound table.
constexpr int SOUND_REFUSED = 2;
constexpr int SOUND_ELEVATOR_CALL = 31;
constexpr int SOUND_SWITCH = 37;

// A one-way box fires only for a step longer than this.
constexpr float ONE_WAY_MIN_STEP = 0.00001f;

// While set, trigger_activate refuses before it fires a link or counts anything, and
// trigger_fire_auto_all applies the restore rule instead of firing.
bool activations_off = false;

void toggle_clutter_skin(object *o, obj_handle, obj_handle) {
    if (o) clutter_toggle_skin(o->handle);
}

// The use key reaches a linked entity only face to face with it, and only
// one that is a live member of a team.
bool faces_linked_entity(object *user, object *e) {
    return user && e && user->type == OBJ_ENTITY && e->type == OBJ_ENTITY &&
           entity_faces_entity(static_cast<entity *>(user), static_cast<entity *>(e));
}

STAND_IN(trigger_player_lacks_item, decltype(player_lacks_item));
STAND_IN(trigger_entity_can_use, decltype(faces_linked_entity));
STAND_IN(trigger_clutter_toggle_skin, decltype(toggle_clutter_skin));

bool netgame_client() {
    return game_in_netgame() && !game_is_server();
}

bool netgame_server() {
    return game_in_netgame() && game_is_server();
}

bool links_handle(const trigger *t, obj_handle h) {
    for (int32_t link : t->links)
        if (link == h) return true;
    return false;
}

// With in_room set, movers without a room are passed over, because try_elevator goes on to read
// the portals of the room it gets.
object *first_linked_mover(const trigger *t, bool in_room) {
    for (int32_t link : t->links) {
        object *o = obj_from_handle(link);
        if (o && o->type == OBJ_MOVER && (!in_room || o->room)) return o;
    }
    return nullptr;
}

// The room's elevator-stop flag and its elevator state (the state starts as
// the opposite of the flag and is toggled by each elevator ride).
bool elevator_stop_flag(const g_room *r) {
    return r->file_bytes[1] != 0;
}
bool elevator_state(const g_room *r) {
    return r->derived != 0;
}

// Tests the object's whole step from cur_pos to goal_pos, so one that passes right through a thin
// box within a step still counts. A one-way box asks for more: the step must run along the forward
// axis and cross the front face.
bool box_contains_step(const trigger *t, const object *o) {
    const vector &from = o->physics_info.cur_pos, &to = o->physics_info.goal_pos;
    if (!t->one_way) {
        vector hit;
        return collide_segment_obb(t->pos, t->orient, t->box_size, from, to, hit);
    }
    vector step = to - from;
    // Both comparisons are written negated, so a step that comes out as NaN is turned away too.
    if (!(vector_length(step) > ONE_WAY_MIN_STEP) || !(vector_dot(step, t->orient.fvec) > 0.0f))
        return false;
    // The front face, at half the depth along the forward axis, in the
    // box's own frame: the step must cross its plane within its rectangle.
    vector a, b;
    vector_rotate(a, from - t->pos, t->orient);
    vector_rotate(b, to - t->pos, t->orient);
    const vector half = t->box_size * 0.5f;
    // A step may start on the plane, but not lie in it: with a.z equal to b.z the division below
    // would be by zero.
    if (!(a.z <= half.z && b.z >= half.z) || b.z == a.z) return false;
    // The share of the step done when it meets the plane. With depth 4, half.z is 2; a step from z
    // 1 to z 5 gives s = 0.25, and if x runs from 0 to 8 it crosses at x = 2, inside only if the
    // box is at least 4 wide.
    float s = (half.z - a.z) / (b.z - a.z);
    float x = a.x + (b.x - a.x) * s, y = a.y + (b.y - a.y) * s;
    return x >= -half.x && x <= half.x && y >= -half.y && y <= half.y;
}

// A box is tested against the step, a sphere only against the object's present position.
bool volume_contains(const trigger *t, const object *o) {
    if (t->shape == TRIGGER_BOX) return box_contains_step(t, o);
    // The object's own size does not count.
    return vector_distance_squared(t->pos, o->pos) <= t->radius * t->radius;
}

// For a point there is no step, so one_way plays no part here: a one-way box counts as a plain box
// for impacts and waiting bodies.
bool volume_contains_point(const trigger *t, const vector &p) {
    if (t->shape == TRIGGER_BOX) return point_in_obb(p, t->pos, t->orient, t->box_size);
    return vector_distance_squared(t->pos, p) <= t->radius * t->radius;
}

object *local_player_entity() {
    if (local_player_count < 1) return nullptr;
    return obj_from_handle(game_player_entity(local_players[0]));
}

// True tells the caller that the elevator rule has dealt with the call; it does not say that
// trigger_activate accepted it.
bool activate_now(trigger *t, object *o) {
    trigger_activate(t, o->handle, false);
    return true;
}

// The elevator rule: a ride is called with a delay when the elevator is not
// already where the activator is.
bool try_elevator(trigger *t, object *o, g_room *elevator) {
    // Looks for another trigger of the same elevator and judges by the first one found: a ride
    // under way or a delay already running there refuses this call.
    for (object *u = obj_type_first(OBJ_TRIGGER); u; u = obj_type_next(u)) {
        trigger *other = static_cast<trigger *>(u);
        if (other == t || other->elevator_room_id != t->elevator_room_id) continue;
        object *mover = first_linked_mover(other, false);
        if (mover && mover_is_travelling(mover)) return false;
        if (other->delayed_activation.value >= 0) return false;
        break;
    }
    // The trigger is touched again while the activator stays inside; without this check each touch
    // would set the delay afresh and the ride would never come.
    if (t->delayed_activation.value >= 0) return false;

    object *player = local_player_entity();
    g_room *compare = player ? player->room : nullptr;
    bool delay = false;
    // The local player is in the elevator's own room, so that room can't tell where the ride
    // stands. The room on the far side of the linked mover's room is looked up and compared
    // instead.
    if (compare && compare == elevator) {
        object *mover = first_linked_mover(t, true);
        if (!mover) return activate_now(t, o);
        g_room *mover_room = mover->room;
        // With a single portal the mover's room has no far side to compare, so the call is delayed
        // outright.
        if (mover_room->portals.count == 1) {
            delay = true;
        } else {
            compare = nullptr;
            // Only the first two portals are tried, and the first room that is neither the mover's
            // nor the elevator's is taken.
            for (int i = 0; i < mover_room->portals.count && i < 2 && !compare; i++) {
                const g_portal *p = mover_room->portals.data[i];
                for (g_room *r : {p->room_a, p->room_b})
                    if (r && r != mover_room && r != elevator) {
                        compare = r;
                        break;
                    }
            }
            if (!compare) return activate_now(t, o);
        }
    }
    if (!delay) {
        if (!compare) return activate_now(t, o);
        // Equal values mean waiting: flag 1 with state 1, or 0 with 0, delays the ride, while flag
        // 1 with state 0 activates at once.
        delay = elevator_stop_flag(compare) == elevator_state(elevator);
    }
    if (!delay) return activate_now(t, o);
    if (player) snd_play_3d(SOUND_ELEVATOR_CALL, player->pos, 1.0f, 0);
    // From here trigger_do_frame takes over. The activator is kept as a handle, not a pointer,
    // since the object may be gone when the delay ends.
    timestamp_set(t->delayed_activation, TRIGGER_ELEVATOR_DELAY_MS);
    t->delayed_activator = o->handle;
    return true;
}

// A true result makes the delayed activation fire its links without starting the movers. The
// comparison is with the file name of the level now running, so an event that reloads this same
// level does not count.
bool links_load_level_elsewhere(const trigger *t) {
    for (int32_t link : t->links) {
        event *e = event_from_handle(link);
        if (!e || e->type != EVENT_LOAD_LEVEL) continue;
        const auto *load = static_cast<const event_load_level *>(e);
        if (str_icmp(load->level_name.c_str(), level.current_file_name) != 0) return true;
    }
    return false;
}

// Undoes what firing did to the skins by running the same toggle again, with no activator, no
// switch sound and no change to the HUD markers.
void toggle_clutter_back(trigger *t) {
    for (int32_t link : t->links) {
        object *o = obj_from_handle(link);
        if (o && o->type == OBJ_CLUTTER)
            STAND_IN_OR(trigger_clutter_toggle_skin, toggle_clutter_skin)(o, t->handle, -1);
    }
}

// The elevator's second stage, 50 ms after the delay: the room's state
// flips, then the ride is called. False while the stage waits.
bool elevator_stage_done(trigger *t, bool &skip_movers) {
    // The first call after the delay only starts the stage timer. Later calls wait for it, so a
    // ride begins at least 1000 + 50 = 1050 ms after it was called.
    if (t->elevator_stage.value < 0) {
        timestamp_set(t->elevator_stage, TRIGGER_ELEVATOR_STAGE_MS);
        return false;
    }
    if (!timestamp_elapsed(t->elevator_stage)) return false;
    // Flips 0 to 1 and 1 to 0, so the next call's comparison in try_elevator comes out the other
    // way for the same room.
    if (g_room *room = level_find_room_by_id(t->elevator_room_id)) room->derived ^= 1;
    // Back to "not running", or the next ride would find an old timestamp and skip the wait.
    timestamp_invalidate(t->elevator_stage);
    skip_movers = links_load_level_elsewhere(t);
    return true;
}

void follow_attachment(trigger *t) {
    object *host = obj_from_handle(t->attachment);
    if (!host) return;
    bool hidden = (host->flags & OF_HIDDEN) != 0;
    // Acts only when the host's hidden state changes. While it stays the same, a trigger switched
    // by an event or another trigger keeps that setting instead of having it overwritten each
    // step.
    if (hidden && !t->attachment_hidden) trigger_disable(t);
    if (!hidden && t->attachment_hidden) trigger_enable(t);
    t->attachment_hidden = hidden;
    // The trigger's own object flags, not its trigger flags.
    if (!(t->object::flags & OF_HIDDEN)) {
        obj_set_pos(t, host->pos);
        t->orient = host->orient;
    }
    // A trigger does not outlive the object it is attached to.
    if (host->flags & OF_DEAD) obj_flag_dead(t);
}

object *make_record(void *, int) {
    return new (std::nothrow) trigger();
}

void unmake_record(object *o) {
    delete static_cast<trigger *>(o);
}

// The links array is released here; unmake_record deletes the record itself.
void remove_record(object *o) {
    varray_free(static_cast<trigger *>(o)->links);
}

// Answers for the conditions alone: neither the volume nor the inside time is tested.
bool usable(object *o, object *user, float *) {
    trigger *t = static_cast<trigger *>(o);
    return (t->flags & TRIGGER_USE_KEY) && trigger_can_activate(t, user, true);
}

void render(object *o) {
    trigger_render_debug(static_cast<trigger *>(o));
}

void show_triggers_cmd() {
    if (console_run) {
        trigger_show_volumes = !trigger_show_volumes;
        console_printf("Trigger volumes are %s.\n", trigger_show_volumes ? "shown" : "hidden");
    }
    if (console_status) console_printf("Shows or hides the volumes of the level's triggers.\n");
}

console_command show_triggers("show_triggers", "Shows or hides trigger volumes", show_triggers_cmd);

} // namespace

void trigger_init() {
    activations_off = false;
}

// A touch is not a key press, so trigger_can_activate refuses triggers with the use-key flag here.
static void touch_trigger(object *t, object *o) {
    trigger_try_activate(static_cast<trigger *>(t), o, false);
}

void trigger_restore_saved(const uint8_t *records, int count) {
    trigger_restore(records, count, save_blocks[SAVE_BLOCK_TRIGGERS].capacity);
}

// Both calls are made before the results are joined. Joining the calls themselves with || would
// skip the linked entities whenever a volume trigger had fired.
bool trigger_use_key(object *user) {
    const bool in_front = trigger_check_all(user, true);
    const bool linked = trigger_use_linked_object(user);
    return in_front || linked;
}

// A mover waits while living entities or corpses stand in the trigger that
// set it going; the corpses there may start fading.
static bool holds_bodies(obj_handle handle, bool fade_corpses) {
    trigger *t = trigger_from_handle(handle);
    if (!t) return false;
    bool found = false;
    // One living entity settles the answer, so this loop stops there; the corpse loop runs to its
    // end because each corpse inside has to be told to fade.
    for (object *o = obj_type_first(OBJ_ENTITY); o && !found; o = obj_type_next(o))
        found = !(o->flags & OF_DEAD) && volume_contains_point(t, o->pos);
    for (object *o = obj_type_first(OBJ_CORPSE); o; o = obj_type_next(o)) {
        if (!volume_contains_point(t, o->pos)) continue;
        found = true;
        if (fade_corpses) corpse_fade_out(corpse_from_handle(o->handle));
    }
    return found;
}

void trigger_install() {
    // Events switch triggers and cutscenes set them off.
    HOOK(script_services, trigger_fire, trigger_fire);
    // A weapon's crater.
    HOOK(weapon_hook, trigger_activate_by_impact, trigger_activate_by_impact);
    HOOK(player_hook, use_triggers, trigger_use_key);
    HOOK(obj_type_table[OBJ_TRIGGER], make, make_record);
    HOOK(obj_type_table[OBJ_TRIGGER], unmake, unmake_record);
    HOOK(obj_type_table[OBJ_TRIGGER], remove, remove_record);
    HOOK(obj_type_table[OBJ_TRIGGER], usable, usable);
    HOOK(obj_type_table[OBJ_TRIGGER], render, render);
    obj_fill_quiet_hooks(OBJ_TRIGGER);
    HOOK(obj_phys, trigger_touch, touch_trigger);
    HOOK(obj_world, trigger_holds_bodies, holds_bodies);
}

trigger *trigger_create(const trigger_create_info &info) {
    // A negative shape ended the program once; the level reader refuses it.
    if (info.shape != TRIGGER_SPHERE && info.shape != TRIGGER_BOX) return nullptr;
    // Until trigger_install has run, the object table would make a bare object.
    if (obj_type_table[OBJ_TRIGGER].make != make_record) return nullptr;
    obj_create_info c;
    c.pos = info.pos;
    c.orient = info.orient;
    c.mass = 1.0f;
    c.radius = info.shape == TRIGGER_SPHERE ? info.radius : 0.0f;
    c.physics_flags = PF_PAIRS;
    object *o = obj_create(OBJ_TRIGGER, 0, -1, c, 0, nullptr);
    if (!o) return nullptr;
    trigger *t = static_cast<trigger *>(o);
    t->name = info.name ? info.name : "";
    t->team = info.team;
    t->shape = info.shape;
    // A delay of 0 lets the first activation through at once. The timers invalidated below have a
    // negative value instead, which the code reads as "not running".
    timestamp_set(t->reset_timestamp, 0);
    t->activation_count = 0;
    t->reset_time = info.reset_time;
    t->max_activations = info.max_activations;
    t->last_activation_time = -1.0f;
    t->key_item = info.key_item;
    varray_clear(t->links);
    t->flags = info.flags;
    t->elevator_room_id = info.elevator_room_id;
    t->switch_return_time = info.switch_return_time;
    timestamp_invalidate(t->switch_return);
    timestamp_invalidate(t->delayed_activation);
    timestamp_invalidate(t->elevator_stage);
    t->delayed_activator = -1;
    t->inside_time = info.inside_time;
    timestamp_invalidate(t->inside_timestamp);
    t->attachment = info.attachment;
    t->required_clutter = info.required_clutter;
    t->activation_mode = info.activation_mode;
    if (info.shape == TRIGGER_BOX) {
        t->box_size = info.box_size;
        t->one_way = info.one_way;
    } else {
        t->radius = info.radius;
    }
    // Comes last because obj_create knew only the radius, which is 0 for a box; the shape and box
    // size were filled in afterwards.
    if (t->physics_info.flags & PF_PAIRS) obj_notify_changed(t);
    return t;
}

trigger *trigger_from_object(object *o) {
    return o && o->type == OBJ_TRIGGER ? static_cast<trigger *>(o) : nullptr;
}

// Checks the type as well, so a handle of some other kind of object gives null instead of a wrong
// cast.
trigger *trigger_from_handle(obj_handle handle) {
    return trigger_from_object(obj_from_handle(handle));
}

trigger *trigger_find_by_uid(int32_t uid) {
    for (object *o = obj_type_first(OBJ_TRIGGER); o; o = obj_type_next(o))
        if (o->uid == uid) return static_cast<trigger *>(o);
    return nullptr;
}

bool trigger_contains_point(const trigger *t, const vector &p) {
    return t && volume_contains_point(t, p);
}

bool trigger_is_use_linked(const trigger *t) {
    return (t->flags & TRIGGER_USE_LINKED) != 0;
}

int trigger_count() {
    int n = 0;
    for (object *o = obj_type_first(OBJ_TRIGGER); o; o = obj_type_next(o))
        n++;
    return n;
}

// Goes past trigger_can_activate: a disabled flag, a used-up limit or a running reset time does
// not hold a cue back. The activation switch and the key item still do.
void trigger_fire(object *o) {
    if (trigger *t = trigger_from_object(o)) trigger_activate(t, -1, false);
}

void trigger_enable(trigger *t) {
    if (t) t->flags &= ~TRIGGER_DISABLED;
}

void trigger_disable(trigger *t) {
    if (t) t->flags |= TRIGGER_DISABLED;
}

// Only asks and changes nothing, so it may be called just to test, as the usable hook does. The
// volume, the inside time and the key item are checked elsewhere.
bool trigger_can_activate(trigger *t, object *a, bool use) {
    // The fired flag stays up until the next trigger_do_frame, which keeps several touches in one
    // step from firing the trigger more than once.
    if (t->flags & (TRIGGER_DISABLED | TRIGGER_FIRED)) return false;
    if (t->max_activations != -1 && t->activation_count >= t->max_activations) return false;
    if (t->flags & TRIGGER_AUTO) return false;
    if (!timestamp_elapsed(t->reset_timestamp)) return false;
    switch (t->activation_mode) {
    case TRIGGER_MODE_PLAYER:
        // With the weapon flag the activator is the projectile, not the player, so the player test
        // is left out here and made on the weapon's parent further down.
        if (!(t->flags & TRIGGER_WEAPON) && !obj_is_player_obj(a)) return false;
        break;
    case TRIGGER_MODE_NOT_PLAYER:
        if (!a || obj_is_player(a)) return false;
        break;
    case TRIGGER_MODE_PLAYER_VEHICLE:
        if (!a || !obj_entity_is_vehicle(a) || !obj_is_player(a)) return false;
        break;
    case TRIGGER_MODE_LINKED:
        if (!a || !links_handle(t, a->handle)) return false;
        break;
    default:
        break;
    }
    if ((t->flags & TRIGGER_USE_KEY) && !use) return false;
    if ((t->flags & TRIGGER_WEAPON) &&
        !(a && a->type == OBJ_WEAPON && obj_handle_is_player_obj(a->parent_handle)))
        return false;
    if ((t->flags & TRIGGER_VEHICLE_RIDER) && !obj_entity_rides_vehicle(a)) return false;
    // The handle must still lead to a clutter object; once that is gone the trigger can no longer
    // be activated this way.
    if (t->required_clutter != -1) {
        object *c = obj_from_handle(t->required_clutter);
        if (!c || c->type != OBJ_CLUTTER) return false;
    }
    return true;
}

bool trigger_try_activate(trigger *t, object *o, bool use) {
    if (!t || !o) return false;
    if (netgame_client()) {
        // A client calls only elevators itself; the server's messages do
        // the rest.
        for (int32_t link : t->links) {
            object *m = obj_from_handle(link);
            if (!m || m->type != OBJ_MOVER || !mover_script_has_elevator_room(m)) return false;
        }
    }
    // Use-linked triggers are worked from their entity, so the volume is not asked for. A refusal
    // also stops the inside timer, which makes the stay one unbroken stretch; the timer belongs to
    // the trigger, not to the object.
    if (!trigger_can_activate(t, o, use) || (!trigger_is_use_linked(t) && !volume_contains(t, o))) {
        if (t->inside_time > 0.0f) timestamp_invalidate(t->inside_timestamp);
        return false;
    }
    if (t->inside_time > 0.0f) {
        // The first accepted call starts the clock and later ones wait for it. It is cleared once
        // it has run out, so the next activation needs a full stay again.
        if (t->inside_timestamp.value < 0) {
            timestamp_set(t->inside_timestamp, event_seconds_to_ms(t->inside_time, 0.5f));
            return false;
        }
        if (!timestamp_elapsed(t->inside_timestamp)) return false;
        timestamp_invalidate(t->inside_timestamp);
    }
    g_room *elevator = nullptr;
    // The elevator rule is for single player only; in a netgame, or when no room has that id, the
    // trigger activates directly.
    if (!game_in_netgame() && t->elevator_room_id != -1)
        elevator = level_find_room_by_id(t->elevator_room_id);
    if (elevator) return try_elevator(t, o, elevator);
    // Having passed the checks above, an activation can still be refused for a missing key item or
    // because activations are off; only the use key makes that heard. The result is true either
    // way.
    if (!trigger_activate(t, o->handle, false) && use) snd_play(SOUND_REFUSED, 0, 0.0f, 1.0f);
    return true;
}

bool trigger_check_all(object *o, bool use) {
    bool fired = false;
    // The next trigger is fetched before this one is tried, since a link's action may delete the
    // current one.
    for (object *u = obj_type_first(OBJ_TRIGGER), *next; u; u = next) {
        next = obj_type_next(u);
        trigger *t = static_cast<trigger *>(u);
        if (!trigger_is_use_linked(t) && trigger_try_activate(t, o, use)) fired = true;
    }
    return fired;
}

// One press sets off at most one trigger, the first in list order with a linked entity the user
// can reach. The user's place relative to the trigger's volume does not matter.
bool trigger_use_linked_object(object *user) {
    if (!user || netgame_client()) return false;
    for (object *u = obj_type_first(OBJ_TRIGGER); u; u = obj_type_next(u)) {
        trigger *t = static_cast<trigger *>(u);
        if (!trigger_is_use_linked(t) || !trigger_can_activate(t, user, true)) continue;
        for (int32_t link : t->links) {
            object *e = obj_from_handle(link);
            if (!e || e->type != OBJ_ENTITY ||
                !STAND_IN_OR(trigger_entity_can_use, faces_linked_entity)(user, e))
                continue;
            trigger_activate(t, user->handle, false);
            return true;
        }
    }
    return false;
}

// Leaves out trigger_can_activate and checks only the mode, the disabled flag and the volume. A
// trigger that fires is disabled, so it answers no second impact until something enables it.
bool trigger_activate_by_impact(const vector &point) {
    if (netgame_client()) return false;
    bool any = false;
    for (object *u = obj_type_first(OBJ_TRIGGER), *next; u; u = next) {
        next = obj_type_next(u);
        trigger *t = static_cast<trigger *>(u);
        if (t->activation_mode != TRIGGER_MODE_IMPACT || (t->flags & TRIGGER_DISABLED) ||
            !volume_contains_point(t, point))
            continue;
        if (trigger_activate(t, -1, false)) {
            t->flags |= TRIGGER_DISABLED;
            any = true;
        }
    }
    return any;
}

bool trigger_activate(trigger *t, obj_handle activator, bool skip_movers) {
    if (activations_off) return false;
    if (t->key_item != -1 &&
        STAND_IN_OR(trigger_player_lacks_item, player_lacks_item)(activator, t->key_item))
        return false;
    obj_handle handle = t->handle;
    // The links run before the count goes up, and trigger_fire_links relies on that when it works
    // out whether this is the last use.
    trigger_fire_links(t, activator, skip_movers);
    // A link's action may have deleted the trigger.
    if (trigger_from_handle(handle) != t) return true;
    t->activation_count++;
    // With a limit of 3, the third activation brings the count to 3 and marks the trigger dead. A
    // client leaves that to the server, and auto triggers are kept.
    if (!netgame_client() && t->max_activations != -1 &&
        t->activation_count >= t->max_activations && !(t->flags & TRIGGER_AUTO))
        obj_flag_dead(t);
    if (t->reset_time > 0) timestamp_set(t->reset_timestamp, t->reset_time);
    t->last_activation_time = level.level_time;
    // Auto triggers are not sent, as trigger_fire_auto_all runs them on clients too.
    if (netgame_server() && !(t->flags & TRIGGER_AUTO) &&
        script_services.broadcast_trigger_activate)
        script_services.broadcast_trigger_activate(t->uid, activator);
    t->flags |= TRIGGER_FIRED;
    return true;
}

void trigger_fire_links(trigger *t, obj_handle activator, bool skip_movers) {
    obj_handle handle = t->handle;
    // Each pass looks the trigger up again before reading its links, because the action just run
    // may have deleted it and freed the array.
    for (int i = 0; trigger_from_handle(handle) == t && i < t->links.count; i++) {
        int32_t link = t->links.data[i];
        object *o = obj_from_handle(link);
        if (!o) {
            // A link that leads to no object is taken as a level sound and switched on.
            level_sound_switch(link, true);
            continue;
        }
        switch (o->type) {
        case OBJ_CLUTTER: {
            STAND_IN_OR(trigger_clutter_toggle_skin, toggle_clutter_skin)(o, t->handle, activator);
            snd_play_3d(SOUND_SWITCH, o->pos, 1.0f, 0);
            // A time of 0 flips the skin back at the next trigger_do_frame that finds it elapsed;
            // a negative time leaves it switched.
            if (t->switch_return_time >= 0.0f)
                timestamp_set(t->switch_return, event_seconds_to_ms(t->switch_return_time, 0.0f));
            // The count does not yet include this activation, hence the + 1. With a limit of 2 and
            // a count of 1, 2 < 2 fails, so this is the last use and the marker goes.
            bool again = t->max_activations == -1 || t->activation_count + 1 < t->max_activations;
            if (again)
                hud_marker_flash(o->handle, t->reset_time);
            else
                hud_marker_remove(o->handle);
            break;
        }
        case OBJ_TRIGGER:
            // A linked trigger is only made ready; it still needs its own activation to fire.
            trigger_enable(static_cast<trigger *>(o));
            break;
        case OBJ_EVENT:
            // In a netgame the server activates only continuous damage events from here, and a
            // client none.
            if (!game_in_netgame())
                event_activate_by_handle(link, t->handle, activator);
            else if (netgame_server() && static_cast<event *>(o)->type == EVENT_CONTINUOUS_DAMAGE)
                event_activate_by_handle(link, t->handle, activator);
            break;
        case OBJ_MOVER:
            if (!skip_movers) mover_script_activate(link, t->handle, activator);
            break;
        default:
            break;
        }
    }
}

void trigger_fire_auto_all() {
    if (activations_off) {
        trigger_apply_auto_restore_rule();
        return;
    }
    for (object *u = obj_type_first(OBJ_TRIGGER), *next; u; u = next) {
        next = obj_type_next(u);
        trigger *t = static_cast<trigger *>(u);
        // This is where auto triggers normally get their turn: trigger_can_activate turns them
        // away, so touches and the use key do not set them off.
        if ((t->flags & TRIGGER_AUTO) && !(t->flags & TRIGGER_DISABLED))
            trigger_activate(t, -1, false);
    }
}

// One link of a kept kind saves the whole trigger, its other links included. The rule only
// disables: a kept trigger that was already disabled stays so.
void trigger_apply_auto_restore_rule() {
    for (object *u = obj_type_first(OBJ_TRIGGER); u; u = obj_type_next(u)) {
        trigger *t = static_cast<trigger *>(u);
        if (!(t->flags & TRIGGER_AUTO)) continue;
        bool keep = false;
        for (int32_t link : t->links) {
            object *o = obj_from_handle(link);
            if (o && o->type == OBJ_MOVER && mover_script_is_door(o)) keep = true;
            if (event *e = event_from_object(o))
                keep |= e->type == EVENT_SET_GRAVITY || e->type == EVENT_DELAY ||
                        e->type == EVENT_MONITOR_STATE || e->type == EVENT_SKYBOX_STATE;
        }
        if (!keep) trigger_disable(t);
    }
}

void trigger_do_frame() {
    for (object *u = obj_type_first(OBJ_TRIGGER), *next; u; u = next) {
        next = obj_type_next(u);
        trigger *t = static_cast<trigger *>(u);
        if (t->switch_return.value >= 0 && timestamp_elapsed(t->switch_return)) {
            timestamp_invalidate(t->switch_return);
            toggle_clutter_back(t);
        }
        // Cleared ahead of the delayed activation below, so a trigger fired there keeps the flag
        // until the next step and touches in between are refused.
        t->flags &= ~TRIGGER_FIRED;
        if (t->delayed_activation.value >= 0 && timestamp_elapsed(t->delayed_activation)) {
            bool skip_movers = false;
            // While the second stage waits, the delay stays set and the rest of the step is
            // skipped for this trigger, attachment included.
            if (!game_in_netgame() && t->elevator_room_id != -1 &&
                !elevator_stage_done(t, skip_movers))
                continue;
            obj_handle activator = t->delayed_activator;
            // Cleared before firing, so the same delay can't fire twice and the elevator can be
            // called again.
            timestamp_invalidate(t->delayed_activation);
            t->delayed_activator = -1;
            trigger_activate(t, activator, skip_movers);
        }
        // A client does not move or switch attached triggers itself.
        if (netgame_client()) continue;
        follow_attachment(t);
    }
}

void trigger_activation_off() {
    activations_off = true;
}

void trigger_activation_on() {
    activations_off = false;
}

void trigger_render_debug(trigger *t) {
    gr_set_color(0, 0, 255, 150);
    const gr_mode mode = gr_mode_flat_alpha_zbuf_b;
    // A sphere is drawn only if the line from the eye to its centre is clear of the level; a box
    // skips that test.
    if (t->shape != TRIGGER_BOX) {
        vector eye;
        matrix view;
        gr_get_view(&eye, &view);
        bool hidden = collide_line_level(eye, t->pos, 0, nullptr);
        if (!hidden) gr_3d_sphere(&t->pos, t->radius, mode);
        return;
    }
    gr_3d_oriented_box(&t->pos, &t->orient, &t->box_size, mode);
    if (!t->one_way) return;
    // The front face as a thin box.
    const vector face_centre = t->pos + t->orient.fvec * (t->box_size.z * 0.5f);
    const vector face_size{t->box_size.x, t->box_size.y, 0.0001f};
    gr_set_color(255, 255, 255, 150);
    gr_3d_oriented_box(&face_centre, &t->orient, &face_size, mode);
}

void trigger_render_all_debug() {
    if (!trigger_show_volumes) return;
    for (object *o = obj_type_first(OBJ_TRIGGER); o; o = obj_type_next(o))
        trigger_render_debug(static_cast<trigger *>(o));
}
