// Entity records of the save image: the walk that writes them, the restore
// by uid with its handle fix-ups and AI orders, and the meshes of entities
// carried into another level.

#include "gamesrc/entity/entity_save.h"

#include "g_solid/solid.h"
#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_animate.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/mp_character.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_navpoints.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/event_head.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_image.h"
#include "gamesrc/save_restore/save_pack.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Record offsets.
enum : int {
    // Offsets count bytes from the start of one record, and each field's width is the gap to the
    // next: R_ATTACKERS at 260 runs to 292, which is eight 4-byte uids, and a packed position such
    // as R_GOAL_NODE takes six bytes. Moving an offset makes existing saves read wrongly.
    R_WEAPON = 60,
    R_ALT_WEAPON = 61,
    R_CLASS = 62,
    R_AMMO = 64,
    R_CLIP = 128,
    R_HAS_WEAPON = 256,
    R_ATTACKERS = 260,
    R_ATTACKER_COUNT = 292,
    R_MODE = 293,
    R_SUBMODE = 294,
    R_MOVE_MODE = 295,
    R_MODE_ARG1 = 296,
    R_MODE_ARG2 = 300,
    R_TARGET = 304,
    R_LOOK_AT = 308,
    R_SHOOT_AT = 312,
    R_PATH_POINTS = 316,
    R_PREV_POINT = 324,
    R_CUR_POINT = 326,
    R_GOAL_NODE = 328,
    R_NAV_A = 334,
    R_NAV_B = 336,
    R_WAYPOINT_LIST = 338,
    R_WAYPOINT_INDEX = 340,
    R_WAYPOINT_REVERSE = 342,
    R_WAYPOINT_FLAGS = 343,
    R_HOLD_LOOK = 344,
    R_PATH_BYTE = 350,
    R_DRILL_CRATERS = 351,
    R_START_POS = 352,
    R_DESTINATION = 358,
    R_TURN_INPUT = 364,
    R_MOVE_INPUT = 376,
    R_FRAME_INPUT = 388,
    R_HAS_WEAPON_32 = 389, // types 32..55, in bytes the layout leaves unused
    R_CARRIED_CORPSE = 392,
    R_HEAL_POOL = 396,
    R_MOVE_REQUEST = 400,
    R_AI_FLAGS = 412,
    R_EYE_POS = 416,
    R_EYE_ORIENT = 428,
    R_FLAGS = 464,
    R_FLAGS2 = 468,
    R_ANGLES = 472,
    R_EYE_ANGLE_OFFSET = 484,
    R_FRAME_VEC_C = 496,
    R_STATE = 508,
    R_NEXT_STATE = 510,
    R_ACTION_MOTION = 512,
    R_CUSTOM_MOTION = 514,
    R_BLEND_TIME = 516,
    R_BLEND_ELAPSED = 520,
    R_DRILL_ANGLE = 524,
    R_DRILL_SPEED = 528,
    R_MODIFIERS = 532,
    R_SILENCER = 533,
    R_SPEED = 534,
    R_CLIMB_REGION = 535,
};
// Types 56..63 go in the common part's padding.
constexpr int R_HAS_WEAPON_56 = 34;
// Set only in the flag word at byte 36 of a record, when the body's physics is active at the time
// of saving.
constexpr uint32_t OF_SAVED_AWAKE = 0x8000000;
// Top bit of the R_SPEED byte; the low seven bits hold the speed state, so state 2 on a burning
// entity is stored as 0x82.
constexpr uint8_t SPEED_BURNING = 0x80;
// Region indexes 0 to 254 fit in the byte; 255 is kept to mean that the entity is not climbing.
constexpr uint8_t NO_CLIMB_REGION = 255;

// The four weapons whose modifier state a record keeps, by bit.
constexpr weapon_fixed modifier_weapons[] = {WEAPON_HANDGUN_12MM, WEAPON_UNDERCOVER_HANDGUN,
                                             WEAPON_MACHINE_PISTOL, WEAPON_MACHINE_PISTOL_SPECIAL};

// Matched by class name, so renaming either class changes what is saved. entity_save_all passes
// over these entities completely: they get neither a record nor a uid in the hidden list.
bool class_kept_as_made(const entity *e) {
    const entity_info *c = entity_class_of(e);
    return c && (str_icmp(c->name.c_str(), "bat") == 0 || str_icmp(c->name.c_str(), "fish") == 0);
}

// ---- writing

void put_vector(uint8_t *p, const vector &v) {
    for (int i = 0; i < 3; ++i)
        save_put_float(p + 4 * i, v[i]);
}

