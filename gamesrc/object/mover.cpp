/*
 * Drives objects that travel between keyframes or turn about an axis, together with the brushes
 * and objects they carry. Activation picks a target keyframe, and the per-frame move works out the
 * mover's next goal position or orientation. The contents pass then derives the goal of each
 * carried object from its start pose, and the post-move step commits the goals and clears the
 * moved marks. The contents pass has to run between those two, because it reads the marks and
 * goals. A target of -1 means that the mover is at rest.
 */
#include "gamesrc/object/mover.h"

#include "g_solid/moving_solids.h"
#include "g_solid/solid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/item_head.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/world_hooks.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/vector.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>
#include <new>

obj_world_hooks obj_world;

namespace {

int mover_total = 0;
// While this is set, mover_post_load also puts movers that are not partway through a segment into
// the state their direction implies.
bool restored = false;
constexpr float NOISE_RADIUS = 10.0f;
constexpr float SOUND_MIN_DISTANCE = 5.0f;
// One level of the campaign hears its movers from further away.
constexpr float SOUND_MIN_DISTANCE_FAR = 10.0f;
constexpr const char *FAR_SOUND_LEVEL = "L14S2.zql";

int last_keyframe(const mover *m) {
    return m->keyframes.count - 1;
}

bool forward(const mover *m) {
    return (m->mflags & MF_FORWARD) != 0;
}

void set_forward(mover *m, bool on) {
    if (on)
        m->mflags |= MF_FORWARD;
    else
        m->mflags &= ~uint32_t(MF_FORWARD);
}

// A timer set and not yet run out.
bool running(const timestamp &t) {
    return t.value >= 0 && !timestamp_elapsed(t);
}

bool valid_keyframe(const mover *m, int k) {
    return k >= 0 && k < m->keyframes.count;
}

// Turns v about the unit axis by angle; a zero axis turns nothing.
vector turned(const vector &v, const vector &axis, float angle) {
    if (vector_length_squared(axis) < 1e-12f || angle == 0.0f) return v;
    vector out;
    vector_rotate_about_axis(out, v, angle, {0, 0, 0}, axis);
    return out;
}

// Each row is turned by itself about the same axis, so the rows keep their lengths and the angles
// between them.
matrix turned(const matrix &m, const vector &axis, float angle) {
    return {turned(m.rvec, axis, angle), turned(m.uvec, axis, angle), turned(m.fvec, axis, angle)};
}

// An empty sound slot holds -1 and plays nothing; playing[which] then keeps the value it had.
void play(mover *m, int which) {
    int sound = m->sounds[which];
    if (sound < 0) return;
    m->playing[which] = snd_play_3d(sound, m->pos, 1.0f, 0);
}

// Reads the direction and the target, so callers set both first. A rotating mover swinging back,
// or a trigger-driven one heading for keyframe 0, gets the closing sound.
void start_sounds(mover *m) {
    bool closing =
        mover_is_rotating(m) ? !forward(m) : ((m->mflags & MF_WAITS_TRIGGER) && m->target == 0);
    play(m, closing ? MOVER_SOUND_CLOSE : MOVER_SOUND_START);
    play(m, MOVER_SOUND_LOOP);
}

// The handle goes back to -1 so that the move functions stop updating a loop that is no longer
// playing.
void stop_sound(mover *m) {
    if (m->playing[MOVER_SOUND_LOOP] != -1) snd_stop(m->playing[MOVER_SOUND_LOOP]);
    m->playing[MOVER_SOUND_LOOP] = -1;
    play(m, MOVER_SOUND_STOP);
}

// Only the items listed on keyframe 0 are touched. A uid that finds no object passes null on,
// which the setter ignores.
void set_items_bit(mover *m, bool set) {
    if (m->keyframes.count == 0) return;
    for (int32_t uid : m->keyframes[0].items) {
        if (uid == -1) continue;
        object *item = obj_find_by_uid(uid);
        obj_item_set_no_pickup(item, set);
    }
}

// Entities (and corpses, when they count) inside the volume of the trigger
// that set the mover going; corpses found there start fading.
bool someone_in_trigger(mover *m, bool fade_corpses) {
    return obj_world.trigger_holds_bodies(m->trigger, fade_corpses);
}

// The next target in the mover's direction, with the path mode at the
// ends: false when the mover comes to rest.
bool next_target(mover *m) {
    int last = last_keyframe(m);
    if (forward(m)) {
        if (m->from < last) {
            m->target = m->from + 1;
            return true;
        }
        switch (m->path_mode) {
        case 2:
        case 3:
            // The bound keeps the target a valid index on a path with a single keyframe.
            m->target = std::max(last - 1, 0);
            m->stop_at = m->path_mode == 2 ? 0 : -1;
            set_forward(m, false);
            return true;
        case 4:
        case 5:
            m->target = 0;
            m->stop_at = m->path_mode == 4 ? 0 : -1;
            return true;
        default:
            m->target = -1;
            set_forward(m, false);
            return false;
        }
    }
    if (m->from > 0) {
        m->target = m->from - 1;
        return true;
    }
    switch (m->path_mode) {
    case 2:
    case 3:
        m->target = std::min(1, last);
        m->stop_at = m->path_mode == 2 ? last : -1;
        set_forward(m, true);
        return true;
    case 4:
    case 5:
        m->target = last;
        m->stop_at = m->path_mode == 4 ? last : -1;
        return true;
    default:
        m->target = -1;
        set_forward(m, true);
        return false;
    }
}

// Expects from to hold the keyframe just reached and the direction to be the one travelled, so it
// runs before either changes. A forward arrival lets the items be picked up, a backward one
// forbids it.
void arrive_at(mover *m) {
    const mover_keyframe &k = m->keyframes[m->from];
    if (k.arrival_event != -1) obj_world.event_activate_by_uid(k.arrival_event, m->handle);
    set_items_bit(m, !forward(m));
}

// A rotating mover uses keyframe 0 alone: the target is 0 while it turns and -1 at rest, and the
// direction flag says whether the angle grows towards k.angle or shrinks towards 0.
void move_rotating(mover *m) {
    const mover_keyframe &k = m->keyframes[0];
    // The value is 1 only at rest with the direction forward, which is how a completed backward
    // swing leaves the mover in mode 1.
    if (m->linked_room) m->linked_room->walk_stop = uint8_t(m->target == -1 && forward(m) ? 1 : 0);
    if (m->target == -1) return;
    if (m->playing[MOVER_SOUND_LOOP] != -1)
        snd_update_3d(m->playing[MOVER_SOUND_LOOP], m->pos, nullptr, 1.0f);
    // The loop sound has been updated by now, but a pause holds both clocks and the angle.
    if (running(m->pause_timer)) return;
    m->mflags |= MF_MOVED;
    m->flags |= OF_ROOM_CHECK;
    float time = forward(m) ? k.forward_time : k.back_time;
    m->segment_time += frametime;
    m->spin_time += frametime;
    // Mode 5 wraps the clock instead of completing the turn: with a time of 2 seconds, 2.01
    // becomes 0.01 and the rotation runs on without an arrival.
    if (m->path_mode == 5 && time > 0.0f && m->segment_time >= time) m->segment_time -= time;
    float f = 1.0f;
    if (m->mflags & MF_SPIN_UP) {
        // f scales this frame's turn from 0 up to 1. With an accel_time of 2 seconds, half a
        // second of spin gives f = 0.25; with no accel_time the full rate applies at once.
        f = k.accel_time > 0.0f ? m->spin_time / k.accel_time : 1.0f;
        if (f >= 1.0f) {
            f = 1.0f;
            m->mflags &= ~uint32_t(MF_SPIN_UP);
        }
    } else if (m->mflags & MF_SPIN_DOWN) {
        f = k.decel_time > 0.0f ? 1.0f - m->spin_time / k.decel_time : 0.0f;
        // A finished spin-down rests at whatever angle it has reached, with no arrival and no
        // change of direction.
        if (f <= 0.0f) {
            m->target = -1;
            m->spin_time = 0.0f;
            m->mflags &= ~uint32_t(MF_SPIN_DOWN);
            return;
        }
    }
    if (m->segment_time < time) {
        // A turn of 1.57 over 2 seconds with a 0.02 second frame adds 0.0157 at full rate.
        float step = f * k.angle / time * frametime;
        m->angle += forward(m) ? step : -step;
        const float turn = 6.2831855f;
        // Keeping the angle below one full turn stops a long-running spin from losing float
        // precision.
        m->angle = std::fmod(m->angle, turn);
        // The goal is built from the keyframe's own orientation and the total angle, not from last
        // frame's result, so rounding errors do not pile up.
        m->physics_info.goal_orient = turned(k.orient, k.axis, m->angle);
        return;
    }
    // The turn is complete.
    stop_sound(m);
    // The frame steps seldom add up to the exact end angle, so it is set outright.
    m->angle = forward(m) ? k.angle : 0.0f;
    m->physics_info.goal_orient = turned(k.orient, k.axis, m->angle);
    // Read before the flag changes, because a completed forward turn with a pause comes through
    // here twice. The first pass sets the timer and returns. When the timer runs out, segment_time
    // is still past the turn's time, and the flag then lets the code get beyond the pause test.
    bool was_waiting = m->mflags & MF_WAITING;
    m->from = m->target;
    arrive_at(m);
    if (forward(m) && !was_waiting && k.pause_time > 0.0f) {
        timestamp_set(m->pause_timer, int(std::lround(k.pause_time * 1000.0f)));
        m->mflags |= MF_WAITING;
        return;
    }
    // In mode 2 a forward arrival flips to backward and sets target and stop_at to 0. The backward
    // arrival flips to forward again, finds from equal to stop_at and rests. The default mode
    // rests after each swing, leaving the direction flipped for the next activation.
    set_forward(m, !forward(m));
    if (m->from == m->stop_at) {
        m->target = -1;
        m->stop_at = -1;
    } else {
        switch (m->path_mode) {
        case 2:
            set_forward(m, false);
            m->target = 0;
            m->stop_at = 0;
            break;
        case 3:
            set_forward(m, false);
            m->target = 0;
            break;
        case 4:
            m->target = 0;
            m->stop_at = 0;
            break;
        case 5:
            m->target = 0;
            m->stop_at = -1;
            break;
        default:
            m->target = -1;
            break;
        }
        if (was_waiting && m->target != -1) {
            start_sounds(m);
            m->mflags &= ~uint32_t(MF_WAITING);
        }
    }
    m->segment_time = 0.0f;
    m->spin_time = 0.0f;
}

// Contents table of one frame.
struct carried_entry {
    // One object with the movers that carry it, gathered so that their motions can be combined;
    // moved counts those that have moved or still need placing.
    object *o;
    mover *movers[MOVER_MAX_PER_OBJECT];
    int count;
    int moved;
};
// Scratch space shared by successive passes: mover_move_contents refills it from index 0, so an
// entry means nothing after the call.
carried_entry contents[MOVER_MAX_CONTENTS];
int contents_overflow = 0;

void add_content(int &n, object *o, mover *m) {
    for (int i = 0; i < n; i++)
        if (contents[i].o == o) {
            carried_entry &e = contents[i];
            // A fifth mover naming the object is ignored: four carry it.
            if (e.count < MOVER_MAX_PER_OBJECT) {
                e.movers[e.count++] = m;
                if (m->mflags & (MF_MOVED | MF_PLACE)) e.moved++;
            } else {
                contents_overflow++;
            }
            return;
        }
    // Objects beyond the table's size are counted and left out of this pass.
    if (n >= MOVER_MAX_CONTENTS) {
        contents_overflow++;
        return;
    }
    carried_entry &e = contents[n++];
    e.o = o;
    e.movers[0] = m;
    e.count = 1;
    e.moved = (m->mflags & (MF_MOVED | MF_PLACE)) ? 1 : 0;
}

// Starts from the object's start pose and applies the whole displacement of each mover, so errors
// do not build up from frame to frame. The movers apply in list order, which changes the result
// when one turns and another travels.
void place_content(const carried_entry &e, bool place_now) {
    object *o = e.o;
    physics_info &p = o->physics_info;
    vector pos = o->start_pos;
    matrix orient = o->start_orient;
    vector velocity{0, 0, 0};
    for (int i = 0; i < e.count; i++) {
        const mover *m = e.movers[i];
        const mover_keyframe &k0 = m->keyframes[0];
        if (mover_is_rotating(m)) {
            orient = turned(orient, k0.axis, m->angle);
            // The offset from the pivot is turned, then put back on it, so the object swings round
            // the keyframe's position as well as turning in place.
            pos = k0.pos + turned(pos - k0.pos, k0.axis, m->angle);
            continue;
        }
        // Uses the goal and not the mover's position, which is not committed until
        // mover_post_move. With keyframe 0 at x = 10 and the goal at x = 14, an object that
        // started at x = 11 lands at x = 15.
        pos += m->physics_info.goal_pos - k0.pos;
        velocity += m->physics_info.velocity;
        // Facing the travel direction replaces the orientation, including turns from movers
        // earlier in the list.
        if ((m->mflags & MF_FACE_TRAVEL) && valid_keyframe(m, m->from) &&
            valid_keyframe(m, m->target)) {
            vector dir = m->keyframes[m->target].pos - m->keyframes[m->from].pos;
            // Without a direction (at rest) the object keeps its turn.
            if (vector_length_squared(dir) > 1e-12f) {
                vector_normalize(dir);
                matrix_from_fvec(orient, dir);
            }
        }
    }
    p.goal_pos = pos;
    p.goal_orient = p.cur_orient = o->orient = orient;
    // Immediate placement commits the position with no velocity; otherwise the goal waits for
    // mover_post_move.
    if (place_now) {
        obj_set_pos(o, pos);
        p.velocity = {0, 0, 0};
        return;
    }
    p.velocity = velocity;
    // The box covers the sweep from the current position to the goal, padded by the larger of
    // radius and reach. Going from x = 0 to x = 5 with a padding of 2 gives -2 to 7.
    float r = std::max(o->radius, p.reach);
    for (int k = 0; k < 3; k++) {
        p.box_min[k] = std::min(p.cur_pos[k], pos[k]) - r;
        p.box_max[k] = std::max(p.cur_pos[k], pos[k]) + r;
    }
}

// ---- the object table's operations

object *make_mover(void *, int) {
    return new (std::nothrow) mover();
}

void unmake_mover(object *o) {
    delete static_cast<mover *>(o);
}

void remove_mover(object *o) {
    mover *m = static_cast<mover *>(o);
    // Only the loop has to be cut off; the start, close and stop sounds are left to play out.
    for (int i = 0; i < MOVER_SOUNDS; i++)
        if (m->playing[i] != -1 && i == MOVER_SOUND_LOOP) snd_stop(m->playing[i]);
    varray_free(m->keyframes);
    varray_free(m->carried_uids);
    varray_free(m->carried);
    varray_free(m->brush_uids);
    varray_free(m->brushes);
    // The room went with the level solid, which level close frees first.
    mover_total--;
}

// The brush owns its solid. It leaves the moving-solid list before it is deleted, and clearing the
// class pointer makes mover_brush_solid answer null from then on.
void remove_brush(object *o) {
    g_solid *s = mover_brush_solid(o);
    if (!s) return;
    g_moving_solid_remove(s);
    g_solid_delete(s, 1);
    o->type_class = nullptr;
}

void move_hook(object *o) {
    mover_move(o);
}

void render_mover(object *o) {
    mover_render_debug(static_cast<mover *>(o));
}

void fill_quiet(int type) {
    obj_fill_quiet_hooks(type);
}

} // namespace

