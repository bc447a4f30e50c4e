// Entity movement physics: the approach factor, walking and turning towards
// a target whatever the frame rate, the ground probe's slope limit, landing
// and the fall damage table, regions, the air speed cap and the free-look
// heading.

#include "physics_fixture.h"

#include "gamesrc/entity/entity_class.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/phys_entity.h"
#include "tests/support/local_players.h"
#include "tests/support/player_heads.h"
#include "tests/support/chunk_read.h"
#include "tests/support/physics_scene.h"
#include "tests/support/stand_ins.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

class EntityPhysics : public Physics {
  protected:
    static inline entity_info walker_class;
    static inline entity_info *walker = &walker_class;
    static inline std::vector<std::string> hurt;
    static inline player_head me; // the local player; its body is whichever the test names

    void SetUp() override {
        Physics::SetUp();
        hurt.clear();
        walker->max_vel = 5.0f;
        walker->acceleration = 10.0f; // 0.5 s to full speed
        walker->max_rot_vel = 2.0f;
        walker->rot_acceleration = 4.0f; // 0.5 s to full turn
        obj_phys.entity_set_fall_mode = [](object *o) { motion(o).mode = &walk_fall_mode; };
        obj_phys.entity_land = [](object *o) { motion(o).mode = &walk_run_mode; };
        obj_type_table[OBJ_ENTITY].damage = [](object *, float amount, obj_handle, int type,
                                               const collide_info *, int) {
            hurt.push_back(std::to_string(std::lround(amount * 100)) + " type " +
                           std::to_string(type));
            return amount;
        };
        me = {};
        tests_set_local_players({as_player(me)});
    }

    // A character of two stacked spheres with its origin in the lower one.
    static object *character(const vector &pos, const move_mode *mode = &walk_run_mode) {
        object *e = body(OBJ_ENTITY, pos, {{{0, 0, 0}, 0.4f}, {{0, 0.8f, 0}, 0.4f}},
                         PF_ACTIVE | PF_WORLD_COLLIDE);
        // A class gives the head's record to the movement physics.
        entity_motion &m = motion(e);
        m.cls = walker;
        m.mode = mode;
        m.max_speed = walker->max_vel;
        m.ground_material = mode == &walk_run_mode ? 0 : -1;
        return e;
    }

    static entity_motion &motion(object *o) { return obj_entity_head_of(o)->motion; }

    // Tips the body forward about its right axis until its up axis has y up.
    static void lean(object *e, float up) {
        const float side = std::sqrt(1.0f - up * up);
        physics_info &p = e->physics_info;
        e->orient = p.cur_orient = p.goal_orient = {{1, 0, 0}, {0, up, side}, {0, -side, up}};
        physics_update_world_inertia(p);
    }

    // The entity's contact with a body of inverse mass 0.5 coming on along
    // -x at 2 units a second, answered.
    static void met_by(object *e, object *other, const vector &normal) {
        collide_info &c = e->physics_info.contact;
        c = collide_info{};
        c.normal = normal;
        c.inv_mass = 0.5f;
        c.hit_velocity = {-2, 0, 0};
        c.hit_handle = other->handle;
        physics_entity_contact(e);
    }

    // A driven body of the walker's class on four wheel spheres (or the
    // spheres given), off the ground.
    static object *vehicle(const vector &pos, std::initializer_list<physics_sphere> spheres = {
                                                  {{-0.5f, 0, -0.8f}, 0.3f},
                                                  {{0.5f, 0, -0.8f}, 0.3f},
                                                  {{-0.5f, 0, 0.8f}, 0.3f},
                                                  {{0.5f, 0, 0.8f}, 0.3f}}) {
        object *e = body(OBJ_ENTITY, pos, spheres, PF_ACTIVE | PF_WORLD_COLLIDE | PF_DRIVEN);
        entity_motion &m = motion(e);
        m.cls = walker;
        m.mode = &walk_fall_mode;
        m.ground_material = -1;
        obj_entity_head_of(e)->vehicle = true;
        return e;
    }

    static float run_for(float seconds, float fps) {
        frametime = 1.0f / fps;
        int n = int(std::lround(seconds * fps));
        for (int i = 0; i < n; i++)
            obj_move_all();
        return float(n) / fps;
    }
};

TEST_F(EntityPhysics, ApproachFactorClosesNinetyFivePercentInItsTime) {
    EXPECT_NEAR(physics_approach(0.5f, 0.5f), 0.95f, 1e-6f);
    // Steps of any size compound to the same share.
    float left = 1.0f;
    for (int i = 0; i < 50; i++)
        left *= 1.0f - physics_approach(0.01f, 0.5f);
    EXPECT_NEAR(left, 0.05f, 1e-5f);
    // A time constant of none is at once, over a step of no time too.
    EXPECT_EQ(physics_approach(0.1f, 0.0f), 1.0f);
    EXPECT_EQ(physics_approach(0.0f, 0.0f), 1.0f);
    EXPECT_EQ(physics_approach(std::nanf(""), 0.5f), 0.0f);
}

TEST_F(EntityPhysics, WalkAndTurnReachTheSameSpeedsAtThirtyAndAHundredFramesASecond) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 8, 40}));
    struct end_state {
        float speed, turn;
    } ends[2];
    const float rates[2] = {30.0f, 100.0f};
    for (int i = 0; i < 2; i++) {
        // One walks ahead; the player's body turns on the spot.
        object *walking = character({10, 0.45f, 10});
        object *turning = character({30, 0.45f, 30});
        me.entity_handle = turning->handle;
        motion(walking).control_move = {0, 0, 1};
        motion(turning).control_rot = {0, 1, 0};
        ASSERT_FLOAT_EQ(run_for(0.5f, rates[i]), 0.5f);
        ends[i] = {walking->physics_info.velocity.z, turning->physics_info.rot_velocity.y};
        EXPECT_NEAR(walking->pos.y, 0.45f, 0.01f) << rates[i]; // kept on the floor
        EXPECT_NEAR(walking->pos.z, 10.0f + 1.5f, 0.3f) << rates[i];
        me.entity_handle = -1;
        obj_delete(walking);
        obj_delete(turning);
    }
    for (const end_state &s : ends) {
        EXPECT_NEAR(s.speed, 0.95f * 5.0f, 0.01f);
        EXPECT_NEAR(s.turn, 0.95f * 2.0f, 0.01f);
    }
    EXPECT_NEAR(ends[0].speed, ends[1].speed, 1e-3f);
    EXPECT_NEAR(ends[0].turn, ends[1].turn, 1e-3f);
}

TEST_F(EntityPhysics, AClassWithoutTurnAccelerationTurnsAtItsFullRateAtOnce) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 8, 40}));
    walker->rot_acceleration = 0.0f;
    object *turning = character({30, 0.45f, 30});
    me.entity_handle = turning->handle;
    motion(turning).control_rot = {0, 1, 0};
    run_for(1.0f / 30.0f, 30.0f);
    EXPECT_FLOAT_EQ(turning->physics_info.rot_velocity.y, 2.0f);
    me.entity_handle = -1;
    obj_delete(turning);
}