// The order on disk is pitch, heading, roll, and get_angles has to read it back the same way.
void put_angles(uint8_t *p, const physics_angles &a) {
    put_vector(p, {a.pitch, a.heading, a.roll});
}

// Positions are packed against the level's solid into three 16-bit values, so they can only be
// unpacked with the same level loaded. With no solid, three zeros are written.
void put_pos(uint8_t *p, const vector &v) {
    uint16_t packed[3] = {0, 0, 0};
    if (g_solid *s = level_solid()) save_pack_pos(s, v, packed);
    for (int i = 0; i < 3; ++i)
        save_put16(p + 2 * i, packed[i]);
}

// Handles are turned into uids on the way out; the restore turns them back through
// save_add_handle_fixup.
void put_uid(uint8_t *p, int32_t handle) {
    save_put32(p, uint32_t(obj_handle_to_uid(handle)));
}

// Saturates instead of wrapping: -5 is stored as 0 and 70000 as 65535, where a bare cast would
// turn 70000 into 4464.
uint16_t clamp16(int32_t v) {
    return uint16_t(std::clamp(v, 0, 0xFFFF));
}

// The entity holds a pointer to its move mode, which means nothing in a file, so the table index
// is stored in its place.
int move_mode_id(const entity *e) {
    for (int i = 0; i < MAX_MOVE_MODES; ++i)
        if (movemode_get(i) == e->motion.mode) return i;
    // A mode that is not in the table is saved as running, so the restore still gets a valid
    // index.
    return MOVEMODE_RUN;
}

// The action a level event started, to be played again; a primary action
// still running after it ended stands in, as a death action.
int resumed_action(entity *e, uint32_t &flags) {
    // -1 means there is nothing to replay. The fallback below is reached only for an entity that
    // had an event action, not for just any entity with a primary action running.
    if (!e->mesh || e->event_action_motion < 0) return -1;
    if (ymesh_get_action_time_left(e->mesh, e->event_action_motion) > 0.0f)
        return e->event_action_motion;
    const ca_anim_instance *pose = ymesh_get_pose(e->mesh);
    if (!pose || pose->primary_action < 0 || pose->held) return -1;
    // This changes the caller's copy of the flags, the one bound for the record, and leaves the
    // entity's own flags alone.
    flags |= EF_DEATH_ACTION;
    return pose->active[pose->primary_action].motion;
}

void put_path(uint8_t *r, const ai_path &p) {
    // Unused slots are written as -1, which get_path skips; the record has no separate point
    // count.
    for (int i = 0; i < AI_PATH_MAX_POINTS; ++i)
        save_put16(r + R_PATH_POINTS + 2 * i,
                   uint16_t(i < p.num_points ? level_navpoint_index(p.points[i]) : -1));
    save_put16(r + R_PREV_POINT, uint16_t(p.prev_point));
    save_put16(r + R_CUR_POINT, uint16_t(p.cur_point));
    put_pos(r + R_GOAL_NODE, p.goal_node.pos);
    save_put16(r + R_NAV_A, uint16_t(level_navpoint_index(p.nav_a)));
    save_put16(r + R_NAV_B, uint16_t(level_navpoint_index(p.nav_b)));
    save_put16(r + R_WAYPOINT_LIST, uint16_t(p.waypoint_list));
    save_put16(r + R_WAYPOINT_INDEX, uint16_t(p.waypoint_index));
    r[R_WAYPOINT_REVERSE] = uint8_t(p.waypoint_reverse);
    r[R_WAYPOINT_FLAGS] = uint8_t(p.waypoint_flags);
    // The look point goes through the normal packer, not put_pos, so it needs no solid and must be
    // read with save_unpack_normal.
    int16_t look[3];
    save_pack_normal(p.hold_look_point, look);
    for (int i = 0; i < 3; ++i)
        save_put16(r + R_HOLD_LOOK + 2 * i, uint16_t(look[i]));
    r[R_PATH_BYTE] = uint8_t(int8_t(p.save_byte));
    put_pos(r + R_START_POS, p.start_pos);
    put_pos(r + R_DESTINATION, p.destination);
}

// ---- reading: values from a file are kept in range, and a float that is
// not a number leaves the field as it was.

vector get_vector(const uint8_t *p, const vector &keep) {
    // All three components stand or fall together: one infinite or NaN value makes the whole
    // vector fall back to keep, so old and new components are never mixed.
    vector v{save_get_float(p), save_get_float(p + 4), save_get_float(p + 8)};
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? v : keep;
}