// ---- life

void mover_init() {
    mover_total = 0;
    restored = false;
}

// Clears the restored mark as well, so mover_mark_restored has to come after this and before
// mover_post_load to have an effect.
void mover_level_init() {
    g_moving_solids_free();
    mover_total = 0;
    restored = false;
}

static object *mover_brush_make(void *, int) {
    return new (std::nothrow) object();
}

static void mover_brush_unmake(object *o) {
    delete o;
}

static bool mover_is_door(object *o) {
    mover *m = mover_from_handle(o ? o->handle : -1);
    return m && mover_is_rotating(m);
}

bool mover_is_travelling(object *o) {
    mover *m = mover_from_handle(o ? o->handle : -1);
    return m && m->target != -1;
}

static bool mover_has_elevator_room(object *o) {
    mover *m = mover_from_handle(o ? o->handle : -1);
    return m && m->linked_room;
}

static obj_handle find_mover_by_brush_uid(int32_t uid) {
    mover *m = mover_find_by_brush_uid(uid);
    return m ? m->handle : obj_handle(-1);
}

namespace {

STAND_IN(mover_script_activate, decltype(mover_script_activate));
STAND_IN(mover_script_stop, decltype(mover_script_stop));
STAND_IN(mover_script_is_door, decltype(mover_script_is_door));
STAND_IN(mover_script_has_elevator_room, decltype(mover_script_has_elevator_room));
STAND_IN(mover_script_find_by_brush_uid, decltype(mover_script_find_by_brush_uid));

} // namespace

