// Movers: the path modes at the ends of the path, the minimum speed under
// acceleration, the arrival event that fires again when a pause ends, a
// door that reverses on someone in its trigger, braking on both legs,
// rotating movers, what a mover carries and the items it locks, doors and
// the view, the AI and the noise, the sounds, the 96-byte save record and
// the level file's mover chunks.
#include "world_fixture.h"

#include "gamesrc/level/level.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/object/item_head.h"
#include "gamesrc/object/obj_save.h"
#include "tests/support/sound_root.h"
#include "tests/support/sounds_heard.h"
#include "tests/support/stand_ins.h"
#include "tests/support/table_pack.h"
#include "tests/support/temp_dir.h"
#include "tools/level_writer.h"
#include "tools/solid_builder/solid_builder.h"
#include "tools/wave_writer.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/snd.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

#include <algorithm>
#include <cmath>

namespace {

// The keyframes a mover reaches, in order, until it rests or frames run out.
std::vector<int> arrivals(mover *m, int frames) {
    // An arrival is seen as a change of m->from between two steps, since from moves on only when
    // the mover reaches its target. A mover already at rest (target -1) gives an empty list at
    // once. One that loops runs through all the frames, so its list is as long as the caller's
    // frame count allows.
    std::vector<int> seen;
    int from = m->from;
    for (int i = 0; i < frames && m->target != -1; i++) {
        World::step(m);
        if (m->from != from) seen.push_back(m->from);
        from = m->from;
    }
    return seen;
}

int sound_switches = 0;

// A lift from (x, 0, 0) up to (x, 4, 0), half a second each way.
mover_create_info lift_path(float x = 0.0f) {
    // Four units in half a second make 8 units a second. Both keyframes carry both times, so the
    // way down is as long as the way up whichever end the time is taken from.
    mover_create_info info;
    for (float y : {0.0f, 4.0f}) {
        mover_keyframe k;
        k.pos = {x, y, 0};
        k.forward_time = k.back_time = 0.5f;
        varray_push(info.keyframes, k);
    }
    // Has to be cleared by hand: a mover_create_info left alone makes a mover that waits for its
    // trigger, as the door test relies on when it asserts MF_WAITS_TRIGGER.
    info.waits_trigger = 0;
    return info;
}

// Out along x to 2 gap, half a second a leg, with a fifth of a second's
// pause at gap.
mover_create_info paused_path(float gap) {
    mover_create_info info;
    for (float x : {0.0f, gap, 2.0f * gap}) {
        mover_keyframe k;
        k.pos = {x, 0, 0};
        k.forward_time = k.back_time = 0.5f;
        // The exact comparison holds because x is a copy of gap itself. With gap = 1 the keyframes
        // lie at 0, 1 and 2 and only the middle one pauses. A gap of 0 would put the pause on all
        // three.
        k.pause_time = x == gap ? 0.2f : 0.0f;
        varray_push(info.keyframes, k);
    }
    info.waits_trigger = 0;
    return info;
}

// The sound tests' four sounds, one a slot.
void name_sounds(mover_create_info &info) {
    // The order here is the order of the MOVER_SOUND_ slots: start, loop, stop, close. The array
    // is sized by MOVER_SOUNDS, so a new slot without a name here would be left null.
    const char *names[MOVER_SOUNDS] = {"start.wav", "loop.wav", "stop.wav", "close.wav"};
    for (int i = 0; i < MOVER_SOUNDS; i++)
        info.sounds[i] = names[i];
}

// Sounds begun in the same frame are compared as a set, so both sides of a comparison go through
// this. It takes a copy and leaves the caller's list as it was.
std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The movers chunk of one mover at the version, read to its end; the mover
// of the uid it made, or null.
mover *read_chunk(const zql_mover &z, int version, int32_t uid) {
    // The chunk is written in the layout of the given version and the stream is then told the same
    // version. The two must agree, or the reader would look for fields that were not written.
    zql_bytes body = zql_movers_body({z}, version);
    yfile_stream s;
    yfile_stream_init_memory(s, body.data(), int(body.size()), "movers");
    yfile_stream_set_version(s, version);
    const bool read = level_read_movers(s);
    EXPECT_TRUE(read) << yrec_error();
    // A reader that skips or adds a field for some version ends short of the chunk's end or past
    // it. This catches that even when the values read happen to look right.
    EXPECT_EQ(s.position, s.size);
    // The uid to look for is the first keyframe's: the callers give that keyframe uid 50 and find
    // the mover under 50. On a failed read the result is null, so callers assert on it before
    // using it.
    return read ? mover_find_by_uid(uid) : nullptr;
}

} // namespace

// From keyframe 0 of three, mode 1 runs to the far end and rests, and mode 2 also comes back
// before it rests. Mode 3 goes back and forth without resting. Mode 4 goes on from the last
// keyframe to the first and rests there, and mode 5 goes round and round. Set backwards from
// keyframe 2, each arrival k becomes 2 - k: mode 4's 1, 2, 0 turns into 1, 0, 2.
TEST_F(World, PathModesDecideWhatHappensAtTheEnds) {
    struct case_t {
        int mode;
        std::vector<int> expected; // the first arrivals
        bool rests;
    } cases[] = {
        {1, {1, 2}, true},    {2, {1, 2, 1, 0}, true},     {3, {1, 2, 1, 0, 1, 2}, false},
        {4, {1, 2, 0}, true}, {5, {1, 2, 0, 1, 2}, false},
    };
    // Set backwards from the last keyframe, each mode mirrors itself.
    const case_t backwards[] = {
        {1, {1, 0}, true},    {2, {1, 0, 1, 2}, true},     {3, {1, 0, 1, 2, 1, 0}, false},
        {4, {1, 0, 2}, true}, {5, {1, 0, 2, 1, 0}, false},
    };
    for (bool back : {false, true})
        for (const case_t &c : back ? backwards : cases) {
            SCOPED_TRACE("path mode " + std::to_string(c.mode) + (back ? " backwards" : ""));
            mover_create_info info;
            for (float x : {0.0f, 1.0f, 2.0f}) {
                mover_keyframe k;
                k.pos = {x, 0, 0};
                k.forward_time = k.back_time = 0.5f;
                varray_push(info.keyframes, k);
            }
            info.path_mode = c.mode;
            info.starts_backwards = back;
            // The start has to match the direction: a backwards mover begins at the last keyframe
            // so that it has the whole path ahead of it.
            info.start_keyframe = back ? 2 : 0;
            info.waits_trigger = 0;
            mover *m = mover_create(info);
            ASSERT_NE(m, nullptr);
            mover_activate(m->handle, -1, -1);
            EXPECT_TRUE(mover_is_travelling(m));
            // Half a second a leg is about ten frames, so 400 frames are ample for the modes that
            // rest and give the looping ones far more arrivals than are compared.
            std::vector<int> seen = arrivals(m, 400);
            if (c.rests) {
                EXPECT_EQ(seen, c.expected);
                EXPECT_EQ(m->target, -1);
                EXPECT_FALSE(mover_is_travelling(m));
            } else {
                // A looping mover is still going when the frames run out, so only the beginning of
                // its list is compared.
                seen.resize(c.expected.size());
                EXPECT_EQ(seen, c.expected);
            }
            obj_delete(m);
        }
}

// The leg is 10 units in 2 seconds, so full speed is 5 and a one-second ramp adds 5 units a second
// each second. A frame of a twentieth of a second would add only 0.25, which is below the least
// speed, so the first frame runs at MOVER_MIN_SPEED instead. Braking is held to the same floor,
// which is what lets the mover reach its end rather than fade out before it.
TEST_F(World, AcceleratingMoverLeavesAtTheMinimumSpeedAndNeverCrawlsSlower) {
    mover_create_info info;
    mover_keyframe a, b;
    b.pos = {10, 0, 0};
    a.forward_time = 2.0f; // 5 units a second
    a.accel_time = 1.0f;
    a.decel_time = 1.0f;
    varray_push(info.keyframes, a);
    varray_push(info.keyframes, b);
    mover *m = mover_create(info);
    ASSERT_NE(m, nullptr);
    mover_activate(m->handle, -1, -1);
    step(m);
    EXPECT_FLOAT_EQ(m->speed, MOVER_MIN_SPEED);
    float top = 0.0f, lowest = 1e9f;
    for (int i = 0; i < 200 && m->target != -1; i++) {
        step(m);
        // The step that arrives ends the leg, so its speed is left out: top and lowest describe
        // only frames spent on the way.
        if (m->target == -1) break;
        top = std::max(top, m->speed);
        lowest = std::min(lowest, m->speed);
    }
    EXPECT_EQ(m->target, -1);
    EXPECT_FLOAT_EQ(top, 5.0f);
    EXPECT_GE(lowest, MOVER_MIN_SPEED);
    // Compared exactly, because arriving puts the mover on the keyframe itself, not on the sum of
    // its steps.
    EXPECT_EQ(m->pos.x, 10.0f);
}

