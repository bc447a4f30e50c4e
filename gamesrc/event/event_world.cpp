// The events that change the level around the player: removing and
// switching things, craters and clips, spawning, lights, emitters, push
// regions, monitors, movers, fog, sky, gravity, sounds and music.

#include "g_solid/delvecut.h"
#include "g_solid/solid.h"
#include "g_solid/nav.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/event/event_act.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/object/trigger_head.h"
#include "gamesrc/particle/level_emitters.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/yclip/game_clip.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/mesh_material.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/sound/snd.h"

namespace {

// Sounds of the game's own list: a refused switch, the siren.
constexpr int SOUND_REFUSED = 2;
constexpr int SOUND_SIREN = 28;
constexpr int MUSIC_FADE_MS = 1000;

// The callers read true as the uid naming a level sound, so one call both tests the link and
// switches it.
bool level_sound(int32_t uid, bool on) {
    return level_sound_switch(uid, on);
}

// ---- 2 Remove_Object
void remove_object(event *e) {
    // Each link is tried as an object, particle emitter, bolt emitter, level sound and light, and
    // the first kind that fits ends the search. Objects are flagged dead; the other kinds are only
    // switched off and can be started again.
    for (int i = 0; i < e->links.count; i++) {
        const int32_t link = e->links.data[i];
        if (object *o = obj_from_handle(link)) {
            obj_flag_dead(o);
        } else if (particle_emitter *p = level_find_particle_emitter(link)) {
            emitter_stop(p);
        } else if (bolt_emitter *b = bolt_emitter_find(link)) {
            bolt_emitter_off(b);
        } else if (level_sound(link, false)) {
        } else if (level_light *l = level_find_light(link)) {
            level_light_set_on(l, false);
        } else {
            event_tell_missing(e, "link", link);
        }
    }
}

// ---- 3 Invert
void invert(event *e, bool on) {
    // The table in event_types.cpp has forwarding off for this type. Otherwise the links would get
    // the plain activation as well as this reversed one.
    for (int i = 0; i < e->links.count; i++) {
        if (on)
            event_activate_link_off(e->links.data[i], e->source_handle, -1, false);
        else
            event_activate_link_on(e->links.data[i], e->source_handle, -1);
    }
}

// ---- 32 Switch
// The state put on one link; linked events are set off only by an
// activation, not by the level start's pass.
void switch_apply(event *e, int32_t link, int state, bool activate_events) {
    // State 0 means on throughout. Objects are looked up first, and the order of the tests
    // matters: triggers and movers return early, while events and other objects go on to the mesh
    // test at the end.
    object *o = obj_from_handle(link);
    if (o && o->type == OBJ_TRIGGER) {
        obj_trigger_set_enabled(o, state == 0);
        return;
    }
    if (o && o->type == OBJ_MOVER) {
        if (state != 0)
            mover_script_stop(link);
        else
            mover_script_activate(link, e->source_handle, e->activator_handle);
        return;
    }
    if (!o && level_sound(link, state == 0)) return;
    if (!o) {
        if (level_light *l = level_find_light(link)) {
            // A state other than 0 or 1 leaves the light alone, yet the link counts as found and
            // is not reported.
            if (state == 0 || state == 1) level_light_set_on(l, state == 0);
            return;
        }
        event_tell_missing(e, "link", link);
        return;
    }
    if (event *linked = event_from_object(o)) {
        // Continuous damage is blocked or unblocked rather than activated, so this also happens
        // when activate_events is false.
        if (linked->type == EVENT_CONTINUOUS_DAMAGE) {
            if (state != 0)
                event_set_ignore_activation(linked);
            else
                event_clear_ignore_activation(linked);
        } else if (activate_events) {
            // This can set off a chain of events that removes the switch itself, which is why
            // switch_on checks its handle around each link.
            event_activate(linked, e->source_handle, e->activator_handle, state == 0);
        }
    }
    // Anything with a mesh is also shown or hidden, whatever its type, unless it returned above.
    if (o->mesh) {
        if (state != 0)
            obj_hide(o);
        else
            obj_unhide(o);
    }
}

// Flips the state, applies it to each link and counts the switching. State, sound and count belong
// to the switch, so they are touched after the loop only if it still exists.
void switch_on(event *e) {
    auto &s = event_as<event_switch>(e);
    // With max_switches 3, counts 0, 1 and 2 pass and the fourth attempt does nothing, not even
    // the refusal sound.
    if (!s.unlimited && s.switch_count >= s.max_switches) return;
    s.state = s.state == 0 ? 1 : 0;
    // In mode 1 a switch at state 0 would become 1, so it is put back to 0 and the refusal sound
    // plays. Returning here keeps the links untouched and the attempt uncounted.
    if ((s.mode == 1 && s.state == 1) || (s.mode == 2 && s.state == 0)) {
        s.state = s.state == 0 ? 1 : 0;
        snd_play(SOUND_REFUSED, 0, 0.0f, 1.0f);
        return;
    }
    // A copy is needed because e may be destroyed in the loop. The condition compares it before
    // reading e->links, so a removed switch stops the loop.
    obj_handle handle = e->handle;
    for (int i = 0; event_from_handle(handle) == e && i < e->links.count; i++)
        switch_apply(e, e->links.data[i], s.state, true);
    // s refers into the event, so it must not be used once the handle no longer leads to e.
    if (event_from_handle(handle) != e) return;
    if (s.sound >= 0) snd_play_3d(s.sound, e->pos, 1.0f, 0);
    s.switch_count++;
}

// ---- 10 Explode, 23 Spawn_Object, 33 Swap_Textures, 70 Play_Yclip
g_room *event_room(event *e) {
    // Null when no level geometry is loaded or the position lies in no room; callers have to allow
    // for both.
    g_solid *s = level.solid;
    return s ? g_solid_find_room_at(s, e->pos) : nullptr;
}

void explode(event *e) {
    auto &x = event_as<event_explode>(e);
    g_room *room = event_room(e);
    // Without a room there is nothing to cut, but the clip and the shake below still happen. The
    // crater's normal is fixed to the x axis and does not follow the event's orientation.
    if (x.crater == 1 && room) {
        const vector normal{1, 0, 0};
        delvecut_create_crater(x.radius, e->handle, room, &e->pos, &normal, 0, 1);
    }
    game_play_yclip_and_shake(x.yclip, room, nullptr, e->pos, x.radius, x.strength, nullptr);
}

void spawn_object(event *e) {
    auto &s = event_as<event_spawn_object>(e);
    switch (s.object_type) {
    case OBJ_CLUTTER: {
        clutter *c = clutter_create(s.class_index, "", -1, e->pos, e->orient, true);
        // With debris at 1 the clutter serves as a pattern: its position, mass, radius and mesh go
        // to the debris, and it is then flagged dead. With any other value it stays as normal
        // clutter.
        if (!c || s.debris != 1) return;
        const clutter_info &ci = clutter_classes[c->class_index];
        debris_create_info info;
        info.pos = c->pos;
        vector f{frand() - 0.5f, frand() - 0.5f, frand() - 0.5f};
        // Three draws of exactly 0.5 give a zero vector, which has no direction to normalize, so a
        // fixed axis stands in.
        if (vector_is_zero(f)) f = {0, 0, 1};
        vector_normalize(f);
        matrix_from_fvec(info.orient, f);
        // A debris_life of 0 or less passes -1 instead of a time.
        info.life_ms = s.debris_life > 0.0f ? event_seconds_to_ms(s.debris_life, 0.5f) : -1;
        debris_create(-1, ci.mesh_file.c_str(), c->physics_info.mass, info, -1, c->radius);
        // Comes last because debris_create still reads the clutter's mass and radius.
        obj_flag_dead(c);
        return;
    }
    case OBJ_ENTITY:
        entity_create(s.class_index, "", -1, e->pos, e->orient, 0, -1);
        return;
    case OBJ_ITEM:
        item_create(s.class_index, "", 1, -1, e->pos, e->orient, -1, false, false);
        return;
    // An object type left at -1 ends here, so nothing is spawned.
    default:
        return;
    }
}

void swap_textures(event *e) {
    auto &t = event_as<event_swap_textures>(e);
    // The names are references to the event's own strings, valid for this call only.
    const struct {
        int32_t index;
        const string &name;
    } pairs[] = {{t.texture_index_1, t.texture_name_1}, {t.texture_index_2, t.texture_name_2}};
    for (int i = 0; i < e->links.count; i++) {
        object *o = event_link_object(e, i);
        if (!o || !o->mesh) continue;
        int count = 0;
        mesh_material *materials = nullptr;
        ymesh_get_instance_materials(o->mesh, &count, &materials);
        for (const auto &p : pairs) {
            // Each pair is judged alone: with 3 materials, index 3 is skipped while the other pair
            // can still be applied. An empty name leaves its slot unchanged.
            if (!materials || p.index < 0 || p.index >= count || string_is_empty(p.name)) continue;
            // A name the bitmap manager cannot take leaves the texture as it was.
            if (!bm_can_load(p.name.c_str(), YFILE_ANY_PATH_TYPE)) continue;
            const int bm = bm_load(p.name.c_str(), YFILE_ANY_PATH_TYPE, false);
            if (bm >= 0) materials[p.index].first.bitmap = bm;
        }
    }
}

void play_yclip(event *e) {
    auto &y = event_as<event_play_yclip>(e);
    if (y.yclip == -1) return;
    yclip_create(y.yclip, event_room(e), &e->pos, &e->pos, y.scale, -1, nullptr, true);
}

// ---- 31 Set_Light_State, 39 Particle_State, 43 Bolt_State, 51 Push_Region_State
// Things named by level uid: each link in turn; one that names nothing is
// told once.
template <class T, class F> void each_by_uid(event *e, T *(*find)(int32_t), F f) {
    // T is worked out from the return type of find, so one loop serves lights, emitters, bolts and
    // regions. A link that is a live object is passed over silently; only a uid that matches
    // neither is reported.
    for (int i = 0; i < e->links.count; i++) {
        if (T *t = find(e->links.data[i]))
            f(t);
        else if (!obj_from_handle(e->links.data[i]))
            event_tell_missing(e, "link", e->links.data[i]);
    }
}

// Gives each_by_uid a function with exactly the one-uid signature it expects.
level_light *light_by_uid(int32_t uid) {
    return level_find_light(uid);
}
particle_emitter *emitter_by_uid(int32_t uid) {
    return level_find_particle_emitter(uid);
}

void set_light_state(event *e) {
    // Both values switch a light on: levels switch lights off through
    // Switch or Remove_Object, and a script written for this event expects
    // value 0 to light the lamp too.
    const int32_t v = event_as<event_set_light_state>(e).value;
    // A value such as 2 changes no light.
    if (v != 0 && v != 1) return;
    each_by_uid(e, light_by_uid, [](level_light *l) { level_light_set_on(l, true); });
}

// ---- 49 Monitor_State, 54 Item_Pickup_State, 60 Force_Monitor_Update
void monitor_state(event *e) {
    // One link list holds both screens and cameras. With links to screen A and entities B and C, A
    // gets both B and C as cameras, and B and C are skipped by the outer loop because they are not
    // clutter.
    auto &m = event_as<event_monitor_state>(e);
    for (int i = 0; i < e->links.count; i++) {
        clutter *c = clutter_from_object(event_link_object(e, i));
        // The class index is tested first because a negative one would read outside
        // clutter_classes.
        if (!c || c->class_index < 0 ||
            !(clutter_classes[c->class_index].flags & CLUTTER_IS_SCREEN))
            continue;
        monitor_set_view(c->handle, m.camera_uid, m.cycle, m.refresh);
        for (int j = 0; j < e->links.count; j++)
            if (entity *en = event_entity(e->links.data[j]))
                monitor_add_camera(c->handle, en->handle);
    }
}

void item_pickup_state(event *e, bool on) {
    for (int i = 0; i < e->links.count; i++) {
        object *o = event_link_object(e, i);
        item *it = o ? item_from_handle(o->handle) : nullptr;
        // The flag is the reverse of the event's direction: turning the event on clears no-pickup.
        if (it) obj_item_set_no_pickup(it, !on);
    }
}

// ---- movers
template <class F> void each_mover(event *e, F f) {
    // Links that are not movers are skipped without a report. f gets the mover pointer alone, so
    // mover_pause and the like can be passed directly.
    for (int i = 0; i < e->links.count; i++) {
        object *o = event_link_object(e, i);
        if (mover *m = o ? mover_from_handle(o->handle) : nullptr) f(m);
    }
}

// ---- 40 Set_Liquid_Depth
// The liquid of the room the event lies in glides to the depth over the
// time; turned off, nothing happens.
void set_liquid_depth(event *e) {
    auto &d = event_as<event_set_liquid_depth>(e);
    g_room *room = event_room(e);
    // A dry room is left alone, as is an event outside all rooms.
    if (room && room->has_liquid) level_add_depth_timer(room, d.depth, d.time);
}

// ---- 57 Fog_State
float saved_fog_far = -1.0f;

// The value -1 means both no fog and nothing saved. Fog at 200 turned off saves 200 and sets -1; a
// second turn-off sees -1 and keeps the 200, and turn-on brings it back. The saved value is shared
// by all fog events, and turn-on before any turn-off changes nothing.
void fog_state(bool on) {
    if (on) {
        if (saved_fog_far != -1.0f) level.fog_far = saved_fog_far;
    } else if (level.fog_far != -1.0f) {
        saved_fog_far = level.fog_far;
        level.fog_far = -1.0f;
    }
}

// ---- 0 Play_Sound
// Plays the named sound as the event's sound: a speaker says it, else it
// plays at the event (3-D) or everywhere (2-D).
void play_named(event_play_sound &p, const string &name) {
    const int sound = snd_load(name.c_str(), p.min_distance, 1.0f, 1.0f);
    // A failed load returns before any field is changed, so a sound already playing goes on.
    if (sound < 0) return;
    p.sound = sound;
    // A spoken sound leaves playing and sound_handle unset, so the process step does not follow it
    // and its end is handled through the entity.
    if (p.speaker_uid > 0) {
        object *o = obj_find_by_uid(p.speaker_uid);
        if (!o) {
            event_tell_missing(&p, "speaker uid", p.speaker_uid);
            return;
        }
        if (entity *en = event_entity(o->handle)) entity_say(en, sound, false);
        return;
    }
    // One event holds one handle, so the old sound must stop before the handle is overwritten, or
    // nothing could stop it later.
    if (p.sound_handle != -1) snd_stop(p.sound_handle);
    p.sound_handle = p.min_distance != 0.0f ? snd_play_3d(sound, p.pos, 1.0f, 0)
                                            : snd_play(sound, 0, 0.0f, 1.0f);
    // The timer counts milliseconds: a duration of 2.5 sets 2500.
    if (p.duration > 0.0f) timestamp_set(p.stop_timer, int(p.duration * 1000.0f));
    p.playing = true;
}

void play_sound_off(event_play_sound &p) {
    // An off sound replaces the running one through play_named instead of leaving silence.
    if (!string_is_empty(p.off_sound_name)) {
        play_named(p, p.off_sound_name);
        return;
    }
    if (p.speaker_uid > 0) {
        object *o = obj_find_by_uid(p.speaker_uid);
        if (entity *en = o ? event_entity(o->handle) : nullptr) entity_stop_voice(en);
        return;
    }
    // Without a handle there is no sound to stop.
    if (p.sound_handle == -1) return;
    if (p.duration > 0.0f) timestamp_invalidate(p.stop_timer);
    snd_stop(p.sound_handle);
    p.sound_handle = -1;
    p.playing = false;
}

void play_sound_process(event_play_sound &p) {
    if (!p.playing) return;
    // Starts a sound that is marked as playing but has no handle, loading it by name if need be.
    // If either step fails, playing is cleared, so it is not tried again on each process step.
    if (p.sound_handle == -1) {
        if (p.sound == -1) p.sound = snd_load(p.sound_name.c_str(), p.min_distance, 1.0f, 1.0f);
        if (p.sound == -1) {
            p.playing = false;
            return;
        }
        p.sound_handle = p.min_distance > 0.0f ? snd_play_3d(p.sound, p.pos, 1.0f, 0)
                                               : snd_play(p.sound, 0, 0.0f, 1.0f);
        if (p.sound_handle == -1) p.playing = false;
        return;
    }
    // A 3-D sound is given the event's current position on each process step.
    if (p.min_distance > 0.0f) snd_update_3d(p.sound_handle, p.pos, nullptr, 1.0f);
    // A negative timer value means no stop is set. The end goes through turn_off, the event's own
    // operation, and not straight to play_sound_off.
    if (p.duration > 0.0f && p.stop_timer.value >= 0 && timestamp_elapsed(p.stop_timer))
        p.turn_off();
}

// ---- 45 Alarm_Siren
// It forwards once, through the generic forwarding: its own send to the
// links would set everything off twice in one activation.
void siren(event *e, event_step step) {
    auto &s = event_as<event_alarm_siren>(e);
    switch (step) {
    case EVENT_STEP_ON:
        // A second turn-on would start another siren and lose the handle of the first.
        if (s.sounding) return;
        s.siren_handle = snd_play_3d(SOUND_SIREN, e->pos, 1.0f, 0);
        s.sounding = true;
        return;
    case EVENT_STEP_PROCESS:
        // Covers a siren restored from a save, where only sounding is kept, and a start that gave
        // no handle; it tries again on each process step until one is returned.
        if (s.sounding && s.siren_handle == -1)
            s.siren_handle = snd_play_3d(SOUND_SIREN, e->pos, 1.0f, 0);
        return;
    case EVENT_STEP_OFF:
        if (s.siren_handle != -1) snd_stop(s.siren_handle);
        s.siren_handle = -1;
        s.sounding = false;
        return;
    }
}

} // namespace

