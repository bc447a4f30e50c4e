// The rigid-body step: mass from spheres, integration with its caps, the
// advance short of a contact, bounce and rest, gravity, the angle helpers,
// whole frames of falling, sliding and bouncing bodies in a level, and the
// push-apart after the passes.

#include "physics_fixture.h"

#include "gamesrc/entity/entity_class.h"
#include "gamesrc/object/entity_head.h"
#include "tests/support/physics_scene.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/crt_rand.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

TEST_F(Physics, SphereOfRadiusOneAndDensityOneWeighsFourThirdsPi) {
    object *o = ball({0, 0, 0}, 1.0f);
    ASSERT_NE(o, nullptr);
    EXPECT_FLOAT_EQ(o->physics_info.mass, 4.1887903f);
    // Without spheres: one at the origin, identity inverse inertia, density x r^2.
    obj_create_info info;
    info.radius = 2.0f;
    info.physics_flags = PF_WORLD_COLLIDE;
    object *bare = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    ASSERT_EQ(bare->physics_info.spheres.count, 1);
    EXPECT_FLOAT_EQ(bare->physics_info.mass, 4.0f);
    EXPECT_TRUE(vec3_equal(bare->physics_info.inv_inertia_body.rvec, vector{1, 0, 0}));
    // Three equal point masses on the three axes, 1, 2 and 3 out: a tensor
    // of 13, 10 and 5 masses about x, y and z and nothing across.
    object *jack =
        body(OBJ_CLUTTER, {0, 0, 0}, {{{1, 0, 0}, 0.5f}, {{0, 2, 0}, 0.5f}, {{0, 0, 3}, 0.5f}});
    const float m = 4.1887903f / 8.0f;
    const matrix &inv = jack->physics_info.inv_inertia_body;
    const vector rows[3] = {inv.rvec, inv.uvec, inv.fvec};
    const vector want[3] = {{1 / (13 * m), 0, 0}, {0, 1 / (10 * m), 0}, {0, 0, 1 / (5 * m)}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(rows[i][j], want[i][j], 1e-5f) << i << " " << j;
    // A mass given is kept.
    obj_create_info heavy;
    heavy.mass = 5.0f;
    heavy.physics_flags = PF_WORLD_COLLIDE;
    varray_push(heavy.spheres, physics_sphere{{0, 0, 0}, 1.0f});
    EXPECT_EQ(obj_create(OBJ_CLUTTER, 0, -1, heavy, 0, nullptr)->physics_info.mass, 5.0f);
    // Springs only where a sphere has one.
    for (float spring : {-1.0f, 0.0f, 0.5f}) {
        obj_create_info s;
        s.physics_flags = PF_WORLD_COLLIDE;
        varray_push(s.spheres, physics_sphere{{0, 0, 0}, 0.5f, spring});
        object *o = obj_create(OBJ_CLUTTER, 0, -1, s, 0, nullptr);
        EXPECT_EQ((o->physics_info.flags & PF_SPRINGS) != 0, spring > 0.0f) << spring;
    }
    // Masses off two axes at once give a tensor with a term across: 3, 4
    // and 3 masses about the axes and -2 between x and z.
    object *slant =
        body(OBJ_CLUTTER, {0, 0, 0}, {{{1, 0, 1}, 0.5f}, {{-1, 0, -1}, 0.5f}, {{0, 1, 0}, 0.5f}});
    const matrix &sl = slant->physics_info.inv_inertia_body;
    const vector slant_rows[3] = {sl.rvec, sl.uvec, sl.fvec};
    const vector slant_want[3] = {
        {0.6f / m, 0, 0.4f / m}, {0, 0.25f / m, 0}, {0.4f / m, 0, 0.6f / m}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(slant_rows[i][j], slant_want[i][j], 1e-5f) << i << " " << j;
}

TEST_F(Physics, FreeFallIntegratesExactlyUnderConstantGravity) {
    object *o = ball({0, 10, 0}, 0.5f, PF_ACTIVE | PF_GRAVITY);
    physics_info &p = o->physics_info;
    physics_begin_frame(p);
    physics_move_rigid(o);
    float t = frametime;
    EXPECT_FLOAT_EQ(p.velocity.y, -9.8f * t);
    EXPECT_NEAR(p.goal_pos.y, 10.0f - 0.5f * 9.8f * t * t, 1e-6f);
    EXPECT_TRUE(p.flags & PF_STEPPED);
    // A later pass reuses this body's own acceleration of the frame.
    p.time_left = t * 0.5f;
    physics_move_rigid(o);
    EXPECT_NEAR(p.goal_pos.y, 10.0f + p.velocity.y * t * 0.5f + 4.9f * t * t * 0.25f, 1e-6f);
}

TEST_F(Physics, DragSlowsOnlyADraggedBodyInALiquid) {
    struct {
        bool drag, in_liquid;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto &c : cases) {
        const uint32_t flags = PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE;
        object *o = ball({0, 10, 0}, 0.5f, flags | (c.drag ? PF_DRAG : 0u), {0, -5, 0});
        physics_info &p = o->physics_info;
        p.drag = 0.5f;
        if (c.in_liquid) o->flags |= OF_IN_LIQUID;
        physics_begin_frame(p);
        physics_move_rigid(o);
        const float free = -5.0f - GRAVITY * frametime;
        if (c.drag && c.in_liquid) {
            EXPECT_GT(p.velocity.y, free + 0.05f);
        } else {
            EXPECT_FLOAT_EQ(p.velocity.y, free) << c.drag << c.in_liquid;
        }
        obj_delete(o);
    }
}

TEST_F(Physics, SpinIsCappedAtFifteenRadiansPerSecond) {
    object *o = body(OBJ_CLUTTER, {0, 0, 0}, {{{1, 0, 0}, 0.5f}, {{-1, 0, 0}, 0.5f}},
                     PF_ACTIVE | PF_WORLD_COLLIDE);
    physics_info &p = o->physics_info;
    p.ang_momentum = {0, 1000, 0};
    physics_begin_frame(p);
    physics_move_rigid(o);
    EXPECT_NEAR(vector_length(p.rot_velocity), 15.0f, 1e-4f);
    // Momentum is scaled with it, so the spin stays at the cap.
    vector w = p.inv_inertia_world.rvec * p.ang_momentum.x +
               p.inv_inertia_world.uvec * p.ang_momentum.y +
               p.inv_inertia_world.fvec * p.ang_momentum.z;
    EXPECT_NEAR(vector_length(w), 15.0f, 1e-3f);
    // The goal turns by the capped spin over the time left.
    float turned =
        std::acos(std::clamp(vector_dot(p.goal_orient.fvec, p.cur_orient.fvec), -1.f, 1.f));
    EXPECT_NEAR(turned, 15.0f * frametime, 1e-3f);
}

TEST_F(Physics, AdvanceStopsFiveHundredthsShortOfTheContact) {
    object *o = ball({0, 0, 0}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {60, 0, 0});
    physics_info &p = o->physics_info;
    physics_begin_frame(p);
    physics_move_rigid(o);
    ASSERT_FLOAT_EQ(p.goal_pos.x, 1.0f);
    p.contact.fraction = 0.5f;
    p.contact.normal = {-1, 0, 0};
    p.contact.pos = {1.0f, 0, 0};
    obj_phys_types[OBJ_CLUTTER].hit_world = [](object *) { return int(HIT_WORLD_SLIDE); };
    physics_advance_rigid(o);
    EXPECT_NEAR(p.cur_pos.x, 0.45f, 1e-6f);
    EXPECT_NEAR(p.contact.fraction, 0.45f, 1e-6f);
    // The time used is that of the contact found, before the back-off.
    EXPECT_NEAR(p.time_left, frametime * 0.5f, 1e-7f);

    // A contact at the very start uses none of the time.
    p.time_left = frametime;
    p.cur_pos = {0, 0, 0};
    p.goal_pos = {1, 0, 0};
    p.contact.fraction = 0.0f;
    physics_advance_rigid(o);
    EXPECT_TRUE(vec3_equal(p.cur_pos, vector{0, 0, 0}));
    EXPECT_FLOAT_EQ(p.time_left, frametime);
    EXPECT_TRUE(p.flags & PF_IN_CONTACT);
}

TEST_F(Physics, EachBounceTakesAFifthOfTheElasticityUntilTheBodyRests) {
    object *o = ball({0, 0, 0}, 0.5f);
    physics_info &p = o->physics_info;
    ASSERT_FLOAT_EQ(p.elasticity, 0.5f);
    float expected = 0.5f;
    int bounces = 0;
    while (p.flags & PF_ACTIVE) {
        // Fast into a floor every time: rest comes from the elasticity alone.
        p.velocity = {0, -20, 0};
        p.ang_momentum = p.rot_velocity = {0, 0, 0};
        p.contact.normal = {0, 1, 0};
        p.contact.pos = p.cur_pos - vector{0, 0.5f, 0};
        p.contact.liquid = 0;
        physics_bounce(o);
        if (p.flags & PF_ACTIVE) {
            // Up with the elasticity of the pair: the floor's 0.5 times the
            // body's before this bounce.
            EXPECT_NEAR(p.velocity.y, 20.0f * 0.5f * expected, 1e-3f);
        }
        expected *= 0.8f;
        EXPECT_FLOAT_EQ(p.elasticity, expected);
        ASSERT_LT(++bounces, 20);
    }
    EXPECT_LT(p.elasticity, 0.05f);
    EXPECT_EQ(bounces, 11); // 0.5 x 0.8^11 < 0.05
    EXPECT_TRUE(vec3_equal(p.velocity, vector{0, 0, 0}));
    EXPECT_TRUE(p.flags & PF_IN_CONTACT);
    EXPECT_TRUE(p.flags & PF_WAS_IN_CONTACT);
}

TEST_F(Physics, BounceIgnoresSeparatingContactsAndPassesLiquid) {
    object *o = ball({0, 0, 0}, 0.5f);
    physics_info &p = o->physics_info;
    p.velocity = {0, 5, 0};
    p.contact.normal = {0, 1, 0};
    p.contact.pos = {0, -0.5f, 0};
    physics_bounce(o);
    EXPECT_FLOAT_EQ(p.velocity.y, 5.0f);
    EXPECT_FLOAT_EQ(p.elasticity, 0.5f);

    // Sliding along it is a contact: it takes a bounce's share of the
    // elasticity, and friction holds the slide back.
    p.velocity = {3, 0, 0};
    physics_bounce(o);
    EXPECT_LT(p.velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(p.elasticity, 0.4f);

    p.velocity = {0, -5, 0};
    p.filter = 0x1000;
    p.contact.liquid = 1;
    physics_bounce(o);
    EXPECT_FLOAT_EQ(p.velocity.y, -5.0f);
    EXPECT_EQ(p.filter, 0u);
    EXPECT_EQ(p.contact.liquid, 0);
}

TEST_F(Physics, FrictionNeverPushesABodyAlongACeiling) {
    object *o = ball({0, 0, 0}, 0.5f);
    physics_info &p = o->physics_info;
    p.velocity = {3, 20, 0};
    p.contact.normal = {0, -1, 0};
    p.contact.pos = {0, 0.5f, 0};
    physics_bounce(o);
    EXPECT_LE(p.velocity.x, 3.0f);
    EXPECT_LT(p.velocity.y, 0.0f);
}

TEST_F(Physics, ABodyWithoutMassIsNotThrownByABounce) {
    // A ball of a material of no density: nothing for an impulse to move,
    // and it cannot turn either. It goes on as it went.
    object *o = ball({0, 0.5f, 0}, 0.5f);
    physics_info &p = o->physics_info;
    p.mass = 0.0f;
    p.velocity = {1, -5, 0};
    p.contact.normal = {0, 1, 0};
    p.contact.pos = {0, 0, 0};
    physics_bounce(o);
    EXPECT_TRUE(vec3_equal(p.velocity, vector{1, -5, 0}));
    EXPECT_TRUE(p.flags & PF_ACTIVE);
}

TEST_F(Physics, NonFiniteMotionIsStoppedWhereTheBodyWas) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        object *o = ball({1, 2, 3}, 0.5f);
        physics_info &p = o->physics_info;
        physics_begin_frame(p);
        p.velocity.x = b;
        physics_move_rigid(o);
        EXPECT_TRUE(vec3_equal(p.cur_pos, vector{1, 2, 3}));
        EXPECT_TRUE(vec3_equal(p.goal_pos, vector{1, 2, 3}));
        EXPECT_FALSE(p.flags & PF_ACTIVE);
        EXPECT_EQ(p.time_left, 0.0f);

        // A position gone bad returns to the object's last sound one.
        p.flags |= PF_ACTIVE;
        physics_begin_frame(p);
        p.cur_pos.y = b;
        physics_move_rigid(o);
        EXPECT_TRUE(vec3_equal(p.cur_pos, vector{1, 2, 3}));

        // Any one part of the motion gone bad stops it; a bad orientation
        // returns to the object's own.
        float *parts[] = {&p.rot_velocity.y, &p.ang_momentum.z,    &p.force.x,
                          &p.torque.y,       &p.cur_orient.uvec.x, &p.time_left};
        for (int k = 0; k < 6; k++) {
            p.flags |= PF_ACTIVE;
            physics_begin_frame(p);
            p.velocity = {0, 5, 0};
            *parts[k] = b;
            physics_move_rigid(o);
            EXPECT_FALSE(p.flags & PF_ACTIVE) << k;
            EXPECT_TRUE(vec3_equal(p.cur_pos, vector{1, 2, 3})) << k;
            EXPECT_TRUE(std::isfinite(p.cur_orient.uvec.x) && std::isfinite(p.time_left));
            EXPECT_TRUE(vec3_equal(p.cur_orient.uvec, o->orient.uvec));
            p.rot_velocity = p.ang_momentum = p.force = p.torque = {0, 0, 0};
        }
        obj_delete(o);
    }
}

TEST_F(Physics, GravityCanBeChangedAndIsReset) {
    physics_set_gravity(2.0f);
    object *o = ball({0, 10, 0}, 0.5f, PF_ACTIVE | PF_GRAVITY);
    physics_begin_frame(o->physics_info);
    physics_move_rigid(o);
    EXPECT_FLOAT_EQ(o->physics_info.velocity.y, -2.0f * frametime);
    physics_set_gravity(GRAVITY);
    EXPECT_FLOAT_EQ(physics_get_gravity(), 9.8f);
}

TEST_F(Physics, AnglesGiveTheForwardOfTheOneMinusSineRule) {
    const float pi = 3.14159265f;
    matrix m = physics_matrix_from_angles({pi / 6, 0, 0});
    // sin p = 0.5, c = 0.5: 45 degrees above the horizon.
    EXPECT_NEAR(m.fvec.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(m.fvec.z, std::sqrt(0.5f), 1e-5f);
    m = physics_matrix_from_angles({0, pi / 2, 0});
    EXPECT_NEAR(m.fvec.x, 1.0f, 1e-5f);
    EXPECT_NEAR(m.rvec.z, -1.0f, 1e-5f);

    struct {
        float pitch, inc;
        bool wrap;
        float expect;
    } cases[] = {
        {1.5f, 0.5f, false, pi / 2},
        {-1.5f, -0.5f, false, -pi / 2},
        {6.0f, 1.0f, true, 7.0f - 2 * pi},
        {-6.0f, -1.0f, true, -7.0f + 2 * pi},
        {1.0f, 0.5f, true, 1.5f},
        // The range is closed: a whole turn either way is kept.
        {TWO_PI - 0.5f, 0.5f, true, TWO_PI},
        {0.5f - TWO_PI, -0.5f, true, -TWO_PI},
    };
    for (const auto &c : cases) {
        physics_angles a = physics_add_angles({c.pitch, 0, 0}, {c.inc, 0, 0}, c.wrap);
        EXPECT_NEAR(a.pitch, c.expect, 1e-5f) << c.pitch << " + " << c.inc;
    }
    physics_angles h = physics_add_angles({0, 6.0f, -6.0f}, {0, 1.0f, -1.0f}, false);
    EXPECT_NEAR(h.heading, 7.0f - 2 * pi, 1e-5f);
    EXPECT_NEAR(h.roll, -7.0f + 2 * pi, 1e-5f);
}

TEST_F(Physics, TurningFollowsTheSpinAboutTheWorldAxis) {
    // A body spinning about +y at w turns its forward axis by w x f.
    object *o = body(OBJ_CLUTTER, {0, 0, 0}, {{{1, 0, 0}, 0.5f}, {{-1, 0, 0}, 0.5f}},
                     PF_ACTIVE | PF_WORLD_COLLIDE);
    physics_info &p = o->physics_info;
    p.ang_momentum = {0, 0.5f / p.inv_inertia_world.uvec.y, 0};
    physics_begin_frame(p);
    physics_move_rigid(o);
    ASSERT_NEAR(p.rot_velocity.y, 0.5f, 1e-5f);
    EXPECT_GT(p.goal_orient.fvec.x, 0.0f);
    vector pv = physics_point_velocity(p, {0, 0, 1});
    EXPECT_GT(pv.x, 0.0f);
}

TEST_F(Physics, CheckGroundPlacesTheObjectOnTheFloor) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    object *o = ball({5, 1.2f, 5}, 0.5f);
    ASSERT_TRUE(physics_check_ground(o));
    EXPECT_NEAR(o->pos.y, 0.55f, 1e-4f);
    object *high = ball({5, 4.0f, 5}, 0.5f);
    EXPECT_FALSE(physics_check_ground(high));
    EXPECT_FLOAT_EQ(high->pos.y, 4.0f);
}

// ---- whole frames in a level

TEST_F(Physics, DroppedBallBouncesAndComesToRestOnTheFloor) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    object *o = ball({5, 4, 5}, 0.5f);
    float highest_after_first_bounce = 0.0f;
    bool bounced = false;
    int frame = 0;
    for (; frame < 600 && (o->physics_info.flags & PF_ACTIVE); frame++) {
        obj_move_all();
        ASSERT_GT(o->pos.y, 0.5f) << "frame " << frame;
        if (o->physics_info.velocity.y > 0.0f) bounced = true;
        if (bounced) highest_after_first_bounce = std::max(highest_after_first_bounce, o->pos.y);
    }
    EXPECT_TRUE(bounced);
    EXPECT_LT(highest_after_first_bounce, 4.0f);
    EXPECT_FALSE(o->physics_info.flags & PF_ACTIVE);
    EXPECT_NEAR(o->pos.y, 0.5f, 0.06f);
    EXPECT_TRUE(vec3_equal(o->pos, o->physics_info.cur_pos));
}

