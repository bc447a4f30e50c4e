/*
 * Checks how a character's motions are mixed into bone matrices and then into skinned vertices. A
 * test makes a skeleton, registers motions as states or actions, gives them weights or plays them,
 * advances the instance by some seconds and reads the pose. Advancing moves the ticks, picks the
 * leading action, drops finished ones and marks the pose as out of date; reading a bone then
 * evaluates it. Weights changed between two advances therefore show after the second one. Motion
 * indexes belong to the character, while positions in the active list belong to the instance, and
 * the two need not agree.
 */
#include "tests/ysdk/ca/ca_fixture.h"
#include "ysdk/os/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr float PI = 3.14159265f;

// Dividing by 360 instead of 180 gives the half angle that a quaternion holds: 90 degrees becomes
// {0, 0.7071, 0, 0.7071}.
quat turn_y(float degrees) {
    const float h = degrees * PI / 360.0f;
    return {0, std::sin(h), 0, std::cos(h)};
}

// A motion of n bones that holds one rotation (and position) per bone,
// with the given bone weights (1 when not given).
zqa_motion still(int n, const std::vector<float> &degrees, int start = 0, int end = 4800,
                 const std::vector<float> &weights = {}, const std::vector<vector> &pos = {}) {
    zqa_motion m;
    m.start = start;
    m.end = end;
    for (int b = 0; b < n; b++)
        m.tracks.push_back(zqa_still_track(turn_y(b < (int)degrees.size() ? degrees[(size_t)b] : 0),
                                           b < (int)pos.size() ? pos[(size_t)b] : vector{0, 0, 0},
                                           b < (int)weights.size() ? weights[(size_t)b] : 1.0f));
    return m;
}

// make has to run first in a test, since add registers motions on the character it creates. The
// instance is built on that character, so TearDown drops it before the base class cleans up.
class PoseTest : public CaRoot {
  protected:
    base_character *c = nullptr;
    std::unique_ptr<ca_anim_instance> a;

    void make(const std::vector<int> &parents) {
        c = skeleton(parents);
        a = std::make_unique<ca_anim_instance>(c);
    }
    int add(const char *name, const zqa_motion &m, bool state) {
        put_motion(std::string(name) + ".zqa", m);
        return character_load_skeleton(c, name, state);
    }
    void TearDown() override {
        a.reset();
        CaRoot::TearDown();
    }
    float bone_turn(int bone) { return turn_degrees(ca_get_bone_matrix(a.get(), bone).rot); }
};

TEST_F(PoseTest, StatesShareOnePhase) {
    make({-1});
    const int slow = add("slow", turning_motion(1, 0, 90, 0, 4800), true);
    const int fast = add("fast", turning_motion(1, 0, 90, 480, 2880), true);
    ca_set_weight(a.get(), slow, 1.0f);
    ca_set_weight(a.get(), fast, 1.0f);
    // States of different length run on one phase whose speed is the mean of their own speeds.
    // Here that is 0.0003125 a tick, or 0.05 for each step of 160 ticks: after the first step the
    // slow motion is near tick 240 and the fast one near 480 + 120 = 600.
    const double per_tick = (1.0 / 4800 + 1.0 / 2400) / 2;
    for (int k = 1; k <= 12; k++) {
        ca_advance(a.get(), 1.0f / 30.0f); // 160 ticks
        const double want = std::fmod(k * 160 * per_tick, 1.0);
        ASSERT_NEAR(a->phase, want, 1e-5) << k;
        const ca_active_motion &s = a->active[ca_find_active(a.get(), slow)];
        const ca_active_motion &f = a->active[ca_find_active(a.get(), fast)];
        EXPECT_EQ(s.tick, (int)(4800.0 * a->phase));
        EXPECT_EQ(f.tick, (int)(2400.0 * a->phase) + 480);
    }
    EXPECT_EQ(a->primary_state, 0) << "the first of equal weights";
}