physics_angles get_angles(const uint8_t *p, const physics_angles &keep) {
    const vector v = get_vector(p, {keep.pitch, keep.heading, keep.roll});
    return {v.x, v.y, v.z};
}

float get_float(const uint8_t *p, float keep) {
    const float v = save_get_float(p);
    return std::isfinite(v) ? v : keep;
}

// Restores the sign lost in the unsigned store: -1 is written as 0xFFFF and comes back as -1, not
// 65535.
int16_t get_int16(const uint8_t *p) {
    return int16_t(save_get16(p));
}

// With no solid loaded, the output keeps the value it had.
void get_pos(const uint8_t *p, vector &out) {
    g_solid *s = level_solid();
    if (!s) return;
    const uint16_t packed[3] = {save_get16(p), save_get16(p + 2), save_get16(p + 4)};
    save_unpack_pos(s, packed, out);
}

// An index outside the weapon table becomes -1, no weapon, so later lookups by this index stay in
// range.
int weapon_or_none(int w) {
    return w >= 0 && w < weapon_count ? w : -1;
}

void get_path(const uint8_t *r, ai_path &p) {
    p.num_points = 0;
    // The point count is rebuilt here from the slots that resolve to a navpoint; those that don't
    // are dropped and the rest move up. Slots 12, 15, -1, -1 give a path of two points.
    for (int i = 0; i < AI_PATH_MAX_POINTS; ++i)
        if (g_nav_node *n = level_navpoint_at(get_int16(r + R_PATH_POINTS + 2 * i)))
            p.points[p.num_points++] = n;
    for (int i = p.num_points; i < AI_PATH_MAX_POINTS; ++i)
        p.points[i] = nullptr;
    // Past the points the path has, the follower would read beyond them.
    p.prev_point = std::clamp<int32_t>(get_int16(r + R_PREV_POINT), -1, p.num_points - 1);
    // With two points a stored index of 3 becomes 1. With no points both bounds are -1, so the
    // result is -1.
    p.cur_point = std::clamp<int32_t>(get_int16(r + R_CUR_POINT), -1, p.num_points - 1);
    get_pos(r + R_GOAL_NODE, p.goal_node.pos);
    // The record holds a single position for the goal node, so test_pos is set from it as well.
    p.goal_node.test_pos = p.goal_node.pos;
    if (g_nav_node *n = level_navpoint_at(get_int16(r + R_NAV_A))) p.nav_a = n;
    if (g_nav_node *n = level_navpoint_at(get_int16(r + R_NAV_B))) p.nav_b = n;
    p.waypoint_list = get_int16(r + R_WAYPOINT_LIST);
    p.waypoint_index = get_int16(r + R_WAYPOINT_INDEX);
    p.waypoint_reverse = r[R_WAYPOINT_REVERSE];
    p.waypoint_flags = r[R_WAYPOINT_FLAGS];
    const int16_t look[3] = {get_int16(r + R_HOLD_LOOK), get_int16(r + R_HOLD_LOOK + 2),
                             get_int16(r + R_HOLD_LOOK + 4)};
    save_unpack_normal(look, p.hold_look_point);
    p.save_byte = int8_t(r[R_PATH_BYTE]);
    get_pos(r + R_START_POS, p.start_pos);
    get_pos(r + R_DESTINATION, p.destination);
}

void get_weapons(entity *e, const uint8_t *r) {
    ai_info &ai = e->ai;
    ai.weapon = weapon_or_none(int8_t(r[R_WEAPON]));
    ai.alt_weapon = weapon_or_none(int8_t(r[R_ALT_WEAPON]));
    // A class index out of range leaves the entity with the class it was created with. The vehicle
    // pointer follows the class, so the two are always set together.
    const int cls = get_int16(r + R_CLASS);
    if (cls >= 0 && cls < entity_class_count) {
        e->class_index = cls;
        e->vehicle = entity_class_is_vehicle(cls);
    }
    for (int t = 0; t < MAX_AMMO_TYPES; ++t)
        ai.ammo[t] = save_get16(r + R_AMMO + 2 * t);
    for (int w = 0; w < MAX_WEAPON_TYPES; ++w)
        ai.clip[w] = save_get16(r + R_CLIP + 2 * w);
    // Puts together the ownership mask that entity_save_record split over three places. Weapon 40,
    // for example, is bit 0 of the second byte at R_HAS_WEAPON_32. The casts to 64 bits come
    // before the shifts, since shifting an int by 32 or more is undefined.
    const uint64_t owned =
        uint64_t(save_get32(r + R_HAS_WEAPON)) | uint64_t(r[R_HAS_WEAPON_32]) << 32 |
        uint64_t(r[R_HAS_WEAPON_32 + 1]) << 40 | uint64_t(r[R_HAS_WEAPON_32 + 2]) << 48 |
        uint64_t(r[R_HAS_WEAPON_56]) << 56;
    for (int w = 0; w < MAX_WEAPON_TYPES; ++w)
        ai.has_weapon[w] = (owned >> w) & 1;
}