TEST_F(World, AMoverStoppedAndSetGoingSpeedsUpOnlyInWhatIsLeftOfItsRamp) {
    // A quarter second makes each step of the ramp 1.25, and 1.25, 2.5, 3.75 and 5 are all exact
    // in a float. That is why the speeds below can be compared without a tolerance.
    frametime = 0.25f;
    mover_create_info info;
    mover_keyframe a, b;
    b.pos = {10, 0, 0};
    a.forward_time = 2.0f; // 5 units a second
    a.accel_time = 1.0f;   // 1.25 more each quarter second
    varray_push(info.keyframes, a);
    varray_push(info.keyframes, b);
    info.waits_trigger = 0;
    mover *m = mover_create(info);
    ASSERT_NE(m, nullptr);
    mover_activate(m->handle, -1, -1);
    step(m);
    EXPECT_EQ(m->speed, 1.25f);
    // Stopping drops the speed but not the place on the leg: set going again, the mover still
    // heads for keyframe 1 and builds its speed up from nothing, 1.25 a frame, reaching 5 on the
    // fourth frame.
    mover_stop(m->handle);
    mover_activate(m->handle, -1, -1);
    std::vector<float> speeds;
    for (int i = 0; i < 5; i++) {
        step(m);
        speeds.push_back(m->speed);
    }
    EXPECT_EQ(speeds, (std::vector<float>{1.25f, 2.5f, 3.75f, 5.0f, 5.0f}));
    // Stopped past its ramp, the leg has no ramp left: set going, it creeps
    // at the least speed.
    mover_stop(m->handle);
    mover_activate(m->handle, -1, -1);
    step(m);
    EXPECT_EQ(m->speed, MOVER_MIN_SPEED);
    // Still on its first leg: six frames of a quarter second at no more than 5 units a second
    // cover at most 7.5 of the 10 units. The least speed is therefore due to the stop, not to an
    // arrival.
    EXPECT_EQ(m->target, 1);
}

// Each leg speeds up over 2.5 units in one second, covers 5 units at full speed in another and
// brakes over the last 2.5 in a third. That is about 3 seconds, or 60 frames, where full speed
// throughout would take 2 seconds, or 40 frames. Hence the bound of 40 below.
TEST_F(World, AMoverBrakesBeforeEachEndAndTakesAsLongBackAsOut) {
    mover_create_info info;
    for (float x : {0.0f, 10.0f}) {
        mover_keyframe k;
        k.pos = {x, 0, 0};
        k.forward_time = k.back_time = 2.0f; // 5 units a second
        k.accel_time = k.decel_time = 1.0f;
        varray_push(info.keyframes, k);
    }
    info.path_mode = 2; // out and back, then rest
    mover *m = mover_create(info);
    ASSERT_NE(m, nullptr);
    mover_activate(m->handle, -1, -1);
    struct leg {
        int frames = 0;
        float top = 0.0f, last = 0.0f;
    } legs[2];
    for (int i = 0; i < 400 && m->target != -1; i++) {
        // The leg is picked before the step, from where the mover stands then, so the frame that
        // arrives still counts towards the leg it finishes.
        leg &l = legs[m->from == 0 && m->target == 1 ? 0 : 1];
        step(m);
        l.frames++;
        // After the out leg's last step from is already 1, and after the back leg's the target is
        // -1. Either way the speed no longer belongs to this leg, so only the frame is counted and
        // last keeps the speed of the final frame under way.
        if (m->target == -1 || m->from != (&l == &legs[0] ? 0 : 1)) continue; // arrived
        l.top = std::max(l.top, m->speed);
        l.last = m->speed;
    }
    ASSERT_EQ(m->target, -1);
    EXPECT_EQ(m->pos.x, 0.0f);
    for (const leg &l : legs) {
        SCOPED_TRACE(&l == &legs[0] ? "out" : "back");
        EXPECT_FLOAT_EQ(l.top, 5.0f);
        EXPECT_LT(l.last, 2.0f); // braked
        EXPECT_GT(l.frames, 40); // slower than at full speed throughout
    }
    // The two legs mirror each other, but the sums of float steps may round to one frame more or
    // less.
    EXPECT_NEAR(legs[0].frames, legs[1].frames, 1);
}

TEST_F(World, ADoorShutAtItsFirstKeyframeEndsTheViewAndAPlayerOpeningItIsHeard) {
    // Both are static because the hooks are captureless lambdas and can reach only what has static
    // storage. A static keeps its value from one run to the next, so both are set again below.
    static int alerts;
    static bool quiet;
    alerts = 0;
    quiet = false;
    obj_world.ai_noise_alert = [](const vector &, float) { alerts++; };
    obj_world.player_noise_quiet = [] { return quiet; };
    g_room room{};
    mover *m = make_mover({{0, 0, 0}, {0, 4, 0}}, 1);
    ASSERT_NE(m, nullptr);
    // The mover drives room.walk_stop from its own state as it steps: 1 while it rests at its
    // first keyframe, 0 as soon as it has set off, and still 0 when it rests open. Hence a step
    // comes before each check.
    m->linked_room = &room;
    step(m);
    EXPECT_EQ(room.walk_stop, 1) << "shut";
    obj_create_info info;
    object *player = obj_create(OBJ_ENTITY, 0, -1, info, OF_PLAYER, nullptr);
    object *guard = obj_create(OBJ_ENTITY, 0, -1, info, 0, nullptr);
    // The second handle is whoever set the mover going. It being a player, and not a quiet one, is
    // what raises the alert, once for the activation.
    mover_activate(m->handle, -1, player->handle);
    EXPECT_EQ(alerts, 1);
    step(m);
    EXPECT_EQ(room.walk_stop, 0) << "opening";
    for (int i = 0; i < 100 && m->target != -1; i++)
        step(m);
    ASSERT_EQ(m->from, 1);
    step(m);
    EXPECT_EQ(room.walk_stop, 0) << "open";
    // Neither someone else nor a player sneaking is heard.
    mover_activate(m->handle, -1, guard->handle);
    quiet = true;
    mover_activate(m->handle, -1, player->handle);
    // Two more activations have gone by, one by a guard and one by a quiet player, and the count
    // is still the 1 of the first.
    EXPECT_EQ(alerts, 1);

    // Placed at a keyframe it has; any other is refused.
    for (int k : {-1, 2, 7})
        mover_set_at_keyframe(m, k);
    // The path has keyframes 0 and 1, so 2 is the first number past its end. After the three
    // refused calls the mover is still at the open end.
    EXPECT_EQ(m->from, 1);
    EXPECT_EQ(m->pos.y, 4.0f);
    mover_set_at_keyframe(m, 0);
    EXPECT_EQ(m->from, 0);
    EXPECT_EQ(m->pos.y, 0.0f);
    // Set going from there, it travels rather than jumps.
    mover_stop(m->handle);
    mover_activate(m->handle, -1, -1);
    step(m);
    // The first step must cover some of the 4 units but not jump to the end, which shows that
    // placing the mover by hand left no old time or distance behind to be made up.
    EXPECT_GT(m->pos.y, 0.0f);
    EXPECT_LT(m->pos.y, 1.0f);
}

TEST_F(World, ARotatingMoverTurnsItsAngleOnceOrSpinsOnInTheLoopingMode) {
    // A revolving mover needs a single keyframe, whose angle is the whole turn and whose time is
    // how long it takes. At 1.5 radians in one second it has turned 0.75 after half a second. With
    // a spin-up of one second the rate grows evenly from 0 to 1.5, so after half a second it has
    // turned 0.5 * 1.5 * 0.5 * 0.5 = 0.1875.
    struct {
        int mode;
        float accel;
        bool stops;
        float angle_at_half; // after half a second
    } cases[] = {{1, 0.0f, true, 0.75f}, {5, 0.0f, false, 0.75f}, {1, 1.0f, true, 0.1875f}};
    for (const auto &c : cases) {
        SCOPED_TRACE("path mode " + std::to_string(c.mode) + " spin-up " + std::to_string(c.accel));
        mover_create_info info;
        mover_keyframe k;
        k.angle = 1.5f;
        k.forward_time = k.back_time = 1.0f;
        k.accel_time = c.accel;
        varray_push(info.keyframes, k);
        info.rotating = 1;
        info.path_mode = c.mode;
        mover *m = mover_create(info);
        ASSERT_NE(m, nullptr);
        // Shut, a revolving door ends the view at its room; turning or
        // turned, it does not.
        g_room room{};
        m->linked_room = &room;
        step(m);
        EXPECT_EQ(room.walk_stop, 1);
        mover_activate(m->handle, -1, -1);
        // Ten frames make up the half second, so the fixture's frame is a twentieth of a second
        // unless a test sets another.
        for (int i = 0; i < 10; i++)
            step(m);
        EXPECT_EQ(room.walk_stop, 0);
        EXPECT_NEAR(m->angle, c.angle_at_half, 0.05f);
        for (int i = 0; i < 40; i++)
            step(m);
        // Fifty frames, or 2.5 seconds, have passed. The plain turn takes 1 second and the one
        // with a spin-up 1.5, so both are over by now, while mode 5 has no end to rest at.
        EXPECT_EQ(m->target == -1, c.stops);
        EXPECT_EQ(room.walk_stop, 0);
        if (c.stops) {
            EXPECT_FLOAT_EQ(m->angle, 1.5f);
        }
        m->linked_room = nullptr;
        obj_delete(m);
    }
}