TEST_F(PoseTest, EventsFireWhenPassedAndOnWrap) {
    make({-1});
    const int loop = add("loop", turning_motion(1, 0, 90), true);
    // Events are given in frames of 160 ticks. This one sits at tick 0, where the motion begins,
    // so it does not fire on the first step; it fires when the wrap from 4320 to 960 passes the
    // start.
    character_add_event(c, loop, "start", 0);
    character_add_event(c, loop, "step", 15); // tick 2400
    ca_set_weight(a.get(), loop, 1.0f);
    // 0.3 s a step: ticks 1440, 2880, 4320, then the wrap to 960.
    const char *fired[4] = {nullptr, "step", nullptr, "start"};
    for (int k = 0; k < 4; k++) {
        ca_advance(a.get(), 0.3f);
        for (const char *e : {"start", "step"}) {
            const bool want = fired[k] && std::strcmp(fired[k], e) == 0;
            EXPECT_EQ(ca_check_event(a.get(), e), want) << k << " " << e;
            EXPECT_FALSE(ca_check_event(a.get(), e)) << "true only once";
        }
    }
    EXPECT_NEAR(a->active[0].tick, 960, 1);
}

TEST_F(PoseTest, EventSlotsAreSharedAndBounded) {
    make({-1});
    const int m = add("walk", turning_motion(1, 0, 10), true);
    character_add_event(c, m, "left", 3);
    character_add_event(c, m, "left", 9);
    character_add_event(c, m, "right", 12);
    character_add_event(c, m, "third", 20);
    character_add_event(c, m, "much_too_long_event", 1);
    // Events live in the shared cache slot, not in the character. There is room for two names: a
    // second "left" keeps the first tick, 480, and "third" finds no place.
    const motion_slot *s = c->motions[m];
    EXPECT_STREQ(s->events[0].name, "left");
    EXPECT_EQ(s->events[0].tick, 3 * 160);
    EXPECT_STREQ(s->events[1].name, "right");
    EXPECT_EQ(motion_event_find(s, "third"), -1);
    // Another character using the motion sees the same events.
    base_character *other = skeleton({-1}, "other");
    EXPECT_EQ(other->motions[character_load_skeleton(other, "WALK.zqa", true)], s);
}

TEST_F(PoseTest, RegistrationKeepsIndexPerSort) {
    make({-1});
    const int s1 = add("wave", turning_motion(1, 0, 10), true);
    EXPECT_EQ(character_load_skeleton(c, "wave", true), s1);
    // The same name as an action gets its own index in the character's list, yet both entries
    // point to one cache slot, which is why it counts two references.
    const int a1 = character_load_skeleton(c, "wave", false);
    EXPECT_NE(a1, s1);
    EXPECT_EQ(c->motion_count, 2);
    EXPECT_EQ(c->motions[s1]->references, 2) << "one per list entry";
    EXPECT_EQ(character_unload(c, false), 2);
    EXPECT_EQ(motion_cache_used(), 0) << "unloading gave back every reference";
}

TEST_F(PoseTest, SeventeenthMotionIsRefused) {
    make({-1});
    for (int i = 0; i < 17; i++) {
        const int m = add(("m" + std::to_string(i)).c_str(), turning_motion(1, 0, (float)i), true);
        ca_set_weight(a.get(), m, 1.0f);
    }
    EXPECT_EQ(a->active_count, 16);
    // Motion 16 is the seventeenth. A full active list turns it away with -1 and keeps its 16
    // entries as they were.
    EXPECT_EQ(ca_activate(a.get(), 16), -1);
    EXPECT_EQ(a->active_count, 16);
    EXPECT_EQ(ca_find_active(a.get(), 16), -1);
    EXPECT_EQ(ca_activate(a.get(), 3), 3) << "an active one is still found";
}

TEST_F(PoseTest, MotionNotCoveringTheSkeletonIsRefused) {
    make({-1, 0, 1});
    zqa_motion m = turning_motion(3, 1, 40);
    // The header now claims one track for a skeleton of three bones. The motion is turned away
    // when it is given a weight, with a message that names it.
    m.track_count = 1;
    const int bad = add("short", m, true);
    const int good = add("good", turning_motion(3, 1, 40), true);
    ca_set_weight(a.get(), bad, 1.0f);
    EXPECT_EQ(a->active_count, 0);
    EXPECT_NE(std::strstr(message_text, "short"), nullptr);
    ca_set_weight(a.get(), good, 1.0f);
    ca_set_weight(a.get(), 99, 1.0f);
    ca_set_weight(a.get(), -1, 1.0f);
    EXPECT_EQ(a->active_count, 1);
}