void get_attackers(entity *e, const uint8_t *r) {
    varray<int32_t> &a = e->ai.attackers;
    // The count comes from the file, so it is capped at the number of uids a record has room for
    // before it is used as a loop bound.
    const int n = std::min<int>(r[R_ATTACKER_COUNT], ENTITY_SAVE_ATTACKERS);
    if (n == 0) {
        varray_release(a);
        return;
    }
    // The array gets its full size before the loop because the fix-ups keep the addresses of its
    // elements. It must not grow or be released until they have run.
    varray_grow(a, n);
    a.count = n;
    // The handles are written once the whole level is back.
    for (int i = 0; i < n; ++i)
        save_add_handle_fixup(save_get_int(r + R_ATTACKERS + 4 * i), &a[i]);
}

// Accepts -1 as well as real states. For next_state that means none is pending; the caller raises
// the current state to at least 0.
int state_or(int state, int fallback) {
    return state >= -1 && state < ENTITY_NUM_STATES ? state : fallback;
}

// Needs the mesh, the flags and event_action_motion already restored. EF_DEATH_ACTION, which
// resumed_action may have added to the record, selects the last argument of the play call.
void restart_action(entity *e) {
    if (!e->mesh || e->event_action_motion < 0) return;
    ymesh_play_action(e->mesh, e->event_action_motion, 1.0f, (e->flags & EF_DEATH_ACTION) ? 1 : 0);
}

// The class whose animation lists an entity uses: a multiplayer
// character's own, else its class.
const entity_info &anim_class_of(const entity *e) {
    // Dereferenced without a test, so the entity must have a valid class by now.
    const entity_info &own = *entity_class_of(e);
    if (const multi_character *m = entity_mp_character_get(e->mp_character))
        if (const entity_info *c =
                entity_class_get(m->anim_class >= 0 ? m->anim_class : m->entity_class))
            return *c;
    // Also reached when the multiplayer character names a class that cannot be found.
    return own;
}

// A character may be registered under its base name or under the file name as given, so both are
// tried before the caller loads it again.
bool mesh_file_loaded(const char *file, bool character) {
    if (!character) return ymesh_mesh_is_loaded(file);
    char base[YMESH_NAME_LEN];
    entity_character_name(file, base, sizeof base);
    return ymesh_character_is_loaded(base) || ymesh_character_is_loaded(file);
}

// The start marker the level names, that what came over from the level
// before is laid about; false when it names none or has no such marker.
bool start_marker_pos(vector *out) {
    // An empty marker name skips the lookup. When this returns false, the output is not written.
    const event_head *marker =
        level.start_marker[0] ? obj_event_head_by_name(level.start_marker) : nullptr;
    if (!marker) return false;
    *out = marker->pos;
    return true;
}

// A dying entity carried over lies at the start marker, playing its death.
void place_dying(entity *e) {
    vector marker;
    const bool has_marker = start_marker_pos(&marker);
    g_solid *s = level_solid();
    // With no marker to lay it by, the body stays at its present position and only has its room
    // set; the death action is not started on this path.
    if (!has_marker || !s) {
        obj_init_room(e, s ? g_solid_find_room_at(s, e->pos) : nullptr);
        return;
    }
    // level_offset is the entity's place relative to the marker: a marker at (10, 0, 5) and an
    // offset of (2, 0, -1) put it at (12, 0, 4).
    const vector at = marker + e->level_offset;
    g_room *room = g_solid_find_room_at(s, at);
    // A spot outside every room of the new level cannot hold the body, so it is flagged dead
    // there.
    if (!room) {
        obj_flag_dead(e);
        return;
    }
    obj_set_pos(e, at);
    // Moved along with the position, or it would still hold the place the entity had before.
    e->last_pos = at;
    obj_init_room(e, room);
    entity_start_action(e, e->death_action, 1.0f, true, false);
}

