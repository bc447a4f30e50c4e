/*
 * Turns the entity and item records of a level into live objects. Each record is read to its end
 * in file order, with fields missing from older versions taking defaults, and only then is
 * anything created, so a damaged record places nothing. Entities go through an intermediate
 * struct, filled in two parts around a skin list; place_entity then creates the entity and lays
 * the record's values over what its class gave it. Items are simpler and are created straight from
 * the values read. A record with an unknown class still counts as read, which keeps the stream in
 * step for the next one.
 */
#include "gamesrc/item/level_placed.h"

#include <algorithm>
#include <cmath>

#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_records.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/obj_floor_light.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/os/os.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (empty strings, nothing gated).
constexpr int MIN_ENTITY_RECORD = 83;
constexpr int MIN_ITEM_RECORD = 69;
constexpr int NAME_SIZE = 64;

// Fields 40..53 and 55, 56 of an entity record: the version each appears
// from and the entity flag (word 1) or second flag (word 2) it sets; a
// word of 0 is a create flag.
struct flag_field {
    int since;
    int word;
    uint32_t bit;
    uint8_t def;
};
// The rows stand in file order, because read_entity_tail reads them by index; moving one would
// assign bytes to the wrong flags. Row 6 alone defaults to 1, so a level of version 157 still sets
// bit 0x1 of the second flags.
constexpr flag_field flag_fields[16] = {
    {127, 1, 0x100000, 0},   {130, 0, ECREATE_HIDDEN, 0},
    {130, 1, 0x200000, 0},   {130, 1, 0x400000, 0},
    {130, 1, 0x800000, 0},   {130, 1, 0x1000000, 0},
    {158, 2, 0x1, 1},        {158, 2, 0x2, 0},
    {159, 2, 0x80000000, 0}, {161, 2, 0x4, 0},
    {162, 2, 0x8, 0},        {162, 2, 0x10, 0},
    {164, 2, 0x80, 0},       {168, 2, 0x200, 0},
    {169, 1, 0x4000000, 0},  {169, 0, ECREATE_NO_PLAYER_COLLIDE, 0},
};

// One entity as stored, before it is checked against the class tables. The character arrays have
// no initial value, so both read functions must run before place_entity uses them.
struct entity_record {
    int32_t uid = 0;
    char class_name[NAME_SIZE], script[NAME_SIZE];
    vector pos;
    matrix orient;
    int32_t ai_a = 0, team = 0, parent_byte = 0;
    char group[NAME_SIZE], path_mode[NAME_SIZE];
    uint8_t lights_on = 1, flag14 = 0, players_only = 0, unholster = 0, ignore_noise = 0;
    int32_t ai_b = 0, ai_c = 0, ai_d = -1, ai_e = -1, alarm_event = -1;
    uint8_t always_sees = 0, flag22 = 0;
    // For life and armour -1 means that the class's own value stays.
    float life = -1, armor = -1;
    int32_t fov = 180;
    char primary[NAME_SIZE], secondary[NAME_SIZE], carried[NAME_SIZE], list_name[NAME_SIZE];
    char corpse_state[NAME_SIZE], skin[NAME_SIZE], class_text[NAME_SIZE];
    int8_t mode_code = 0, attack_code = 0;
    uint8_t flags[16] = {};
    uint8_t custom_on = 0;
    float custom_value = 15.0f;
    char clutter[2][NAME_SIZE];
};