TEST_F(World, ARotatingDoorTurnsBackAtOnceWithoutAPauseAndSpinsDownInItsTime) {
    frametime = 0.25f;
    // Makes a mover with one keyframe that turns 1.5 radians in a second each way. The mode, the
    // pause at the end of the turn and the spin-down time are what the cases vary.
    auto spinner = [](int mode, float pause, float decel) {
        mover_create_info info;
        mover_keyframe k;
        k.angle = 1.5f;
        k.forward_time = k.back_time = 1.0f;
        k.pause_time = pause;
        k.decel_time = decel;
        varray_push(info.keyframes, k);
        info.rotating = 1;
        info.path_mode = mode;
        return mover_create(info);
    };
    // Out and back: a second each way, in quarter-second frames.
    struct {
        float pause;
        int frames;
    } trips[] = {{0.0f, 8}, {0.5f, 10}};
    for (const auto &t : trips) {
        mover *door = spinner(2, t.pause, 0.0f);
        ASSERT_NE(door, nullptr);
        mover_activate(door->handle, -1, -1);
        int frames = 0;
        // Out and back is 2 seconds, or 8 frames of a quarter second, and a pause of half a second
        // adds exactly 2. A frame lost at the turn would show up as a ninth. The limit of 40 only
        // ends the loop if the door does not come to rest.
        while (door->target != -1 && frames < 40) {
            step(door);
            frames++;
        }
        EXPECT_EQ(frames, t.frames) << t.pause;
        EXPECT_EQ(door->angle, 0.0f) << t.pause;
        obj_delete(door);
    }
    // Without a spin-down, stopped, it rests where it is at once.
    mover *door = spinner(2, 0.0f, 0.0f);
    ASSERT_NE(door, nullptr);
    mover_activate(door->handle, -1, -1);
    step(door);
    mover_stop(door->handle);
    EXPECT_FALSE(mover_is_travelling(door));
    // One frame has turned it by about 0.375. It must neither spring back to 0 nor go on turning
    // in the next step.
    const float held = door->angle;
    step(door);
    EXPECT_EQ(door->angle, held);
    EXPECT_GT(held, 0.0f);
    obj_delete(door);

    // Stopped while it spins on, it slows over its half second and rests.
    mover *fan = spinner(5, 0.0f, 0.5f);
    ASSERT_NE(fan, nullptr);
    mover_activate(fan->handle, -1, -1);
    // Three quarter-second frames leave it within its first one-second turn, so the stop comes in
    // mid-spin. Half a second of spin-down is then two frames: still turning after the first, at
    // rest after the second.
    for (int i = 0; i < 3; i++)
        step(fan);
    mover_stop(fan->handle);
    step(fan);
    EXPECT_NE(fan->target, -1) << "slowing";
    step(fan);
    EXPECT_EQ(fan->target, -1) << "at rest";
}

TEST_F(World, AnAIPassesADoorThatWaitsForItsTriggerOnlyWhileItStandsOpen) {
    for (bool pauses : {false, true}) {
        SCOPED_TRACE(pauses ? "pauses open" : "rests open");
        mover *door = make_mover({{0, 0, 0}, {0, 4, 0}}, 1, 0.5f, 1);
        ASSERT_NE(door, nullptr);
        // A pause on the last keyframe makes the open door wait there with its journey unfinished,
        // where otherwise it would be at rest. Five seconds outlast the checks, and an AI may pass
        // in both states.
        if (pauses) door->keyframes[1].pause_time = 5.0f;
        EXPECT_FALSE(mover_lets_ai_pass(door)) << "shut";
        mover_activate(door->handle, -1, -1);
        step(door);
        EXPECT_FALSE(mover_lets_ai_pass(door)) << "opening";
        for (int i = 0; i < 40 && door->from == 0; i++)
            step(door);
        ASSERT_EQ(door->from, 1);
        EXPECT_EQ(mover_is_stopped(door), true);
        EXPECT_TRUE(mover_lets_ai_pass(door)) << "open";
        // Set going again from rest, the door closes, yet from is still 1 until it arrives. So
        // from alone does not tell an open door from a closing one, and the AI must be held back
        // from the first frame of closing.
        if (!pauses) {
            mover_activate(door->handle, -1, -1);
            step(door);
            ASSERT_EQ(door->from, 1);
            EXPECT_FALSE(mover_lets_ai_pass(door)) << "closing";
        }
        obj_delete(door);
    }
    mover *lift = make_mover({{0, 0, 0}, {0, 4, 0}}, 1);
    EXPECT_TRUE(mover_lets_ai_pass(lift)); // no trigger to wait for
    EXPECT_FALSE(mover_waits_for_trigger(lift));
    mover *door = make_mover({{0, 0, 0}, {0, 4, 0}}, 1, 0.5f, 1);
    EXPECT_TRUE(mover_waits_for_trigger(door));
}

TEST_F(World, AnAIRemembersOnlyADoorItCannotPassThatItSetGoing) {
    static std::vector<obj_handle> remembered;
    remembered.clear();
    // Only the AI's handle is noted. Three activators on two movers make six activations, and just
    // one of them, the guard's on the door that waits for its trigger, may end up in the list.
    obj_world.ai_remember_mover = [](object *ai, object *) { remembered.push_back(ai->handle); };
    obj_world.player_noise_quiet = [] { return true; };
    obj_create_info body;
    object *guard = obj_create(OBJ_ENTITY, 0, -1, body, 0, nullptr);
    object *player = obj_create(OBJ_ENTITY, 0, -1, body, OF_PLAYER, nullptr);
    mover *door = make_mover({{0, 0, 0}, {0, 4, 0}}, 1, 0.5f, 1);
    mover *lift = make_mover({{5, 0, 0}, {5, 4, 0}}, 1);
    ASSERT_TRUE(door && lift);
    for (object *by : {player, static_cast<object *>(nullptr), guard}) {
        mover_activate(door->handle, -1, by ? by->handle : -1);
        mover_activate(lift->handle, -1, by ? by->handle : -1);
        // Both are stopped after each activator, so that the next one again finds a mover to set
        // going.
        mover_stop(door->handle);
        mover_stop(lift->handle);
    }
    EXPECT_EQ(remembered, std::vector<obj_handle>{guard->handle});
}