// Starts an entity's animation over after its mesh was loaded again. Every slot is cleared first,
// base copies included, and the weapon animations are freed before new ones are loaded, so nothing
// refers to the earlier set.
void rebuild_anims(entity *e) {
    for (anim_ref *slots : {e->state_anims, e->state_anims_base})
        std::fill(slots, slots + ENTITY_NUM_STATES, anim_ref{});
    for (anim_ref *slots : {e->action_anims, e->action_anims_base})
        std::fill(slots, slots + ENTITY_NUM_ACTIONS, anim_ref{});
    entity_free_weapon_anims(e);
    const entity_info &c = *entity_class_of(e);
    const entity_info &anims = anim_class_of(e);
    entity_load_weapon_anims(e, c, anims);
    timestamp_set(e->idle_timer, 0);
    // Motion numbers kept from before no longer apply. At -1, resumed_action finds nothing to
    // replay if the game is saved next.
    e->fidget_action = e->event_action_motion = -1;
    // Other kinds of mesh stop here, with their slots cleared and their state fields as they were.
    if (!e->mesh || c.mesh_kind != MESH_KIND_CHARACTER) return;
    entity_load_anims(e, anims);
    e->state = 0;
    e->next_state = -1;
    e->state_blend_time = e->state_blend_elapsed = 0.0f;
    // Runs after entity_load_anims, and only when the weapon in hand differs from the class's
    // default primary.
    if (e->ai.weapon != c.default_primary) entity_set_weapon_anims(e, e->ai.weapon);
    entity_update_state(e);
    ymesh_advance(e->mesh, frametime, 0, e->pos, e->orient);
}

} // namespace

// ---- saving

void entity_save_record(entity *e, uint8_t *r) {
    // Zeroed first, so bytes that no field covers have the same value in each save.
    std::memset(r, 0, ENTITY_SAVE_RECORD_SIZE);
    obj_save_record common;
    obj_save_pack(e, common);
    std::memcpy(r, common.bytes, OBJ_SAVE_RECORD_SIZE);
    // An awake body is marked so in the record, not on the entity.
    if (e->physics_info.flags & PF_ACTIVE) save_put32(r + 36, save_get32(r + 36) | OF_SAVED_AWAKE);

    const ai_info &ai = e->ai;
    r[R_WEAPON] = uint8_t(int8_t(ai.weapon));
    r[R_ALT_WEAPON] = uint8_t(int8_t(ai.alt_weapon));
    save_put16(r + R_CLASS, uint16_t(e->class_index));
    for (int t = 0; t < MAX_AMMO_TYPES; ++t)
        save_put16(r + R_AMMO + 2 * t, clamp16(ai.ammo[t]));
    for (int w = 0; w < MAX_WEAPON_TYPES; ++w)
        save_put16(r + R_CLIP + 2 * w, clamp16(ai.clip[w]));
    // One bit per weapon. The low 32 go to R_HAS_WEAPON, the next 24 to three bytes at
    // R_HAS_WEAPON_32, and the top eight to R_HAS_WEAPON_56.
    uint64_t owned = 0;
    for (int w = 0; w < MAX_WEAPON_TYPES; ++w)
        if (ai.has_weapon[w]) owned |= uint64_t(1) << w;
    save_put32(r + R_HAS_WEAPON, uint32_t(owned));
    for (int i = 0; i < 3; ++i)
        r[R_HAS_WEAPON_32 + i] = uint8_t(owned >> (32 + 8 * i));
    // This byte lies inside the common part, so it must be written after the memcpy above, which
    // would otherwise overwrite it.
    r[R_HAS_WEAPON_56] = uint8_t(owned >> 56);

    // Attackers past the record's room are dropped, and the stored count is the number actually
    // written.
    const int attackers = std::min<int>(ai.attackers.count, ENTITY_SAVE_ATTACKERS);
    for (int i = 0; i < attackers; ++i)
        put_uid(r + R_ATTACKERS + 4 * i, ai.attackers[i]);
    r[R_ATTACKER_COUNT] = uint8_t(attackers);
    r[R_MODE] = uint8_t(ai.mode);
    r[R_SUBMODE] = uint8_t(ai.submode);
    r[R_MOVE_MODE] = uint8_t(move_mode_id(e));
    save_put32(r + R_MODE_ARG1, uint32_t(ai.mode_arg1));
    save_put32(r + R_MODE_ARG2, uint32_t(ai.mode_arg2));
    put_uid(r + R_TARGET, ai.target);
    put_uid(r + R_LOOK_AT, ai.look_at);
    put_uid(r + R_SHOOT_AT, ai.shoot_at);
    put_path(r, ai.path);
    r[R_DRILL_CRATERS] = uint8_t(e->drill_craters);
    put_vector(r + R_TURN_INPUT, ai.turn_input);
    put_vector(r + R_MOVE_INPUT, ai.move_input);
    r[R_FRAME_INPUT] = uint8_t(ai.frame_input_a);
    put_uid(r + R_CARRIED_CORPSE, ai.carried_corpse);
    save_put_float(r + R_HEAL_POOL, ai.heal_pool);
    put_vector(r + R_MOVE_REQUEST, ai.move_request);
    save_put32(r + R_AI_FLAGS, ai.flags);

    put_vector(r + R_EYE_POS, e->eye_pos);
    for (int i = 0; i < 3; ++i)
        put_vector(r + R_EYE_ORIENT + 12 * i, e->eye_orient[i]);
    // A reload under way is not carried into the save; the flag is cleared in this copy only.
    uint32_t flags = e->flags & ~uint32_t(EF_RELOADING);
    // Has to run before R_FLAGS is written, since it may add EF_DEATH_ACTION to flags.
    const int action = resumed_action(e, flags);
    save_put32(r + R_FLAGS, flags);
    save_put32(r + R_FLAGS2, e->flags2);
    put_angles(r + R_ANGLES, e->motion.angles);
    put_angles(r + R_EYE_ANGLE_OFFSET, e->motion.head);
    put_vector(r + R_FRAME_VEC_C, e->motion.move_velocity);
    save_put16(r + R_STATE, uint16_t(e->state));
    save_put16(r + R_NEXT_STATE, uint16_t(e->next_state));
    save_put16(r + R_ACTION_MOTION, uint16_t(action));
    save_put16(r + R_CUSTOM_MOTION, uint16_t(e->state_anims[ES_CUSTOM].motion));
    save_put_float(r + R_BLEND_TIME, e->state_blend_time);
    save_put_float(r + R_BLEND_ELAPSED, e->state_blend_elapsed);
    save_put_float(r + R_DRILL_ANGLE, e->drill_angle);
    save_put_float(r + R_DRILL_SPEED, e->drill_speed);
    // Bit i stands for entry i of modifier_weapons, so the order of that array is part of the save
    // format.
    uint8_t modifiers = 0;
    for (int i = 0; i < 4; ++i)
        if (entity_weapon_toggle_is_on(e, weapon_fixed_type[modifier_weapons[i]]))
            modifiers |= uint8_t(1 << i);
    r[R_MODIFIERS] = modifiers;
    r[R_SILENCER] = uint8_t(e->silencer_toggles);
    r[R_SPEED] = uint8_t((e->speed_state & 0x7F) | (e->burn ? SPEED_BURNING : 0));
    const int climb = e->climb_region ? level_climb_region_index(e->climb_region) : -1;
    r[R_CLIMB_REGION] = climb >= 0 && climb < NO_CLIMB_REGION ? uint8_t(climb) : NO_CLIMB_REGION;
}