// The calls follow the file's layout, so their order can't change. A call with a version and a
// default consumes nothing in older levels and yields the default.
void read_entity_record(yfile_stream &s, entity_record &r) {
    const int v = yrec_version(s);
    const level_object_head h =
        level_read_object_head(s, false, r.class_name, NAME_SIZE, r.script, NAME_SIZE);
    r.uid = h.uid;
    r.pos = h.pos;
    r.orient = h.orient;
    r.ai_a = yrec_int(s);
    r.team = yrec_int(s);
    r.parent_byte = yrec_int(s);
    yrec_string(s, r.group, NAME_SIZE);
    yrec_string(s, r.path_mode, NAME_SIZE);
    // Read and dropped, to keep the fields after it aligned.
    yrec_u8(s);
    r.lights_on = yrec_u8(s);
    r.flag14 = yrec_u8(s, 54, 0);
    r.players_only = yrec_u8(s, 64, 0);
    r.unholster = yrec_u8(s, 70, 0);
    r.ignore_noise = yrec_u8(s, 72, 0);
    r.ai_b = yrec_int(s, 72, 0);
    r.ai_c = yrec_int(s, 72, 0);
    r.always_sees = yrec_u8(s, 76, 0);
    // Versions 76 to 143 carry an extra integer here that isn't used but must be consumed.
    if (v >= 76 && v < 144) yrec_int(s);
    r.flag22 = yrec_u8(s, 114, 0);
    yrec_u8(s, 116, 0);
    r.life = yrec_float(s, 102, -1.0f);
    r.armor = yrec_float(s, 158, -1.0f);
    r.fov = yrec_int(s, 139, 180);
    yrec_string(s, r.primary, NAME_SIZE);
    yrec_string(s, r.secondary, NAME_SIZE);
    yrec_string(s, r.carried, NAME_SIZE);
    yrec_string(s, r.list_name, NAME_SIZE);
    yrec_string(s, r.corpse_state, NAME_SIZE, 80, "");
    yrec_string(s, r.skin, NAME_SIZE, 80, "");
    yrec_string(s, r.class_text, NAME_SIZE, 136, "");
    // The cast makes a byte of 255 into -1, which ai_mode_from_code treats as out of range.
    r.mode_code = (int8_t)yrec_u8(s, 64, 0);
    r.attack_code = (int8_t)yrec_u8(s, 64, 0);
}

// The rest of the record, after the skin list.
void read_entity_tail(yfile_stream &s, entity_record &r) {
    const int v = yrec_version(s);
    r.ai_d = yrec_int(s, 98, -1);
    r.ai_e = yrec_int(s, 116, -1);
    r.alarm_event = yrec_int(s, 150, -1);
    for (int i = 0; i < 14; i++)
        r.flags[i] = yrec_u8(s, flag_fields[i].since, flag_fields[i].def);
    // Versions 131 to 168 have an unused byte between flags 13 and 14, which is why the flags are
    // read in two loops.
    if (v >= 131 && v < 169) yrec_u8(s);
    for (int i = 14; i < 16; i++)
        r.flags[i] = yrec_u8(s, flag_fields[i].since, flag_fields[i].def);
    r.custom_on = yrec_u8(s, 148, 0);
    // The value is in the file only when the byte before it is exactly 1; reading it otherwise
    // would shift the rest of the record.
    if (r.custom_on == 1) r.custom_value = yrec_float(s, 148, 15.0f);
    yrec_string(s, r.clutter[0], NAME_SIZE, 154, "none");
    yrec_string(s, r.clutter[1], NAME_SIZE, 154, "none");
    if (v >= 157 && v < 169) yrec_skip_string(s);
}

int ai_mode_from_code(int code, const char *class_name) {
    static const int modes[5] = {AI_MODE_INERT, AI_MODE_WAITING, AI_MODE_WAYPOINTS, AI_MODE_COLLECT,
                                 AI_MODE_WATCH_MOTION};
    // This class waits as a sentry: code 1 would give any other class the waiting mode.
    if (code == 1 && str_icmp(class_name, "camera2") == 0) return AI_MODE_SENTRY;
    return code >= 0 && code < 5 ? modes[code] : AI_MODE_INERT;
}

int attack_style_from_code(int code) {
    // Codes 2 and 3 are crossed: 2 gives style 3, and 3 gives style 2. Codes outside the table
    // give 0, which apply_ai takes as no change.
    static const int styles[4] = {0, 1, 3, 2};
    return code >= 0 && code < 4 ? styles[code] : 0;
}

