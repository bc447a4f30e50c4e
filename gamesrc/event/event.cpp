#include "gamesrc/event/event.h"

#include "gamesrc/ai/ai_hooks.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/event/event_act.h"
#include "gamesrc/event/event_save.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/player/player.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/trigger_head.h"
#include "gamesrc/object/world_hooks.h"
#include "ysdk/console/console.h"
#include "ysdk/os/hook.h"
#include "ysdk/strings/str_util.h"

#include <cmath>

script_service_hooks script_services = {};

namespace {

// Every event of the level in creation order; the object system owns them.
varray<event_head *> &registry = obj_event_heads();
varray<int32_t> deleted_uids;
bool recording_deletions = true;

event_goal goals[EVENT_MAX_GOALS];
int goal_count = 0;

// Fire_Weapon_No_Anim delays run on the cutscene clock.
constexpr float FIRE_WEAPON_DELAY_SCALE = 0.9827238f;

// Actions one activation may set off through links without a delay. Links
// that fan out and meet again reach the same events by many paths; a level
// whose chain runs past this is cut rather than left to run for ages.
constexpr int CHAIN_ACTION_LIMIT = 8192;
int chain_depth = 0;
int chain_actions = 0;
bool chain_told = false;

object *make_record(void *, int type) {
    event *e = event_alloc_by_type(type);
    return e;
}

void unmake_record(object *o) {
    event_free_by_type(static_cast<event *>(o));
}

void remove_record(object *o) {
    event_remove(static_cast<event *>(o));
}

// The action of an activation that is not delayed, then the links. An event
// reached again while it acts came round a loop of links: the loop is cut
// there, and told once.
void act(event *e, obj_handle source, obj_handle activator, bool on) {
    if (e->acting) {
        if (!e->loop_told) {
            e->loop_told = true;
            console_printf("Event \"%s\" (uid %d) is reached again through its links; the "
                           "loop is cut there.\n",
                           e->name.c_str(), e->uid);
        }
        return;
    }
    if (chain_depth == 0) chain_actions = 0;
    if (++chain_actions > CHAIN_ACTION_LIMIT) {
        if (!chain_told) {
            chain_told = true;
            console_printf("Event \"%s\" (uid %d) is reached past %d actions of one chain; "
                           "the chain is cut there.\n",
                           e->name.c_str(), e->uid, CHAIN_ACTION_LIMIT);
        }
        return;
    }
    obj_handle handle = e->handle;
    e->acting = true;
    chain_depth++;
    if (on)
        e->turn_on();
    else
        e->turn_off();
    // The action may have deleted the event.
    if (event_from_handle(handle) == e && event_type_forwards(e->type))
        event_forward_to_links(e, source, activator, on);
    chain_depth--;
    if (event_from_handle(handle) == e) e->acting = false;
}

// A delayed action whose time has come.
void run_delayed(event *e) {
    if (e->delay_timer.value < 0 || !timestamp_elapsed(e->delay_timer)) return;
    timestamp_invalidate(e->delay_timer);
    act(e, e->source_handle, e->activator_handle, e->pending_on);
}

} // namespace

// Each type's action lives in the file of what it drives (event_act.h).
namespace {
void step(event *e, event_step how) {
    if (!event_ai_act(e, how) && !event_world_act(e, how)) event_flow_act(e, how);
}
} // namespace

void event::turn_on() {
    step(this, EVENT_STEP_ON);
}
void event::turn_off() {
    step(this, EVENT_STEP_OFF);
}
void event::process() {
    step(this, EVENT_STEP_PROCESS);
}

object *event_link_object(event *e, int i) {
    const int32_t link = e->links.data[i];
    object *o = obj_from_handle(link);
    if (!o) event_tell_missing(e, "object", link);
    return o;
}

entity *event_link_entity(event *e, int i) {
    object *o = event_link_object(e, i);
    return o ? event_entity(o->handle) : nullptr;
}

entity *event_entity(obj_handle handle) {
    // Without the entity module an object of the type is a bare object.
    return obj_type_table[OBJ_ENTITY].make ? entity_from_handle(handle) : nullptr;
}

entity *event_entity_by_uid(int32_t uid) {
    return obj_type_table[OBJ_ENTITY].make ? entity_find_by_uid(uid) : nullptr;
}

void event_tell_missing(event *e, const char *what, int32_t id) {
    if (e->missing_told) return;
    e->missing_told = true;
    console_printf("Event \"%s\" (uid %d) names %s %d, which does not exist; it is passed over.\n",
                   e->name.c_str(), e->uid, what, id);
}