namespace {

// A room with a ramp falling towards +x (about 16 degrees).
g_solid *ramp_level() {
    solid_builder b;
    sb_begin(b);
    sb_box room{{0, 0, 0}, {20, 10, 20}, 0};
    sb_add_rooms(b, &room, 1);
    vector corners[4] = {{2, 5, 2}, {2, 5, 18}, {18, 0.5f, 18}, {18, 0.5f, 2}};
    g_face *f = sb_add_face(b, b.solid->rooms[0], corners, 4);
    if (f && f->pl.normal.y < 0.0f) g_face_flip(f);
    return sb_finish(b);
}

float ramp_height(float x) {
    return 5.0f - (x - 2.0f) * (4.5f / 16.0f);
}

} // namespace

TEST_F(Physics, BoxDroppedOnASlopeSlidesDownAndStops) {
    use_level(ramp_level());
    object *o = box({8, ramp_height(8) + 1.5f, 10}, 0.4f, 0.25f);
    ASSERT_NE(o, nullptr);
    int frame = 0;
    for (; frame < 1200 && (o->physics_info.flags & PF_ACTIVE); frame++) {
        obj_move_all();
        // The lowest corner sphere stays above the ramp.
        float lowest = 1e9f;
        for (const physics_sphere &s : o->physics_info.spheres) {
            vector c;
            vector_unrotate(c, s.centre, o->orient);
            lowest = std::min(lowest, o->pos.y + c.y - ramp_height(o->pos.x + c.x));
        }
        ASSERT_GT(lowest, 0.0f) << "frame " << frame;
    }
    EXPECT_FALSE(o->physics_info.flags & PF_ACTIVE) << "still moving after " << frame;
    EXPECT_GT(o->pos.x, 8.05f); // it went downhill
    EXPECT_LT(o->pos.x, 18.0f);
    vector rest = o->pos;
    frames(30);
    EXPECT_TRUE(vec3_equal(o->pos, rest));
}