// Walks every entity once. Visible ones get a full record, hidden ones only their uid, and
// persistent or kept-as-made ones nothing. Returns the number of records; the number of uids goes
// to uid_count.
int entity_save_all(uint8_t *records, int capacity, uint8_t *uids, int uid_capacity,
                    int *uid_count) {
    int n = 0, hidden = 0, left_out = 0;
    for (entity *e = entity_first(); e; e = entity_next(e)) {
        if ((e->object::flags & OF_PERSISTENT) || class_kept_as_made(e)) continue;
        if (e->object::flags & OF_HIDDEN) {
            if (hidden < uid_capacity)
                save_put32(uids + 4 * hidden++, uint32_t(e->uid));
            else
                ++left_out;
            continue;
        }
        // Carries on instead of stopping when the records are full, because later hidden entities
        // may still fit in the uid list and the rest must be counted.
        if (n == capacity) {
            ++left_out;
            continue;
        }
        uint8_t *r = records + n * ENTITY_SAVE_RECORD_SIZE;
        entity_save_record(e, r);
        // The player restore finds its body by this uid.
        if (local_player && e->handle == game_player_entity(local_player))
            save_put32(r, uint32_t(ENTITY_SAVE_PLAYER_UID));
        ++n;
    }
    if (left_out > 0)
        console_printf("The save keeps %d entities of the level; %d more are left out.\n",
                       capacity + uid_capacity, left_out);
    // A caller that doesn't need the hidden count may pass null.
    if (uid_count) *uid_count = hidden;
    return n;
}

// ---- restoring