void event_fire_links(event *e, bool enable_triggers) {
    obj_handle handle = e->handle;
    for (int i = 0; event_from_handle(handle) == e && i < e->links.count; i++) {
        const int32_t link = e->links.data[i];
        if (event *linked = event_from_handle(link)) event_activate(linked, -1, -1, true);
        object *o = obj_from_handle(link);
        if (o && o->type == OBJ_MOVER) mover_script_activate(link, -1, -1);
        if (enable_triggers && o && o->type == OBJ_TRIGGER) obj_trigger_set_enabled(o, true);
    }
}

void event_place_object(object *o, const vector &pos, const matrix *orient) {
    obj_set_pos(o, pos);
    o->last_pos = pos;
    o->physics_info.cur_pos = o->physics_info.goal_pos = pos;
    if (!orient) return;
    o->orient = *orient;
    o->physics_info.cur_orient = o->physics_info.goal_orient = *orient;
}

void event_face(entity *en, const matrix &orient) {
    en->eye_orient = orient;
    float pitch = 0, bank = 0, heading = 0;
    matrix_extract_angles(orient, pitch, bank, heading);
    en->motion.angles = {-pitch, heading, bank};
}

entity *event_player_entity() {
    return local_player && obj_type_table[OBJ_ENTITY].make ? player_get_entity(local_player)
                                                           : nullptr;
}

void event_init() {
    varray_clear(registry);
    event_goal_list_clear();
    varray_clear(deleted_uids);
    recording_deletions = true;
}

void event_level_init() {
    varray_clear(registry);
    varray_clear(deleted_uids);
    chain_told = false;
    event_world_level_init();
    event_flow_level_init();
}

// A mover that reached a keyframe sets off the event the keyframe names.
static void activate_by_uid(int32_t uid, obj_handle source) {
    if (event *e = event_find_by_uid(uid)) event_activate_by_handle(e->handle, source, -1);
}

static void event_set_off_by(obj_handle handle, obj_handle by) {
    if (event *e = event_from_handle(handle)) event_activate(e, by, by, true);
}

void event_install() {
    HOOK(obj_type_table[OBJ_EVENT], make, make_record);
    HOOK(obj_type_table[OBJ_EVENT], unmake, unmake_record);
    HOOK(obj_type_table[OBJ_EVENT], remove, remove_record);
    obj_fill_quiet_hooks(OBJ_EVENT);
    HOOK(obj_world, event_activate_by_uid, activate_by_uid);
    // Alarms, drop points and navpoints' events, for the AI.
    HOOK(ai_script_hook, event_activate, event_set_off_by);
}

event *event_create(const vector &pos, int type) {
    // Until event_install has run, the object table would make a bare object.
    if (type < 0 || type >= EVENT_NUM_TYPES || obj_type_table[OBJ_EVENT].make != make_record)
        return nullptr;
    obj_create_info info;
    info.pos = pos;
    object *o = obj_create(OBJ_EVENT, type, -1, info, OF_NOT_QUEUED | OF_NO_PAIRS, nullptr);
    if (!o) return nullptr;
    event *e = static_cast<event *>(o);
    e->flags = 0;
    e->type = type;
    varray_add(registry, static_cast<event_head *>(e));
    return e;
}

event *event_alloc_by_type(int type) {
    if (type < 0 || type >= EVENT_NUM_TYPES) return new (std::nothrow) event();
    return event_types[type].make();
}

void event_free_by_type(event *e) {
    delete e;
}

void event_remove(event *e) {
    varray_free(e->links);
    for (int i = 0; i < registry.count; i++)
        if (registry.data[i] == e) {
            varray_remove(registry, i);
            break;
        }
    if (recording_deletions) varray_add(deleted_uids, e->uid);
}

event *event_from_object(object *o) {
    return o && o->type == OBJ_EVENT ? static_cast<event *>(o) : nullptr;
}

event *event_from_handle(obj_handle handle) {
    return event_from_object(obj_from_handle(handle));
}

event *event_find_by_uid(int32_t uid) {
    return static_cast<event *>(obj_event_head_by_uid(uid));
}

event *event_find_by_name(const char *name) {
    return static_cast<event *>(obj_event_head_by_name(name));
}

int event_type_from_name(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < EVENT_NUM_TYPES; i++)
        if (str_icmp(event_types[i].name, name) == 0) return i;
    return -1;
}

bool event_type_forwards(int type) {
    return type >= 0 && type < EVENT_NUM_TYPES && event_types[type].forwards;
}

// ---- activation

void event_activate_by_handle(obj_handle handle, obj_handle source, obj_handle activator) {
    if (event *e = event_from_handle(handle)) event_activate(e, source, activator, true);
}