TEST_F(Physics, NoBodyTunnelsThroughAWallAtTheSpeedLimit) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    // 100 units a second, the most a body may move; frames of 1/60 to 1/4 s.
    const float frame_times[] = {1.0f / 60.0f, 1.0f / 30.0f, 0.1f, 0.25f};
    const vector dirs[] = {{1, 0, 0}, {0, 0, -1}, {0.6f, -0.8f, 0}};
    for (float ft : frame_times) {
        for (const vector &d : dirs) {
            frametime = ft;
            object *o = ball({5, 5, 5}, 0.25f, PF_ACTIVE | PF_WORLD_COLLIDE, d * 100.0f);
            for (int i = 0; i < 40; i++) {
                obj_move_all();
                for (int k = 0; k < 3; k++) {
                    ASSERT_GT(o->pos[k], 0.25f) << ft << " frame " << i;
                    ASSERT_LT(o->pos[k], 9.75f) << ft << " frame " << i;
                }
            }
            obj_delete(o);
        }
    }
}

TEST_F(Physics, TheSameDropGivesTheSameBits) {
    use_level(ramp_level());
    auto run = [&] {
        object *a = box({6, ramp_height(6) + 2.0f, 9}, 0.4f, 0.25f);
        object *b = ball({12, ramp_height(12) + 3.0f, 11}, 0.5f);
        std::vector<float> trace;
        for (int i = 0; i < 240; i++) {
            obj_move_all();
            for (object *o : {a, b})
                for (float v : {o->pos.x, o->pos.y, o->pos.z, o->orient.fvec.x, o->orient.uvec.z})
                    trace.push_back(v);
        }
        obj_delete(a);
        obj_delete(b);
        return trace;
    };
    std::vector<float> first = run(), second = run();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

TEST_F(Physics, UnseenRoomsAndSleepersAreLeftOut) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    object *o = ball({5, 4, 5}, 0.5f);
    level->rooms[0]->visible = 0;
    frames(5);
    EXPECT_FLOAT_EQ(o->pos.y, 4.0f);
    EXPECT_TRUE(o->flags & OF_PHYSICS_SKIPPED);
    level->rooms[0]->visible = 1;
    frames(5);
    EXPECT_LT(o->pos.y, 4.0f);
    EXPECT_FALSE(o->flags & OF_PHYSICS_SKIPPED);
    o->physics_info.flags &= ~PF_ACTIVE;
    float y = o->pos.y;
    frames(5);
    EXPECT_FLOAT_EQ(o->pos.y, y);
}

