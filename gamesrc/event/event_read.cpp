// The level's event chunk (0x600): one generic record per event, turned into
// an event by the creator of its type, which takes the generic parameters it
// needs; and the goal list that Goal_Create records fill while loading.
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/event/event_act.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/event/level_uid.h"
#include "gamesrc/event/script_read.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_navpoints.h"
#include "gamesrc/level/level_text.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cstring>
#include <string>

namespace {

// The fewest bytes a record can take: uid, two empty strings, position,
// flag, B1, I1, F1, F2, two empty strings and a link count.
constexpr int MIN_RECORD_BYTES = 42;

// One record's parameters as read, before its type is known. What I1, I2, F1, F2, S1, S2, B1 and
// B2 mean depends on the class: I1 is a speaker's uid for a sound, an amount for a heal and a text
// index for a message.
struct event_record {
    int32_t uid = 0;
    script_string class_name;
    vector pos{0, 0, 0};
    script_string script;
    float delay = 0.0f;
    bool b1 = true, b2 = false;
    int32_t i1 = 0, i2 = 0;
    float f1 = 0.0f, f2 = 0.0f;
    script_string s1, s2;
    // Set only when the record carried a matrix; it decides whether read_record overwrites the
    // orientation event_create gave the event.
    bool has_orient = false;
    // Starts as the identity, so the finite check in read_record passes for records that carry no
    // matrix.
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Scratch for the links of one record.
std::vector<int32_t> scratch_links;

// Drops the fraction, so 4.7 gives 4 and -4.7 gives -4. The range test is written negated because
// every comparison with NaN is false: NaN then lands in the return of 0 along with the values too
// large for an int32_t, whose cast would be undefined.
int32_t trunc_int(float f) {
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return 0;
    return (int32_t)f;
}

// Folds every negative result of a lookup into the single value -1, so later code has one "none"
// to test for.
int found_or_none(int (*find)(const char *), const char *name) {
    int i = find(name);
    return i < 0 ? -1 : i;
}

// Loads the sound under its minimum distance and turns any negative result into -1. The creators
// keep the name beside the handle.
int32_t register_sound(const char *name, float min_distance) {
    int s = snd_load(name, min_distance, 1.0f, 1.0f);
    return s < 0 ? -1 : s;
}

// The cast is unchecked: T has to be the struct, or a base of it, that event_create makes for this
// type number, or the field writes that follow land in the wrong memory. A null from event_create
// stays null, so callers test before writing.
template <class T> T *make(const event_record &r, int type) {
    return static_cast<T *>(event_create(r.pos, type));
}

// Types whose one field is I1.
template <class T> event *with_value(const event_record &r, int type) {
    T *e = make<T>(r, type);
    if (e) e->value = r.i1;
    return e;
}

// F1 serves twice, as the event's own minimum distance and as the one the sound is loaded with.
event *event_create_play_sound(const event_record &r) {
    auto *e = make<event_play_sound>(r, EVENT_PLAY_SOUND);
    if (!e) return nullptr;
    e->sound_name = r.s1.text;
    e->off_sound_name = r.s2.text;
    e->min_distance = r.f1;
    e->duration = r.f2;
    e->speaker_uid = r.i1;
    e->sound = register_sound(r.s1.text, r.f1);
    return e;
}

// One level class yields two event types. A name in S2 selects the custom animation and S1 is then
// ignored; with S2 empty, S1 must name a built-in action or state.
event *event_create_play_animation(const event_record &r) {
    if (r.s2.text[0]) {
        auto *e = make<event_play_custom_animation>(r, EVENT_PLAY_CUSTOM_ANIMATION);
        if (!e) return nullptr;
        e->anim_name = r.s2.text;
        e->loop = r.b2;
        e->hold = r.b1;
        return e;
    }
    // Actions are tried before states, so a name found in both counts as an action. is_state
    // records which table the number indexes, since the number alone doesn't tell.
    int anim = entity_action_from_name(r.s1.text);
    bool is_state = false;
    if (anim < 0) {
        anim = entity_state_from_name(r.s1.text);
        is_state = true;
    }
    // The lookup comes before the event is made, so a name in neither table leaves no event
    // behind; read_record then just skips the record.
    if (anim < 0) return nullptr;
    auto *e = make<event_play_animation>(r, EVENT_PLAY_ANIMATION);
    if (!e) return nullptr;
    e->anim = anim;
    e->is_state = is_state;
    e->hold = r.b1;
    return e;
}

// I1 picks the message from the level's texts, so level_text_get must be able to answer by the
// time the events are read.
event *event_create_message(const event_record &r) {
    auto *e = make<event_message>(r, EVENT_MESSAGE);
    if (!e) return nullptr;
    e->text_index = r.i1;
    const char *text = "";
    int sound = -1;
    // A failed lookup still makes the event, with no sound; the line after it turns a null text
    // into an empty one.
    if (!level_text_get(r.i1, &text, &sound)) sound = -1;
    e->text = text ? text : "";
    e->text_sound = sound;
    // F1 is a float in the record but the duration is whole, so 4.7 becomes 4.
    e->duration = trunc_int(r.f1);
    e->persona_message = r.b1;
    e->speaker_uid = r.i2;
    return e;
}

// The target level's name always ends in .zql, whatever the record held: "cave" becomes
// "cave.zql", and "cave.abc" is cut from eight characters to four and also becomes "cave.zql".
event *event_create_load_level(const event_record &r) {
    auto *e = make<event_load_level>(r, EVENT_LOAD_LEVEL);
    if (!e) return nullptr;
    std::string name = r.s1.text;
    // The extension is taken as the last four characters.
    if (name.find('.') != std::string::npos) name.resize(name.size() < 4 ? 0 : name.size() - 4);
    name += ".zql";
    e->level_name = name.c_str();
    e->player_only = r.b1;
    return e;
}

// S1 chooses the kind of object, ignoring case, and S2 the class within it. An unknown kind makes
// no event, while an unknown class still makes one, with class_index -1.
event *event_create_spawn_object(const event_record &r) {
    int type, index;
    if (str_icmp(r.s1.text, "clutter") == 0) {
        type = OBJ_CLUTTER;
        index = found_or_none(clutter_find_class, r.s2.text);
    } else if (str_icmp(r.s1.text, "entity") == 0) {
        type = OBJ_ENTITY;
        index = entity_find_class(r.s2.text);
    } else if (str_icmp(r.s1.text, "item") == 0) {
        type = OBJ_ITEM;
        index = found_or_none(item_lookup_type, r.s2.text);
    } else {
        return nullptr;
    }
    auto *e = make<event_spawn_object>(r, EVENT_SPAWN_OBJECT);
    if (!e) return nullptr;
    e->object_type = type;
    // entity_find_class was not passed through found_or_none, so its negative results are folded
    // to -1 here.
    e->class_index = index < 0 ? -1 : index;
    e->debris = r.b1;
    e->debris_life = r.f1;
    return e;
}

event *event_create_follow_waypoints(const event_record &r) {
    auto *e = make<event_follow_waypoints>(r, EVENT_FOLLOW_WAYPOINTS);
    if (!e) return nullptr;
    // The comparison ignores case: Loop gives 1, Ping Pong gives 2, and anything else, an empty
    // string included, gives 0.
    e->path_mode = str_icmp(r.s2.text, "Loop") == 0        ? 1
                   : str_icmp(r.s2.text, "Ping Pong") == 0 ? 2
                                                           : 0;
    e->group_name = r.s1.text;
    e->move_flag = r.b1;
    e->run = r.b2;
    return e;
}

event *event_create_switch(const event_record &r) {
    auto *e = make<event_switch>(r, EVENT_SWITCH);
    if (!e) return nullptr;
    e->state = r.i1;
    e->max_switches = r.i2;
    // The mode is a whole number stored in a float parameter; a value that doesn't fit an int32_t
    // becomes mode 0.
    e->mode = trunc_int(r.f1);
    e->unlimited = r.b1;
    e->sound_name = r.s1.text;
    // Switches have no distance parameter in the record, so a fixed minimum distance of 5 is used.
    e->sound = register_sound(r.s1.text, 5.0f);
    return e;
}

// The goal goes by the record's script name, taken from the record because read_record sets the
// event's own name only after this returns. For example, with I2 = 3 and a global goal of that
// name already standing at 1, initial is 3 but count is 1. A goal that isn't global keeps its
// count in the event alone.
event *event_create_goal_create(const event_record &r) {
    auto *e = make<event_goal_create>(r, EVENT_GOAL_CREATE);
    if (!e) return nullptr;
    e->initial = e->count = r.i2;
    e->global = r.b1;
    if (r.b1) {
        // An older goal of the name keeps its value.
        event_goal_add(r.script.text, r.i2, r.i2);
        if (event_goal *g = event_goal_find(r.script.text)) e->count = g->current;
    }
    return e;
}

// Both types name their yclip in S1, but F1 differs: it is the radius of an explosion and the
// scale of a played yclip.
event *event_create_yclip(const event_record &r, int type) {
    int yclip = yclip_lookup(r.s1.text);
    if (type == EVENT_EXPLODE) {
        auto *e = make<event_explode>(r, type);
        if (!e) return nullptr;
        e->crater = r.b1;
        e->radius = r.f1;
        e->strength = r.f2;
        e->yclip_name = r.s1.text;
        e->yclip = yclip;
        return e;
    }
    auto *e = make<event_play_yclip>(r, type);
    if (!e) return nullptr;
    e->yclip_name = r.s1.text;
    e->yclip = yclip;
    e->scale = r.f1;
    return e;
}

// The creator of each type with the parameters it takes; a type without
// fields of its own is made by event_create alone.
event *create_from_record(const event_record &r, int type) {
    // Parameters that a case doesn't copy are dropped. A null from any case reaches read_record,
    // which treats it as a record without an event and not as an error.
    switch (type) {
    case EVENT_PLAY_SOUND:
        return event_create_play_sound(r);
    case EVENT_SLAY_OBJECT: {
        auto *e = make<event_slay_object>(r, type);
        if (e) e->death_state = entity_state_from_name(r.s1.text);
        return e;
    }
    case EVENT_GOTO: {
        auto *e = make<event_goto>(r, type);
        if (!e) return nullptr;
        e->move_flag = r.b1;
        e->run = r.b2;
        // Only the value 1 sets these flags; any other number, 2 for example, leaves them false.
        e->path_flag_a = r.i1 == 1;
        e->path_flag_b = r.i2 == 1;
        return e;
    }
    case EVENT_GOTO_PLAYER: {
        auto *e = make<event_goto_player>(r, type);
        if (e) e->run = r.b1;
        return e;
    }
    case EVENT_LOOK_AT:
        return with_value<event_look_at>(r, type);
    case EVENT_SHOOT_ONCE:
        return with_value<event_shoot_once>(r, type);
    case EVENT_SET_FRIENDLINESS:
        return with_value<event_set_friendliness>(r, type);
    case EVENT_SET_LIGHT_STATE:
        return with_value<event_set_light_state>(r, type);
    case EVENT_ATTACK:
        return with_value<event_attack>(r, type);
    case EVENT_GO_UNDERCOVER:
        return with_value<event_go_undercover>(r, type);
    case EVENT_COUNTDOWN_BEGIN:
        return with_value<event_countdown_begin>(r, type);
    case EVENT_EXPLODE:
    case EVENT_PLAY_YCLIP:
        return event_create_yclip(r, type);
    case EVENT_PLAY_ANIMATION:
        return event_create_play_animation(r);
    case EVENT_HEAL:
    // Both types share the event_heal struct and are told apart later by the event's type alone.
    // Event_create must therefore make a compatible struct for each.
    case EVENT_ARMOR: {
        auto *e = make<event_heal>(r, type);
        if (!e) return nullptr;
        e->amount = r.i1;
        e->also_player = r.b1;
        return e;
    }
    case EVENT_MESSAGE:
        return event_create_message(r);
    case EVENT_WHEN_DEAD: {
        auto *e = make<event_when_dead>(r, type);
        if (e) e->any = r.b1;
        return e;
    }
    case EVENT_CONTINUOUS_DAMAGE: {
        auto *e = make<event_continuous_damage>(r, type);
        if (!e) return nullptr;
        e->damage_per_second = r.i1;
        e->damage_type = r.i2;
        return e;
    }
    case EVENT_SHAKE_PLAYER: {
        auto *e = make<event_shake_player>(r, type);
        if (!e) return nullptr;
        e->strength = r.f1;
        e->duration = r.f2;
        return e;
    }
    case EVENT_GIVE_ITEM_TO_PLAYER: {
        auto *e = make<event_give_item_to_player>(r, type);
        // An unknown item name still makes the event, with item_type -1.
        if (e) e->item_type = found_or_none(item_lookup_type, r.s1.text);
        return e;
    }
    case EVENT_CYCLIC_TIMER: {
        auto *e = make<event_cyclic_timer>(r, type);
        if (!e) return nullptr;
        e->interval = r.f1;
        e->max_count = r.i1;
        e->unlimited = r.b1;
        timestamp_set(e->interval_timer, 0);
        return e;
    }
    case EVENT_SWITCH_MODEL: {
        auto *e = make<event_switch_model>(r, type);
        if (e) e->mesh_name = r.s1.text;
        return e;
    }
    case EVENT_LOAD_LEVEL:
        return event_create_load_level(r);
    case EVENT_SPAWN_OBJECT:
        return event_create_spawn_object(r);
    case EVENT_MAKE_INVULNERABLE: {
        auto *e = make<event_make_invulnerable>(r, type);
        if (e) e->duration = r.f1;
        return e;
    }
    case EVENT_FOLLOW_WAYPOINTS:
        return event_create_follow_waypoints(r);
    case EVENT_SWITCH:
        return event_create_switch(r);
    case EVENT_SWAP_TEXTURES: {
        auto *e = make<event_swap_textures>(r, type);
        if (!e) return nullptr;
        e->texture_index_1 = r.i1;
        e->texture_index_2 = r.i2;
        e->texture_name_1 = r.s1.text;
        e->texture_name_2 = r.s2.text;
        return e;
    }
    case EVENT_SET_AI_MODE: {
        auto *e = make<event_set_ai_mode>(r, type);
        // The number in the level isn't stored as it stands; event_ai_mode_from_level maps it to
        // the mode the event keeps.
        if (e) e->mode = event_ai_mode_from_level(r.i1);
        return e;
    }
    case EVENT_GOAL_CREATE:
        return event_create_goal_create(r);
    case EVENT_GOAL_CHECK: {
        auto *e = make<event_goal_check>(r, type);
        if (!e) return nullptr;
        e->goal_name = r.s1.text;
        e->threshold = r.i1;
        return e;
    }
    case EVENT_GOAL_SET: {
        auto *e = make<event_goal_set>(r, type);
        if (e) e->goal_name = r.s1.text;
        return e;
    }
    case EVENT_SET_LIQUID_DEPTH: {
        auto *e = make<event_set_liquid_depth>(r, type);
        if (!e) return nullptr;
        e->depth = r.f1;
        e->time = r.f2;
        return e;
    }
    case EVENT_MUSIC_START: {
        auto *e = make<event_music_start>(r, type);
        if (!e) return nullptr;
        e->music_name = r.s1.text;
        e->loop = r.b2;
        return e;
    }
    case EVENT_MUSIC_STOP: {
        auto *e = make<event_music_stop>(r, type);
        if (e) e->fade_time = r.f1;
        return e;
    }
    case EVENT_SET_GRAVITY: {
        auto *e = make<event_set_gravity>(r, type);
        if (e) e->gravity = r.f1;
        return e;
    }
    case EVENT_MONITOR_STATE: {
        auto *e = make<event_monitor_state>(r, type);
        if (!e) return nullptr;
        e->camera_uid = r.i1;
        e->cycle = r.b1;
        e->refresh = r.f1;
        return e;
    }
    case EVENT_UNHIDE: {
        auto *e = make<event_unhide>(r, type);
        if (e) timestamp_set(e->poll_timer, 0);
        return e;
    }
    case EVENT_SKYBOX_STATE: {
        auto *e = make<event_skybox_state>(r, type);
        if (!e) return nullptr;
        // Only the first character of S1 counts; the rest of the string is ignored.
        e->sky_code = r.s1.text[0];
        e->sky_value = r.f1;
        return e;
    }
    case EVENT_BLACK_OUT_PLAYER: {
        auto *e = make<event_black_out_player>(r, type);
        if (!e) return nullptr;
        e->player_flag_a = r.b1;
        e->player_flag_b = r.b2;
        e->time = r.f1;
        return e;
    }
    case EVENT_MODIFY_ROTATING_MOVER: {
        auto *e = make<event_modify_rotating_mover>(r, type);
        if (!e) return nullptr;
        // Any word other than Increase, compared without case, counts as a decrease.
        e->increase = str_icmp(r.s1.text, "Increase") == 0;
        e->percent = r.f1;
        return e;
    }
    case EVENT_WHEN_COUNTDOWN_REACHES: {
        auto *e = make<event_when_countdown_reaches>(r, type);
        if (e) e->seconds = r.i1;
        return e;
    }
    case EVENT_DISPLAY_FULLSCREEN_IMAGE: {
        // The event is made whether or not its image can be loaded; without one, bitmap keeps the
        // value event_create left in it.
        auto *e = make<event_display_fullscreen_image>(r, type);
        // Only a name the bitmap manager takes without ending the program.
        if (e && r.s1.text[0] && bm_can_load(r.s1.text, YFILE_ANY_PATH_TYPE))
            e->bitmap = bm_load(r.s1.text, YFILE_ANY_PATH_TYPE, false);
        return e;
    }
    case EVENT_WHEN_LIFE_REACHES:
    // The armor type reuses the life struct, so code handling these must look at the event's type
    // to know which is meant.
    case EVENT_WHEN_ARMOR_REACHES: {
        auto *e = make<event_when_life_reaches>(r, type);
        if (e) e->threshold = r.i1;
        return e;
    }
    case EVENT_REVERSE_MOVER: {
        auto *e = make<event_reverse_mover>(r, type);
        // Zero means forward, and every other value means not forward.
        if (e) e->forward = r.i1 == 0;
        return e;
    }
    default:
        // The plain types, the Alarm, Fog_State, Detach, Enable_Navpoint,
        // Endgame and Mover_Pause classes, and Play_Custom_Animation named
        // directly; an unknown name (-1) makes nothing.
        return event_create(r.pos, type);
    }
}

// Fields must be read in exactly this order, since nothing in a record marks where one starts.
// Every check that can fail comes before the event is created, so a false return never leaves a
// half-filled event from this record.
bool read_record(yfile_stream &s, int index) {
    int version = yrec_version(s);
    event_record r;
    r.uid = yrec_int(s);
    r.class_name = script_read_string(s);
    r.pos = yrec_vec(s);
    r.script = script_read_string(s);
    // Versions before 61 hold one more string here. It has no use but must be consumed, or every
    // later field would be read from the wrong place.
    if (version < 61) yrec_skip_string(s);
    // Read only to move past it; the value is dropped.
    yrec_bool(s);
    // Fields with a version number are present from that version on, and older records take the
    // default given last. This is why delay, B2 and I2 don't count towards MIN_RECORD_BYTES.
    r.delay = yrec_float(s, 53, 0.0f);
    r.b1 = yrec_bool(s, 0, true);
    r.b2 = yrec_bool(s, 100, false);
    r.i1 = yrec_int(s);
    r.i2 = yrec_int(s, 58, 0);
    r.f1 = yrec_float(s);
    r.f2 = yrec_float(s);
    r.s1 = script_read_string(s);
    r.s2 = script_read_string(s);
    // Checked before the links, so that a link count is not taken from a stream that has already
    // failed.
    if (yrec_failed(s, "event record")) return false;
    // The links come before the event can be made, so they wait in the shared scratch list, which
    // holds only the current record's links.
    if (!script_read_links(s, scratch_links, "event links")) return false;
    // The type is needed already here, because it decides whether a matrix follows in the stream.
    // An unknown class gives -1, matches none of these types and so reads no matrix.
    int type = event_type_from_name(r.class_name.text);
    bool orient_since_145 =
        type == EVENT_TELEPORT || type == EVENT_TELEPORT_PLAYER || type == EVENT_PLAY_YCLIP;
    // Version 150, for example, has a matrix for a teleport but not for an alarm, which gains one
    // at 152.
    if ((orient_since_145 && version >= 145) || (type == EVENT_ALARM && version >= 152)) {
        r.orient = yrec_matrix(s);
        r.has_orient = true;
    }
    uint8_t colour[4];
    // The colour has no place in the event; it is read so that the stream stands at the start of
    // the next record.
    yrec_color(s, colour, 176);
    // Covers the matrix and the colour, which were read after the first check.
    if (yrec_failed(s, "event record")) return false;
    if (!script_finite(r.pos) || !script_finite(r.orient))
        return yrec_fail("event %d (uid %d) has a place that is not a number", index, r.uid);

    event *e = create_from_record(r, type);
    // The record has been consumed in full by now, so an event that could not be made is left out
    // and loading goes on with the next one.
    if (!e) return true;
    e->uid = r.uid;
    e->delay = r.delay;
    e->name = r.script.text;
    if (r.has_orient) e->orient = r.orient;
    // Copied as raw uids, because the objects they name may not be loaded yet; event_resolve_links
    // translates them later.
    for (int32_t link : scratch_links)
        varray_add(e->links, link);
    return true;
}

} // namespace

// Read_record handles one record at a time and returns false when the data can't be used; the
// index it receives serves only its error text.
bool level_read_events(yfile_stream &s) {
    return script_read_records(s, MIN_RECORD_BYTES, "events", read_record);
}

// Rewrites the uids in each event's links in place. It has to run after the events, the objects
// and the nav points they refer to are loaded, and only once per load, since a second pass would
// take the handles and indices it wrote for uids.
void event_resolve_links() {
    for (int i = 0; i < event_count(); i++) {
        event *e = event_get(i);
        varray<int32_t> &links = e->links;
        // The write position never passes the read position k, so the list can be compacted in
        // place. With links 7, 9 and 12, where 9 names no nav point, the indices of 7 and 12 fill
        // the first two slots and the count becomes 2.
        int kept = 0;
        for (int k = 0; k < links.count; k++) {
            int32_t uid = links.data[k];
            if (e->type == EVENT_ENABLE_NAVPOINT) {
                // Nav point indices; links that name none are dropped.
                int node = level_navpoint_index_of_uid(uid);
                if (node >= 0) links.data[kept++] = node;
                continue;
            }
            obj_handle h = event_handle_from_uid(uid);
            // A uid without a handle is kept as it is, so lists of types other than
            // Enable_Navpoint keep their length and order.
            links.data[kept++] = h != -1 ? h : uid;
        }
        links.count = kept;
    }
    // These two passes come after the loop, when every event's links are already in their resolved
    // form.
    event_link_custom_animations();
    event_preload_explode_yclips();
}
