#pragma once

// Movers and mover brushes. A mover (type 8) is a keyframed path the level
// places: a door, a lift, a platform, a rotating door or a spinning part.
// It owns no geometry: it carries the mover brushes (type 9, objects that
// hold a piece of level solid) and other objects named in its lists, plays
// its four sounds, fires the level event of each keyframe it reaches and
// answers the events that start, stop, pause and reverse it.
//
// Who calls what: the level reader creates brushes and movers and calls
// mover_post_load after the level (and a restore); the object frame moves
// them (the type hooks and mover_move_contents); triggers and
// events start and stop them through script_services; the save image keeps
// their 96-byte records.

#include "gamesrc/object/object.h"
#include "ysdk/containers/varray.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>
#include <string>

struct g_room;
struct g_solid;
struct yfile_stream;

// Mover flags.
enum : uint32_t {
    MF_WAITING = 0x1,       // waiting out a keyframe's pause time
    MF_WAITS_TRIGGER = 0x2, // holds and reverses while someone is in its trigger
    MF_ROTATING = 0x4,
    MF_MOVED = 0x8, // moved this frame
    MF_SPIN_UP = 0x10,
    MF_SPIN_DOWN = 0x20,
    MF_SPINS = 0x40, // rotating with spin-up or spin-down
    MF_PAUSED = 0x80,
    MF_STARTS_BACKWARDS = 0x100,
    MF_SPEEDS = 0x400, // keyframe times are speeds
    MF_FACE_TRAVEL = 0x800,
    MF_WEAPONS_ONLY = 0x1000,
    MF_FORWARD = 0x2000,
    MF_PLACE = 0x80000000u, // the first post-move places it
};

constexpr int MOVER_SOUNDS = 4;
enum : int { MOVER_SOUND_START, MOVER_SOUND_LOOP, MOVER_SOUND_STOP, MOVER_SOUND_CLOSE };
constexpr float MOVER_MIN_SPEED = 0.4f;
constexpr int MOVER_SAVE_RECORD_SIZE = 96;
constexpr int MOVER_SAVE_MAX_RECORDS = 128;
// Objects the contents step moves in a frame, and movers one may ride.
constexpr int MOVER_MAX_CONTENTS = 1024;
constexpr int MOVER_MAX_PER_OBJECT = 4;

struct mover_keyframe {
    int32_t uid = -1;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float pause_time = 0.0f;
    float forward_time = 0.0f; // to the next keyframe (a speed with MF_SPEEDS)
    float back_time = 0.0f;    // from the next keyframe back to this one
    float accel_time = 0.0f;
    float decel_time = 0.0f;
    int32_t arrival_event = -1; // level uid
    int32_t items[2] = {-1, -1};
    float angle = 0.0f; // radians, as the reader keeps it (minus the file's degrees)
    vector axis{0, 1, 0};
};

// What the level reader hands mover_create.
struct mover_create_info {
    varray<mover_keyframe> keyframes;
    varray<int32_t> carried_uids;
    varray<int32_t> brush_uids;
    uint8_t waits_trigger = 1, rotating = 0, starts_backwards = 0, speeds = 0, face_travel = 0,
            weapons_only = 0;
    int32_t path_mode = 1; // 1..5; anything else reads as 1
    int32_t start_keyframe = 0;
    std::string sounds[MOVER_SOUNDS];
    float volumes[MOVER_SOUNDS] = {1.0f, 1.0f, 1.0f, 1.0f};
};

struct mover : object {
    varray<mover_keyframe> keyframes;
    varray<int32_t> carried_uids, carried;
    varray<int32_t> brush_uids, brushes;
    int32_t sounds[MOVER_SOUNDS] = {-1, -1, -1, -1};
    int32_t path_mode = 1;
    g_room *linked_room = nullptr;
    float angle = 0.0f;
    float speed = 0.0f;
    int32_t from = 0;
    int32_t target = -1; // -1: at rest
    float segment_time = 0.0f;
    float distance = 0.0f;
    float spin_time = 0.0f;
    int32_t stop_at = -1;
    timestamp pause_timer;
    obj_handle trigger = -1;
    uint32_t mflags = 0; // MF_*
    int32_t playing[MOVER_SOUNDS] = {-1, -1, -1, -1};
    uint8_t index = 0; // creation order
};