namespace {

// A room with one ramp across it from x = 4, falling towards +x by drop
// over run.
g_solid *ramp_across(float run, float drop) {
    solid_builder b;
    sb_begin(b);
    sb_box room{{0, 0, 0}, {20, 10, 20}, 0};
    sb_add_rooms(b, &room, 1);
    vector corners[4] = {{4, 8, 2}, {4, 8, 18}, {4 + run, 8 - drop, 18}, {4 + run, 8 - drop, 2}};
    g_face *f = sb_add_face(b, b.solid->rooms[0], corners, 4);
    if (f && f->pl.normal.y < 0.0f) g_face_flip(f);
    return sb_finish(b);
}

// The ramp at the given angle.
g_solid *slope_level(float degrees) {
    return ramp_across(2.0f, 2.0f * std::tan(degrees * 0.01745329f));
}

} // namespace

TEST_F(EntityPhysics, GroundSteeperThanSixtyDegreesCannotBeStoodOn) {
    struct {
        float degrees;
        bool stands;
        float run = 0, drop = 0; // a ramp of its own
    } cases[] = {
        {30, true},
        {59, true},
        // Sixty exactly: a ramp whose face comes out with a normal's y of 0.5.
        {60, true, 2.5f, 4.33012676f},
        {61, false},
        {75, false},
    };
    for (const auto &c : cases) {
        use_level(c.run > 0 ? ramp_across(c.run, c.drop) : slope_level(c.degrees));
        float rad = c.degrees * 0.01745329f;
        float surface = 8.0f - std::tan(rad); // under x = 5
        // Resting on the slope, just clear of it.
        object *e = character({5, surface + 0.4f / std::cos(rad) + 0.02f, 10});
        physics_resolve_contacts(e);
        const entity_motion &m = motion(e);
        EXPECT_EQ(m.mode == &walk_run_mode, c.stands) << c.degrees;
        if (c.stands) {
            EXPECT_EQ(m.ground_material, 0) << c.degrees;
            EXPECT_NEAR(e->physics_info.contact.normal.y, std::cos(rad), 1e-3f);
        }
        if (c.run > 0) {
            EXPECT_EQ(e->physics_info.contact.normal.y, 0.5f);
        }
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, FallDamageFollowsTheTable) {
    struct {
        float speed;
        bool vehicle, soft_ground;
        const char *expect; // hundredths of damage
    } rows[] = {
        {7.0f, false, false, nullptr},          {10.0f, false, false, nullptr}, // 9 is below 10
        {10.0f, true, false, "1800"},           {12.0f, false, false, "2500"},
        {12.0f, false, true, nullptr},          {15.0f, false, true, "1600"}, // halved on flesh
        {13.324555f, false, true, "1000"}, // halved, squared: exactly the least that hurts
        {std::nanf(""), false, false, nullptr},
    };
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    for (const auto &r : rows) {
        object *e = character({5, 0.45f, 5});
        obj_entity_head_of(e)->vehicle = r.vehicle;
        e->physics_info.contact.material = r.soft_ground ? 3 : 0;
        hurt.clear();
        entity_fall_damage(e, r.speed);
        std::vector<std::string> want;
        if (r.expect) want.push_back(std::string(r.expect) + " type 9");
        EXPECT_EQ(hurt, want) << r.speed;
        obj_delete(e);
    }
    // Nothing for a body that takes no damage.
    object *e = character({5, 0.45f, 5});
    e->flags |= OF_NO_DAMAGE;
    hurt.clear();
    entity_fall_damage(e, 20.0f);
    EXPECT_TRUE(hurt.empty());
    // A deadly fall of an entity no class moves kills it like any other.
    obj_type_table[OBJ_ENTITY].damage = [](object *o, float amount, obj_handle, int,
                                           const collide_info *, int) {
        o->life -= amount;
        return amount;
    };
    object *bare = ball({5, 0.5f, 5}, 0.4f, PF_ACTIVE | PF_WORLD_COLLIDE, {}, OBJ_ENTITY);
    bare->life = 10.0f;
    entity_fall_damage(bare, 30.0f);
    EXPECT_LT(bare->life, 0.0f);
    obj_delete(bare);
}

// A launch region spares a landing inside it, though a plain region listed
// before it holds the point too; switched off it spares nothing.
TEST_F(EntityPhysics, ALandingInsideAnActiveLaunchRegionHurtsNothing) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    zql_region wind, launch;
    wind.uid = 1;
    wind.pos = {5, 0, 5};
    wind.radius = 2;
    launch.uid = 2;
    launch.shape = 2;
    launch.pos = {6, 0, 5};
    launch.size = {4, 4, 4};
    launch.flags = LEVEL_REGION_FLAGGED;
    ASSERT_TRUE(read_chunk(level_read_regions, zql_regions_body({wind, launch}, 180), 180));
    const struct {
        vector at;
        bool launch_on;
        bool hurt;
    } rows[] = {
        {{5, 0.45f, 5}, true, false},    // in both
        {{7.5f, 0.45f, 5}, true, false}, // in the launch region only
        {{3.5f, 0.45f, 5}, true, true},  // in the plain one only
        {{5, 0.45f, 5}, false, true},
    };
    for (const auto &r : rows) {
        level_find_region(2)->active = r.launch_on;
        object *e = character(r.at);
        hurt.clear();
        entity_fall_damage(e, 12.0f);
        EXPECT_EQ(!hurt.empty(), r.hurt) << r.at.x << (r.launch_on ? " on" : " off");
        obj_delete(e);
    }
    level_regions_level_close();
}

TEST_F(EntityPhysics, AFallingEntityLandsOnTheFloorAndIsHurtByAHardLanding) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 20, 10}));
    // From 4 units the landing is soft; from 12 it is not, about 15.3 units
    // a second: (15.3 - 7)^2.
    struct {
        float height;
        float least, most;
    } drops[] = {{4.0f, 0, 0}, {12.0f, 60, 80}};
    for (const auto &d : drops) {
        object *e = character({5, 0.45f + d.height, 5}, &walk_fall_mode);
        hurt.clear();
        for (int i = 0; i < 240 && motion(e).mode == &walk_fall_mode; i++)
            obj_move_all();
        EXPECT_EQ(motion(e).mode, &walk_run_mode) << d.height;
        // On the floor, at most the probe's lift above it.
        EXPECT_GE(e->pos.y, 0.4f) << d.height;
        EXPECT_LE(e->pos.y, 0.46f) << d.height;
        float taken = hurt.empty() ? 0.0f : std::stof(hurt[0]) / 100.0f;
        EXPECT_GE(taken, d.least) << d.height;
        EXPECT_LE(taken, d.most) << d.height;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, ARunnerUnderAHeavyBodyComingDownIsCrushedUnlessItDucks) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    static bool ducking;
    obj_phys.entity_duck = [](object *) { return ducking; };
    enum { RUN, FALL };
    struct {
        const char *what;
        int mode;
        vector normal;
        float reach;     // of what it meets; 0: the level
        vector velocity; // of what it meets
        bool duck, crushed;
    } rows[] = {
        {"a slab coming down", RUN, {0, -1, 0}, 1.5f, {0, -2, 0}, false, true},
        {"a slab on a slant", RUN, {0.86f, -0.51f, 0}, 1.5f, {0, -2, 0}, false, true},
        {"steeper than the slant", RUN, {0.87f, -0.5f, 0}, 1.5f, {0, -2, 0}, false, false},
        {"a wall", RUN, {1, 0, 0}, 1.5f, {0, -2, 0}, false, false},
        {"a body of reach 1", RUN, {0, -1, 0}, 1.0f, {0, -2, 0}, false, false},
        {"the level", RUN, {0, -1, 0}, 0.0f, {0, -2, 0}, false, false},
        {"a slab going up", RUN, {0, -1, 0}, 1.5f, {0, 2, 0}, false, false},
        {"a slab at rest", RUN, {0, -1, 0}, 1.5f, {0, 0, 0}, false, false},
        {"a slab at the least speed",
         RUN,
         {0, -1, 0},
         1.5f,
         {0, -std::sqrt(0.1f), 0},
         false,
         false},
        {"a slab sliding across", RUN, {0, -1, 0}, 1.5f, {2, 0, 0}, false, false},
        {"a falling body", FALL, {0, -1, 0}, 1.5f, {0, -2, 0}, false, false},
        {"a ducking runner", RUN, {0, -1, 0}, 1.5f, {0, -2, 0}, true, false},
    };
    for (const auto &r : rows) {
        object *e = character({5, 0.45f, 5}, r.mode == RUN ? &walk_run_mode : &walk_fall_mode);
        object *slab = r.reach > 0.0f ? ball({5, 2.5f, 5}, r.reach, PF_WORLD_COLLIDE) : nullptr;
        e->physics_info.velocity = {1, 0, 0};
        collide_info &c = e->physics_info.contact;
        c = collide_info{};
        c.normal = r.normal;
        c.hit_velocity = r.velocity;
        c.hit_handle = slab ? slab->handle : -1;
        ducking = r.duck;
        hurt.clear();
        physics_entity_contact(e);
        std::vector<std::string> want;
        if (r.crushed) want.push_back("999900 type " + std::to_string(DAMAGE_BASH));
        EXPECT_EQ(hurt, want) << r.what;
        if (r.crushed) {
            EXPECT_EQ(vector_length_squared(e->physics_info.velocity), 0.0f) << r.what;
        }
        obj_delete(e);
        if (slab) obj_delete(slab);
    }
}