bool is_none(const char *name) {
    return str_icmp(name, "none") == 0;
}

void give_weapon(entity *e, const char *name) {
    // One older name is translated to the name in the weapon table. A name the table lacks gives
    // nothing.
    const int w = weapon_lookup(str_icmp(name, "glock") == 0 ? "12mm handgun" : name);
    if (w >= 0) ai_add_weapon(e->ai, w, -1);
}

void apply_weapons(entity *e, const entity_record &r) {
    // "none" clears all weapons, including those the class supplied at creation. Any other name is
    // added to them. The secondary comes afterwards, so it survives the clearing.
    if (is_none(r.primary)) {
        for (int w = 0; w < MAX_WEAPON_TYPES; w++)
            e->ai.has_weapon[w] = 0;
        e->ai.weapon = -1;
    } else {
        give_weapon(e, r.primary);
    }
    if (!is_none(r.secondary)) give_weapon(e, r.secondary);
}

void apply_ai(entity *e, const entity_record &r) {
    ai_info &ai = e->ai;
    const int mode = ai_mode_from_code(r.mode_code, r.class_name);
    // Sets the default mode first and then restores it, so the entity both starts in this mode and
    // has it to return to.
    ai_set_default_mode(ai, mode, mode == AI_MODE_COLLECT ? AI_SUBMODE_SEARCH : AI_SUBMODE_NONE);
    ai_restore_default_mode(ai);
    ai.placed_values[0] = r.ai_a;
    ai.placed_values[1] = r.ai_b;
    ai.placed_values[2] = r.ai_c;
    ai.placed_values[3] = r.ai_d;
    ai.placed_values[4] = r.ai_e;
    ai.alarm_event = r.alarm_event;
    if (r.unholster) ai_set_holstered(ai);
    if (r.ignore_noise) ai.flags |= AI_FLAG_IGNORE_NOISE;
    if (r.always_sees) ai.flags |= AI_FLAG_ALWAYS_SEES_TARGET;
    if (r.flag14) {
        ai.flags |= AI_FLAG_WEAPON_READY;
        ai.flags &= ~AI_FLAG_UNHOLSTER_ACTION;
    }
    if (r.players_only) ai.flags |= AI_FLAG_PLAYERS_ONLY;
    const int style = attack_style_from_code(r.attack_code);
    if (style) ai.attack_style = style;
    ai.fixed_range_on = r.custom_on;
    ai.fixed_range = r.custom_value;
    // Without a group name the waypoint list and mode keep the values from creation.
    if (r.group[0]) {
        ai.waypoint_list = level_group_find(r.group);
        ai.waypoint_mode = mover_path_mode_from_name(r.path_mode);
    }
}