TEST_F(PoseTest, PrimaryActionHoldsOthersLeave) {
    make({-1, 0});
    const int idle = add("idle", still(2, {0, 0}), true);
    const int shoot = add("shoot", still(2, {0, 70}, 0, 960), false);
    // Nod's root weight of 5 beats shoot's 1, so it takes the lead at the next advance. It ends at
    // tick 320, and the second advance reaches 480, so it drops out then.
    const int nod = add("nod", still(2, {0, 20}, 0, 320, {5, 5}), false);
    ca_set_weight(a.get(), idle, 1.0f);
    ca_play_action(a.get(), shoot, 1.0f, 1);
    ca_play_action(a.get(), nod, 1.0f, 0);
    EXPECT_EQ(a->leading_action, 1) << "the first action played leads";
    ca_advance(a.get(), 0.05f); // 240 ticks
    EXPECT_EQ(a->leading_action, 2) << "the heavier root weight takes the lead";
    ca_advance(a.get(), 0.05f);
    EXPECT_EQ(ca_find_active(a.get(), nod), -1) << "a non-primary action leaves at its end";
    EXPECT_EQ(a->leading_action, -1);
    // Shoot stands at tick 480 here. Two steps bring it to its end at 960, and the third finds it
    // there and holds it, because it was played as primary.
    for (int i = 0; i < 3; i++)
        ca_advance(a.get(), 0.05f);
    EXPECT_EQ(a->held, 1);
    EXPECT_EQ(a->active[ca_find_active(a.get(), shoot)].tick, 960);
    const float held = bone_turn(1);
    const uint16_t stamp = a->stamp;
    ca_advance(a.get(), 1.0f);
    EXPECT_EQ(a->stamp, stamp) << "nothing advances while held";
    EXPECT_FLOAT_EQ(bone_turn(1), held);
    EXPECT_FLOAT_EQ(ca_get_time_left(a.get(), shoot), 0.0f);
    EXPECT_FLOAT_EQ(ca_get_length(a.get(), shoot), 0.2f);
    ca_stop_all_actions(a.get());
    EXPECT_EQ(a->held, 0);
    // Stopping clears the hold at once; an advance of no time is enough to drop the stopped action
    // and mix the pose anew.
    ca_advance(a.get(), 0.0f);
    EXPECT_EQ(ca_find_active(a.get(), shoot), -1);
    EXPECT_NEAR(bone_turn(1), 0.0f, 0.01f);
}

TEST_F(PoseTest, PlayActionIgnoresStatesAndNoWeight) {
    make({-1});
    const int st = add("st", still(1, {10}), true);
    const int ac = add("ac", still(1, {10}, 100, 900), false);
    ca_play_action(a.get(), st, 1.0f, 1);
    ca_play_action(a.get(), ac, 0.0f, 1);
    ca_play_action(a.get(), 55, 1.0f, 1);
    EXPECT_EQ(a->active_count, 0);
    ca_play_action(a.get(), ac, 0.5f, 1);
    // An action begins at its own start tick, 100, not at 0, which leaves 900 - 100 = 800 ticks to
    // play.
    EXPECT_EQ(a->active[0].tick, 100);
    EXPECT_EQ(a->primary_action, 0);
    EXPECT_FLOAT_EQ(ca_get_time_left(a.get(), ac), 800.0f / 4800);
    ca_stop_action(a.get(), ac);
    EXPECT_EQ(a->leading_action, -1);
    ca_advance(a.get(), 0.0f);
    EXPECT_EQ(a->active_count, 0);
}