void mover_script_activate(obj_handle mover, obj_handle source, obj_handle activator) {
    STAND_IN_OR(mover_script_activate, mover_activate)(mover, source, activator);
}

void mover_script_stop(obj_handle mover) {
    STAND_IN_OR(mover_script_stop, mover_stop)(mover);
}

bool mover_script_is_door(object *mover) {
    return STAND_IN_OR(mover_script_is_door, mover_is_door)(mover);
}

bool mover_script_has_elevator_room(object *mover) {
    return STAND_IN_OR(mover_script_has_elevator_room, mover_has_elevator_room)(mover);
}

obj_handle mover_script_find_by_brush_uid(int32_t uid) {
    return STAND_IN_OR(mover_script_find_by_brush_uid, find_mover_by_brush_uid)(uid);
}

void mover_set_object_at_keyframe(object *o, int k) {
    if (mover *m = mover_from_handle(o ? o->handle : -1)) mover_set_at_keyframe(m, k);
}

// Has to run before movers or brushes are made: both create functions compare a table entry with
// the function installed here and return null when it differs.
void mover_install() {
    HOOK(obj_type_table[OBJ_MOVER], make, make_mover);
    HOOK(obj_type_table[OBJ_MOVER], unmake, unmake_mover);
    HOOK(obj_type_table[OBJ_MOVER], remove, remove_mover);
    HOOK(obj_type_table[OBJ_MOVER], move, move_hook);
    HOOK(obj_type_table[OBJ_MOVER], render, render_mover);
    fill_quiet(OBJ_MOVER);
    HOOK(obj_phys_types[OBJ_MOVER], post_move, mover_post_move);
    HOOK(obj_phys_types[OBJ_MOVER], pre_move, mover_clear_contact_flags);

    HOOK(obj_type_table[OBJ_MOVER_BRUSH], remove, remove_brush);
    HOOK(obj_type_table[OBJ_MOVER_BRUSH], render, mover_brush_render);
    fill_quiet(OBJ_MOVER_BRUSH);
    // The brush record is a bare object: its solid is its class pointer.
    HOOK(obj_type_table[OBJ_MOVER_BRUSH], make, mover_brush_make);
    HOOK(obj_type_table[OBJ_MOVER_BRUSH], unmake, mover_brush_unmake);
}