void place_entity(const entity_record &r) {
    const int cls = entity_find_class(r.class_name);
    // The record has been read in full by now, so leaving here costs only this entity.
    if (cls < 0) return;
    // Rows with word 0 must be collected before the entity exists, since they are arguments to its
    // creation; words 1 and 2 are set on the entity afterwards.
    int create_flags = 0;
    for (int i = 0; i < 16; i++)
        if (r.flags[i] && flag_fields[i].word == 0) create_flags |= (int)flag_fields[i].bit;
    entity *e = entity_create(cls, r.script, -1, r.pos, r.orient, create_flags, -1);
    if (!e) return;
    const entity_info &c = *entity_class_get(cls);
    // The inner max keeps the upper bound from falling below 0, which std::clamp doesn't allow. A
    // life of 150 for a class with 100 becomes 100.
    if (r.life != -1.0f) e->life = std::clamp(r.life, 0.0f, std::max(c.life, 0.0f));
    if (r.armor != -1.0f) e->armor = std::clamp(r.armor, 0.0f, std::max(c.envirosuit, 0.0f));
    e->aux_byte = (uint8_t)r.parent_byte;
    e->uid = r.uid;
    e->team = r.team;
    // Stores the cosine of half the angle, converted from degrees: 180 gives about 0, and 120
    // gives 0.5.
    e->fov_cos = std::cos((float)r.fov * 0.017453292f * 0.5f);
    if (r.flag14) e->flags |= 0x10;
    if (r.flag22) e->flags |= 0x40000;
    for (int i = 0; i < 16; i++) {
        if (!r.flags[i]) continue;
        if (flag_fields[i].word == 1) e->flags |= flag_fields[i].bit;
        if (flag_fields[i].word == 2) e->flags2 |= flag_fields[i].bit;
    }
    if (entity_class_is_vehicle(cls)) {
        if (r.lights_on == 1)
            entity_headlamp_on(e);
        else
            entity_headlamp_off(e);
    }
    if (r.lights_on == 1) e->flags |= 0x10000;
    apply_ai(e, r);
    apply_weapons(e, r);
    e->drop_item_class = is_none(r.carried) ? -1 : item_lookup_type(r.carried);
    if (r.skin[0]) entity_set_skin(e, r.skin);
    // Each named object takes the first free slot, marked by a negative handle. If no slot is
    // free, the object still exists in the level but isn't held.
    for (const char *name : r.clutter) {
        if (is_none(name)) continue;
        clutter *held = clutter_create(clutter_find_class(name), "", -1, r.pos, r.orient, false);
        for (int32_t &slot : e->held_clutter)
            if (held && slot < 0) {
                slot = held->handle;
                break;
            }
    }
    // A corpse state means the entity is placed dead. The body takes over the light sampled at the
    // entity and its uid, and the entity's uid becomes -1 so that the number belongs to one object
    // only. If no body is created, the entity keeps its uid.
    if (r.corpse_state[0]) {
        e->flags2 |= 0x2;
        gr_color light;
        obj_sample_floor_light(&light, e);
        if (corpse *body = corpse_create(e, r.corpse_state, e->pos, e->orient, true, true)) {
            body->light = light;
            body->uid = e->uid;
            e->uid = -1;
            body->flags &= ~OF_HIDDEN;
        }
    }
}

bool read_entity(yfile_stream &s) {
    entity_record r;
    // The skin list lies between the two parts of the record and must be consumed there, though
    // its contents don't reach the struct.
    read_entity_record(s, r);
    if (!level_read_skin_list(s)) return false;
    read_entity_tail(s, r);
    if (yrec_failed(s, "entity")) return false;
    place_entity(r);
    busy_poll(0, 0);
    return true;
}

bool read_item(yfile_stream &s) {
    char class_name[NAME_SIZE], script[NAME_SIZE];
    const level_object_head h =
        level_read_object_head(s, true, class_name, NAME_SIZE, script, NAME_SIZE);
    const int32_t uid = h.uid;
    const vector &pos = h.pos;
    const matrix &orient = h.orient;
    const int32_t count = yrec_int(s);
    const int32_t respawn = yrec_int(s);
    const int32_t parent_byte = yrec_int(s);
    if (yrec_failed(s, "item")) return false;
    const int cls = item_lookup_type(class_name);
    // Returns true because the whole record has been consumed; false is kept for damaged data. A
    // failed creation below counts the same way.
    if (cls < 0) return true;
    if (item *it = item_create_placed(cls, script, count, pos, orient, respawn)) {
        it->aux_byte = (uint8_t)parent_byte;
        it->uid = uid;
    }
    return true;
}

} // namespace

bool level_read_entities(yfile_stream &s) {
    return level_read_records(s, MIN_ENTITY_RECORD, "entities", read_entity);
}

bool level_read_items(yfile_stream &s) {
    return level_read_records(s, MIN_ITEM_RECORD, "items", read_item);
}