// Bone 1 under a leading action of bone weight w: states are damped by
// (10 - w) / 10 there, and blended with the action by their shares.
TEST_F(PoseTest, LeadingActionDampsStatesPerBone) {
    make({-1, 0});
    const int stand = add("stand", still(2, {0, 60}), true);
    const int full = add("full", still(2, {0, 0}, 0, 4800, {0, 10}), false);
    const int half = add("half", still(2, {0, 0}, 0, 4800, {0, 5}), false);
    ca_set_weight(a.get(), stand, 1.0f);
    ca_play_action(a.get(), full, 1.0f, 0);
    ca_advance(a.get(), 0.0f);
    EXPECT_NEAR(bone_turn(1), 0.0f, 0.01f) << "weight 10 silences the state";
    ca_stop_action(a.get(), full);
    ca_play_action(a.get(), half, 1.0f, 0);
    ca_advance(a.get(), 0.0f);
    // The state's weight falls to (10 - 5) / 10 = 0.5 against the action's 5, so its share is 0.5
    // / 5.5 and the bone keeps about 5.45 of the 60 degrees.
    EXPECT_NEAR(bone_turn(1), 60.0f * (1 - 5 / 5.5f), 0.02f);
}

TEST_F(PoseTest, UnweightedBoneFollowsItsParentRigidly) {
    make({-1, 0});
    // Bone 1 has weight 0, so its own 80 degrees and (9, 9, 9) must not show up: it takes over the
    // parent's turn and position unchanged.
    const int m = add("lean", still(2, {35, 80}, 0, 4800, {1, 0}, {{2, 3, 4}, {9, 9, 9}}), true);
    ca_set_weight(a.get(), m, 1.0f);
    ca_advance(a.get(), 0.1f);
    const matrix43 p0 = ca_get_bone_matrix(a.get(), 0), p1 = ca_get_bone_matrix(a.get(), 1);
    EXPECT_NEAR(turn_degrees(p1.rot), 35.0f, 0.02f);
    EXPECT_NEAR(p1.pos.x, p0.pos.x, 1e-6f);
    EXPECT_NEAR(p1.pos.y, 3.0f, 1e-6f);
    const matrix43 none = ca_get_bone_matrix(a.get(), 999);
    EXPECT_EQ(none.rot.rvec.x, 1.0f);
    EXPECT_EQ(none.pos.x, 0.0f);
}

TEST_F(PoseTest, StampsTieEvaluationToTheAdvance) {
    make({-1});
    const int l = add("left", still(1, {20}), true);
    const int r = add("right", still(1, {60}), true);
    ca_set_weight(a.get(), l, 1.0f);
    ca_advance(a.get(), 0.0f);
    EXPECT_NEAR(bone_turn(0), 20.0f, 0.02f);
    ca_set_weight(a.get(), r, 1.0f);
    EXPECT_NEAR(bone_turn(0), 20.0f, 0.02f) << "current until the next advance";
    ca_advance(a.get(), 0.0f);
    EXPECT_NEAR(bone_turn(0), 40.0f, 0.02f);
}