// On success the keyframes and uid lists are moved out of info, so the caller must not rely on
// them afterwards. The failing returns come before that and leave the lists in place.
mover *mover_create(mover_create_info &info) {
    if (info.keyframes.count == 0 || obj_type_table[OBJ_MOVER].make != make_mover) return nullptr;
    const mover_keyframe &k0 = info.keyframes[0];
    obj_create_info c;
    c.pos = k0.pos;
    // A keyframe of an old file has no turn of its own.
    bool degenerate = vector_length_squared(k0.orient.fvec) < 1e-12f;
    c.orient = degenerate ? matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}} : k0.orient;
    c.mass = 1.0f;
    object *o = obj_create(OBJ_MOVER, 0, -1, c, 0, nullptr);
    if (!o) return nullptr;
    mover *m = static_cast<mover *>(o);
    m->keyframes = std::move(info.keyframes);
    m->carried_uids = std::move(info.carried_uids);
    m->brush_uids = std::move(info.brush_uids);

    // A path mode outside 1 to 5 becomes 1, so a 0 from mover_path_mode_from_name is accepted.
    m->path_mode = info.path_mode >= 1 && info.path_mode <= 5 ? info.path_mode : 1;
    m->stop_at = -1;
    // MF_PLACE makes the contents pass and the post-move step handle the mover once, even if
    // nothing has set it going.
    m->mflags = MF_PLACE | (info.starts_backwards == 1 ? MF_STARTS_BACKWARDS : MF_FORWARD);
    if (info.waits_trigger) m->mflags |= MF_WAITS_TRIGGER;
    // k0 refers into the list that was just moved out of info, so the first keyframe is fetched
    // again from the mover.
    const mover_keyframe &first = m->keyframes[0];
    if (info.rotating) {
        m->mflags |= MF_ROTATING;
        // Only a mover with a spin-up or spin-down time gets MF_SPINS, which makes mover_stop slow
        // it down instead of halting it at once.
        if (first.accel_time > 0.0f || first.decel_time > 0.0f) m->mflags |= MF_SPINS;
    }
    if (info.speeds) m->mflags |= MF_SPEEDS;
    if (info.face_travel) m->mflags |= MF_FACE_TRAVEL;
    if (info.weapons_only) m->mflags |= MF_WEAPONS_ONLY;

    float min_distance = str_icmp(level.current_file_name, FAR_SOUND_LEVEL) == 0
                             ? SOUND_MIN_DISTANCE_FAR
                             : SOUND_MIN_DISTANCE;
    for (int i = 0; i < MOVER_SOUNDS; i++) {
        m->sounds[i] = info.sounds[i].empty()
                           ? -1
                           : snd_load(info.sounds[i].c_str(), min_distance, info.volumes[i], 1.0f);
        m->playing[i] = -1;
    }
    m->speed = m->segment_time = m->spin_time = m->distance = 0.0f;
    m->target = -1;
    m->trigger = -1;
    timestamp_set(m->pause_timer, 0);
    // The first keyframe's uid serves as the mover's own uid and also finds its room.
    m->linked_room = level_find_room_by_id(first.uid);
    m->uid = first.uid;

    int start = info.start_keyframe;
    // A start the path does not have is its first keyframe.
    if (!valid_keyframe(m, start)) start = 0;
    m->from = 0;
    // A travelling mover is put at its start keyframe; a rotating one stays at keyframe 0, the
    // only one it uses.
    if (!info.rotating) {
        const vector &p = m->keyframes[start].pos;
        obj_set_pos(m, p);
        m->physics_info.goal_pos = p;
        m->physics_info.velocity = {0, 0, 0};
        m->from = start;
    }
    m->index = uint8_t(mover_total++);
    return m;
}