void event_activate(event *e, obj_handle source, obj_handle activator, bool on) {
    e->activator_handle = activator;
    e->source_handle = source;
    if (e->flags & EVENT_IGNORE_ACTIVATION) return;
    if (e->delay > 0.0f) {
        float seconds = e->delay;
        if (e->type == EVENT_FIRE_WEAPON_NO_ANIM) seconds *= FIRE_WEAPON_DELAY_SCALE;
        timestamp_set(e->delay_timer, event_seconds_to_ms(seconds, 0.5f));
        e->pending_on = on;
        return;
    }
    timestamp_invalidate(e->delay_timer);
    act(e, source, activator, on);
}

void event_activate_link_on(int32_t link, obj_handle source, obj_handle activator) {
    object *o = obj_from_handle(link);
    if (event *e = event_from_object(o)) {
        event_activate(e, source, activator, true);
    } else if (o && o->type == OBJ_TRIGGER) {
        obj_trigger_set_enabled(o, true);
    } else if (o && o->type == OBJ_MOVER) {
        mover_script_activate(link, source, activator);
    } else {
        level_sound_switch(link, true);
    }
}

void event_activate_link_off(int32_t link, obj_handle, obj_handle activator, bool keep_movers) {
    object *o = obj_from_handle(link);
    if (event *e = event_from_object(o)) {
        // The off path passes the activator as the source as well.
        event_activate(e, activator, activator, false);
    } else if (o && o->type == OBJ_TRIGGER) {
        obj_trigger_set_enabled(o, false);
    } else if (o && o->type == OBJ_MOVER) {
        if (!keep_movers) mover_script_stop(link);
    } else {
        level_sound_switch(link, false);
    }
}

void event_forward_to_links(event *e, obj_handle source, obj_handle activator, bool on) {
    obj_handle handle = e->handle;
    // A link's action may delete the event; then its links are gone too.
    for (int i = 0; event_from_handle(handle) == e && i < e->links.count; i++) {
        if (on)
            event_activate_link_on(e->links.data[i], source, activator);
        else
            event_activate_link_off(e->links.data[i], source, activator, true);
    }
}

void event_set_ignore_activation(event *e) {
    e->flags |= EVENT_IGNORE_ACTIVATION;
}

void event_clear_ignore_activation(event *e) {
    e->flags &= ~EVENT_IGNORE_ACTIVATION;
}

void event_do_frame_all() {
    // Read the count each step: an event made in the pass is stepped in it,
    // and one removed moves the later ones down.
    for (int i = 0; i < registry.count; i++) {
        event *e = static_cast<event *>(registry.data[i]);
        obj_handle handle = e->handle;
        // Every class runs its delay, also those with a step of their own.
        run_delayed(e);
        if (event_from_handle(handle) == e) e->process();
    }
}

int event_count() {
    return registry.count;
}

event *event_get(int i) {
    return i >= 0 && i < registry.count ? static_cast<event *>(registry.data[i]) : nullptr;
}

void event_record_deletions_off() {
    recording_deletions = false;
}

void event_record_deletions_on() {
    recording_deletions = true;
}

const varray<int32_t> &event_deleted_uids() {
    return deleted_uids;
}

// ---- goals

void event_goal_add(const char *name, int32_t initial, int32_t current) {
    if (goal_count >= EVENT_MAX_GOALS || event_goal_find(name)) return;
    event_goal &g = goals[goal_count++];
    g.name = name ? name : "";
    g.initial = initial;
    g.current = current;
}

event_goal *event_goal_find(const char *name) {
    if (!name) return nullptr;
    for (int i = 0; i < goal_count; i++)
        if (str_icmp(goals[i].name.c_str(), name) == 0) return &goals[i];
    return nullptr;
}

void event_goal_list_clear() {
    goal_count = 0;
}

event_goal *event_goal_get(int i) {
    return i >= 0 && i < goal_count ? &goals[i] : nullptr;
}

int event_goal_count() {
    return goal_count;
}

// ---- helpers

int event_seconds_to_ms(float seconds, float round) {
    float ms = seconds * 1000.0f + round;
    if (!(ms >= 0.0f)) return 0;
    if (ms >= (float)(TIMESTAMP_HALF - 1)) return TIMESTAMP_HALF - 1;
    return (int)ms;
}

int event_ai_mode_from_level(int32_t value) {
    static const int modes[] = {1, 2, 4, 5, 11};
    // Numbers beyond the table leave the entity waiting, the mode of a
    // placed entity that nothing has told to act.
    if (value < 0 || value >= (int32_t)(sizeof modes / sizeof modes[0])) return 2;
    return modes[value];
}