TEST_F(PoseTest, ChainsAndSkinningMatrices) {
    // A bind pose with bone 1 one unit above bone 0; the base matrices take
    // mesh space into each bone's space.
    make({-1, 0});
    const int bind = add("bind", still(2, {0, 0}, 0, 4800, {}, {{0, 0, 0}, {0, 1, 0}}), true);
    const int bend = add("bend", still(2, {0, 90}, 0, 4800, {}, {{0, 0, 0}, {0, 1, 0}}), true);
    // Undoes the bone's bind position: mesh point (1, 1.5, 0) becomes (1, 0.5, 0) in bone 1's
    // space, and the bind pose moves it back up by 1.
    c->bones[1].base.pos = {0, -1, 0};
    ca_set_weight(a.get(), bind, 1.0f);
    ca_advance(a.get(), 0.0f);
    // The skin matrices are read straight from the instance below, not through ca_get_bone_matrix,
    // so the evaluation has to be asked for.
    ca_evaluate(a.get());
    vector v;
    const uint8_t upper[8] = {255, 1, 0, 0, 1, 0, 0, 0};
    ca_skin_point(a->skin, upper, {1, 1.5f, 0}, v);
    EXPECT_NEAR(v.x, 1.0f, 1e-5f) << "the bind pose leaves the mesh as it is";
    EXPECT_NEAR(v.y, 1.5f, 1e-5f);

    ca_set_weight(a.get(), bind, 0.0f);
    ca_set_weight(a.get(), bend, 1.0f);
    ca_advance(a.get(), 0.0f);
    ca_evaluate(a.get());
    // Four weights out of 256 come first, then the four bone indexes they belong to: half bone 0,
    // half bone 1.
    const uint8_t all[8] = {128, 128, 0, 0, 0, 1, 0, 0};
    ca_skin_point(a->skin, all, {1, 1.5f, 0}, v);
    // Half as it is, half turned about bone 1's origin.
    matrix43 turned;
    matrix43_from_quat_pos(turned, turn_y(90), {0, 1, 0});
    vector about;
    matrix43_transform_point(about, turned, {1, 0.5f, 0});
    // Within the keys' compression.
    EXPECT_NEAR(v.x, 0.5f * (1 + about.x), 1e-3f);
    EXPECT_NEAR(v.z, 0.5f * about.z, 1e-3f);
    EXPECT_NEAR(std::fabs(about.z), 1.0f, 1e-5f);
    EXPECT_NEAR(v.y, 1.5f, 1e-5f);
}

TEST(CaSkin, AgainstHandComputedVertex) {
    matrix43 skin[2];
    matrix43_identity(skin[0]);
    skin[0].pos = {1, 0, 0};
    skin[1].rot = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    skin[1].pos = {0, 2, 0};
    const uint8_t w[8] = {192, 64, 0, 0, 0, 1, 0, 0};
    vector p, n;
    ca_skin_vertex(skin, w, {1, 0, 0}, {1, 0, 0}, p, n);
    // (192 (2, 0, 0) + 64 (0, 2, -1)) / 256; the normal turns without the
    // translation: 192 (1, 0, 0) + 64 (0, 0, -1), made unit.
    EXPECT_FLOAT_EQ(p.x, 1.5f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
    EXPECT_FLOAT_EQ(p.z, -0.25f);
    const float len = std::sqrt(192.0f * 192 + 64 * 64);
    EXPECT_FLOAT_EQ(n.x, 192 / len);
    EXPECT_FLOAT_EQ(n.z, -64 / len);
    // The list ends at the first zero weight.
    const uint8_t cut[8] = {128, 0, 128, 0, 0, 1, 1, 0};
    // The third weight lies behind a zero and is not reached, and the sum is not scaled up to 256:
    // half of (2, 0, 0) gives x = 1. Had bone 1 been added, y would be 1.
    ca_skin_point(skin, cut, {1, 0, 0}, p);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
}

TEST(CaBlend, WeightsAndTheZeroGuard) {
    const quat q[3] = {turn_y(0), turn_y(30), turn_y(60)};
    const vector p[3] = {{0, 0, 0}, {3, 0, 0}, {0, 6, 0}};
    const float third[3] = {1 / 3.0f, 1 / 3.0f, 1 / 3.0f};
    matrix43 m;
    ca_blend(m, 3, q, p, third);
    EXPECT_NEAR(turn_degrees(m.rot), 30.0f, 0.02f);
    EXPECT_NEAR(m.pos.x, 1.0f, 1e-6f);
    EXPECT_NEAR(m.pos.y, 2.0f, 1e-6f);
    const float two[2] = {0.75f, 0.25f};
    ca_blend(m, 2, q + 1, p + 1, two);
    EXPECT_NEAR(turn_degrees(m.rot), 37.5f, 0.02f);
    EXPECT_NEAR(m.pos.x, 2.25f, 1e-6f);
    // For this turn the first matrix element is 1 - 2 (0.25 + 0.25) = 0. The blend puts 0.000001
    // in place of the zero.
    const quat flat = {0, 0.5f, 0.5f, 0.70710678f};
    const float one = 1.0f;
    ca_blend(m, 1, &flat, p, &one);
    EXPECT_EQ(m.rot.rvec.x, 0.000001f);
}

} // namespace