// Game start, level start.
void mover_init();
void mover_level_init();
// The object table's and the script's hooks for movers and brushes.
void mover_install();

// Null without keyframes, or when no object can be made.
mover *mover_create(mover_create_info &info);
// Null when no object can be made (the caller keeps the solid).
object *mover_brush_create(int32_t uid, g_solid *solid, const vector &pos, const matrix &orient);
// After the level is loaded or restored: carried objects and brushes by
// uid, then everything placed.
void mover_post_load();

void mover_move(object *o);
void mover_post_move(object *o);
// Brings brushes and carried objects along with their movers; the object
// frame calls it between the updates and the passes.
void mover_move_contents(bool place_now);
void mover_clear_contact_flags(object *o);

void mover_activate(obj_handle handle, obj_handle trigger, obj_handle activator);
void mover_stop(obj_handle handle);
void mover_pause(mover *m);
void mover_unpause(mover *m);
void mover_reverse(mover *m);
void mover_scale_speed(mover *m, bool faster, float percent);
void mover_detach_object(mover *m, object *o);
// Puts the mover at a keyframe (both physics positions) as its current
// one, waiting there, and moves its contents once.
void mover_set_at_keyframe(mover *m, int keyframe);
// The same for a mover object; anything else is left alone.
void mover_set_object_at_keyframe(object *o, int keyframe);
// Whether the mover object is on its way to a keyframe.
bool mover_is_travelling(object *o);

mover *mover_from_handle(obj_handle handle);
object *mover_brush_from_handle(obj_handle handle);
mover *mover_find_by_uid(int32_t uid);
mover *mover_find_by_keyframe(const mover_keyframe *k);
mover *mover_find_by_object(obj_handle handle);
// The mover one of whose brushes has the level uid; null when none.
mover *mover_find_by_brush_uid(int32_t uid);

// ---- what events and triggers ask of movers: set one going or stop it,
// whether it is a door or carries an elevator room, and the mover one of
// whose brushes has the level uid (-1 none).
void mover_script_activate(obj_handle mover, obj_handle source, obj_handle activator);
void mover_script_stop(obj_handle mover);
bool mover_script_is_door(object *mover);
bool mover_script_has_elevator_room(object *mover);
obj_handle mover_script_find_by_brush_uid(int32_t uid);
bool mover_is_rotating(const mover *m);
bool mover_waits_for_trigger(const mover *m);
bool mover_is_stopped(const mover *m);
bool mover_lets_ai_pass(const mover *m);
int mover_count();

// The brush's solid, or null.
g_solid *mover_brush_solid(const object *brush);
void mover_brush_render(object *brush);
// Keyframes, path and axes, while mover_show_paths is on.
void mover_render_debug(mover *m);
extern bool mover_show_paths;

// The save image's records: 96 bytes per mover in list order, at most
// capacity (the count fits a byte). Restore matches records by uid.
int mover_save(uint8_t *block, int capacity);
void mover_restore(const uint8_t *records, int count);
// Whether the last restore gave movers their records (the post-load step);
// a level start clears it.
bool mover_restored();
void mover_mark_restored(bool on);

// Level file chunks 0x2000 (brushes) and 0x3000 (movers). False with a
// text for the level reader when the chunk is damaged.
bool level_read_mover_solids(yfile_stream &s);
bool level_read_movers(yfile_stream &s);
// "Loop" 1, "Ping Pong" 2 (case ignored), anything else 0.
int mover_path_mode_from_name(const char *name);