void entity_restore_record_state(entity *e, const uint8_t *r) {
    if (!e) return;
    obj_save_record common;
    std::memcpy(common.bytes, r, OBJ_SAVE_RECORD_SIZE);
    obj_restore_unpack(e, common);
    ai_info &ai = e->ai;
    if (save_get_int(r + 40) == -1) ai.turret_uid = -1;

    get_weapons(e, r);
    get_attackers(e, r);
    // Each fix-up keeps the address of the field, so the entity must stay where it is in memory
    // until the handles are filled in.
    save_add_handle_fixup(save_get_int(r + R_TARGET), &ai.target);
    save_add_handle_fixup(save_get_int(r + R_LOOK_AT), &ai.look_at);
    save_add_handle_fixup(save_get_int(r + R_SHOOT_AT), &ai.shoot_at);
    save_add_handle_fixup(save_get_int(r + R_CARRIED_CORPSE), &ai.carried_corpse);
    get_path(r, ai.path);

    e->motion.mode = movemode_get(r[R_MOVE_MODE]);
    ai.mode = r[R_MODE];
    ai.submode = r[R_SUBMODE];
    ai.mode_arg1 = save_get_int(r + R_MODE_ARG1);
    ai.mode_arg2 = save_get_int(r + R_MODE_ARG2);
    ai.turn_input = get_vector(r + R_TURN_INPUT, {0, 0, 0});
    ai.move_input = get_vector(r + R_MOVE_INPUT, {0, 0, 0});
    // Only the low byte is saved; the higher bits keep what the entity already has.
    ai.frame_input_a = (ai.frame_input_a & ~0xFF) | r[R_FRAME_INPUT];
    ai.heal_pool = get_float(r + R_HEAL_POOL, ai.heal_pool);
    ai.move_request = get_vector(r + R_MOVE_REQUEST, {0, 0, 0});
    ai.flags = save_get32(r + R_AI_FLAGS);
    timestamp_set(ai.hold_fire_timer, 0);

    e->eye_pos = get_vector(r + R_EYE_POS, e->pos);
    for (int i = 0; i < 3; ++i)
        e->eye_orient[i] = get_vector(r + R_EYE_ORIENT + 12 * i, e->eye_orient[i]);
    e->flags = save_get32(r + R_FLAGS);
    e->flags2 = save_get32(r + R_FLAGS2);
    e->drill_craters = r[R_DRILL_CRATERS];
    e->motion.angles = get_angles(r + R_ANGLES, e->motion.angles);
    e->motion.head = get_angles(r + R_EYE_ANGLE_OFFSET, e->motion.head);
    e->motion.move_velocity = get_vector(r + R_FRAME_VEC_C, e->motion.move_velocity);

    // The record stays as it is: the same save may be loaded again.
    const uint8_t speed = r[R_SPEED];
    // The fire itself is not in the record, only the fact of burning, so a new one is started. An
    // entity already alight keeps the fire it has.
    if ((speed & SPEED_BURNING) && !e->burn) e->burn = entity_fire_start(e->handle, -1);
    if (r[R_CLIMB_REGION] != NO_CLIMB_REGION)
        if (const climb_region *region = level_climb_region_at(r[R_CLIMB_REGION]))
            e->climb_region = region;
    // The file's value is capped at 2: 0x82 gives state 2 with the burning bit masked off, and
    // 0x05 is also brought down to 2.
    e->speed_state = std::min<int>(speed & 0x7F, 2);
    entity_set_speed_mode(e, e->speed_state);

    e->state = std::max(state_or(get_int16(r + R_STATE), 0), 0);
    e->next_state = state_or(get_int16(r + R_NEXT_STATE), -1);
    // Any negative value means no action to replay; restart_action at the end reads this field.
    e->event_action_motion = get_int16(r + R_ACTION_MOTION);
    if (e->event_action_motion < -1) e->event_action_motion = -1;
    e->state_anims[ES_CUSTOM].motion = std::max<int>(get_int16(r + R_CUSTOM_MOTION), -1);
    e->state_blend_time = get_float(r + R_BLEND_TIME, 0.0f);
    e->state_blend_elapsed = get_float(r + R_BLEND_ELAPSED, 0.0f);
    e->drill_angle = get_float(r + R_DRILL_ANGLE, 0.0f);
    e->drill_speed = get_float(r + R_DRILL_SPEED, 0.0f);

    // Rebuilt from nothing, so toggles the entity had before the load do not survive. The bit is
    // the weapon's own type number, and the test against 32 keeps the shift within the word.
    e->weapon_toggles = 0;
    for (int i = 0; i < 4; ++i) {
        const int w = weapon_fixed_type[modifier_weapons[i]];
        if ((r[R_MODIFIERS] & (1 << i)) && w >= 0 && w < 32) e->weapon_toggles |= 1u << w;
    }
    e->silencer_toggles = r[R_SILENCER];

    // Comes last because it relies on the flags and the action motion set above.
    restart_action(e);
}