TEST_F(EntityPhysics, ARunnerMetByARampKeepsItsClimbAlongIt) {
    // A ramp rising towards +z, met running at 5 units a second: the speed
    // into it goes, that along it is kept, up as well as on.
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    object *e = character({5, 0.45f, 5});
    physics_info &p = e->physics_info;
    p.flags |= PF_CONTROL_TURN;
    p.velocity = {0, 0, 5};
    p.contact = collide_info{};
    p.contact.normal = {0, 0.8f, -0.6f};
    hurt.clear();
    physics_entity_contact(e);
    EXPECT_NEAR(p.velocity.y, 3.84f, 1e-4f);
    EXPECT_NEAR(p.velocity.z, 2.12f, 1e-4f);
    EXPECT_TRUE(hurt.empty());
}

TEST_F(EntityPhysics, InANetgameLandingHardOnAnotherEntityOrAShotHurtsNothing) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    enum { LEVEL, PROP, ENTITY, SHOT };
    struct {
        bool netgame;
        int on;
        bool hurt;
    } rows[] = {
        {false, ENTITY, true}, {true, LEVEL, true}, {true, PROP, true},
        {true, ENTITY, false}, {true, SHOT, false},
    };
    const int types[] = {0, OBJ_CLUTTER, OBJ_ENTITY, OBJ_WEAPON};
    for (const auto &r : rows) {
        netgame_mode.in_netgame = netgame_mode.is_server = r.netgame;
        netgame.flags = NETOPT_FULL_FALL_DAMAGE;
        object *e = character({5, 0.45f, 5});
        object *under = r.on == LEVEL ? nullptr : ball({6, 0.5f, 5}, 0.5f, 0, {}, types[r.on]);
        ASSERT_EQ(under == nullptr, r.on == LEVEL);
        physics_info &p = e->physics_info;
        p.flags |= PF_CONTROL_TURN;
        p.velocity = {0, -15, 0};
        p.contact = collide_info{};
        p.contact.hit_handle = under ? under->handle : -1;
        hurt.clear();
        physics_entity_contact(e);
        std::vector<std::string> want;
        if (r.hurt) want.push_back("6400 type " + std::to_string(DAMAGE_FALL));
        EXPECT_EQ(hurt, want) << r.netgame << " " << r.on;
        obj_delete(e);
        if (under) obj_delete(under);
    }
    netgame_mode = {};
    netgame.flags = 0;
}

TEST_F(EntityPhysics, ARunnerPressedAgainstAWallSlidesAlongIt) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 20}));
    object *e = character({7, 0.45f, 2});
    motion(e).control_move = {1, 0, 1}; // towards the wall at x 10, and along it
    run_for(1.0f, 60.0f);
    const float x = e->pos.x, z = e->pos.z;
    EXPECT_GT(x, 9.4f) << "at the wall";
    run_for(0.5f, 60.0f);
    EXPECT_LT(e->pos.x, 10.0f);
    EXPECT_GT(e->pos.z - z, 0.2f) << "still on its way along it";
}

TEST_F(EntityPhysics, ARunnerRidingSomethingIsNotLookedForGroundUnderIt) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    object *seat = ball({5, 3, 5}, 0.5f, 0);
    object *rider = character({5, 3, 5});
    rider->host_handle = seat->handle;
    object *walker = character({7, 3, 7}); // the same, on nothing
    for (int i = 0; i < 3; i++)
        obj_move_all();
    EXPECT_EQ(motion(rider).mode, &walk_run_mode);
    EXPECT_EQ(motion(walker).mode, &walk_fall_mode);
}

TEST_F(EntityPhysics, ABodyComingOnPushesAnEntityButAPlayerMeetsAnAIAsAWall) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    static player_head other_player;
    enum { AI, PLAYER, PROP };
    struct {
        int who, by;
        float speed; // along the contact's normal afterwards
    } rows[] = {
        {AI, PROP, 2.1f},
        {PLAYER, PLAYER, 2.1f},
        {PLAYER, AI, 2.1f},
        {AI, PLAYER, 2.2f}, // as from the level: the world's response
    };
    for (const auto &r : rows) {
        object *e = character({5, 0.45f, 5});
        object *other = r.by == PROP ? ball({6, 0.5f, 5}, 0.4f, PF_ACTIVE | PF_WORLD_COLLIDE)
                                     : character({6, 0.45f, 5});
        if (r.who == PLAYER) obj_entity_head_of(e)->player = as_player(me);
        if (r.by == PLAYER) obj_entity_head_of(other)->player = as_player(other_player);
        physics_info &p = e->physics_info;
        met_by(e, other, {-1, 0, 0});
        EXPECT_NEAR(-p.velocity.x, r.speed, 1e-4f) << r.who << " by " << r.by;
        obj_delete(e);
        obj_delete(other);
    }
}

TEST_F(EntityPhysics, AnEntityWithItsMovementPastTheSpeedLimitIsKilled) {
    use_level(sb_make_box_room({0, 0, 0}, {200, 200, 200}));
    object *e = character({100, 100, 100}, &walk_fall_mode);
    e->physics_info.velocity = {0, -99.9f, 0};
    obj_move_all(); // gravity takes it past 100
    EXPECT_EQ(hurt, (std::vector<std::string>{"1000000 type 9"}));
}