// Walks the registry, so the events must exist and their clip indices be set before it is called.
// Events without a clip are skipped.
void event_preload_explode_yclips() {
    for (int i = 0; i < event_count(); i++) {
        event *e = event_get(i);
        if (e->type == EVENT_EXPLODE && event_as<event_explode>(e).yclip >= 0)
            yclip_page_in(event_as<event_explode>(e).yclip);
    }
}

// Without this, a fog distance saved in one level could be put into the next by its first turn-on.
void event_world_level_init() {
    saved_fog_far = -1.0f;
}

// Acts on the types of this file and tells the caller whether the type belongs here. True means
// the type was recognised, even when nothing is done for the step, as with turn-off for Explode;
// false leaves the event to other code. In the process step on and off are both false, so only
// Play_Sound and Alarm_Siren do any work then.
bool event_world_act(event *e, event_step step) {
    const bool on = step == EVENT_STEP_ON;
    const bool off = step == EVENT_STEP_OFF;
    switch (e->type) {
    case EVENT_PLAY_SOUND: {
        auto &p = event_as<event_play_sound>(e);
        if (on) play_named(p, p.sound_name);
        if (off) play_sound_off(p);
        if (step == EVENT_STEP_PROCESS) play_sound_process(p);
        return true;
    }
    case EVENT_REMOVE_OBJECT:
        if (on) remove_object(e);
        return true;
    case EVENT_INVERT:
        if (on || off) invert(e, on);
        return true;
    case EVENT_EXPLODE:
        if (on) explode(e);
        return true;
    case EVENT_SPAWN_OBJECT:
        if (on) spawn_object(e);
        return true;
    case EVENT_SET_LIGHT_STATE:
        if (on) set_light_state(e);
        return true;
    case EVENT_SWITCH:
        if (on) switch_on(e);
        return true;
    case EVENT_SWAP_TEXTURES:
        if (on) swap_textures(e);
        return true;
    case EVENT_PARTICLE_STATE:
        if (on) each_by_uid(e, emitter_by_uid, emitter_start);
        if (off) each_by_uid(e, emitter_by_uid, emitter_stop);
        return true;
    case EVENT_BOLT_STATE:
        if (on)
            each_by_uid(e, bolt_emitter_find, [](bolt_emitter *b) {
                bolt_emitter_post_load(b);
                bolt_emitter_on(b);
            });
        if (off) each_by_uid(e, bolt_emitter_find, bolt_emitter_off);
        return true;
    case EVENT_PUSH_REGION_STATE:
        if (on || off)
            each_by_uid(e, level_find_region, [on](level_region *r) { r->active = on ? 1 : 0; });
        return true;
    case EVENT_ITEM_PICKUP_STATE:
        if (on || off) item_pickup_state(e, on);
        return true;
    case EVENT_MONITOR_STATE:
        if (on) monitor_state(e);
        return true;
    case EVENT_FORCE_MONITOR_UPDATE:
        if (on)
            for (int i = 0; i < e->links.count; i++)
                if (object *o = event_link_object(e, i)) monitor_request_update(o->handle);
        return true;
    case EVENT_MODIFY_ROTATING_MOVER: {
        auto &r = event_as<event_modify_rotating_mover>(e);
        if (on) each_mover(e, [&r](mover *m) { mover_scale_speed(m, r.increase, r.percent); });
        return true;
    }
    case EVENT_MOVER_PAUSE:
        if (on) each_mover(e, mover_pause);
        if (off) each_mover(e, mover_unpause);
        return true;
    case EVENT_REVERSE_MOVER: {
        const bool forward = event_as<event_reverse_mover>(e).forward;
        if (on)
            each_mover(e, [forward](mover *m) {
                // A target of -1 means the mover is not travelling, and it is left alone. With
                // forward true, a mover going forward is turned round and one already going back
                // keeps its course, so a repeat does not undo the first reversal.
                const bool travelling = m->target != -1;
                if (travelling && ((m->mflags & MF_FORWARD) != 0) == forward) mover_reverse(m);
            });
        return true;
    }
    case EVENT_ENABLE_NAVPOINT:
        // The links are indices of the level's nav points.
        if (on || off)
            for (int i = 0; i < e->links.count; i++) {
                // These are list positions, not uids, so they are checked against the list and a
                // bad one is skipped without a report.
                const int32_t k = e->links.data[i];
                varray<g_nav_node *> &nodes = ai_nav_nodes();
                if (k < 0 || k >= nodes.count) continue;
                // Only active_value changes; value keeps the original, so a node with value 5 goes
                // to 0 and back to 5.
                nodes.data[k]->active_value = on ? nodes.data[k]->value : 0;
            }
        return true;
    case EVENT_FOG_STATE:
        if (on || off) fog_state(on);
        return true;
    case EVENT_SKYBOX_STATE:
        if (on) {
            level.sky_axis = event_as<event_skybox_state>(e).sky_code;
            level.sky_speed = event_as<event_skybox_state>(e).sky_value;
        }
        return true;
    case EVENT_SET_GRAVITY:
        // Turn-off does not bring the earlier gravity back; that takes another event.
        if (on) physics_set_gravity(event_as<event_set_gravity>(e).gravity);
        return true;
    case EVENT_SET_LIQUID_DEPTH:
        if (on) set_liquid_depth(e);
        return true;
    case EVENT_MUSIC_START:
        if (on && !game_music_is_disabled()) {
            // The fade is asked for only if music is playing, and the new track is started right
            // after the request, without waiting here for the fade to end.
            if (snd_music_is_playing()) snd_music_fade_out(MUSIC_FADE_MS);
            snd_music_play(event_as<event_music_start>(e).music_name.c_str(), 1.0f);
        }
        return true;
    case EVENT_MUSIC_STOP:
        if (on && !game_music_is_disabled())
            snd_music_fade_out(event_seconds_to_ms(event_as<event_music_stop>(e).fade_time, 0.5f));
        return true;
    case EVENT_ALARM_SIREN:
        // The step is passed whole because the siren acts on all three: on, off and process.
        siren(e, step);
        return true;
    case EVENT_PLAY_YCLIP:
        if (on) play_yclip(e);
        return true;
    default:
        return false;
    }
}