TEST_F(Physics, ABodyStillMovingGivesUpAfterTheFewestPassesWithLittleTimeLeft) {
    // Contacts at the start use no time: the body stays in the list until
    // the pass rules drop it.
    static int passes;
    passes = 0;
    obj_phys_types[OBJ_CLUTTER].hit_world = [](object *) {
        passes++;
        return int(HIT_WORLD_SLIDE);
    };
    // At 20, 30, 60 and 144 frames a second the frame is shorter than the
    // rule's 0.25 s, so the fewest passes are the most.
    struct {
        float frame, expect;
    } cases[] = {{1.0f / 20.0f, PHYSICS_MIN_PASSES}, {1.0f / 30.0f, PHYSICS_MIN_PASSES},
                 {1.0f / 60.0f, PHYSICS_MIN_PASSES}, {1.0f / 144.0f, PHYSICS_MIN_PASSES},
                 {0.2f, PHYSICS_MIN_PASSES},         {0.3f, PHYSICS_MAX_PASSES},
                 {0.5f, PHYSICS_MAX_PASSES}};
    for (const auto &c : cases) {
        use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
        frametime = c.frame;
        // Just above the floor and pressing into it: every pass meets it at
        // once and backs off to where it was.
        object *o =
            ball({5, 0.501f, 5}, 0.5f, PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE, {0, -10, 0});
        passes = 0;
        object *list[1] = {o};
        int count = 1;
        physics_begin_frame(o->physics_info);
        o->physics_info.flags |= PF_MOVING;
        obj_physics_move_list(list, count, true);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(passes, c.expect) << c.frame;
        obj_delete(o);
    }
}