TEST_F(EntityPhysics, NonFiniteControlsNeverReachThePose) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    object *e = character({5, 0.45f, 5});
    motion(e).control_move = {std::nanf(""), 0, 1};
    for (int i = 0; i < 3; i++)
        obj_move_all();
    EXPECT_TRUE(std::isfinite(e->pos.x) && std::isfinite(e->pos.y) && std::isfinite(e->pos.z));
    EXPECT_TRUE(std::isfinite(e->physics_info.velocity.x));
    // The body still answers its controls.
    EXPECT_TRUE(e->physics_info.flags & PF_ACTIVE);
    motion(e).control_move = {0, 0, 1};
    float z = e->pos.z;
    for (int i = 0; i < 10; i++)
        obj_move_all();
    EXPECT_GT(e->pos.z, z);
    // Nor does a turn that is not a number, whichever angle it is in.
    for (float physics_angles::*angle :
         {&physics_angles::pitch, &physics_angles::heading, &physics_angles::roll}) {
        object *t = character({3, 0.45f, 3});
        motion(t).angles.*angle = std::nanf("");
        motion(t).head.*angle = std::nanf("");
        obj_move_all();
        const matrix &o = t->orient;
        EXPECT_TRUE(std::isfinite(o.fvec.x) && std::isfinite(o.fvec.y) && std::isfinite(o.fvec.z) &&
                    std::isfinite(o.uvec.x) && std::isfinite(o.uvec.y) && std::isfinite(o.uvec.z));
        obj_delete(t);
    }
}

TEST_F(EntityPhysics, RegionsActOnlyOnWhatTheirFlagsAllow) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    static obj_region region;
    STAND_IN_SET(obj_level_region_at, [](const vector &, obj_region *out) {
        *out = region;
        return true;
    });
    frametime = 0.1f;
    enum { RUNNING, FALLING, PLAYER_RUNNING, PROP_RESTING, PROP_FLYING };
    struct {
        uint32_t flags;
        int who;
        bool pushed;
    } cases[] = {
        {REGION_GROUND_ONLY, RUNNING, true},      {REGION_GROUND_ONLY, FALLING, false},
        {REGION_GROUND_ONLY, PROP_RESTING, true}, {REGION_GROUND_ONLY, PROP_FLYING, false},
        {REGION_NOT_PLAYERS, RUNNING, true},      {REGION_NOT_PLAYERS, PLAYER_RUNNING, false},
        {REGION_NO_MASS, FALLING, true},          {REGION_NO_MASS, PROP_FLYING, true},
    };
    for (const auto &c : cases) {
        region = obj_region{};
        region.pos = {10, 5, 10};
        region.dir = {1, 0, 0};
        region.strength = 4.0f;
        region.flags = c.flags;
        object *o = nullptr;
        if (c.who == PROP_RESTING || c.who == PROP_FLYING) {
            o = ball({10, 0.5f, 10}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE | PF_REGION_PUSH);
            if (c.who == PROP_RESTING) o->physics_info.flags |= PF_WAS_IN_CONTACT;
        } else {
            o = character({10, 0.45f, 10}, c.who == FALLING ? &walk_fall_mode : &walk_run_mode);
            o->physics_info.flags |= PF_REGION_PUSH;
            if (c.who == PLAYER_RUNNING) o->flags |= OF_PLAYER;
        }
        obj_apply_region_force(o);
        entity_motion *m = obj_entity_motion_of(o);
        vector moved = m ? m->move_velocity : o->physics_info.velocity;
        EXPECT_EQ(moved.x > 0.0f, c.pushed) << c.flags << " on " << c.who;
        obj_delete(o);
    }
}

TEST_F(EntityPhysics, AFreeLookHeadingWrapsAndOneOutOfRangeRestartsAtZero) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    const float two_pi = 6.2831855f;
    struct {
        float heading, want;
    } cases[] = {
        {1.0f, 1.0f},
        {7.0f, 7.0f - two_pi},
        {-7.0f, -7.0f + two_pi},
        {20.0f, 20.0f - 3.0f * two_pi},
        {two_pi, two_pi}, // a whole turn either way is within the range
        {-two_pi, -two_pi},
        {7000.0f, 0.0f},
        {-7000.0f, 0.0f},
        {std::nanf(""), 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const auto &c : cases) {
        object *e = character({5, 0.45f, 5});
        motion(e).angles.heading = c.heading;
        physics_begin_frame(e->physics_info);
        physics_rotate_free_look(e);
        EXPECT_NEAR(motion(e).angles.heading, c.want, 1e-4f) << c.heading;
        EXPECT_TRUE(std::isfinite(e->orient.fvec.x) && std::isfinite(e->orient.fvec.z))
            << c.heading;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AWalkGathersSpeedByTheClassOrInANetgameByTheGamesAcceleration) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 8, 40}));
    const float saved = game_multi_player_acceleration;
    // The ground's traction stretches the time: none leaves the walk no grip
    // to gather speed with, whatever the class.
    struct {
        float class_accel, game_accel;
        bool netgame;
        float traction;
        float share_at_quarter; // of full speed after a quarter of a second
    } cases[] = {
        {10.0f, 40.0f, false, 1.0f, 1.0f - std::pow(0.05f, 0.5f)},  // 0.5 s to 95%
        {0.0f, 40.0f, false, 1.0f, 1.0f},                           // no acceleration: at once
        {10.0f, 20.0f, true, 1.0f, 0.95f},                          // 0.25 s to 95%
        {10.0f, 40.0f, false, 0.5f, 1.0f - std::pow(0.05f, 0.25f)}, // 1 s to 95%
        {10.0f, 40.0f, false, 0.0f, 0.0f},
        {0.0f, 40.0f, false, 0.0f, 0.0f},
    };
    static material_values ground;
    for (const auto &c : cases) {
        ground = {0.5f, 0.5f, 1.0f, c.traction};
        material_values_stand_in(&ground);
        walker->acceleration = c.class_accel;
        game_multi_player_acceleration = c.game_accel;
        netgame_mode.in_netgame = c.netgame;
        object *e = character({20, 0.45f, 20});
        e->flags |= OF_PLAYER;
        me.entity_handle = e->handle;
        motion(e).control_move = {0, 0, 1};
        run_for(0.25f, 60.0f);
        EXPECT_NEAR(e->physics_info.velocity.z / 5.0f, c.share_at_quarter, 0.01f)
            << c.class_accel << (c.netgame ? " netgame" : "") << " traction " << c.traction;
        obj_delete(e);
    }
    netgame_mode.in_netgame = false;
    game_multi_player_acceleration = saved;
}

TEST_F(EntityPhysics, InTheAirAnEntityIsHeldToItsClassSpeedOrItsLaunchCap) {
    use_level(sb_make_box_room({0, 0, 0}, {60, 60, 60}));
    struct {
        const char *what;
        float speed;   // horizontal, at the start
        bool launched; // with a cap of 12
        float after;   // horizontal, after a frame
    } cases[] = {
        {"too fast", 20.0f, false, 5.0f},
        {"slow", 3.0f, false, 3.0f},
        {"launched", 20.0f, true, 12.0f},
        {"launched slower than its cap", 8.0f, true, 8.0f},
    };
    for (const auto &c : cases) {
        object *e = character({30, 30, 30}, &walk_fall_mode);
        physics_info &p = e->physics_info;
        p.velocity = {0, 0, c.speed};
        if (c.launched) {
            p.flags |= PF_LAUNCHED;
            motion(e).launch_speed_cap = 12.0f;
        }
        run_for(1.0f / 60.0f, 60.0f);
        EXPECT_NEAR(std::hypot(p.velocity.x, p.velocity.z), c.after, 1e-3f) << c.what;
        EXPECT_NEAR(p.velocity.y, -GRAVITY / 60.0f, 1e-3f) << c.what; // and it falls
        obj_delete(e);
    }
    // A class table may give a speed below zero: a body of it falling
    // straight down has no horizontal speed to cut, and falls on.
    walker->max_vel = -5.0f;
    object *e = character({30, 30, 30}, &walk_fall_mode);
    run_for(1.0f / 60.0f, 60.0f);
    const vector &v = e->physics_info.velocity;
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_NEAR(v.y, -GRAVITY / 60.0f, 1e-3f);
    obj_delete(e);
}