bool entity_kept_as_made(const entity *e) {
    return class_kept_as_made(e);
}

// Makes an entity that came from another level and has no live one here. Only its class, position
// and orientation are taken from the record; the rest is not applied here. Returns null when the
// flag is missing, a live entity has the uid, or the record gives no usable place.
entity *entity_restore_from_other_level(const uint8_t *r) {
    if (!(save_get32(r + R_FLAGS2) & EF2_FROM_OTHER_LEVEL)) return nullptr;
    const int32_t uid = save_get_int(r);
    bool live = false;
    // An entity already flagged dead does not count, so one with the same uid does not prevent a
    // new one from being made.
    for (entity *e = entity_first(); e && !live; e = entity_next(e))
        live = e->uid == uid && !(e->object::flags & OF_DEAD);
    if (live) return nullptr;
    obj_save_record common;
    std::memcpy(common.bytes, r, OBJ_SAVE_RECORD_SIZE);
    vector pos;
    matrix orient;
    if (!obj_save_place(common, pos, orient)) return nullptr;
    return entity_create(get_int16(r + R_CLASS), "", -1, pos, orient, 0, -1);
}

// ---- carried entities and level close

void entity_reload_mesh(object *o, const char *mesh_file) {
    if (!o || o->type != OBJ_ENTITY) return;
    entity *e = static_cast<entity *>(o);
    const char *ext = mesh_file ? yfile_get_ext(mesh_file) : nullptr;
    // The extension decides how a file not yet loaded is read: .y3d and .y3m as plain meshes,
    // anything else as a character under its base name.
    const bool is_static = ext && (str_icmp(ext, ".y3d") == 0 || str_icmp(ext, ".y3m") == 0);
    bool loaded =
        mesh_file && (mesh_file_loaded(mesh_file, false) || mesh_file_loaded(mesh_file, true));
    if (!loaded && mesh_file) {
        if (is_static) {
            loaded = ymesh_load_mesh(mesh_file, 1, -1) != nullptr;
        } else {
            char base[YMESH_NAME_LEN];
            entity_character_name(mesh_file, base, sizeof base);
            loaded = ymesh_load_character(base) != nullptr;
        }
    }
    const entity_info *mesh_class = e->mesh_class ? e->mesh_class : entity_class_of(e);
    // The tests run in order, so obj_load_mesh is called only once the file is loaded and a class
    // is known. An entity left without a mesh is flagged dead.
    if (!loaded || !mesh_class ||
        !obj_load_mesh(e, mesh_class->mesh_file.c_str(), mesh_class->mesh_kind)) {
        obj_flag_dead(e);
        return;
    }
    const entity_info &c = *entity_class_of(e);
    // The old effect is freed before its replacement is made, and the new one may be null, so its
    // weight is set only after a test.
    if (!string_is_empty(c.cockpit_fx_name)) {
        ymesh_free(e->cockpit_fx);
        e->cockpit_fx = ymesh_create_anim_fx(c.cockpit_fx_name.c_str(), 9999999);
        if (e->cockpit_fx) ymesh_set_state_weight(e->cockpit_fx, 0, 1.0f);
    }
    // Leaves before rebuild_anims, which would clear the action slots and put the state back to 0.
    if (entity_is_dying(e)) {
        place_dying(e);
        return;
    }
    rebuild_anims(e);
}

void entity_free_level_meshes(entity *e) {
    if (!e) return;
    ymesh_free(e->warmup_fx);
    ymesh_free(e->cockpit_fx);
    for (ymesh *fx : e->thruster_fx)
        ymesh_free(fx);
    varray_release(e->thruster_fx);
    ymesh_free(e->helmet_mesh);
    // The freed pointers are cleared so that later code sees no mesh instead of a dangling one;
    // entity_reload_mesh, for one, frees cockpit_fx again when it replaces it.
    e->warmup_fx = e->cockpit_fx = e->helmet_mesh = nullptr;
    varray_release(e->corona_glares);
}

// The cast relies on this being hooked only in the OBJ_ENTITY row of the type table.
static void entity_level_close(object *o) {
    entity *e = static_cast<entity *>(o);
    entity_free_level_meshes(e);
    entity_leave_level_climb(e);
}

// Until this has run, the table's level_close entry for entities does not lead to the cleanup
// above.
void entity_save_install() {
    HOOK(obj_type_table[OBJ_ENTITY], level_close, entity_level_close);
}