// On success the solid belongs to the brush; when null comes back it is still the caller's to
// free.
object *mover_brush_create(int32_t uid, g_solid *solid, const vector &pos, const matrix &orient) {
    // Until mover_install has run, nothing would free the brush's solid.
    if (!solid || obj_type_table[OBJ_MOVER_BRUSH].remove != remove_brush) return nullptr;
    obj_create_info c;
    c.pos = pos;
    c.orient = orient;
    c.mass = 1.0f;
    // The sphere is centred on the object's position, so the solid's offset is added to its
    // radius: a centre at (3, 4, 0) with radius 2 gives 7.
    c.radius = vector_length(solid->centre) + solid->radius;
    c.physics_flags = PF_WORLD_COLLIDE | PF_PAIRS | PF_ENTITY_COLLIDE;
    object *o = obj_create(OBJ_MOVER_BRUSH, 0, -1, c, 0, nullptr);
    if (!o) return nullptr;
    o->type_class = solid;
    o->uid = uid;
    o->radius = c.radius;
    o->physics_info.goal_pos = o->physics_info.cur_pos;
    g_moving_solid_add(solid, &o->physics_info.cur_pos, &o->physics_info.cur_orient);
    return o;
}

// Turns the stored uids into handles and parent links, so the objects they name have to exist
// already.
void mover_post_load() {
    for (object *o = obj_type_first(OBJ_MOVER); o; o = obj_type_next(o)) {
        mover *m = static_cast<mover *>(o);
        set_items_bit(m, true);
        varray_clear(m->carried);
        // The index advances only when an entry is kept, since a removal puts another one at i.
        // This keeps carried and carried_uids matched index for index, which mover_detach_object
        // relies on.
        for (int i = 0; i < m->carried_uids.count;) {
            object *c = obj_find_by_uid(m->carried_uids[i]);
            if (!c || (c->flags & 0x8000000u) || c == m) {
                varray_remove(m->carried_uids, i);
                continue;
            }
            varray_push(m->carried, c->handle);
            c->physics_info.flags &= ~uint32_t(PF_ACTIVE);
            c->parent_handle = m->handle;
            i++;
        }
        varray_clear(m->brushes);
        for (int i = 0; i < m->brush_uids.count;) {
            object *b = obj_find_by_uid(m->brush_uids[i]);
            if (!b || b->type != OBJ_MOVER_BRUSH) {
                varray_remove(m->brush_uids, i);
                continue;
            }
            varray_push(m->brushes, b->handle);
            b->parent_handle = m->handle;
            if (m->mflags & MF_WEAPONS_ONLY) b->flags |= OF_WEAPONS_ONLY;
            i++;
        }
        // A mover saved partway through a segment keeps its saved state. A rotating one at rest
        // takes its angle from the direction: 0 when the next swing is forward, the full angle
        // when it is backward.
        if (!restored || m->segment_time != 0.0f) continue;
        if (mover_is_rotating(m)) {
            bool fwd = forward(m);
            m->angle = fwd ? 0.0f : m->keyframes[0].angle;
            if (!fwd) set_items_bit(m, false);
            m->from = 0;
        } else if (!(m->mflags & (MF_STARTS_BACKWARDS | MF_FORWARD))) {
            set_items_bit(m, false);
        }
    }
    // Run after the loop, because an object may be carried by several movers and needs all their
    // lists filled.
    mover_move_contents(true);
}

// ---- the frame

void mover_clear_contact_flags(object *o) {
    mover *m = static_cast<mover *>(o);
    for (int32_t h : m->brushes)
        if (object *b = obj_from_handle(h)) b->physics_info.flags &= ~uint32_t(PF_IN_CONTACT);
    for (int32_t h : m->carried)
        if (object *c = obj_from_handle(h)) c->physics_info.flags &= ~uint32_t(PF_IN_CONTACT);
}