namespace {

// A mode of the given id that moves along the body's three axes and turns
// like a walker.
constexpr move_mode body_mode(int id) {
    return {1,
            id,
            {MOVE_REF_BODY, MOVE_REF_BODY, MOVE_REF_BODY},
            {ROT_REF_EYE_OBJ, ROT_REF_BODY_WORLD, ROT_REF_NONE}};
}
constexpr move_mode swim_mode = body_mode(MOVEMODE_SWIM), sub_mode = body_mode(MOVEMODE_SUB),
                    climb_mode = body_mode(MOVEMODE_CLIMB),
                    robot_fly_mode = body_mode(MOVEMODE_ROBOT_FLY),
                    fly_mode = body_mode(MOVEMODE_DEBUG_FLY);

} // namespace

TEST_F(EntityPhysics, ASwimmerIsSlowedByTwiceItsDragAndAPlayerNeverTurnedBack) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    // Drag over mass 0.1: in the water 0.2 of the speed goes in a second;
    // on land the least damping, 0.5, would take more.
    struct {
        const char *what;
        const move_mode *mode;
        float drag; // over a mass of 1
        bool player;
        float kept; // share of the speed after a frame of 1/60 s
    } cases[] = {
        {"swimming", &swim_mode, 0.1f, false, 1.0f - 0.2f / 60.0f},
        {"a submarine", &sub_mode, 0.1f, false, 1.0f - 0.2f / 60.0f},
        {"a player held in thick water", &swim_mode, 100.0f, true, 0.0f},
        // Only a player's damping is held to a step: another's is whole.
        {"an AI in thick water", &swim_mode, 100.0f, false, 1.0f - 200.0f / 60.0f},
    };
    for (const auto &c : cases) {
        object *e = character({20, 20, 20}, c.mode);
        physics_info &p = e->physics_info;
        p.mass = 1.0f;
        p.drag = c.drag;
        p.velocity = {0, 0, 3};
        if (c.player) e->flags |= OF_PLAYER;
        run_for(1.0f / 60.0f, 60.0f);
        EXPECT_NEAR(p.velocity.z, 3.0f * c.kept, 1e-4f) << c.what;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, ASpeedSteeredVehicleTurnsOnlyWhenRollingAndFullyFromTwoUnitsASecond) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    static bool ai_drives;
    obj_phys.entity_ai_drives = [](object *) { return ai_drives; };
    struct {
        const char *what;
        float forward; // units a second along its forward axis
        bool player;
        float share; // of the full turn
    } cases[] = {
        {"all but still", 0.4f, true, 0.0f}, {"at the least speed", 0.5f, true, 0.25f},
        {"rolling", 1.0f, true, 0.5f},       {"at full speed", 3.0f, true, 1.0f},
        {"backing up", -1.0f, true, 0.5f},   {"driven by the AI", 0.4f, false, 1.0f},
    };
    // The whole turn a frame gives: the momentum about up a full steer asks
    // for, approached for a frame.
    float full = 0.0f;
    for (const auto &c : cases) {
        object *e = vehicle({20, 20, 20});
        entity_motion &m = motion(e);
        m.speed_steering = true;
        m.keep_awake = true;
        m.control_rot = {0, 1, 0};
        e->physics_info.velocity = {0, 0, c.forward};
        me.entity_handle = c.player ? e->handle : -1;
        ai_drives = !c.player;
        obj_move_all();
        const float turned = e->physics_info.ang_momentum.y;
        if (full == 0.0f) {
            const physics_info &p = e->physics_info;
            full = 2.0f / p.inv_inertia_world.uvec.y * physics_approach(1.0f / 60.0f, 0.5f);
        }
        EXPECT_NEAR(turned / full, c.share, 1e-3f) << c.what;
        me.entity_handle = -1;
        obj_delete(e);
    }
    // A class without turn acceleration steers fully from the first frame.
    walker->rot_acceleration = 0.0f;
    object *e = vehicle({20, 20, 20});
    motion(e).keep_awake = true;
    motion(e).control_rot = {0, 1, 0};
    ai_drives = true;
    obj_move_all();
    EXPECT_NEAR(e->physics_info.ang_momentum.y * e->physics_info.inv_inertia_world.uvec.y, 2.0f,
                1e-3f);
}

TEST_F(EntityPhysics, AVehicleLandingHardFromTheAirIsHurtTwiceAsMuchAndOneOnTheGroundIsNot) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    // Its wheels 0.1 above the floor, coming down at 15 units a second: about
    // (15.2 - 7)^2, doubled for a vehicle.
    for (bool in_air : {true, false}) {
        object *e = vehicle({10, 0.4f, 10});
        motion(e).ground_material = in_air ? -1 : 0;
        e->physics_info.velocity = {0, -15, 0};
        hurt.clear();
        obj_move_all();
        ASSERT_EQ(hurt.size(), in_air ? 1u : 0u) << in_air;
        if (in_air) {
            EXPECT_EQ(hurt[0].substr(hurt[0].find(' ')), " type 9");
            const float taken = std::stof(hurt[0]) / 100.0f;
            EXPECT_GT(taken, 125.0f);
            EXPECT_LT(taken, 145.0f);
        }
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, HoverSpringsHoldABodyUpUntilItLeansPastTheUprightLimit) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    // One spring sphere a metre up, reaching a metre below its probe:
    // pressed 0.4 of the way, it pushes up by 20 against a gravity of 9.8.
    auto hover = [](float up) {
        object *e = body(OBJ_ENTITY, {10, 1, 10}, {{{0, 0, 0}, 0.4f, 50.0f, 1.0f}},
                         PF_ACTIVE | PF_WORLD_COLLIDE | PF_DRIVEN);
        entity_motion &m = motion(e);
        m.cls = walker;
        m.mode = &walk_fall_mode;
        m.keep_awake = true;
        lean(e, up);
        return e;
    };
    struct {
        float up; // y of the body's up axis
        bool held;
    } cases[] = {{1.0f, true}, {0.85f, true}, {0.84f, false}, {-0.5f, false}};
    for (const auto &c : cases) {
        object *e = hover(c.up);
        obj_move_all();
        EXPECT_EQ(e->physics_info.velocity.y > 0.0f, c.held) << c.up;
        obj_delete(e);
    }
    // On its side it keeps its ground; turned past that it has none.
    for (float up : {0.0f, -0.01f}) {
        object *e = hover(up);
        physics_hover_springs(e);
        EXPECT_EQ(motion(e).ground_material, up < 0.0f ? -1 : 0) << up;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AStickPushedHalfWayWalksAtHalfSpeedAndAClimberPushingUpClimbs) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    struct {
        const char *what;
        const move_mode *mode;
        vector control, want; // velocity after two seconds
    } cases[] = {
        {"walking at half push", &walk_run_mode, {0, 0, 0.5f}, {0, 0, 2.5f}},
        {"walking at full push", &walk_run_mode, {0, 0, 1}, {0, 0, 5}},
        // Up from the floor it stood on: no ground plane holds a climb.
        {"climbing", &climb_mode, {0, 0.5f, 0}, {0, 2.5f, 0}},
        {"flying as a robot", &robot_fly_mode, {0, 0, 1}, {0, 0, 5}},
    };
    for (const auto &c : cases) {
        object *e = character({20, 0.45f, 20}, c.mode);
        motion(e).control_move = c.control;
        run_for(2.0f, 60.0f);
        const vector &v = e->physics_info.velocity;
        EXPECT_NEAR(v.y, c.want.y, 0.02f) << c.what;
        EXPECT_NEAR(v.z, c.want.z, 0.02f) << c.what;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AMovingBodyMeetsARunnerSideOnAsLevelAndAFallerAlongItsSlant) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    // A prop coming on at 2 units a second: the entity takes 1.05 times its
    // speed along the contact's normal, made level for a runner met from the
    // side (the normal's y strictly within -0.95..0.95).
    const float steep = 0.31224990f; // x of a unit normal with y 0.95
    struct {
        const move_mode *mode;
        vector normal;
        bool made_level;
    } cases[] = {
        {&walk_run_mode, {-0.8f, 0.6f, 0}, true},
        {&walk_fall_mode, {-0.8f, 0.6f, 0}, false},
        {&walk_run_mode, {-steep, 0.95f, 0}, false},
        {&walk_run_mode, {-steep, -0.95f, 0}, false},
    };
    for (const auto &c : cases) {
        object *e = character({5, 0.45f, 5}, c.mode);
        object *prop = ball({6, 0.5f, 5}, 0.4f, PF_ACTIVE | PF_WORLD_COLLIDE);
        physics_info &p = e->physics_info;
        met_by(e, prop, c.normal);
        vector n = c.made_level ? vector{-1, 0, 0} : c.normal;
        vector want = n * (1.05f * vector_dot(vector{-2, 0, 0}, n));
        EXPECT_NEAR(p.velocity.x, want.x, 1e-4f) << c.mode->id << " " << c.normal.y;
        EXPECT_NEAR(p.velocity.y, want.y, 1e-4f) << c.mode->id << " " << c.normal.y;
        obj_delete(e);
        obj_delete(prop);
    }
}