TEST_F(Physics, AnEntityThrownPastTheSpeedLimitTakesDeadlyDamage) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 10, 10}));
    static std::vector<std::string> damage;
    damage.clear();
    obj_type_table[OBJ_ENTITY].damage = [](object *, float amount, obj_handle source, int type,
                                           const collide_info *, int) {
        damage.push_back(std::to_string(int(amount)) + " " + std::to_string(source) + " " +
                         std::to_string(type));
        return amount;
    };
    // At the limit itself: not yet.
    ball({5, 5, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {100, 0, 0}, OBJ_ENTITY);
    ball({5, 5, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {100, 0, 0}, OBJ_CLUTTER);
    obj_move_all();
    EXPECT_TRUE(damage.empty());
    ball({5, 5, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {101, 0, 0}, OBJ_CLUTTER);
    // Past every rule: even one that takes no damage.
    ball({5, 5, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {101, 0, 0}, OBJ_ENTITY)->flags |=
        OF_NO_DAMAGE;
    obj_move_all();
    EXPECT_EQ(damage, (std::vector<std::string>{"10000 -1 9"}));
}

TEST_F(Physics, ABoxComesToRestOnAFaceNotOnAnEdgeOrACorner) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    const float deg = 0.01745329f;
    // Tilts about z, then about x: on an edge, nearly balanced on one, and
    // on a corner.
    struct {
        float about_z, about_x;
    } poses[] = {{10, 0}, {30, 0}, {44, 0}, {35, 30}};
    for (const auto &pose : poses) {
        object *o = box({5, 0.9f, 5}, 0.3f, 0.15f);
        matrix m = identity_matrix;
        matrix_turn_about_fvec(m, pose.about_z * deg);
        matrix_turn_about_rvec(m, pose.about_x * deg);
        obj_set_pos(o, o->pos);
        o->orient = o->physics_info.cur_orient = o->physics_info.goal_orient = m;
        physics_update_world_inertia(o->physics_info);
        int frame = 0;
        for (; frame < 600 && (o->physics_info.flags & PF_ACTIVE); frame++)
            obj_move_all();
        EXPECT_FALSE(o->physics_info.flags & PF_ACTIVE) << pose.about_z << " " << pose.about_x;
        EXPECT_LT(tilt_degrees(o->orient), 2.0f)
            << pose.about_z << " " << pose.about_x << " after " << frame;
        EXPECT_NEAR(o->pos.y, 0.45f, 0.06f);
        obj_delete(o);
    }
}

TEST_F(Physics, SupportNeedsGroundFacingUpAndTheCentreOverWhatTouchesIt) {
    object *b = box({0, 0.45f, 0}, 0.3f, 0.15f);
    physics_info &p = b->physics_info;
    p.contact.pos = {0, 0, 0};
    p.contact.normal = {0, 1, 0};
    EXPECT_TRUE(physics_is_supported(b)); // flat on a face
    p.contact.normal = {1, 0, 0};
    EXPECT_FALSE(physics_is_supported(b)); // against a wall
    p.contact.normal = {0, 1, 0};
    // On an edge: the centre over a line only.
    matrix m = identity_matrix;
    matrix_turn_about_fvec(m, 0.7853982f);
    p.cur_orient = m;
    EXPECT_FALSE(physics_is_supported(b));
    // Feet all to one side of the centre carry nothing, whichever side.
    const vector sides[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const vector &d : sides) {
        const vector across{d.z, 0, d.x};
        object *lopsided = body(OBJ_CLUTTER, {0, 0.45f, 0},
                                {{d * 0.5f + across * 0.5f - vector{0, 0.3f, 0}, 0.15f},
                                 {d * 0.5f - across * 0.5f - vector{0, 0.3f, 0}, 0.15f},
                                 {d * 1.5f + across * 0.5f - vector{0, 0.3f, 0}, 0.15f},
                                 {d * 1.5f - across * 0.5f - vector{0, 0.3f, 0}, 0.15f}});
        lopsided->physics_info.contact.normal = {0, 1, 0};
        EXPECT_FALSE(physics_is_supported(lopsided)) << d.x << " " << d.z;
        obj_delete(lopsided);
    }
    // Four feet on a triangle, three of them in a row along one side, carry
    // a centre well inside it.
    object *triangle = body(OBJ_CLUTTER, {0, 0.45f, 0},
                            {{{-0.5f, -0.3f, -0.5f}, 0.15f},
                             {{0.5f, -0.3f, -0.5f}, 0.15f},
                             {{0.5f, -0.3f, 1.5f}, 0.15f},
                             {{0.5f, -0.3f, 0.5f}, 0.15f}});
    triangle->physics_info.contact.normal = {0, 1, 0};
    EXPECT_TRUE(physics_is_supported(triangle));
    // A ball carries itself on any ground it could stand on: up to 60
    // degrees of slope.
    object *ball_body = ball({3, 0.5f, 0}, 0.5f);
    ball_body->physics_info.contact.pos = {3, 0, 0};
    for (float up : {1.0f, 0.5f, 0.49f}) {
        ball_body->physics_info.contact.normal = {std::sqrt(1.0f - up * up), up, 0};
        EXPECT_EQ(physics_is_supported(ball_body), up >= 0.5f) << up;
    }
    // So does a bar on two balls lying on the ground, its centre between them.
    object *bar = body(OBJ_CLUTTER, {6, 0.3f, 0}, {{{-0.5f, 0, 0}, 0.3f}, {{0.5f, 0, 0}, 0.3f}});
    bar->physics_info.contact.pos = {6.5f, 0, 0};
    bar->physics_info.contact.normal = {0, 1, 0};
    EXPECT_TRUE(physics_is_supported(bar));
    // A rod of three balls in a row carries a centre over it, not one past
    // its end, though the centre lies on the rod's line.
    for (float centre_x : {1.5f, 0.0f}) {
        object *rod = body(OBJ_CLUTTER, {centre_x, 0.3f, 5},
                           {{{0.5f - centre_x, 0, 0}, 0.3f},
                            {{1.5f - centre_x, 0, 0}, 0.3f},
                            {{2.5f - centre_x, 0, 0}, 0.3f}});
        rod->physics_info.contact.pos = {1.5f, 0, 5};
        rod->physics_info.contact.normal = {0, 1, 0};
        EXPECT_EQ(physics_is_supported(rod), centre_x > 0.0f) << centre_x;
        obj_delete(rod);
    }
    // Only the feet count, however far below them the body's origin lies:
    // four feet under a model whose origin is under the floor.
    object *low = body(OBJ_CLUTTER, {9, -0.2f, 9},
                       {{{-0.4f, 0.5f, -0.4f}, 0.3f},
                        {{0.4f, 0.5f, -0.4f}, 0.3f},
                        {{-0.4f, 0.5f, 0.4f}, 0.3f},
                        {{0.4f, 0.5f, 0.4f}, 0.3f}});
    low->physics_info.contact.pos = {9, 0, 9};
    low->physics_info.contact.normal = {0, 1, 0};
    EXPECT_TRUE(physics_is_supported(low));
}

TEST_F(Physics, ThePushApartFindsBoxesSunkIntoEachOtherHoweverTheyAreTurned) {
    // It passes over spheres that cannot reach the other body: two boxes
    // that the step left sunk into each other, turned every way, come apart.
    crt_srand(11);
    auto spread = [](float s) {
        auto f = [] { return float(crt_rand()) / 32767.0f * 2.0f - 1.0f; };
        return vector{f() * s, f() * s, f() * s};
    };
    int sunk = 0;
    for (int k = 0; k < 200; k++) {
        vector offset = spread(1.0f);
        vector_normalize_safe(offset);
        object *pair[2] = {paired_box({10, 5, 10}, {0, 0, 0}),
                           paired_box(vector{10, 5, 10} + offset * 1.05f, {0, 0, 0})};
        for (object *o : pair) {
            physics_turn_matrix(o->physics_info.cur_orient, spread(3.0f));
            o->orient = o->physics_info.cur_orient;
            obj_entity_head_of(o)->vehicle = true;
        }
        obj_notify_changed(pair[1]);
        begin_pass({pair[0], pair[1]});
        if (sunk_into(pair[0], pair[1], 0.01f)) sunk++;
        physics_separate(pair, 2);
        EXPECT_FALSE(sunk_into(pair[0], pair[1], 0.01f)) << k;
        obj_delete(pair[0]);
        obj_delete(pair[1]);
    }
    EXPECT_GT(sunk, 50) << "too few pairs sunk in to try";
}

TEST_F(Physics, APileOfBoxesSettlesWithNoneInTheFloorOrInAnother) {
    use_level(sb_make_box_room({0, 0, 0}, {12, 10, 12}));
    // A stack a little out of true beside a heap dropped spinning.
    std::vector<object *> boxes;
    for (int k = 0; k < 5; k++) {
        const float side = k % 2 ? 1.0f : -1.0f;
        boxes.push_back(
            paired_box({4 + 0.04f * side, 0.55f + 1.05f * float(k), 6 - 0.04f * side}, {0, 0, 0}));
        boxes.push_back(paired_box({8 + 0.3f * side, 1.0f + 1.2f * float(k), 6 + 0.2f * side},
                                   {1.5f - float(k), 2.0f, float(k) - 2.0f}));
    }
    // Vehicles: the pair rules let them meet each other.
    for (object *o : boxes) {
        obj_entity_head_of(o)->vehicle = true;
        obj_notify_changed(o);
    }
    auto moving = [&] {
        return std::any_of(boxes.begin(), boxes.end(),
                           [](const object *o) { return o->physics_info.flags & PF_ACTIVE; });
    };
    int frame = 0;
    for (; frame < 900 && moving(); frame++) {
        obj_move_all();
        for (const object *o : boxes)
            ASSERT_GT(lowest_point(o), -0.01f) << "frame " << frame;
    }
    EXPECT_FALSE(moving()) << "after " << frame << " frames";
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++)
            EXPECT_FALSE(sunk_into(boxes[i], boxes[j], 0.01f)) << i << " in " << j;
    // At rest it stays where it lies.
    std::vector<vector> rest;
    for (const object *o : boxes)
        rest.push_back(o->pos);
    frames(30);
    for (size_t i = 0; i < boxes.size(); i++)
        EXPECT_TRUE(vec3_equal(boxes[i]->pos, rest[i])) << i;
}

TEST_F(Physics, ThePushApartPartsOverlappingBodiesByTheirMassAndLiftsSunkOnesOutOfTheFloor) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    // Two balls of radius 0.5 whose centres stand 0.8 apart: 0.2 deep.
    struct {
        const char *what;
        float mass_a, mass_b;
        int twist;
        float moved_a, moved_b; // along x, away from each other
    } cases[] = {
        {"equal", 1, 1, 0, 0.1f, 0.1f},
        {"three times heavier", 3, 1, 0, 0.05f, 0.15f},
        {"one is hidden", 1, 1, 2, 0, 0},
        {"one rides the other", 1, 1, 3, 0, 0},
        {"hardly touching", 1, 1, 4, 0, 0},
        {"one is a walking player", 1, 1, 5, 0, 0},
        {"the hidden one made first", 1, 1, 6, 0, 0},
        {"the other lies still", 1, 1, 7, 0.2f, 0},
        // Without a mass a body is not moved: the other takes the push.
        {"one without mass", 0, 1, 0, 0, 0.2f},
    };
    static entity_info walker;
    for (const auto &c : cases) {
        const float gap = c.twist == 4 ? 0.9995f : 0.8f;
        // A chunk of debris and a prop: a pair of spheres.
        const uint32_t flags = PF_ACTIVE | PF_PAIRS | PF_WORLD_COLLIDE;
        object *a = ball({10, 5, 10}, 0.5f, flags, {2, 0, 0}, OBJ_DEBRIS);
        object *b = ball({10 + gap, 5, 10}, 0.5f, flags, {-2, 0, 0},
                         c.twist == 5 ? OBJ_ENTITY : OBJ_CLUTTER);
        if (c.twist == 5) {
            b->flags |= OF_PLAYER;
            obj_entity_head_of(b)->motion.cls = &walker;
            a->type_class = a; // a chunk a player meets
            a->physics_info.reach = 0.6f;
        }
        a->physics_info.mass = c.mass_a;
        b->physics_info.mass = c.mass_b;
        ASSERT_TRUE(obj_pair_add(a, b));
        if (c.twist == 2) b->flags |= OF_HIDDEN;
        if (c.twist == 6) a->flags |= OF_HIDDEN;
        if (c.twist == 3) b->host_handle = a->handle;
        // Stepped, still where they stood; one lying still is not stepped.
        const bool b_still = c.twist == 7;
        if (b_still) {
            b->physics_info.flags &= ~PF_ACTIVE;
            b->physics_info.velocity = {0, 0, 0};
            begin_pass({a});
        } else {
            begin_pass({a, b});
        }
        object *both[] = {a, b};
        physics_separate(both, b_still ? 1 : 2);
        EXPECT_NEAR(10.0f - a->pos.x, c.moved_a, 1e-4f) << c.what;
        EXPECT_NEAR(b->pos.x - (10.0f + gap), c.moved_b, 1e-4f) << c.what;
        // Nothing closes in any more, and what moved touched something;
        // what stayed touched nothing.
        if (c.moved_a > 0.0f) {
            EXPECT_LE(a->physics_info.velocity.x, 0.0f) << c.what;
            EXPECT_TRUE(a->physics_info.flags & PF_IN_CONTACT) << c.what;
        }
        if (c.moved_b > 0.0f) {
            EXPECT_GE(b->physics_info.velocity.x, 0.0f) << c.what;
            EXPECT_TRUE(b->physics_info.flags & PF_IN_CONTACT) << c.what;
        } else {
            EXPECT_FALSE(b->physics_info.flags & PF_IN_CONTACT) << c.what;
        }
        obj_delete(a);
        obj_delete(b);
    }
    // Sunk 0.2 into the floor after touching it: lifted to rest on it. A
    // body that touched nothing was swept whole and is left alone.
    // Nor is a body that meets others at once, whatever it touched.
    object *sunk = ball({5, 0.3f, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE);
    object *untouched = ball({15, 0.3f, 15}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE);
    object *at_once = ball({10, 0.3f, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE | PF_TOUCH_AT_ONCE);
    // Nor one whose centre lies beyond the floor: it is not pulled through.
    object *beneath = ball({5, 0.5f, 15}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE);
    obj_set_pos(beneath, {5, -0.2f, 15});
    begin_pass({sunk, untouched, at_once, beneath});
    for (object *o : {sunk, at_once, beneath})
        o->physics_info.flags |= PF_IN_CONTACT;
    object *all[] = {sunk, untouched, at_once, beneath};
    physics_separate(all, 4);
    EXPECT_FLOAT_EQ(beneath->pos.y, -0.2f);
    EXPECT_NEAR(sunk->pos.y, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(untouched->pos.y, 0.3f);
    EXPECT_FLOAT_EQ(at_once->pos.y, 0.3f);
}

TEST_F(Physics, ThePushApartLiftsABodyOutOfTheFloorAndThenWhatItPushedInto) {
    // A ball sunk 0.2 into the floor with a light one resting on it: lifted,
    // it sinks into the one above, which the next rounds move away.
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    const uint32_t flags = PF_ACTIVE | PF_PAIRS | PF_WORLD_COLLIDE;
    object *under = ball({10, 0.3f, 10}, 0.5f, flags, {}, OBJ_DEBRIS);
    object *over = ball({10, 1.3f, 10}, 0.5f, flags);
    under->physics_info.mass = 4.0f;
    over->physics_info.mass = 1.0f;
    ASSERT_TRUE(obj_pair_add(under, over));
    begin_pass({under, over});
    under->physics_info.flags |= PF_IN_CONTACT;
    object *both[] = {under, over};
    physics_separate(both, 2);
    EXPECT_NEAR(under->pos.y, 0.5f, 2e-3f);
    EXPECT_GT(over->pos.y - under->pos.y, 0.995f);
}

TEST_F(Physics, ABoxSettlingStraightDownOnItsEdgeBouncesOnWithAFiniteSpeed) {
    // Slow enough to settle, but not carried by an edge: the push straight
    // up under its centre leaves nothing to slide, and it bounces on.
    object *o = box({0, 1, 0}, 0.3f, 0.15f);
    physics_info &p = o->physics_info;
    matrix m = identity_matrix;
    matrix_turn_about_fvec(m, 0.7853982f);
    o->orient = p.cur_orient = m;
    physics_update_world_inertia(p);
    p.velocity = {0, -0.3f, 0};
    p.contact.normal = {0, 1, 0};
    p.contact.pos = {0, 1 - 0.3f * std::sqrt(2.0f) - 0.15f, 0};
    physics_bounce(o);
    EXPECT_TRUE(std::isfinite(p.velocity.x) && std::isfinite(p.velocity.z));
    EXPECT_GT(p.velocity.y, 0.0f);
    EXPECT_TRUE(p.flags & PF_ACTIVE);
    EXPECT_EQ(p.unsupported_bounces, 1);
    // Balanced there for good, it gives up and rests on the last bounce the
    // count allows.
    int bounces = 1;
    while ((p.flags & PF_ACTIVE) && bounces < 1000) {
        p.velocity = {0, -0.3f, 0};
        p.ang_momentum = p.rot_velocity = {0, 0, 0};
        physics_bounce(o);
        bounces++;
    }
    EXPECT_EQ(bounces, PHYSICS_MAX_UNSUPPORTED);
}

TEST_F(Physics, ABodyRestsOnItsBounceOnlyBelowTheSpeedSpinAndElasticityLimits) {
    // Speeds squared below 0.25, spins squared below 0.5, or an elasticity
    // below 0.05 once the bounce took its fifth, on the ground that carries
    // it.
    struct {
        vector velocity, spin;
        float elasticity;
        bool rests;
    } cases[] = {
        {{0, -0.4f, 0}, {0, 0, 0}, 0.5f, true},       {{0, -0.5f, 0}, {0, 0, 0}, 0.5f, false},
        {{0, -0.4f, 0}, {0.5f, 0.4f, 0}, 0.5f, true}, {{0, -0.4f, 0}, {0.5f, 0.5f, 0}, 0.5f, false},
        {{0, -5, 0}, {0, 0, 0}, 0.0625f, false}, // 0.05 exactly after the bounce
        {{0, -5, 0}, {0, 0, 0}, 0.06f, true},
    };
    for (const auto &c : cases) {
        object *o = ball({0, 0.5f, 0}, 0.5f);
        physics_info &p = o->physics_info;
        p.velocity = c.velocity;
        p.rot_velocity = p.ang_momentum = c.spin;
        p.elasticity = c.elasticity;
        p.contact.normal = {0, 1, 0};
        p.contact.pos = {0, 0, 0};
        physics_bounce(o);
        EXPECT_EQ(!(p.flags & PF_ACTIVE), c.rests)
            << c.velocity.y << " " << c.spin.y << " " << c.elasticity;
        obj_delete(o);
    }
}

TEST_F(Physics, ThePushApartCarriesAPushOnAlongARow) {
    // Three balls in a row: the last two sunk 0.2 into each other, the first
    // just touching the middle one. The middle one is pushed into the first,
    // which the next rounds part in turn.
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    const uint32_t flags = PF_ACTIVE | PF_PAIRS | PF_WORLD_COLLIDE;
    object *row[] = {ball({9, 5, 10}, 0.5f, flags), ball({10, 5, 10}, 0.5f, flags, {}, OBJ_DEBRIS),
                     ball({10.8f, 5, 10}, 0.5f, flags)};
    ASSERT_TRUE(obj_pair_add(row[1], row[0]));
    ASSERT_TRUE(obj_pair_add(row[1], row[2]));
    begin_pass({row[0], row[1], row[2]});
    physics_separate(row, 3);
    EXPECT_GT(row[1]->pos.x - row[0]->pos.x, 0.99f);
    EXPECT_GT(row[2]->pos.x - row[1]->pos.x, 0.99f);
}

TEST_F(Physics, ABodyOfASolidIsMadeOfTheFilledCellsOfItsMassGrid) {
    // A cube two units wide fills its grid of 4 x 4 x 4 half-unit cells: a
    // sphere of radius 0.25 in each, about its centre of mass.
    g_solid *cube = block({-1, -1, -1}, {1, 1, 1});
    obj_create_info info;
    info.physics_flags = PF_WORLD_COLLIDE;
    info.solid = cube;
    object *o = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    ASSERT_NE(o, nullptr);
    const physics_info &p = o->physics_info;
    ASSERT_EQ(p.spheres.count, 64);
    int at[4][4][4] = {};
    for (const physics_sphere &s : p.spheres) {
        EXPECT_NEAR(s.radius, 0.25f, 1e-3f);
        int c[3];
        for (int k = 0; k < 3; k++) {
            c[k] = int(std::lround((s.centre[k] + 0.75f) * 2.0f));
            ASSERT_TRUE(c[k] >= 0 && c[k] < 4) << s.centre[k];
            EXPECT_NEAR(s.centre[k], -0.75f + 0.5f * float(c[k]), 1e-3f);
        }
        at[c[0]][c[1]][c[2]]++;
    }
    for (auto &plane : at)
        for (auto &row : plane)
            for (int n : row)
                EXPECT_EQ(n, 1);
    obj_delete(o);
    g_solid_delete(cube, 1);

    // Cut just above its middle, it fills two layers of cells and a quarter
    // of the third: a quarter full is not enough for a sphere.
    g_solid *slab = block({-1, -1, -1}, {1, 1, 0.05f});
    obj_create_info slab_info;
    slab_info.physics_flags = PF_WORLD_COLLIDE;
    slab_info.solid = slab;
    o = obj_create(OBJ_CLUTTER, 0, -1, slab_info, 0, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->physics_info.spheres.count, 32);
    for (const physics_sphere &s : o->physics_info.spheres)
        EXPECT_NEAR(s.radius, 0.25f, 1e-3f);
    obj_delete(o);
    g_solid_delete(slab, 1);
}

TEST_F(Physics, DragTakesSpinOnlyInTheFirstPassOfAFrame) {
    object *o =
        body(OBJ_CLUTTER, {0, 0, 0}, {{{1, 0, 0}, 0.5f}, {{-1, 0, 0}, 0.5f}}, PF_ACTIVE | PF_DRAG);
    physics_info &p = o->physics_info;
    p.drag = 0.5f;
    p.rot_velocity = {0, 2, 0};
    p.ang_momentum = {0, 2.0f / p.inv_inertia_world.uvec.y, 0};
    physics_begin_frame(p);
    physics_move_rigid(o);
    // Less by spin x |spin| x drag over the step: 2 a second.
    const float after_first = p.ang_momentum.y;
    EXPECT_NEAR(after_first * p.inv_inertia_world.uvec.y, 2.0f - 2.0f * frametime, 1e-5f);
    p.time_left = frametime * 0.5f;
    physics_move_rigid(o);
    EXPECT_EQ(p.ang_momentum.y, after_first);
}