void mover_move(object *o) {
    mover *m = static_cast<mover *>(o);
    if (m->keyframes.count == 0) return;
    if (mover_is_rotating(m)) {
        move_rotating(m);
        return;
    }
    if (m->linked_room)
        m->linked_room->walk_stop = uint8_t(m->from == 0 && m->target == -1 ? 1 : 0);
    if ((m->mflags & MF_PAUSED) || m->target == -1) return;
    // A saved or changed index that the path lacks puts the mover to rest instead of reading
    // outside the list.
    if (!valid_keyframe(m, m->from) || !valid_keyframe(m, m->target)) {
        m->target = -1;
        return;
    }
    m->mflags |= MF_MOVED;
    m->flags |= OF_ROOM_CHECK;
    if (m->playing[MOVER_SOUND_LOOP] != -1)
        snd_update_3d(m->playing[MOVER_SOUND_LOOP], m->pos, nullptr, 1.0f);

    const mover_keyframe &from = m->keyframes[m->from];
    const mover_keyframe &to = m->keyframes[m->target];
    float len = vector_distance(from.pos, to.pos);
    // Both times of a segment sit on its lower keyframe: going from 2 to 3 reads forward_time of
    // 2, and going back from 3 to 2 reads back_time of 2.
    float time = forward(m) ? from.forward_time : to.back_time;
    // With MF_SPEEDS the field holds a speed. Otherwise the speed is length over time, so 10 units
    // in 4 seconds gives 2.5; a time of 0 gives speed 0, and the arrival below follows at once.
    float v = (m->mflags & MF_SPEEDS) ? time : (time != 0.0f ? len / time : 0.0f);
    float a = 0.0f;
    if (from.accel_time > 0.0f && m->segment_time <= from.accel_time) a = v / from.accel_time;
    if (from.decel_time > 0.0f) {
        // Braking from v to zero covers half of decel_time times v. With a length of 10, v = 2.5
        // and a decel_time of 2, it starts at distance 7.5. When the segment is shorter than that,
        // a backward trip brakes from the outset and a forward one does not brake.
        float start = len - 0.5f * from.decel_time * v;
        bool brake = forward(m) ? start > 0.0f && m->distance >= start
                                : start <= 0.0f || m->distance >= start;
        if (brake) a = -v / from.decel_time;
    }
    // The lower bound keeps a braking mover creeping forward, so it still reaches the end of the
    // segment. The cap at v is applied last and wins.
    if (a != 0.0f || m->segment_time != 0.0f)
        m->speed = std::min(std::max(m->speed + a * frametime, MOVER_MIN_SPEED), v);
    else
        m->speed = v;
    m->segment_time += frametime;
    m->distance += m->speed * frametime;

    if (running(m->pause_timer)) return;
    bool waiting = m->mflags & MF_WAITING;
    // While bodies remain in the trigger the pause is started afresh, which holds the mover at its
    // keyframe.
    if (waiting && (m->mflags & MF_WAITS_TRIGGER) && forward(m) && m->path_mode != 1 &&
        someone_in_trigger(m, true)) {
        timestamp_set(m->pause_timer, int(std::lround(from.pause_time * 1000.0f)));
        return;
    }
    physics_info &p = m->physics_info;
    if (time != 0.0f && !waiting && m->distance < len) {
        // A mover on its way back to keyframe 0 turns round when something is in the trigger,
        // before this frame's motion is applied.
        if ((m->mflags & MF_WAITS_TRIGGER) && m->target == 0 && m->path_mode != 1 &&
            someone_in_trigger(m, false)) {
            mover_reverse(m);
            return;
        }
        vector dir = to.pos - from.pos;
        vector_normalize_safe(dir);
        p.velocity = dir * m->speed;
        p.goal_pos = m->pos + p.velocity * frametime;
        return;
    }

    // Arrival.
    p.velocity = {0, 0, 0};
    // The goal is the keyframe itself, so a long frame cannot overshoot it.
    p.goal_pos = to.pos;
    m->speed = m->distance = 0.0f;
    m->from = m->target;
    arrive_at(m);
    const mover_keyframe &at = m->keyframes[m->from];
    // from and target are now equal. When the timer runs out, the waiting flag sends the mover
    // through the arrival again, past this test, and on to the next target.
    if (!waiting && at.pause_time > 0.0f) {
        timestamp_set(m->pause_timer, int(std::lround(at.pause_time * 1000.0f)));
        m->mflags |= MF_WAITING;
        stop_sound(m);
        return;
    }
    // At the stop keyframe the direction is turned to point back into the path, ready for the next
    // activation.
    if (m->from == m->stop_at) {
        m->target = -1;
        m->segment_time = 0.0f;
        // After a pause the stop sound has already been played, so it is not repeated.
        if (!waiting) stop_sound(m);
        if (m->from == last_keyframe(m)) set_forward(m, false);
        if (m->from == 0) set_forward(m, true);
        return;
    }
    if (!next_target(m)) {
        m->segment_time = 0.0f;
        if (!waiting) stop_sound(m);
        return;
    }
    if (waiting) {
        // Comes after next_target, because the choice of sound depends on the new target and
        // direction.
        start_sounds(m);
        m->mflags &= ~uint32_t(MF_WAITING);
    }
    m->segment_time = 0.0f;
}

// Commits the goals of the mover, its brushes and its carried objects. Handles that no longer name
// an object are skipped, and with the marks cleared an idle mover costs nothing here next time.
void mover_post_move(object *o) {
    mover *m = static_cast<mover *>(o);
    if (!(m->mflags & (MF_MOVED | MF_PLACE))) return;
    physics_info &p = m->physics_info;
    obj_set_pos(m, p.goal_pos);
    m->orient = p.cur_orient = p.goal_orient;
    auto place = [](int32_t h) {
        object *c = obj_from_handle(h);
        if (!c) return;
        obj_set_pos(c, c->physics_info.goal_pos);
        c->orient = c->physics_info.cur_orient = c->physics_info.goal_orient;
    };
    for (int32_t h : m->brushes)
        place(h);
    for (int32_t h : m->carried)
        place(h);
    m->mflags &= ~uint32_t(MF_MOVED | MF_PLACE);
}

namespace {
STAND_IN(mover_move_contents, decltype(mover_move_contents));
} // namespace