TEST_F(EntityPhysics, AWallStopsTheTurnOfAnEntityAndHalvesThatOfAVehicle) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    for (bool vehicle : {false, true}) {
        // Two spheres: a vehicle of two or more keeps half its turn.
        object *e = character({5, 0.45f, 5});
        obj_entity_head_of(e)->vehicle = vehicle;
        physics_info &p = e->physics_info;
        p.rot_velocity = {0, 1, 0};
        p.contact = collide_info{};
        p.contact.normal = {1, 0, 0};
        p.contact.pos = p.cur_pos - vector{0.4f, 0, 0};
        physics_entity_contact(e);
        EXPECT_FLOAT_EQ(p.rot_velocity.y, vehicle ? 0.5f : 0.0f) << vehicle;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AContactKeepsAMotionAwayFromItAndAStillBodyIsNotThrownByIt) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    struct {
        const char *what;
        vector velocity, hit_velocity, want;
        const move_mode *mode = &walk_run_mode;
    } cases[] = {
        // Leaving the floor forwards or sideways: the rise and the run both
        // stay.
        {"leaving", {0, 2, 1}, {0, 0, 0}, {0, 2, 1}},
        {"leaving sideways", {1, 2, 0}, {0, 0, 0}, {1, 2, 0}},
        {"leaving backwards", {0, 2, -1}, {0, 0, 0}, {0, 2, 0}},
        // What rises under a still body does not throw it.
        {"still", {0, 0, 0}, {0, 2, 0}, {0, 0, 0}},
        {"met by what rises", {0, -1, 0}, {0, 2, 0}, {0, 2.2f, 0}},
        // Along the floor with nothing into it: no speed is left for the
        // slide to be added back to.
        {"sliding flat", {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        // A faller keeps only what leaves the floor.
        {"falling, leaving", {1, 2, 0}, {0, 0, 0}, {0, 2, 0}, &walk_fall_mode},
    };
    for (const auto &c : cases) {
        object *e = character({5, 0.45f, 5}, c.mode);
        physics_info &p = e->physics_info;
        p.flags |= PF_CONTROL_TURN;
        p.velocity = c.velocity;
        p.contact = collide_info{};
        p.contact.hit_velocity = c.hit_velocity;
        physics_entity_contact(e);
        EXPECT_NEAR(vector_distance(p.velocity, c.want), 0.0f, 1e-4f)
            << c.what << ": " << p.velocity.x << " " << p.velocity.y << " " << p.velocity.z;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AVehicleRollingOnTheFloorKeepsGoingAndANearlyStillOneComesToRest) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 10, 40}));
    struct {
        const char *what;
        float height, speed;
        bool rests;
    } cases[] = {
        {"rolling", 0.31f, 5.0f, false},
        {"nearly still", 0.31f, 0.5f, true},
        // Still in the air touches nothing: it falls, off the ground.
        {"let go in the air", 5.0f, 0.0f, false},
    };
    for (const auto &c : cases) {
        object *e = vehicle({20, c.height, 10});
        motion(e).ground_material = 0;
        e->physics_info.velocity = {0, 0, c.speed};
        frames(10);
        EXPECT_EQ(!(e->physics_info.flags & PF_ACTIVE), c.rests) << c.what;
        if (c.speed > 1.0f) {
            EXPECT_GT(e->physics_info.velocity.z, 3.0f) << c.what;
        }
        if (c.height > 1.0f) {
            EXPECT_LT(e->pos.y, c.height) << c.what;
            EXPECT_EQ(motion(e).ground_material, -1) << c.what;
        }
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, ANetgameClientSendsItsOwnPlayersFallDamageAndJudgesNoOtherLanding) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    static std::vector<std::string> sent;
    obj_phys.send_fall_damage = [](object *, float damage) {
        sent.push_back(std::to_string(std::lround(damage * 100)));
    };
    netgame_mode.in_netgame = true;
    for (bool own : {true, false}) {
        object *e = character({5, 0.45f, 5});
        me.entity_handle = own ? e->handle : -1;
        sent.clear();
        hurt.clear();
        entity_fall_damage(e, 12.0f);
        EXPECT_EQ(sent, own ? std::vector<std::string>{"2500"} : std::vector<std::string>{}) << own;
        EXPECT_TRUE(hurt.empty()) << own;
        me.entity_handle = -1;
        obj_delete(e);
    }
    netgame_mode = {};
}