// The lift and the turntable show the two ways of carrying: one shifts its load by its own travel,
// the other swings it about its axis. The crate starts at height 0.5 and must end at 4.5. The
// barrel starts 2 out along x and after a quarter turn must be 2 out along z at the same height.
TEST_F(World, WhatAMoverCarriesGoesAlongOrTurnsWithItUntilLetGo) {
    obj_create_info info;
    info.pos = {1, 0.5f, 0};
    object *crate = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    info.pos = {2, 0.5f, 0};
    object *barrel = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    mover_create_info lift_info = lift_path();
    // Besides the crate, a uid of nothing, the lift's own and a dying object's.
    info.pos = {9, 0, 0};
    object *dying = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    dying->flags |= 0x8000000u;
    for (int32_t uid : {int32_t(999), crate->uid, int32_t(600), dying->uid})
        varray_push(lift_info.carried_uids, uid);
    // The first keyframe's uid serves as the lift's own, which is how the list above can name the
    // lift itself among the things it should carry.
    lift_info.keyframes[0].uid = 600;
    mover *lift = mover_create(lift_info);
    mover_create_info turn_info;
    mover_keyframe k;
    k.angle = 1.5707964f; // a quarter turn about the up axis through the origin
    k.forward_time = k.back_time = 0.5f;
    varray_push(turn_info.keyframes, k);
    turn_info.rotating = 1;
    varray_push(turn_info.carried_uids, barrel->uid);
    mover *turntable = mover_create(turn_info);
    ASSERT_TRUE(lift && turntable);
    // Turns the carried uids into attached objects, so it has to run after both the objects and
    // the movers exist. Of the lift's four uids only the crate's is taken.
    mover_post_load();
    EXPECT_EQ(crate->parent_handle, lift->handle);
    EXPECT_EQ(lift->carried.count, 1);
    EXPECT_EQ(mover_find_by_object(barrel->handle), turntable);

    mover_activate(lift->handle, -1, -1);
    mover_activate(turntable->handle, -1, -1);
    // The first frame by hand: between the movers' updates and their
    // placing, the crate's box for the collision passes spans where it is
    // and where it goes.
    timestamp_advance_clocks(int(frametime * 1000.0f));
    // These calls take the place of World::step for the lift's first frame: the clocks, the mover,
    // its contents, then after the checks the placing. The turntable is not moved here and gets
    // its own step further down.
    mover_move(lift);
    mover_move_contents(false);
    const physics_info &cp = crate->physics_info;
    // The box must hold the object's whole extent, so the larger of its radius and its physics
    // reach pads it. The lift moves only along y, so x spans 1 - r to 1 + r, while y runs from 0.5
    // - r, the start, up to the goal plus r.
    const float r = std::max(crate->radius, cp.reach);
    EXPECT_FLOAT_EQ(cp.box_min.x, 1.0f - r);
    EXPECT_FLOAT_EQ(cp.box_max.x, 1.0f + r);
    EXPECT_FLOAT_EQ(cp.box_min.y, 0.5f - r);
    EXPECT_FLOAT_EQ(cp.box_max.y, cp.goal_pos.y + r);
    EXPECT_GT(cp.goal_pos.y, 0.5f);
    mover_post_move(lift);
    step(turntable);
    EXPECT_GT(lift->physics_info.velocity.y, 0.0f);
    // The load is given the lift's own velocity as well as its new place.
    EXPECT_FLOAT_EQ(crate->physics_info.velocity.y, lift->physics_info.velocity.y);
    for (int i = 0; i < 40; i++) {
        step(lift);
        step(turntable);
    }
    ASSERT_EQ(lift->target, -1);
    ASSERT_EQ(turntable->target, -1);
    EXPECT_NEAR(crate->pos.x, 1.0f, 1e-4f);
    EXPECT_NEAR(crate->pos.y, 4.5f, 1e-4f);
    // The sign of z depends on which way a positive angle turns, which is not the point here, so
    // only the distance is checked.
    EXPECT_NEAR(std::fabs(barrel->pos.z), 2.0f, 1e-3f);
    EXPECT_NEAR(barrel->pos.x, 0.0f, 1e-3f);
    EXPECT_NEAR(barrel->pos.y, 0.5f, 1e-4f);

    // At rest, the lift leaves its load as something else sets it.
    const matrix tipped{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    crate->orient = tipped;
    // A travelling mover rewrites its load's orientation each frame. This step shows that a
    // resting one does not, as the tipped crate would otherwise be set upright again.
    step(lift);
    EXPECT_EQ(crate->orient.rvec.y, 1.0f);

    // Let go, the crate stays where the lift left it.
    mover_detach_object(lift, nullptr);
    mover_detach_object(nullptr, crate);
    mover_detach_object(lift, crate);
    mover_activate(lift->handle, -1, -1);
    step(lift);
    EXPECT_LT(lift->pos.y, 4.0f) << "on its way down from the first frame";
    for (int i = 0; i < 40; i++)
        step(lift);
    EXPECT_NEAR(lift->pos.y, 0.0f, 1e-4f);
    EXPECT_NEAR(crate->pos.y, 4.5f, 1e-4f);
}

// A revolving mover of an old file has no axis: it turns nothing it carries.
TEST_F(World, ATurntableWithoutAnAxisLeavesItsLoadWhereItIs) {
    // The barrel sits 2 units from the centre, so a turn about any real axis but x would move it,
    // and the orientation check covers that one too.
    obj_create_info info;
    info.pos = {2, 0.5f, 0};
    object *barrel = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    mover_create_info turn;
    mover_keyframe k;
    k.angle = 1.5f;
    k.forward_time = k.back_time = 0.5f;
    k.axis = {0, 0, 0};
    varray_push(turn.keyframes, k);
    turn.rotating = 1;
    turn.waits_trigger = 0;
    varray_push(turn.carried_uids, barrel->uid);
    mover *table = mover_create(turn);
    ASSERT_NE(table, nullptr);
    mover_post_load();
    mover_activate(table->handle, -1, -1);
    for (int i = 0; i < 20; i++)
        step(table);
    // The mover itself still runs its turn to the end. Only its load is left out of it.
    EXPECT_EQ(table->target, -1);
    EXPECT_EQ(barrel->pos.x, 2.0f);
    EXPECT_EQ(barrel->pos.y, 0.5f);
    EXPECT_EQ(barrel->pos.z, 0.0f);
    EXPECT_EQ(barrel->orient.fvec.z, 1.0f);
}

// Which lift is the fifth depends on the order of the object list and not on the order of
// creation, so the list is walked again after loading to find it.
TEST_F(World, FourMoversAtMostCarryOneObjectAndAFifthIsIgnored) {
    obj_create_info info;
    object *crate = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    for (int i = 0; i < 5; i++) {
        mover_create_info lift = lift_path(10.0f * float(i));
        varray_push(lift.carried_uids, crate->uid);
        ASSERT_NE(mover_create(lift), nullptr);
    }
    mover_post_load();
    // The movers in the order the frame takes them: the last one is the fifth.
    std::vector<mover *> lifts;
    for (object *o = obj_type_first(OBJ_MOVER); o; o = obj_type_next(o))
        lifts.push_back(static_cast<mover *>(o));
    ASSERT_EQ(lifts.size(), 5u);
    // The ignored lift goes first, while the crate is still at height 0: it reaches its top and
    // the crate has not moved. Then the first lift rises and takes the crate up by 4.
    for (mover *m : {lifts[4], lifts[0]}) {
        mover_activate(m->handle, -1, -1);
        for (int i = 0; i < 20 && m->target != -1; i++)
            step(m);
        ASSERT_EQ(m->from, 1);
        EXPECT_NEAR(crate->pos.y, m == lifts[0] ? 4.0f : 0.0f, 1e-4f);
    }
}

// The items listed on a mover's first keyframe are locked once the level is
// loaded, free when it arrives going forward and locked again when it arrives
// back.
TEST_F(World, AMoversItemsAreLockedUntilItArrivesGoingForward) {
    // Items need make and unmake hooks before one can be created. The pair must match, since
    // unmake deletes through the type that make allocated.
    obj_type_table[OBJ_ITEM].make = [](void *, int) -> object * { return new item_head(); };
    obj_type_table[OBJ_ITEM].unmake = [](object *o) { delete static_cast<item_head *>(o); };
    obj_create_info body;
    object *medkit = obj_create(OBJ_ITEM, 0, -1, body, 0, nullptr);
    ASSERT_NE(medkit, nullptr);
    auto locked = [&] { return (obj_item_flags_of(medkit) & ITEM_NO_PICKUP) != 0; };
    mover_create_info info = lift_path();
    // The second slot is used and the first left without an item, so the locking must look past an
    // empty slot.
    info.keyframes[0].items[1] = medkit->uid;
    mover *lift = mover_create(info);
    ASSERT_NE(lift, nullptr);
    mover_post_load();
    EXPECT_TRUE(locked()) << "loaded";
    // The first activation takes the lift up to keyframe 1 and frees the item. The second, from
    // rest at the far end, brings it back to keyframe 0 and locks it again.
    for (bool out : {true, false}) {
        mover_activate(lift->handle, -1, -1);
        for (int i = 0; i < 20 && lift->target != -1; i++)
            step(lift);
        ASSERT_EQ(lift->from, out ? 1 : 0);
        EXPECT_EQ(locked(), !out) << (out ? "out" : "back");
    }
}

// The same two keyframe fields hold either a time or a speed, chosen by info.speeds. As a time, 4
// units in 0.5 seconds give 8 units a second; as a speed, 2 is taken as it stands. With no ramp
// the first frame already covers speed * frametime.
TEST_F(World, APlainMoverRunsAtItsFullSpeedFromItsFirstFrame) {
    struct {
        bool speeds;
        float time, speed; // the keyframe's figure, the speed it gives
    } cases[] = {{false, 0.5f, 8.0f}, {true, 2.0f, 2.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speeds ? "speed given" : "time given");
        mover_create_info info;
        for (float y : {0.0f, 4.0f}) {
            mover_keyframe k;
            k.pos = {0, y, 0};
            k.forward_time = k.back_time = c.time;
            varray_push(info.keyframes, k);
        }
        info.speeds = c.speeds;
        mover *m = mover_create(info);
        ASSERT_NE(m, nullptr);
        mover_activate(m->handle, -1, -1);
        step(m);
        EXPECT_FLOAT_EQ(m->speed, c.speed);
        EXPECT_FLOAT_EQ(m->pos.y, c.speed * frametime);
        step(m);
        EXPECT_FLOAT_EQ(m->pos.y, 2.0f * c.speed * frametime);
        int frames = 2;
        while (m->target != -1 && frames < 200) {
            step(m);
            frames++;
        }
        // At 8 units a second the 4 units take 10 frames and at 2 they take 40. Float rounding may
        // leave the mover just short of the end, which costs one more frame.
        EXPECT_NEAR(frames, 4.0f / c.speed / frametime, 1.0f); // a sum of float steps
        EXPECT_EQ(m->pos.y, 4.0f);
        obj_delete(m);
    }
}

TEST_F(World, APausedMoverHoldsWhereItIsUntilUnpaused) {
    mover *m = make_mover({{0, 0, 0}, {0, 4, 0}}, 1);
    ASSERT_NE(m, nullptr);
    mover_activate(m->handle, -1, -1);
    step(m);
    // Taken after one step, so the mover is held part of the way along and not at a keyframe,
    // where it could also stand still for other reasons.
    const float y = m->pos.y;
    mover_pause(m);
    for (int i = 0; i < 5; i++)
        step(m);
    EXPECT_EQ(m->pos.y, y);
    mover_unpause(m);
    step(m);
    EXPECT_GT(m->pos.y, y);
}

TEST_F(World, ActivatedMoverWakesWhatLiesAgainstItsBrushes) {
    // The brush is a box from -1 to 1 on each axis about the origin. The mover is activated but
    // not stepped, so the brush stays there for all the cases.
    g_solid *solid = sb_make_box_room({-1, -1, -1}, {1, 1, 1});
    object *brush =
        mover_brush_create(70, solid, {0, 0, 0}, matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ASSERT_NE(brush, nullptr);
    mover_create_info info;
    for (float y : {0.0f, 4.0f}) {
        mover_keyframe k;
        k.pos = {0, y, 0};
        varray_push(info.keyframes, k);
    }
    obj_create_info body;
    object *crate = obj_create(OBJ_CLUTTER, 0, -1, body, 0, nullptr);
    // Only a brush is one: not a uid of nothing, nor a crate's.
    for (int32_t uid : {int32_t(999), int32_t(70), crate->uid})
        varray_push(info.brush_uids, uid);
    // Serves only as the parent in the case of an entity that another mover holds. At x = 20 it is
    // far from the bodies being tested.
    mover *lift = make_mover({{20, 0, 0}, {20, 4, 0}}, 1);
    mover *m = mover_create(info);
    ASSERT_TRUE(m && lift);
    enum { PLAIN, FAR, HIDDEN, ON_LIFT, ON_OTHER, SUBMARINE, SHOT, CARRIED };
    struct {
        const char *what;
        int twist;
        bool woken;
    } cases[] = {
        {"entity beside it", PLAIN, true},
        {"entity out of its box", FAR, false},
        {"hidden entity", HIDDEN, false},
        {"entity a mover holds", ON_LIFT, false},
        {"entity held by something else", ON_OTHER, true},
        {"submarine", SUBMARINE, false},
        {"shot", SHOT, true},
        {"entity it carries", CARRIED, false},
    };
    static obj_handle submarine;
    obj_world.entity_is_submarine = [](object *e) { return e->handle == submarine; };
    mover_post_load();
    ASSERT_EQ(m->brushes.count, 1);
    for (const auto &c : cases) {
        // With a radius of 0.5 a body at x = 2 reaches in to 1.5, half a unit off the brush's face
        // at 1, and still counts as lying against it. At x = 6 it does not.
        body.pos = {c.twist == FAR ? 6.0f : 2.0f, 0, 0};
        body.radius = 0.5f;
        object *o = obj_create(c.twist == SHOT ? OBJ_WEAPON : OBJ_ENTITY, 0, -1, body, 0, nullptr);
        ASSERT_NE(o, nullptr) << c.what;
        // The active flag is cleared first, so that finding it set afterwards can only come from
        // the activation.
        o->physics_info.flags &= ~uint32_t(PF_ACTIVE);
        if (c.twist == HIDDEN) o->flags |= OF_HIDDEN;
        if (c.twist == ON_LIFT) o->parent_handle = lift->handle;
        if (c.twist == ON_OTHER) o->parent_handle = crate->handle;
        submarine = c.twist == SUBMARINE ? o->handle : -1;
        // The list is cleared in each pass because the carried case puts in the handle of an
        // object that is deleted when the pass ends.
        varray_clear(m->carried);
        if (c.twist == CARRIED) varray_push(m->carried, o->handle);
        mover_activate(m->handle, -1, -1);
        EXPECT_EQ((o->physics_info.flags & PF_ACTIVE) != 0, c.woken) << c.what;
        mover_stop(m->handle);
        obj_delete(o);
    }
}

// The percent is taken off the time to go faster and added to it to go slower, and each call works
// on the result of the one before: 2 seconds less 25 percent are 1.5, and 1.5 plus 100 percent are
// 3.
TEST_F(World, ScalingAMoversSpeedChangesItsFirstLegsTimesByThePercent) {
    mover *m = make_mover({{0, 0, 0}, {0, 4, 0}}, 1, 2.0f);
    ASSERT_NE(m, nullptr);
    mover_scale_speed(m, true, 25.0f);
    EXPECT_FLOAT_EQ(m->keyframes[0].forward_time, 1.5f);
    EXPECT_FLOAT_EQ(m->keyframes[0].back_time, 1.5f);
    mover_scale_speed(m, false, 100.0f);
    EXPECT_FLOAT_EQ(m->keyframes[0].forward_time, 3.0f);
    EXPECT_FLOAT_EQ(m->keyframes[1].forward_time, 2.0f) << "only the first keyframe";
    // What is no mover answers as none.
    obj_create_info info;
    object *crate = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    EXPECT_EQ(mover_from_handle(crate->handle), nullptr);
    EXPECT_EQ(mover_from_handle(-1), nullptr);
    EXPECT_EQ(mover_from_handle(m->handle), m);
    mover *other = make_mover({{9, 0, 0}, {9, 4, 0}}, 1);
    // Keyframes live in each mover's own array, so the search goes by address: the same index in
    // two movers must lead to two different answers.
    EXPECT_EQ(mover_find_by_keyframe(&other->keyframes[1]), other);
    EXPECT_EQ(mover_find_by_keyframe(&m->keyframes[0]), m);
    // Just past a path's last keyframe is no keyframe of it.
    for (mover *of : {m, other})
        EXPECT_EQ(mover_find_by_keyframe(of->keyframes.end()), nullptr);
    EXPECT_EQ(mover_brush_from_handle(crate->handle), nullptr);
    EXPECT_EQ(mover_brush_from_handle(m->handle), nullptr);
    EXPECT_EQ(mover_brush_from_handle(-1), nullptr);
    EXPECT_FALSE(mover_is_travelling(crate));
    // Only a revolving mover is a door to the scripts.
    mover_create_info turn;
    varray_push(turn.keyframes, mover_keyframe{});
    turn.rotating = 1;
    mover *revolving = mover_create(turn);
    ASSERT_NE(revolving, nullptr);
    EXPECT_TRUE(mover_script_is_door(revolving));
    EXPECT_FALSE(mover_script_is_door(m));
    EXPECT_FALSE(mover_script_is_door(crate));
    // Only a mover with a room is an elevator.
    g_room room{};
    m->linked_room = &room;
    EXPECT_TRUE(mover_script_has_elevator_room(m));
    EXPECT_FALSE(mover_script_has_elevator_room(other));
    EXPECT_FALSE(mover_script_has_elevator_room(crate));
    m->linked_room = nullptr;
    // A script naming no mover, or something else, sets nothing going.
    for (obj_handle h : {obj_handle(-1), crate->handle})
        mover_script_activate(h, -1, -1);
    EXPECT_EQ(crate->physics_info.velocity.y, 0.0f);
    // A path without keyframes has nowhere to put the mover, so creation gives null. Callers have
    // to check for that.
    mover_create_info no_path;
    EXPECT_EQ(mover_create(no_path), nullptr);
}

// Facing the travel is worked out while the mover is on its way, so the cart keeps its +z facing
// after loading and turns to +x only with the first step.
TEST_F(World, WhatAMoverThatFacesItsTravelCarriesTurnsToItsWay) {
    obj_create_info info;
    info.pos = {0, 0.5f, 0};
    object *cart = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    mover_create_info rail;
    for (float x : {0.0f, 4.0f}) {
        mover_keyframe k;
        k.pos = {x, 0, 0};
        k.forward_time = k.back_time = 0.5f;
        varray_push(rail.keyframes, k);
    }
    varray_push(rail.carried_uids, cart->uid);
    rail.face_travel = 1;
    mover *m = mover_create(rail);
    ASSERT_NE(m, nullptr);
    mover_post_load();
    EXPECT_NEAR(cart->orient.fvec.z, 1.0f, 1e-5f) << "placed as it was made";
    mover_activate(m->handle, -1, -1);
    step(m);
    EXPECT_NEAR(cart->orient.fvec.x, 1.0f, 1e-5f) << "on its way along +x";
    // The flag is cleared in the middle of the leg. The cart goes back to facing +z, so its own
    // orientation was kept all along and not overwritten by the turned one.
    m->mflags &= ~uint32_t(MF_FACE_TRAVEL);
    step(m);
    EXPECT_NEAR(cart->orient.fvec.z, 1.0f, 1e-5f) << "a mover that does not face keeps it";
}

// The answer for an unknown, empty or null name is 0, which lies outside the modes 1 to 5. The
// level reader in turn makes a mode of 0 into 1.
TEST(MoverPathModes, NamesIgnoreCaseAndOthersAreNone) {
    const struct {
        const char *name;
        int mode;
    } names[] = {{"Loop", 1}, {"LOOP", 1}, {"ping pong", 2}, {"Ping Pong", 2},
                 {"Once", 0}, {"", 0},     {nullptr, 0}};
    for (const auto &n : names)
        EXPECT_EQ(mover_path_mode_from_name(n.name), n.mode) << (n.name ? n.name : "null");
}

TEST_F(World, ZeroTravelTimeArrivesInOneFrame) {
    // No finite speed covers 4 units in no time, so a zero time has to be treated as an arrival
    // within the frame and must not be divided by.
    mover *m = make_mover({{0, 0, 0}, {0, 4, 0}}, 1, 0.0f);
    ASSERT_NE(m, nullptr);
    mover_activate(m->handle, -1, -1);
    step(m);
    EXPECT_EQ(m->from, 1);
    EXPECT_EQ(m->pos.y, 4.0f);
}

TEST_F(World, APauseThatEndsJustAsTheGameClockWrapsLastsItsFullTime) {
    // The frame it arrives at its pause in and how many frames it holds
    // there, from a clock that starts at `start`.
    struct run_t {
        int arrival = 0, held = 0;
    };
    auto run = [](int start) {
        // Each run starts from fresh clocks and then moves the game clock to the wanted start, so
        // the two runs differ only in the time they begin at.
        timestamp_clocks_reset();
        timestamp_advance_clocks(start - timestamp_game_now());
        mover_create_info info = paused_path(1.0f);
        mover *m = mover_create(info);
        run_t r;
        // The lambda returns a value and so cannot use an ASSERT. A mover that was not made leaves
        // arrival at 0, which the caller's ASSERT_GT catches.
        if (!m) return r;
        mover_activate(m->handle, -1, -1);
        // Counting from 1 leaves 0 free to mean that the mover has not arrived. The loop ends on
        // the first frame past x = 1, when the pause is over, and the exact comparison with 1
        // works because the mover is put on the keyframe itself.
        for (int f = 1; f <= 60 && m->pos.x <= 1.0f; f++) {
            step(m);
            if (m->pos.x == 1.0f) {
                if (!r.arrival) r.arrival = f;
                r.held++;
            }
        }
        obj_delete(m);
        return r;
    };
    const run_t plain = run(1);
    ASSERT_GT(plain.arrival, 0);
    // The pause at the middle keyframe is 0.2 seconds, or four frames of a twentieth.
    EXPECT_GE(plain.held, 4);
    // The pause's end falls on the clock's wrap, its stamp on 0.
    const int ms = int(frametime * 1000.0f);
    // The start is set so that the clock reads TIMESTAMP_WRAP - 200 in the arrival frame, and the
    // 200 ms pause then ends on the wrap. With 50 ms frames and an arrival in the tenth, that is a
    // start 700 ms before the wrap. A timer that took a stamp of 0 as unset would cut the pause
    // short or hold it for good.
    const run_t wrapped = run(TIMESTAMP_WRAP - 200 - ms * plain.arrival);
    EXPECT_EQ(wrapped.arrival, plain.arrival);
    EXPECT_EQ(wrapped.held, plain.held);
    timestamp_clocks_reset();
}

TEST_F(World, ArrivalEventFiresOnArrivalAndAgainWhenThePauseEnds) {
    // A Delay event without delay passes its activation to a level sound.
    event *e = event_create({0, 0, 0}, EVENT_DELAY);
    ASSERT_NE(e, nullptr);
    e->uid = 900;
    e->delay = 0.0f;
    varray_push(e->links, 4242);
    sound_switches = 0;
    STAND_IN_SET(level_sound_switch, [](int32_t uid, bool on) {
        if (uid == 4242 && on) sound_switches++;
        return true;
    });
    mover_create_info info;
    mover_keyframe a, b;
    b.pos = {2, 0, 0};
    a.forward_time = a.back_time = 0.5f;
    b.pause_time = 1.0f;
    b.arrival_event = 900;
    varray_push(info.keyframes, a);
    varray_push(info.keyframes, b);
    // Out and back, so the mover has somewhere to go after its pause at the far keyframe. The
    // second firing belongs to that departure.
    info.path_mode = 2;
    info.waits_trigger = 0;
    mover *m = mover_create(info);
    mover_activate(m->handle, -1, -1);
    for (int i = 0; i < 14 && m->from != 1; i++)
        step(m);
    ASSERT_EQ(m->from, 1);
    EXPECT_EQ(sound_switches, 1);
    EXPECT_TRUE(m->mflags & MF_WAITING);
    // Ten frames are half of the one-second pause, so the mover is still waiting and the event
    // must not fire again yet.
    for (int i = 0; i < 10; i++)
        step(m);
    EXPECT_EQ(sound_switches, 1) << "the pause is not over yet";
    // The target turns to 0 in the frame the mover sets off home, which is the moment of the
    // second firing.
    for (int i = 0; i < 20 && m->target != 0; i++)
        step(m);
    EXPECT_EQ(m->target, 0);
    EXPECT_EQ(sound_switches, 2);
}

TEST_F(World, DoorWaitsOpenAndReversesWhileSomeoneIsInItsTrigger) {
    trigger_create_info t;
    t.shape = TRIGGER_SPHERE;
    t.pos = {0, 0, 0};
    t.radius = 3.0f;
    trigger *tr = trigger_create(t);
    ASSERT_NE(tr, nullptr);
    mover_create_info info;
    mover_keyframe a, b;
    b.pos = {0, 4, 0};
    a.forward_time = a.back_time = 1.0f;
    b.pause_time = 0.5f;
    varray_push(info.keyframes, a);
    varray_push(info.keyframes, b);
    // This mode would send the door back by itself once its half-second pause is over, so its
    // staying open can only be due to the walker.
    info.path_mode = 2;
    mover *door = mover_create(info);
    ASSERT_TRUE(door->mflags & MF_WAITS_TRIGGER);
    obj_create_info body;
    body.pos = {1, 0, 0};
    object *walker = obj_create(OBJ_ENTITY, 0, -1, body, 0, nullptr);
    ASSERT_NE(walker, nullptr);

    // The door is told which trigger set it going. That is the one whose occupants keep it open;
    // the walker at (1, 0, 0) is well inside the radius of 3.
    mover_activate(door->handle, tr->handle, walker->handle);
    int frames_open = 0, frames_held = 0;
    for (int i = 0; i < 60; i++) {
        step(door);
        // Counting begins at the first frame open and then goes on whatever the door does, while
        // frames_held grows only when it stands at the very top. If the two are equal, it did not
        // leave for a single frame. Opening takes 20 of the 60 frames and the pause 10 more.
        if (frames_open > 0 || door->from == 1) {
            frames_open++;
            frames_held += door->from == 1 && door->pos.y == 4.0f;
        }
    }
    // Long past its pause: it holds open, never setting out to close, while
    // the walker stands there.
    EXPECT_GT(frames_open, 30);
    EXPECT_EQ(frames_held, frames_open);
    EXPECT_TRUE(door->mflags & MF_WAITING);

    obj_set_pos(walker, {10, 0, 0});
    for (int i = 0; i < 15 && door->target != 0; i++)
        step(door);
    ASSERT_EQ(door->target, 0) << "the door closes once the trigger is empty";
    // Two further frames bring the door clearly below its open height, so that reversing can be
    // told from never having left.
    step(door);
    step(door);
    float closing_y = door->pos.y;
    obj_set_pos(walker, {1, 0, 0});
    step(door);
    // The reversal comes within one frame of the walker's return: the target flips to the open end
    // and MF_FORWARD is set again, without the door first reaching its shut end.
    EXPECT_EQ(door->target, 1) << "someone came back: it opens again";
    EXPECT_TRUE(door->mflags & MF_FORWARD);
    for (int i = 0; i < 5; i++)
        step(door);
    EXPECT_GT(door->pos.y, closing_y);
}

TEST_F(World, SaveRecordKeepsTheMoverAndATargetOfMinusOne) {
    mover *m = make_mover({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 3);
    m->uid = 7001;
    m->from = 2;
    m->target = -1;
    m->speed = 1.5f;
    m->distance = 0.25f;
    m->segment_time = 0.75f;
    m->stop_at = 1;
    m->mflags |= MF_WAITING;
    timestamp_set(m->pause_timer, 1500);
    uint8_t block[MOVER_SAVE_RECORD_SIZE * 2];
    // Two movers and room for one: one record, and nothing past it.
    mover *other = make_mover({{5, 0, 0}, {6, 0, 0}}, 1);
    // A marker in the first byte past the one record there is room for. Saving must stop at the
    // limit and leave it alone.
    block[MOVER_SAVE_RECORD_SIZE] = 0xAB;
    ASSERT_EQ(mover_save(block, 1), 1);
    EXPECT_EQ(block[MOVER_SAVE_RECORD_SIZE], 0xAB);
    obj_delete(other);
    ASSERT_EQ(mover_save(block, 2), 1);
    // Bytes 64 and 65 hold from and target in one byte each, so the resting target of -1 is stored
    // as 0xFF and has to be read back as signed.
    EXPECT_EQ(block[64], 2);
    EXPECT_EQ(block[65], 0xFF);

    // Each saved field is set to something else first, so that a field the restore forgets shows
    // up. MF_PLACE is set for the same reason: it must be gone afterwards.
    m->from = 0;
    m->target = 1;
    m->speed = m->distance = m->segment_time = 0.0f;
    m->stop_at = -1;
    m->mflags = MF_PLACE;
    mover_restore(block, 1);
    EXPECT_EQ(m->from, 2);
    EXPECT_EQ(m->target, -1);
    EXPECT_FLOAT_EQ(m->speed, 1.5f);
    EXPECT_FLOAT_EQ(m->distance, 0.25f);
    EXPECT_FLOAT_EQ(m->segment_time, 0.75f);
    EXPECT_EQ(m->stop_at, 1);
    EXPECT_EQ(m->mflags, uint32_t(MF_WAITING | MF_FORWARD)) << "the upper half is 0";
    EXPECT_NEAR(timestamp_time_left(m->pause_timer), 1500, 1);
    EXPECT_TRUE(mover_restored());

    // The first keyframe is one to stop at too.
    m->stop_at = 0;
    ASSERT_EQ(mover_save(block, 2), 1);
    m->stop_at = -1;
    mover_restore(block, 1);
    EXPECT_EQ(m->stop_at, 0);

    // Keyframes the path does not have, the first past its end or far
    // past, come back as its first, at rest.
    for (uint8_t past : {3, 40}) {
        // The path has keyframes 0 to 2, so 3 is the first bad number. Bytes 64, 65 and 92 are
        // from, target and stop_at; using them unchecked would index past the keyframe array.
        block[64] = block[65] = block[92] = past;
        mover_restore(block, 1);
        EXPECT_EQ(m->from, 0) << int(past);
        EXPECT_EQ(m->target, -1) << int(past);
        EXPECT_EQ(m->stop_at, -1) << int(past);
    }
}

TEST_F(World, ARevolvingDoorSavedMidTurnComesBackAtItsAngleAndTurnsOn) {
    mover_create_info info;
    mover_keyframe k;
    k.uid = 300;
    k.angle = 1.5f;
    k.forward_time = k.back_time = 1.0f;
    varray_push(info.keyframes, k);
    info.rotating = 1;
    mover *door = mover_create(info);
    ASSERT_NE(door, nullptr);
    mover_activate(door->handle, -1, -1);
    for (int i = 0; i < 10; i++)
        step(door);
    const float angle = door->angle;
    ASSERT_NEAR(angle, 0.75f, 0.05f);
    uint8_t block[MOVER_SAVE_RECORD_SIZE];
    ASSERT_EQ(mover_save(block, 1), 1);

    // The level made afresh, then the record and the post-load step.
    door->angle = 0.0f;
    door->target = -1;
    door->segment_time = 0.0f;
    mover_restore(block, 1);
    mover_post_load();
    EXPECT_FLOAT_EQ(door->angle, angle);
    for (int i = 0; i < 40 && door->target != -1; i++)
        step(door);
    EXPECT_EQ(door->target, -1);
    // Ending at 1.5 shows that the time already spent turning came back too: the door finishes the
    // second half of its turn instead of making a whole new one.
    EXPECT_FLOAT_EQ(door->angle, 1.5f);
}

// Braking starts at the first frame the mover is at or past the point from
// which it slows to a stop at the end, out and back. With no room to brake
// before that point, it runs out at full speed and crawls all the way back.
TEST_F(World, AMoverBrakesFromTheFrameItReachesItsBrakingPoint) {
    frametime = 0.25f;
    const float crawl = MOVER_MIN_SPEED;
    // At 4 units a second with a deceleration of 1, braking takes 2 units. Two frames of 1 unit
    // reach that point, then 3, 2 and 1 bring it to 3.5, and the last half unit is crept at the
    // least speed, to arrive on frame 11. With a deceleration of 2 braking would need all 4 units,
    // so the braking point is the start itself.
    const struct {
        float decel; // 4 units a second: the braking point is 4 - 2 decel along
        std::vector<float> out, back;
        int out_frames;
    } cases[] = {
        {1.0f, {4.0f, 4.0f, 3.0f, 2.0f, 1.0f}, {4.0f, 4.0f, 3.0f, 2.0f, 1.0f}, 11},
        {2.0f, {4.0f, 4.0f, 4.0f}, {crawl, crawl, crawl}, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("deceleration " + std::to_string(c.decel));
        mover_create_info info;
        for (float y : {0.0f, 4.0f}) {
            mover_keyframe k;
            k.pos = {0, y, 0};
            k.forward_time = k.back_time = 1.0f;
            k.decel_time = c.decel;
            varray_push(info.keyframes, k);
        }
        info.path_mode = 2;
        info.waits_trigger = 0;
        mover *m = mover_create(info);
        ASSERT_NE(m, nullptr);
        mover_activate(m->handle, -1, -1);
        std::vector<float> legs[2];
        int out_frames = 0;
        for (int i = 0; i < 100 && m->target != -1; i++) {
            const int from = m->from;
            step(m);
            // The step that arrives changes from, so its speed is not recorded. That is why a leg
            // of four frames at full speed lists only three speeds.
            if (m->from == from) legs[from].push_back(m->speed);
            if (from == 0 && m->from == 1) out_frames = i + 1;
        }
        ASSERT_EQ(m->target, -1);
        EXPECT_EQ(out_frames, c.out_frames) << "arrived on the frame it covers the leg";
        // Drops the frames crept at the end of the leg. A leg with too few speeds would be filled
        // up with zeros, which match none of the expected values.
        legs[0].resize(c.out.size());
        legs[1].resize(c.back.size());
        EXPECT_EQ(legs[0], c.out);
        EXPECT_EQ(legs[1], c.back);
        obj_delete(m);
    }
}

TEST_F(World, LevelChunksMakeMoversOfEveryVersionAndRefuseShortOnes) {
    zql_mover z;
    zql_keyframe a, b;
    b.pos = {0, 3, 0};
    a.uid = 50;
    a.forward_time = 2.0f;
    a.back_time = 9.0f; // not in a version-92 file
    a.degrees = 90.0f;  // nor this
    z.keyframes = {a, b};
    // There is no such mode, so the reader must fall back to 1.
    z.path_mode = 7;
    z.brush_uids = {51};
    for (int version : {92, 180}) {
        SCOPED_TRACE("version " + std::to_string(version));
        mover *m = read_chunk(z, version, 50);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->path_mode, 1);
        // The older layout has one time for both ways, so the back time there is a copy of the
        // forward 2 seconds. The angle is stored in degrees and its sign is turned round on
        // reading: 90 becomes -pi / 2.
        EXPECT_EQ(m->keyframes[0].back_time, version == 92 ? 2.0f : 9.0f);
        EXPECT_FLOAT_EQ(m->keyframes[0].angle, version == 92 ? 0.0f : -1.5707963f);
        EXPECT_EQ(mover_find_by_brush_uid(51), m);
        obj_delete(m);
    }
    // Each field from the version that first holds it, at the versions
    // where one comes or goes.
    a.orient = matrix_ctor_axis_angle({1, 0, 0}, 0.5f);
    a.event = 77;
    a.items[0] = 5;
    a.items[1] = 6;
    z.keyframes = {a, b};
    z.path_mode = 5;
    z.rotating = 1;
    for (int version : {103, 104, 105, 106, 107, 141, 142, 148, 149, 157, 158}) {
        SCOPED_TRACE("version " + std::to_string(version));
        mover *m = read_chunk(z, version, 50);
        ASSERT_NE(m, nullptr);
        const mover_keyframe &k = m->keyframes[0];
        EXPECT_EQ(m->path_mode, 5);
        // The versions come in pairs on either side of a change: rotating appears at 105, the
        // orientation at 107, the angle at 142 and the second item at 149. Below 107 the axis,
        // which is the orientation's up vector, stays zero, and such a mover turns none of its
        // load.
        EXPECT_EQ(mover_is_rotating(m), version >= 105);
        EXPECT_FLOAT_EQ(k.orient.uvec.y, version >= 107 ? a.orient.uvec.y : 0.0f);
        EXPECT_FLOAT_EQ(k.axis.z, version >= 107 ? a.orient.uvec.z : 0.0f);
        EXPECT_FLOAT_EQ(k.back_time, 9.0f);
        EXPECT_EQ(k.arrival_event, 77);
        EXPECT_EQ(k.items[1], version >= 149 ? 6 : -1);
        EXPECT_FLOAT_EQ(k.angle, version >= 142 ? -1.5707963f : 0.0f);
        // The second keyframe is read right only if the first took exactly the bytes its version
        // has, so this also checks the fields that are not compared above.
        EXPECT_EQ(m->keyframes[1].pos.y, 3.0f);
        obj_delete(m);
    }
    for (int mode : {6, 0, -3}) { // no such mode: the first
        z.path_mode = mode;
        mover *m = read_chunk(z, 180, 50);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->path_mode, 1) << mode;
        obj_delete(m);
    }

    zql_bytes body = zql_movers_body({z}, 180);
    // The two upper bytes of the count are overwritten, which makes the 2 keyframes 0x7FFF0002.
    // That is still a positive number, so the reader must hold it against what the chunk can
    // contain and not just look at its sign.
    body[4 + 2 + 2] = 0xFF; // a keyframe count no chunk can hold
    body[4 + 2 + 3] = 0x7F;
    yfile_stream s;
    yfile_stream_init_memory(s, body.data(), int(body.size()), "movers");
    yfile_stream_set_version(s, 180);
    EXPECT_FALSE(level_read_movers(s));
    // A refused chunk must leave no half-made mover behind.
    EXPECT_EQ(mover_count(), 0);
}

TEST_F(World, TheBrushChunkMakesEachBrushOfEveryVersionAndRefusesAShortOne) {
    zql_mover_brush a, b;
    a.uid = 61;
    a.pos = {1, 2, 3};
    b.uid = 62;
    b.pos = {4, 5, 6};
    for (int version : {121, 122, 180}) {
        SCOPED_TRACE("version " + std::to_string(version));
        zql_bytes body = zql_mover_brushes_body({a, b}, version);
        yfile_stream s;
        yfile_stream_init_memory(s, body.data(), int(body.size()), "brushes");
        yfile_stream_set_version(s, version);
        ASSERT_TRUE(level_read_mover_solids(s)) << yrec_error();
        // Reading has to stop exactly at the end for each layout, or the chunk after this one
        // would be read from the wrong place.
        EXPECT_EQ(s.position, s.size);
        for (const zql_mover_brush &r : {a, b}) {
            object *o = obj_find_by_uid(r.uid);
            ASSERT_NE(o, nullptr) << r.uid;
            EXPECT_EQ(o->type, OBJ_MOVER_BRUSH);
            EXPECT_EQ(mover_brush_from_handle(o->handle), o);
            EXPECT_NE(mover_brush_solid(o), nullptr);
            EXPECT_EQ(o->pos.z, r.pos.z);
            obj_delete(o);
        }
        // A brush is nothing without its solid, so none is made, and asking no brush for its solid
        // gives null.
        EXPECT_EQ(mover_brush_create(63, nullptr, {0, 0, 0}, zql_identity), nullptr);
        EXPECT_EQ(mover_brush_solid(nullptr), nullptr);
        // Cut inside the last brush: refused.
        body.resize(body.size() - 4);
        yfile_stream_init_memory(s, body.data(), int(body.size()), "brushes");
        yfile_stream_set_version(s, version);
        EXPECT_FALSE(level_read_mover_solids(s));
        // The first brush is whole and may have been made before the cut was met, so whatever is
        // there is removed and the next version can use the same uids. The next object is fetched
        // before the current one is deleted.
        for (object *o = obj_type_first(OBJ_MOVER_BRUSH); o;) {
            object *next = obj_type_next(o);
            obj_delete(o);
            o = next;
        }
    }
}

// A mover's sounds on the loopback device: the start and the loop as it
// sets off (a trigger door's last leg home plays the close sound instead),
// the loop stopped and the stop sound at each rest, a keyframe's pause
// included.
TEST_F(World, AMoverSoundsItsStartLoopAndStopAndATriggerDoorItsCloseOnTheWayBack) {
    temp_dir root;
    ASSERT_TRUE(write_sound_project(root.path()));
    std::vector<pack_item> items = {table_pack_item("foley.tbl", minimal_foley_table),
                                    table_pack_item("materials.tbl", minimal_materials_table)};
    for (const char *name :
         {"start.wav", "loop.wav", "stop.wav", "close.wav", "near.wav", "far.wav"})
        items.push_back(
            {name, wave_build(wave_tone(11025, 300, 0.05, 0.5), 1, 11025, WAVE_CODEC_PCM8)});
    ASSERT_TRUE(pack_write(root.path() + "/audio.ypp", items));
    // The file system is started again on the temporary root so that the sounds come from the pack
    // just written. This has to happen before the sound system is brought up.
    yfile_shutdown();
    yfile_init(root.path().c_str(), true);
    yfile_add_path_type("", ".ypp .bty .tbl", true);
    ds_set_output(PLAT_AUDIO_LOOPBACK, 44100);
    ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);

    for (uint8_t waits_trigger : {0, 1}) {
        SCOPED_TRACE(waits_trigger ? "trigger door" : "plain mover");
        mover_create_info info = paused_path(4.0f);
        info.path_mode = 1;
        info.waits_trigger = waits_trigger;
        name_sounds(info);
        mover *m = mover_create(info);
        ASSERT_NE(m, nullptr);
        const int start = m->sounds[MOVER_SOUND_START], loop = m->sounds[MOVER_SOUND_LOOP],
                  stop = m->sounds[MOVER_SOUND_STOP], close = m->sounds[MOVER_SOUND_CLOSE];
        ASSERT_GE(std::min({start, loop, stop, close}), 0);
        sounds_heard heard;
        // Calling it hands over what has been heard since the last call. This first call throws
        // away whatever came before, so the next one reports only what the activation starts.
        heard();
        // What is heard from each change of the mover's state to the next.
        auto run = [&](int frames) {
            std::vector<std::vector<int>> out;
            for (int f = 0; f < frames; f++) {
                step(m);
                std::vector<int> now = heard();
                if (!now.empty()) out.push_back(sorted(now));
            }
            return out;
        };

        mover_activate(m->handle, -1, -1);
        EXPECT_EQ(sorted(heard()), sorted({start, loop}));
        // The handle is copied because the mover sets its own slot back to -1 when it rests, and
        // the checks below still need to ask after this very sound.
        const snd_handle looping = m->playing[MOVER_SOUND_LOOP];
        EXPECT_TRUE(snd_is_playing(looping));
        step(m);
        EXPECT_TRUE(snd_is_playing(looping));
        const float was = m->pos.x;
        step(m);
        EXPECT_GT(was, 0.0f);
        // The low byte of a handle picks the sound's instance. Its position is the mover's from
        // before the latest step, so the loop trails the mover by one frame.
        EXPECT_EQ(snd_get_instance(looping & 0xFF)->position.x, was) << "the loop follows it";
        const std::vector<std::vector<int>> there = {{stop}, sorted({start, loop}), {stop}};
        // The path is 0, 4 and 8 with a pause at 4, about 1.2 seconds in all, so 120 frames leave
        // plenty of silence afterwards in which an unwanted sound would be noticed.
        EXPECT_EQ(run(120), there) << "a rest at the pause and at the end";
        EXPECT_FALSE(snd_is_playing(looping)) << "the loop stops at the first rest";
        EXPECT_EQ(m->target, -1);
        EXPECT_EQ(m->playing[MOVER_SOUND_LOOP], -1);

        // Back, the last leg toward the first keyframe is the closing one.
        mover_activate(m->handle, -1, -1);
        EXPECT_EQ(sorted(heard()), sorted({start, loop}));
        // The way back has two legs. The first begins with the start sound even for a trigger
        // door, and only the leg from the middle keyframe to the first has the close sound in its
        // place.
        const int closing = waits_trigger ? close : start;
        const std::vector<std::vector<int>> back = {{stop}, sorted({closing, loop}), {stop}};
        EXPECT_EQ(run(120), back);
        EXPECT_EQ(m->target, -1);
        EXPECT_EQ(m->playing[MOVER_SOUND_LOOP], -1);

        // Removed on its way, it silences its loop and lets its start play out.
        mover_activate(m->handle, -1, -1);
        const snd_handle starting = m->playing[MOVER_SOUND_START];
        const snd_handle looping_out = m->playing[MOVER_SOUND_LOOP];
        obj_delete(m);
        EXPECT_FALSE(snd_is_playing(looping_out));
        EXPECT_TRUE(snd_is_playing(starting));
        // The start sound outlives its mover, so it is stopped here before the next pass begins to
        // listen.
        snd_stop(starting);
    }

    // One level's movers are heard twice as far: 8 units off, a mover
    // sounds in full there and at 5/8 elsewhere.
    for (const char *level_file : {"L14S1.zql", "l14s2.zql"}) {
        SCOPED_TRACE(level_file);
        const bool far = std::string(level_file) == "l14s2.zql";
        std::snprintf(level.current_file_name, sizeof level.current_file_name, "%s", level_file);
        mover_create_info info;
        varray_push(info.keyframes, mover_keyframe{});
        info.sounds[MOVER_SOUND_LOOP] = far ? "far.wav" : "near.wav";
        mover *m = mover_create(info);
        ASSERT_NE(m, nullptr);
        float volume = 0.0f;
        // Asks for the volume at a distance of 8 without moving the mover or playing anything, so
        // one default keyframe is enough for it.
        snd_calc_3d(m->sounds[MOVER_SOUND_LOOP], {8, 0, 0}, 1.0f, &volume, nullptr);
        EXPECT_FLOAT_EQ(volume, far ? 1.0f : 0.625f);
        obj_delete(m);
    }
    // The name is cleared again, as it affects the movers created after this point.
    level.current_file_name[0] = 0;

    // A revolving door that turns out and back stops its sounds at each end
    // and starts them again only after a pause.
    for (float pause : {0.0f, 0.5f}) {
        SCOPED_TRACE("pause " + std::to_string(pause));
        mover_create_info info;
        mover_keyframe k;
        k.angle = 1.5f;
        k.forward_time = k.back_time = 0.5f;
        k.pause_time = pause;
        varray_push(info.keyframes, k);
        info.rotating = 1;
        info.path_mode = 2;
        info.waits_trigger = 0;
        name_sounds(info);
        mover *door = mover_create(info);
        ASSERT_NE(door, nullptr);
        const int start = door->sounds[MOVER_SOUND_START], loop = door->sounds[MOVER_SOUND_LOOP],
                  stop = door->sounds[MOVER_SOUND_STOP], close = door->sounds[MOVER_SOUND_CLOSE];
        sounds_heard heard;
        heard();
        mover_activate(door->handle, -1, -1);
        EXPECT_EQ(sorted(heard()), sorted({start, loop}));
        const snd_handle turning = door->playing[MOVER_SOUND_LOOP];
        EXPECT_TRUE(snd_is_playing(turning));
        std::vector<std::vector<int>> after;
        for (int f = 0; f < 80 && door->target != -1; f++) {
            // The handle of the first loop is kept throughout, so the check below also shows that
            // a loop begun after the pause is a new sound and not the old one going on.
            step(door);
            if (std::vector<int> now = heard(); !now.empty()) {
                after.push_back(sorted(now));
                EXPECT_FALSE(snd_is_playing(turning)) << "the loop stops at the end of the turn";
            }
        }
        EXPECT_EQ(door->target, -1);
        // Without a pause the door turns back in silence: one stop at the end of the turn and one
        // when it is home. With a pause it sets off again with the close sound and a new loop, and
        // a stop sound in the same frame. Unlike the sliding mover, it plays the close sound
        // although it waits for no trigger.
        const std::vector<std::vector<int>> straight = {{stop}, {stop}};
        const std::vector<std::vector<int>> paused = {{stop}, sorted({stop, close, loop}), {stop}};
        EXPECT_EQ(after, pause > 0.0f ? paused : straight);
        obj_delete(door);
    }
    // Taken down in the reverse of the order they were brought up, the sounds before the files
    // they were read from.
    snd_game_close();
    yfile_shutdown();
}