void mover_move_contents(bool place_now) {
    // A replacement, when there is one, takes over the whole pass.
    if (auto fn = STAND_IN_OF(mover_move_contents)) return fn(place_now);
    // Gathers from every mover first and places afterwards, since placing an object needs all the
    // movers that carry it.
    int n = 0;
    for (object *o = obj_type_first(OBJ_MOVER); o; o = obj_type_next(o)) {
        mover *m = static_cast<mover *>(o);
        if (m->keyframes.count == 0) continue;
        for (int32_t h : m->brushes)
            if (object *b = obj_from_handle(h)) add_content(n, b, m);
        for (int32_t h : m->carried)
            if (object *c = obj_from_handle(h); c && !(c->flags & 0x8000000u)) add_content(n, c, m);
    }
    for (int i = 0; i < n; i++)
        if (place_now || contents[i].moved > 0) place_content(contents[i], place_now);
}

// ---- what triggers and events ask

void mover_activate(obj_handle handle, obj_handle trigger, obj_handle activator) {
    mover *m = mover_from_handle(handle);
    if (!m || m->keyframes.count == 0) return;
    object *by = obj_from_handle(activator);
    if (by && (by->flags & OF_HIDDEN)) return;
    // A travelling mover needs somewhere to go, while a rotating one works with a single keyframe.
    if (!mover_is_rotating(m) && m->keyframes.count < 2) return;
    // Done before the test for a mover already under way, so an AI entity arriving in mid-travel
    // is remembered too.
    if (by && by->type == OBJ_ENTITY && !obj_is_player_obj(by) && !mover_lets_ai_pass(m))
        obj_world.ai_remember_mover(by, m);
    if (m->target != -1) return;
    int last = last_keyframe(m);
    if (mover_is_rotating(m)) {
        m->target = 0;
        if (m->mflags & MF_SPINS) {
            m->segment_time = 0.0f;
            m->mflags = (m->mflags | MF_SPIN_UP) & ~uint32_t(MF_SPIN_DOWN);
        }
    } else {
        if (!valid_keyframe(m, m->from)) m->from = 0;
        // Past either end the target wraps round: with last = 3, a forward start from 3 aims at 0
        // and a backward start from 0 aims at 3.
        if (forward(m))
            m->target = m->from + 1 > last ? 0 : m->from + 1;
        else
            m->target = m->from - 1 < 0 ? last : m->from - 1;
        // Mode 1 runs through the keyframes between and stops at the far end. The other modes
        // start with no stop, and next_target sets one at the end of the path if the mode wants
        // it.
        m->stop_at = m->path_mode == 1 ? (forward(m) ? last : 0) : -1;
    }
    m->mflags |= MF_MOVED;
    if (m->path_mode == 1) m->mflags &= ~uint32_t(MF_WAITING);
    start_sounds(m);
    if (by && obj_is_player_obj(by) && !obj_world.player_noise_quiet())
        obj_world.ai_noise_alert(m->pos, NOISE_RADIUS);
    // Kept for someone_in_trigger, which asks about this trigger while the mover waits or returns.
    m->trigger = trigger;
    // Whatever rests on the brushes is woken.
    for (int32_t h : m->brushes) {
        object *b = obj_from_handle(h);
        if (!b) continue;
        float r = b->radius;
        // The test compares cubes around the bounding spheres, so it can also wake objects that
        // are near a brush without touching it.
        vector bmn = b->pos - vector{r, r, r}, bmx = b->pos + vector{r, r, r};
        auto wake = [&](object *o) {
            const physics_info &p = o->physics_info;
            float q = std::max(o->radius, p.reach);
            vector mn = o->pos - vector{q, q, q}, mx = o->pos + vector{q, q, q};
            if (!aabb_overlap(bmn, bmx, mn, mx)) return;
            o->physics_info.flags |= PF_ACTIVE;
            o->flags |= OF_PLACED | OF_ROOM_CHECK;
        };
        for (object *e = obj_type_first(OBJ_ENTITY); e; e = obj_type_next(e)) {
            // Carried entities get their pose from the contents pass, so they need no waking.
            if ((e->flags & OF_HIDDEN) || varray_find(m->carried, e->handle) >= 0) continue;
            if (object *parent = obj_from_handle(e->parent_handle);
                parent && parent->type == OBJ_MOVER)
                continue;
            if (obj_world.entity_is_submarine(e)) continue;
            wake(e);
        }
        for (object *w = obj_type_first(OBJ_WEAPON); w; w = obj_type_next(w))
            wake(w);
    }
}

// A spinning mover is only marked here and comes to rest in move_rotating. Any other halts where
// it stands, with from still naming the last keyframe reached.
void mover_stop(obj_handle handle) {
    mover *m = mover_from_handle(handle);
    if (!m) return;
    if (mover_is_rotating(m) && (m->mflags & MF_SPINS)) {
        m->mflags |= MF_SPIN_DOWN;
        m->spin_time = 0.0f;
    } else {
        m->target = -1;
    }
    m->speed = 0.0f;
}

// Target, distance and segment time are kept, so unpausing carries on within the same segment.
void mover_pause(mover *m) {
    if (!m) return;
    m->mflags |= MF_PAUSED;
    m->speed = 0.0f;
}

void mover_unpause(mover *m) {
    if (!m) return;
    m->mflags &= ~uint32_t(MF_PAUSED);
    m->speed = 0.0f;
}

void mover_reverse(mover *m) {
    if (!m || !valid_keyframe(m, m->from) || !valid_keyframe(m, m->target)) return;
    std::swap(m->from, m->target);
    set_forward(m, !forward(m));
    float len = vector_distance(m->keyframes[m->from].pos, m->keyframes[m->target].pos);
    // The distance counts from the new start: 3 covered out of 10 becomes 7. The clamp covers a
    // distance that has already run past the end.
    m->distance = std::clamp(len - m->distance, 0.0f, len);
    m->segment_time = m->speed = 0.0f;
    m->physics_info.velocity = {0, 0, 0};
}