TEST_F(EntityPhysics, ADrivenBodyRestsAtTheEndOfAFrameItTouchedSomethingInBelowItsLimits) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    // The frame's last pass runs to its end: no time is left.
    struct {
        const char *what;
        bool touched, keep_awake;
        vector velocity;
        float spin; // momentum about x, in masses
        bool rests;
        int ground; // its ground material afterwards, from 0
    } cases[] = {
        {"slow after a touch", true, false, {0, 0, 0.5f}, 0, true, 0},
        {"at the speed limit", true, false, {1, 0, 0}, 0, false, 0},
        {"spinning at the limit", true, false, {0, 0, 0.5f}, 1, false, 0},
        {"spinning below it", true, false, {0, 0, 0.5f}, 0.99f, true, 0},
        {"kept awake", true, true, {0, 0, 0.5f}, 0, false, 0},
        {"touching nothing", false, false, {0, 0, 0.5f}, 0, false, -1},
    };
    for (const auto &c : cases) {
        object *e = vehicle({20, 20, 10});
        entity_motion &m = motion(e);
        m.ground_material = 0;
        m.keep_awake = c.keep_awake;
        physics_info &p = e->physics_info;
        p.time_left = frametime;
        p.goal_pos = p.cur_pos;
        p.contact.fraction = 1.0f;
        p.velocity = c.velocity;
        p.ang_momentum = {c.spin * p.mass, 0, 0};
        if (c.touched) p.flags |= PF_IN_CONTACT;
        physics_advance_entity(e);
        EXPECT_EQ(!(p.flags & PF_ACTIVE), c.rests) << c.what;
        EXPECT_EQ(m.ground_material, c.ground) << c.what;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, InANetgameABodyOfAPlayerTurnsByItsControlsAndOthersDoNot) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 8, 40}));
    netgame_mode.in_netgame = netgame_mode.is_server = true;
    for (bool player : {true, false}) {
        object *e = character({20, 0.45f, 20});
        if (player) e->flags |= OF_PLAYER;
        motion(e).control_rot = {0, 1, 0};
        run_for(1.0f / 60.0f, 60.0f);
        EXPECT_NEAR(e->physics_info.rot_velocity.y,
                    player ? 2.0f * physics_approach(1.0f / 60.0f, 0.5f) : 0.0f, 1e-5f)
            << player;
        obj_delete(e);
    }
    netgame_mode = {};
}

TEST_F(EntityPhysics, ABodyMovedFromTheNetworkIsLeftToItUnlessItIsTheLocalPlayers) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 8, 40}));
    static int net_calls;
    obj_phys.entity_net_rotate = [](object *) { net_calls++; };
    obj_phys.entity_net_move = [](object *) { net_calls++; };
    for (bool local : {true, false}) {
        object *e = character({20, 0.45f, 20});
        e->physics_info.flags |= PF_NET_MOVED;
        me.entity_handle = local ? e->handle : -1;
        motion(e).control_move = {0, 0, 1};
        net_calls = 0;
        run_for(1.0f / 60.0f, 60.0f);
        EXPECT_EQ(net_calls, local ? 0 : 2) << local;
        EXPECT_EQ(e->physics_info.velocity.z > 0.0f, local) << local;
        me.entity_handle = -1;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AFixedTurnClassOrAControlledTurnTakesTheMouseHeadingAtOnce) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 8, 40}));
    struct {
        bool fixed_turn, control_turn;
        float heading; // after a frame with half a radian of mouse heading
    } cases[] = {{true, false, 0.5f}, {false, true, 0.5f}, {false, false, 0.0f}};
    for (const auto &c : cases) {
        object *e = character({20, 0.45f, 20});
        entity_motion &m = motion(e);
        m.fixed_turn = c.fixed_turn;
        if (c.control_turn) e->physics_info.flags |= PF_CONTROL_TURN;
        m.extra_heading = 0.5f;
        run_for(1.0f / 60.0f, 60.0f);
        EXPECT_NEAR(m.angles.heading, c.heading, 1e-5f) << c.fixed_turn << c.control_turn;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AnEntityOfNoMassStillWalksFallsSwimsAndDrives) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    struct {
        const char *what;
        const move_mode *mode;
        bool driven;
        vector at, control, way; // where it heads
    } cases[] = {
        {"walking", &walk_run_mode, false, {20, 0.45f, 20}, {0, 0, 1}, {0, 0, 1}},
        {"falling", &walk_fall_mode, false, {20, 20, 20}, {0, 0, 0}, {0, -1, 0}},
        {"swimming", &swim_mode, false, {20, 20, 20}, {0, 0, 1}, {0, 0, 1}},
        {"driving off a ledge", &walk_fall_mode, true, {20, 20, 20}, {0, 0, 0}, {0, -1, 0}},
    };
    for (const auto &c : cases) {
        object *e = c.driven ? vehicle(c.at) : character(c.at, c.mode);
        physics_info &p = e->physics_info;
        p.mass = 0.0f;
        motion(e).control_move = c.control;
        run_for(0.25f, 60.0f);
        EXPECT_TRUE(p.flags & PF_ACTIVE) << c.what;
        EXPECT_GT(vector_dot(e->pos - c.at, c.way), 0.01f) << c.what;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AVehicleDrivesOnlyOnTheGroundAndUprightAndBrakesWhenLeftToRoll) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    const float t = 1.0f / 60.0f;
    // Traction 1 and a class acceleration of 10, one step of a frame.
    struct {
        const char *what;
        float speed, throttle, up;
        bool on_ground;
        float after;
    } cases[] = {
        // From standing the throttle's direction itself, unscaled.
        {"pulling away", 0, 1, 1, true, t},
        {"throttle", 2, 1, 1, true, 2 + 10 * t},
        {"rolling free", 2, 0, 1, true, 2 * (1 - 2 * t)},
        {"braking", 2, -1, 1, true, 2 * (1 - 3 * t) - 10 * t},
        {"leaning at the limit", 2, 1, 0.85f, true, 2 * (1 - 3 * t)},
        {"in the air", 2, 1, 1, false, 2},
    };
    for (const auto &c : cases) {
        object *e = vehicle({20, 20, 20});
        entity_motion &m = motion(e);
        m.ground_material = c.on_ground ? 0 : -1;
        m.control_move = {0, 0, c.throttle};
        physics_info &p = e->physics_info;
        lean(e, c.up);
        p.velocity = p.cur_orient.fvec * c.speed;
        frametime = t;
        physics_begin_frame(p);
        physics_move_object(e);
        // Gravity pulls on it as well.
        EXPECT_NEAR(vector_dot(p.velocity, p.cur_orient.fvec),
                    c.after - GRAVITY * t * p.cur_orient.fvec.y, 1e-4f)
            << c.what;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AVehiclesPlayerPitchesItsViewByTheControlsUnlessItInvertsTheLook) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    static int inverts; // -1: no setting
    for (int inverted : {-1, 0, 1}) {
        inverts = inverted;
        obj_phys.player_inverted_look = nullptr;
        if (inverted >= 0) obj_phys.player_inverted_look = [](player *) { return inverts == 1; };
        object *e = vehicle({20, 20, 20});
        me.entity_handle = e->handle;
        motion(e).control_rot = {1, 0, 0};
        physics_begin_frame(e->physics_info);
        physics_move_object(e);
        // Turn acceleration 4 over a frame.
        EXPECT_NEAR(motion(e).head_speed.pitch, (inverted == 1 ? -4.0f : 4.0f) * frametime, 1e-6f)
            << inverted;
        me.entity_handle = -1;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AWalkUpASlopeSlowsWithItsSteepnessAndOneDownItGoesStraight) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    // Ground rising towards +z at 30 degrees.
    const vector ramp{0, 0.8660254f, -0.5f};
    const float k = physics_approach(frametime, 0.5f);
    struct {
        const char *what;
        vector normal, control, target; // target velocity
    } cases[] = {
        // Up: along the ground, 0.5 up and 0.866 on, then times 1 - 0.5^2.
        {"uphill", ramp, {0, 0, 1}, vector{0, 0.5f, 0.8660254f} * (0.75f * 5.0f)},
        {"downhill", ramp, {0, 0, -1}, {0, 0, -5}},
        {"on the flat", {0, 1, 0}, {0, 0, 1}, {0, 0, 5}},
        // Across it the way is level: along the ground and over the
        // normal's y, which lengthens a half push.
        {"across at half push", ramp, {0.5f, 0, 0}, {0.5f / 0.8660254f * 5.0f, 0, 0}},
    };
    for (const auto &c : cases) {
        object *e = character({20, 0.45f, 20});
        physics_info &p = e->physics_info;
        motion(e).control_move = c.control;
        physics_begin_frame(p);
        p.contact.normal = c.normal;
        physics_move_object(e);
        EXPECT_NEAR(vector_distance(p.velocity, c.target * k), 0.0f, 1e-4f) << c.what;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AMouseTurnInAFrameOfNoTimeTurnsWithoutASpin) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    frametime = 0.0f;
    for (bool flying : {false, true}) {
        object *e = character({20, 20, 20}, flying ? &fly_mode : &walk_run_mode);
        entity_motion &m = motion(e);
        m.fixed_turn = true;
        m.extra_heading = 0.5f;
        physics_begin_frame(e->physics_info);
        physics_move_object(e);
        const vector &w = e->physics_info.rot_velocity;
        EXPECT_TRUE(vec3_equal(w, vector{0, 0, 0})) << flying;
        EXPECT_GT(std::fabs(e->physics_info.cur_orient.fvec.x), 0.4f) << flying; // turned
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, AFallThatLeavesNoLifeShakesThePlayersViewAndOneBeyondDoesNot) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    static int shakes;
    obj_phys.player_shake = [](player *, float, float) { shakes++; };
    obj_type_table[OBJ_ENTITY].damage = [](object *o, float amount, obj_handle, int,
                                           const collide_info *, int) {
        o->life -= amount;
        return amount;
    };
    // A landing at 12 takes 25.
    for (float life : {25.0f, 20.0f}) {
        object *e = character({5, 0.45f, 5});
        me.entity_handle = e->handle;
        e->life = life;
        shakes = 0;
        entity_fall_damage(e, 12.0f);
        EXPECT_EQ(shakes, life >= 25.0f ? 1 : 0) << life;
        me.entity_handle = -1;
        obj_delete(e);
    }
}

TEST_F(EntityPhysics, APlayerStandsOnWhatIsStillOrRisingButNotOnDebrisInFlight) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    enum { RESTING_DEBRIS, FLYING_DEBRIS, RISING_PROP };
    struct {
        const char *what;
        int under;
        bool stands;
        float height; // where it stands
    } cases[] = {
        // Sunk 0.02 into what it stands on: not lifted by the probe's 0.05.
        {"resting debris", RESTING_DEBRIS, true, 1.42f},
        {"debris in flight", FLYING_DEBRIS, false, 0},
        {"a rising prop", RISING_PROP, true, 1.45f},
    };
    for (const auto &c : cases) {
        // Everything under the player's feet tops out at 1.
        object *under =
            c.under == RISING_PROP
                ? ball({5, 0.55f, 5}, 0.45f, PF_WORLD_COLLIDE | PF_PAIRS)
                : ball({5, 0.45f, 5}, 0.55f, PF_WORLD_COLLIDE | PF_PAIRS, {}, OBJ_DEBRIS);
        under->type_class = under; // a chunk a player meets
        if (c.under != RESTING_DEBRIS) under->physics_info.flags |= PF_ACTIVE;
        if (c.under == RISING_PROP) under->physics_info.velocity = {0, 1, 0};
        object *e = character({5, 1.42f, 5});
        e->flags |= OF_PLAYER;
        obj_entity_head_of(e)->player = as_player(me);
        me.entity_handle = e->handle;
        ASSERT_TRUE(obj_pair_add(e, under)) << c.what;
        physics_resolve_contacts(e);
        const entity_motion &m = motion(e);
        EXPECT_EQ(m.mode == &walk_run_mode, c.stands) << c.what;
        if (c.stands) {
            EXPECT_EQ(m.standing_on, under->handle) << c.what;
            EXPECT_NEAR(e->pos.y, c.height, 1e-4f) << c.what;
        }
        me.entity_handle = -1;
        obj_delete(e);
        obj_delete(under);
    }
}

TEST_F(EntityPhysics, TheFloorColourComesFromTheLevelNotFromADebrisBlockStoodOn) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    OwnedSolid cube(block({-1, -1, -1}, {1, 1, 1}));
    for (bool on_block : {true, false}) {
        // A block of debris large enough to be met at its faces, topping out
        // at 2; the level's floor has no light map, so it lights white.
        object *chunk = nullptr;
        if (on_block) {
            chunk = ball({5, 1, 5}, 1.2f, PF_PAIRS | PF_WORLD_COLLIDE, {}, OBJ_DEBRIS);
            chunk->type_class = static_cast<g_solid *>(cube);
        }
        object *e = character({5, on_block ? 2.42f : 0.42f, 5});
        e->flags |= OF_PLAYER;
        obj_entity_head_of(e)->player = as_player(me);
        me.entity_handle = e->handle;
        if (chunk) {
            ASSERT_TRUE(obj_pair_add(e, chunk));
        }
        entity_motion &m = motion(e);
        m.floor_color = {200, 0, 0, 255}; // the floor it stood on before
        physics_resolve_contacts(e);
        ASSERT_EQ(m.standing_on, chunk ? chunk->handle : -1) << on_block;
        EXPECT_EQ(m.floor_color.g, on_block ? 0 : 255) << on_block;
        me.entity_handle = -1;
        obj_delete(e);
        if (chunk) obj_delete(chunk);
    }
}

TEST_F(EntityPhysics, AVehicleThatCannotTurnIsNotTurnedByItsSteering) {
    // One sphere at its origin: no inertia about any axis to steer with.
    use_level(sb_make_box_room({0, 0, 0}, {40, 40, 40}));
    object *e = vehicle({20, 20, 20}, {{{0, 0, 0}, 0.5f}});
    entity_motion &m = motion(e);
    me.entity_handle = e->handle;
    m.control_rot = {0, 1, 0};
    physics_info &p = e->physics_info;
    physics_begin_frame(p);
    physics_move_object(e);
    EXPECT_TRUE(vec3_equal(p.ang_momentum, vector{0, 0, 0}));
    EXPECT_TRUE(vec3_equal(p.goal_orient.fvec, p.cur_orient.fvec));
    me.entity_handle = -1;
}

TEST_F(EntityPhysics, AHeadTurnedPastItsLimitsStopsAtThem) {
    // The heading and roll limits are a whole turn either way: the range of
    // the wrap is closed, so a head held at one stays there.
    object *e = character({5, 0.45f, 5});
    entity_motion &m = motion(e);
    m.head = {1.5f, 6.0f, -6.0f};
    m.head_speed = {0.5f, 1.0f, -1.0f};
    entity_integrate_angles(e);
    EXPECT_FLOAT_EQ(m.head.pitch, HALF_PI);
    EXPECT_FLOAT_EQ(m.head.heading, TWO_PI);
    EXPECT_FLOAT_EQ(m.head.roll, -TWO_PI);
}