// Changes the times on keyframe 0 for good, so repeated calls multiply: 25 percent faster turns 2
// seconds into 1.5, and a second call makes it 1.125.
void mover_scale_speed(mover *m, bool faster, float percent) {
    if (!m || m->keyframes.count == 0) return;
    float k = faster ? 1.0f - percent / 100.0f : 1.0f + percent / 100.0f;
    m->keyframes[0].forward_time *= k;
    m->keyframes[0].back_time *= k;
}

void mover_detach_object(mover *m, object *o) {
    if (!m || !o) return;
    for (int i = 0; i < m->carried.count; i++)
        if (m->carried[i] == o->handle) {
            // Entries are blanked, not removed, so the handle and uid lists keep matching indices.
            m->carried[i] = -1;
            if (i < m->carried_uids.count) m->carried_uids[i] = -1;
        }
    // With its goal at the current position and no velocity, the object stays where it was let go.
    o->physics_info.goal_pos = o->physics_info.cur_pos;
    o->physics_info.velocity = {0, 0, 0};
}

void mover_set_at_keyframe(mover *m, int keyframe) {
    if (!m || !valid_keyframe(m, keyframe)) return;
    const vector &p = m->keyframes[keyframe].pos;
    obj_set_pos(m, p);
    // The goal has to be set before the contents are placed, since place_content measures the
    // displacement from it.
    m->physics_info.goal_pos = p;
    m->from = keyframe;
    m->mflags |= MF_WAITING;
    mover_move_contents(true);
}

// ---- queries

mover *mover_from_handle(obj_handle handle) {
    object *o = obj_from_handle(handle);
    return o && o->type == OBJ_MOVER ? static_cast<mover *>(o) : nullptr;
}

object *mover_brush_from_handle(obj_handle handle) {
    object *o = obj_from_handle(handle);
    return o && o->type == OBJ_MOVER_BRUSH ? o : nullptr;
}

mover *mover_find_by_uid(int32_t uid) {
    for (object *o = obj_type_first(OBJ_MOVER); o; o = obj_type_next(o))
        if (o->uid == uid) return static_cast<mover *>(o);
    return nullptr;
}

mover *mover_find_by_keyframe(const mover_keyframe *k) {
    for (object *o = obj_type_first(OBJ_MOVER); o; o = obj_type_next(o)) {
        mover *m = static_cast<mover *>(o);
        // Compares addresses, so k must point into a mover's own list; a copy of a keyframe finds
        // nothing.
        if (k >= m->keyframes.begin() && k < m->keyframes.end()) return m;
    }
    return nullptr;
}

mover *mover_find_by_object(obj_handle handle) {
    for (object *o = obj_type_first(OBJ_MOVER); o; o = obj_type_next(o)) {
        mover *m = static_cast<mover *>(o);
        if (varray_find(m->carried, handle) >= 0) return m;
    }
    return nullptr;
}

mover *mover_find_by_brush_uid(int32_t uid) {
    for (object *o = obj_type_first(OBJ_MOVER); o; o = obj_type_next(o)) {
        mover *m = static_cast<mover *>(o);
        if (varray_find(m->brush_uids, uid) >= 0) return m;
    }
    return nullptr;
}

bool mover_is_rotating(const mover *m) {
    return m && (m->mflags & MF_ROTATING);
}

bool mover_waits_for_trigger(const mover *m) {
    return m && (m->mflags & MF_WAITS_TRIGGER);
}

bool mover_is_stopped(const mover *m) {
    // A mover waiting out a pause counts as stopped although it still has a target, and so does a
    // null one.
    return !m || m->target == -1 || (m->mflags & MF_WAITING);
}

bool mover_lets_ai_pass(const mover *m) {
    if (!m || !(m->mflags & MF_WAITS_TRIGGER)) return true;
    // Keyframe 1 is taken as the open position, whether the mover rests there or only pauses.
    bool rests_open = m->from == 1 && m->target == -1;
    bool pauses_open = m->from == 1 && (m->mflags & MF_WAITING);
    return rests_open || pauses_open;
}

int mover_count() {
    return mover_total;
}

g_solid *mover_brush_solid(const object *brush) {
    // For a brush the class pointer holds its solid, so the type is checked before the cast.
    return brush && brush->type == OBJ_MOVER_BRUSH ? static_cast<g_solid *>(brush->type_class)
                                                   : nullptr;
}

void mover_brush_render(object *brush) {
    g_solid *s = mover_brush_solid(brush);
    if (!s) return;
    gr_3d_render_mesh(s, &brush->pos, &brush->orient);
}

bool mover_show_paths = false;

void mover_render_debug(mover *m) {
    if (!mover_show_paths || !m || m->keyframes.count == 0) return;
    gr_set_color(255, 255, 0, 255);
    for (int i = 0; i + 1 < m->keyframes.count; i++)
        gr_3d_line(&m->keyframes[i].pos, &m->keyframes[i + 1].pos, gr_mode_flat_alpha_zbuf_b);
    // Each keyframe also gets a line along its axis, which shows what a rotating mover turns
    // about.
    for (const mover_keyframe &k : m->keyframes) {
        vector up = k.pos + k.axis;
        gr_3d_line(&k.pos, &up, gr_mode_flat_alpha_zbuf_b);
    }
}

int mover_path_mode_from_name(const char *name) {
    if (!name) return 0;
    if (str_icmp(name, "Loop") == 0) return 1;
    if (str_icmp(name, "Ping Pong") == 0) return 2;
    return 0;
}

bool mover_restored() {
    return restored;
}

void mover_mark_restored(bool on) {
    restored = on;
}
