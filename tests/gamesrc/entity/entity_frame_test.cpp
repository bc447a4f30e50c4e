// The entity frame with the movement states, the animation and the seats:
// speed modes, the switching of movement modes, jumps, crouching under a
// ceiling, the liquid test, the state choice and its blends, the aim pose's
// twists, the order of a frame's steps, the driller's cadence, boarding and
// leaving a vehicle, and ramming; jumps at any frame rate.
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "tests/gamesrc/entity/entity_fixture.h"

#include "g_solid/delvecut.h"
#include "g_solid/solid.h"
#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_animate.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/level/level_regions.h"
#include "tests/support/entity_stand_ins.h"
#include "tests/support/stand_ins.h"
#include "tools/level_writer.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cmath>

namespace {

// Adds what a moving entity needs to the base class: the frame's own hooks, an AI that does
// nothing, a level to stand in and a record of the frame's steps. Tests place entities with
// make_in and then call single operations or a whole frame through gameplay_move_objects.
class EntityFrame : public Entities {
  protected:
    static inline g_solid *level = nullptr;
    // A reference to the game's own setting, so assigning to it switches the code under test
    // between single player and netgame.
    static inline bool &netgame = netgame_mode.in_netgame;
    static inline std::vector<std::string> steps;
    // Footsteps and the start of dying: none unless a test records them.
    static inline entity_frame_calls frame_calls{};

    void SetUp() override {
        // Must come first, because it clears the hook tables that the lines below fill.
        Entities::SetUp();
        entity_frame_hook = {};
        entity_frame_install();
        // The AI fills the entity type's move; these tests run no AI unless
        // one stands in for it.
        obj_type_table[OBJ_ENTITY].move = [](object *o) { entity_move(static_cast<entity *>(o)); };
        STAND_IN_SET(ai_do_frame_timed, [](entity *) {});
        frame_calls = {};
        entity_frame_stand_in(&frame_calls);
        netgame = false;
        steps.clear();
        // Each step of the entity frame reports its name here. The fakes of single tests push into
        // the same list, so one comparison shows how the two interleave.
        entity_frame_trace = [](entity *, const char *s) { steps.push_back(s); };
        // The speed that rises 1.2 against a gravity of 9.8, from v * v = 2gh: the root of 23.52,
        // about 4.85.
        game_entity_jump_speed = std::sqrt(2.0f * 9.8f * 1.2f);
        frametime = 1.0f / 30.0f;
    }
    void TearDown() override {
        entity_frame_trace = nullptr;
        entity_frame_hook = {};
        STAND_IN_SET(ai_do_frame_timed, nullptr);
        entity_frame_stand_in(nullptr);
        // Closes the objects before the level goes, so no entity is left pointing at a deleted
        // room.
        Entities::TearDown();
        use_level(nullptr);
    }
    static void use_level(g_solid *s) {
        // Deletes the level set before. Entities standing in it keep pointers to its rooms, so a
        // test that changes levels deletes them first. Null just takes the level away.
        if (level) g_solid_delete(level, 1);
        // Sets both this class's pointer and the game's global of the same name, which the
        // qualified form below reaches.
        level = s;
        ::level.solid = s;
    }
    // The entity in the level's first room.
    static entity *make_in(const char *cls, const vector &pos) {
        entity *e = make(cls, pos);
        // Creation alone puts the entity in no room. Without a level it stays that way, which is
        // enough for tests that run no frame.
        if (e && level) obj_init_room(e, level->rooms.data[0]);
        return e;
    }
    static int mode(const entity *e) { return entity_movemode_id(e); }
};

TEST_F(EntityFrame, SpeedModesTakeTheClassSpeedsOrTheNetgameOnes) {
    entity *e = make("soldier");
    entity_info &c = *entity_class_of(e);
    c.slow_factor = 0.5f;
    c.fast_factor = 1.5f;
    struct row {
        int speed;
        bool net, corpse;
        float top;
        int state;
    };
    // With a class speed of 5 the factors give 2.5 and 7.5. A netgame has its own slow and normal
    // speeds, 7 and 9, but the fast one stays the class's 7.5. Carrying a corpse forces the slow
    // mode whatever was asked for.
    const row rows[] = {
        {0, false, false, 2.5f, 0}, {1, false, false, 5.0f, 1}, {2, false, false, 7.5f, 2},
        {0, true, false, 7.0f, 0},  {1, true, false, 9.0f, 1},  {2, true, false, 7.5f, 2},
        {2, false, true, 2.5f, 0},  {1, true, true, 7.0f, 0},
    };
    for (const row &r : rows) {
        netgame = r.net;
        // Any value but -1 means a corpse is carried; the 5 need not belong to an object.
        e->ai.carried_corpse = r.corpse ? 5 : -1;
        entity_set_speed_mode(e, r.speed);
        EXPECT_FLOAT_EQ(e->motion.max_speed, r.top)
            << r.speed << " net " << r.net << " corpse " << r.corpse;
        EXPECT_EQ(e->speed_state, r.state);
    }
    e->ai.carried_corpse = -1;
}

TEST_F(EntityFrame, MovementModesSwitchAsTheOperationsSay) {
    entity *e = make("soldier");
    entity_info &c = *entity_class_of(e);
    c.flags |= ECF_SWIM | ECF_CLIMB;
    climb_region ladder;
    ladder.kind = 1;
    struct row {
        const char *what;
        void (*op)(entity *);
        int mode;
        bool gravity;
    };
    // The climb row's lambda captures nothing, so it reaches the region through a static pointer.
    static climb_region *rung = &ladder;
    // The rows run on one entity, each starting from the mode the last one left, so their order is
    // part of the test. Walking and running share one mode and differ in speed; flying is the one
    // row that turns gravity off.
    const row rows[] = {
        {"fall", entity_set_fall_movemode, MOVEMODE_FALL, true},
        {"swim from a fall", entity_set_swim, MOVEMODE_SWIM, true},
        {"run", entity_set_run, MOVEMODE_RUN, true},
        {"walk", [](entity *x) { entity_set_walk(x, false); }, MOVEMODE_RUN, true},
        {"climb", [](entity *x) { entity_set_climb(x, rung); }, MOVEMODE_CLIMB, true},
        {"run off the ladder", entity_set_run, MOVEMODE_RUN, true},
        {"fly", entity_set_fly_mode, MOVEMODE_FREELOOKCAM, false},
        {"fall again", entity_set_fall_movemode, MOVEMODE_FALL, true},
    };
    for (const row &r : rows) {
        r.op(e);
        EXPECT_EQ(mode(e), r.mode) << r.what;
        EXPECT_EQ((e->physics_info.flags & PF_GRAVITY) != 0, r.gravity) << r.what;
    }
    EXPECT_EQ(e->speed_state, 1) << "climbing and running are at running speed";
    entity_set_climb(e, &ladder);
    // The entity holds the address of the region's orientation and no copy, so a region must
    // outlive the climbing on it.
    EXPECT_EQ(e->motion.move_ref_orient, &ladder.orient) << "a ladder moves in its own frame";

    // The same two calls as before lead to other modes once the class is a submarine: falling
    // becomes sub fall and swimming becomes sub.
    c.flags |= ECF_SUB;
    entity_set_fall_movemode(e);
    EXPECT_EQ(mode(e), MOVEMODE_SUB_FALL);
    entity_set_swim(e);
    EXPECT_EQ(mode(e), MOVEMODE_SUB);
    c.flags &= ~uint32_t(ECF_SUB | ECF_SWIM | ECF_CLIMB);
    entity_set_run(e);
    entity_set_swim(e);
    EXPECT_EQ(mode(e), MOVEMODE_RUN) << "a class that cannot swim does not";
}

// A body inside one of the level's climbing regions climbs on it, in its
// frame, and runs again once out of it; one placed inside climbs at once.
TEST_F(EntityFrame, ALevelsLadderIsClimbedInsideAndLeftAtItsTop) {
    zql_climb_region ladder;
    ladder.pos = {0, 2, 0};
    // The extents are full sizes around the centre: a height of 4 about y 2 spans 0 to 4. So y 1
    // is inside and 4.5 above the top; taken as half sizes, 4.5 would still be inside.
    ladder.extent = {2, 4, 1};
    const zql_bytes body = zql_climb_regions_body({ladder}, 180);
    yfile_stream s;
    yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
    // Must be the number the body was written with above, since the reader takes the layout from
    // it.
    yfile_stream_set_version(s, 180);
    yrec_clear_error();
    // Drops regions left by an earlier level, so the search below can find nothing but this one.
    level_regions_level_close();
    ASSERT_TRUE(level_read_climb_regions(s));
    const climb_region *r = level_find_climb_region({0, 1, 0});
    ASSERT_NE(r, nullptr);

    entity *e = make("soldier", {0, 1, 0});
    entity_info &c = *entity_class_of(e);
    const uint32_t flags = c.flags;
    c.flags |= ECF_CLIMB | ECF_WALK;
    // The call does more than answer: it looks for a region at the body's position and puts the
    // entity on it, or back into running when there is none.
    EXPECT_TRUE(entity_climb_controls(e));
    EXPECT_EQ(e->climb_region, r);
    EXPECT_EQ(e->motion.move_ref_orient, &r->orient);
    obj_set_pos(e, {0, 4.5f, 0});
    EXPECT_FALSE(entity_climb_controls(e)) << "off the top";
    EXPECT_EQ(mode(e), MOVEMODE_RUN);
    obj_set_pos(e, {0, 1, 0});
    // Starts the climb by itself, without a call to entity_climb_controls, so a body set down on a
    // ladder doesn't begin by falling.
    entity_placed(e);
    EXPECT_EQ(mode(e), MOVEMODE_CLIMB);
    c.flags = flags;
    level_regions_level_close();
}

TEST_F(EntityFrame, JumpsReachTheTableHeight) {
    entity *e = make("soldier");
    entity_class_of(e)->flags |= ECF_SWIM;
    const float v = game_entity_jump_speed;
    struct row {
        const char *what;
        int mode;
        uint32_t flags;
        float vy;
        float expect; // NAN: no jump
    };
    // Upward speed is replaced and downward speed is added to: with v about 4.85, rising at 2
    // still gives 4.85, while sinking at 2 gives 2.85. From the surface of a liquid the jump is a
    // quarter stronger, about 6.06.
    const row rows[] = {
        {"standing", MOVEMODE_RUN, 0, 0.0f, v},
        {"while rising", MOVEMODE_RUN, 0, 2.0f, v},
        {"while going down", MOVEMODE_RUN, 0, -2.0f, v - 2.0f},
        {"at the surface", MOVEMODE_SWIM, 0, 0.0f, 1.25f * v},
        {"under water", MOVEMODE_SWIM, EF_HEAD_IN_LIQUID, 0.0f, NAN},
        {"crouched", MOVEMODE_RUN, EF_CROUCHING, 0.0f, NAN},
        {"on a ladder", MOVEMODE_CLIMB, 0, 0.0f, NAN},
        {"falling", MOVEMODE_FALL, 0, 0.0f, NAN},
    };
    for (const row &r : rows) {
        // Sets the mode directly instead of through the switching functions, so each row starts
        // exactly as written. Assigning the flags also clears EF_JUMPING from the row before.
        e->motion.mode = movemode_get(r.mode);
        e->flags = r.flags;
        e->physics_info.velocity = {0, r.vy, 0};
        entity_jump(e);
        // NAN is unequal even to itself, so the rows without a jump have to be told apart with
        // isnan.
        if (std::isnan(r.expect)) {
            EXPECT_EQ(mode(e), r.mode) << r.what;
            EXPECT_FALSE(e->flags & EF_JUMPING) << r.what;
            continue;
        }
        EXPECT_FLOAT_EQ(e->physics_info.velocity.y, r.expect) << r.what;
        EXPECT_TRUE(e->flags & EF_JUMPING) << r.what;
        EXPECT_EQ(mode(e), MOVEMODE_FALL) << r.what;
    }
    // v^2 / 2g is the table's height.
    EXPECT_NEAR(v * v / (2.0f * 9.8f), 1.2f, 1e-4f);
}

TEST_F(EntityFrame, StandingUpNeedsRoomUnderTheCeiling) {
    for (float ceiling : {2.0f, 4.0f}) {
        use_level(sb_make_box_room({-3, 0, -3}, {3, ceiling, 3}));
        entity *e = make_in("soldier", {0, 0.05f, 0});
        ASSERT_NE(e, nullptr);
        e->mesh_class->crouch_drop = 0.45f;
        entity_crouch(e);
        EXPECT_TRUE(e->flags & EF_CROUCHING);
        const bool room = ceiling > 3.0f;
        // The return value says whether the entity stands. Under the ceiling of 2 the call fails
        // and the crouch flag stays; under 4 there is room.
        EXPECT_EQ(entity_stand_up(e), room) << "ceiling " << ceiling;
        EXPECT_EQ((e->flags & EF_CROUCHING) != 0, !room) << "ceiling " << ceiling;
        // Starting to run tries to stand up as well, and must not force the body into the ceiling.
        entity_set_run(e);
        EXPECT_EQ((e->flags & EF_CROUCHING) != 0, !room) << "a blocked run stays crouched";
        // Has to go before the next round's use_level deletes the room it stands in.
        obj_delete(e);
    }
    entity *w = make("soldier");
    const vector before = w->physics_info.spheres[0].centre;
    // The second argument asks for a crouched walk. It sets the flag but leaves the first
    // collision sphere at its height, so the flag alone doesn't tell how tall the body is.
    entity_set_walk(w, true);
    EXPECT_TRUE(w->flags & EF_CROUCHING);
    EXPECT_EQ(w->physics_info.spheres[0].centre.y, before.y)
        << "walking crouched keeps the spheres";
}

TEST_F(EntityFrame, TheLiquidTestWadesSwimsAndFallsOut) {
    // A bare room that belongs to no level. Its floor is at 0, so the liquid's surface lies at a
    // height equal to its depth.
    g_room pool{};
    pool.has_liquid = 1;
    pool.bbox_min = {-10, 0, -10};
    pool.bbox_max = {10, 8, 10};
    entity *e = make("soldier", {0, 3, 0});
    entity_class_of(e)->flags |= ECF_SWIM;
    e->room = &pool;
    e->object::flags |= OF_PLAYER;
    auto at = [&](float body, float eye) {
        e->physics_info.goal_pos = e->pos = {0, body, 0};
        e->eye_pos = {0, eye, 0};
        entity_update_liquid(e);
    };
    struct row {
        const char *what;
        float depth, body, eye;
        int start_mode, mode;
        uint32_t flags;
    };
    // With a reach of 1, a body at 0.9 touches a surface at 0.5. At a depth of 1.5 the start mode
    // decides: a runner keeps wading, a faller begins to swim. At 3 the eye at 2.6 is under, and
    // even a runner swims.
    const row rows[] = {
        {"dry", 0.0f, 1.0f, 2.0f, MOVEMODE_RUN, MOVEMODE_RUN, 0},
        {"wading ankle deep", 0.5f, 0.9f, 2.6f, MOVEMODE_RUN, MOVEMODE_RUN, EF_IN_LIQUID},
        {"waist deep", 1.5f, 1.0f, 2.6f, MOVEMODE_RUN, MOVEMODE_RUN, EF_IN_LIQUID},
        {"falling in", 1.5f, 1.0f, 2.6f, MOVEMODE_FALL, MOVEMODE_SWIM, EF_IN_LIQUID},
        {"head under", 3.0f, 1.0f, 2.6f, MOVEMODE_RUN, MOVEMODE_SWIM,
         EF_IN_LIQUID | EF_HEAD_IN_LIQUID},
        {"out of it", 0.0f, 1.0f, 2.6f, MOVEMODE_SWIM, MOVEMODE_FALL, 0},
    };
    for (const row &r : rows) {
        pool.liquid_depth = r.depth;
        e->motion.mode = movemode_get(r.start_mode);
        e->physics_info.reach = 1.0f;
        at(r.body, r.eye);
        EXPECT_EQ(mode(e), r.mode) << r.what;
        EXPECT_EQ(e->flags & (EF_IN_LIQUID | EF_HEAD_IN_LIQUID), r.flags) << r.what;
        // The object's own flag is stricter than the entity's: it needs the surface at or above
        // the body's centre, so wading ankle deep sets EF_IN_LIQUID but not this one.
        EXPECT_EQ((e->object::flags & OF_IN_LIQUID) != 0, r.depth >= r.body && r.depth > 0.0f)
            << r.what;
    }
    // Clears the liquid flags and also lets go of pool, which is a local and ends with this
    // function.
    e->room = nullptr;
    entity_update_liquid(e);
    EXPECT_EQ(e->flags & (EF_IN_LIQUID | EF_HEAD_IN_LIQUID), 0u) << "no room: no liquid";
}

TEST_F(EntityFrame, ALandVehicleInWaterThrowsItsRiderOutForGood) {
    use_level(sb_make_box_room({-10, 0, -10}, {10, 8, 10}));
    entity *cart = make_in("cart", {0, 0.5f, 0});
    entity *rider = make_in("soldier", {0, 0.5f, 0});
    entity_class_of(cart)->flags |= ECF_JEEP;
    entity_local_player = rider;
    ASSERT_TRUE(entity_seat_add_occupant(cart, rider->handle, cart->seats[0]->prop));
    // The view is the sum of the vehicle's heading and its head's, 0.5 + 0.25, which is the 0.75
    // the rider must have afterwards.
    cart->motion.angles.heading = 0.5f;
    cart->motion.head.heading = 0.25f;
    level->rooms.data[0]->has_liquid = 1;
    level->rooms.data[0]->liquid_depth = 2.0f;
    cart->physics_info.goal_pos = cart->pos;
    entity_update_liquid(cart);
    EXPECT_EQ(rider->host_handle, -1) << "the rider is out";
    EXPECT_NEAR(rider->motion.angles.heading, 0.75f, 1e-5f) << "looking where the vehicle looked";
    EXPECT_TRUE(cart->flags2 & EF2_HOST_EJECTED);
    // Being thrown out leaves a mark on the vehicle, and the use check reads it, so even the empty
    // seat is refused from then on.
    EXPECT_FALSE(obj_type_table[OBJ_ENTITY].usable(cart, rider, nullptr)) << "never boarded again";
    entity_class_of(cart)->flags &= ~uint32_t(ECF_JEEP);
    entity_local_player = nullptr;
}

TEST_F(EntityFrame, TheStateChoiceBlendsIntoWhatTheEntityDoes) {
    entity *e = make("soldier");
    // Every state has a motion here, so each one asked for is the one set.
    for (anim_ref &slot : e->state_anims)
        slot.motion = e->state_anims[ES_STAND].motion;
    // A motion of -1 means the state has no animation. These two stay empty to show what is chosen
    // in their place.
    e->state_anims[ES_FLEE_RUN].motion = e->state_anims[ES_FLAIL_RUN].motion = -1;
    e->room = nullptr;
    e->ai.flags = 0;
    e->ai.weapon = e->ai.alt_weapon = -1;
    auto frame = [&] { entity_update_state(e); };
    frame();
    EXPECT_EQ(e->state, ES_STAND);
    e->ai.move_input = {0, 0, 1};
    entity_set_walk(e, false);
    frame();
    EXPECT_EQ(e->next_state, ES_WALK);
    // A quarter second in equal parts: the weights follow elapsed / 0.25.
    for (int i = 1; i < 7; ++i) {
        // The frame before the loop made the first thirtieth, so round i ends at (i + 1) / 30. The
        // last round reaches 7/30, about 0.233, still short of a quarter second.
        frame();
        EXPECT_NEAR(e->state_blend_elapsed, (i + 1) / 30.0f, 1e-5f);
    }
    // The eighth frame passes 0.25, since 8/30 is about 0.267. The blend ends, the new state
    // becomes the current one and the blend fields are reset.
    frame();
    EXPECT_EQ(e->state, ES_WALK);
    EXPECT_EQ(e->next_state, -1);
    EXPECT_EQ(e->state_blend_time, 0.0f);
    struct row {
        const char *what;
        int ai_mode;
        bool moving;
        int want;
    };
    const row rows[] = {
        {"fleeing and still", AI_MODE_FLEE, false, ES_COWER},
        {"fleeing without flee_run", AI_MODE_FLEE, true, ES_RUN},
        {"panic without flail_run", AI_MODE_PANIC, true, ES_RUN},
        {"standing", 0, false, ES_STAND},
    };
    entity_set_run(e);
    for (const row &r : rows) {
        e->ai.mode = r.ai_mode;
        e->ai.move_input = r.moving ? vector{0, 0, 1} : vector{0, 0, 0};
        // Forgets the blend of the row before, so each choice starts from a settled state.
        e->state_blend_time = 0.0f;
        e->next_state = -1;
        entity_choose_state(e);
        // When the choice equals the current state no blend starts and next_state stays -1, so the
        // state itself is the answer.
        EXPECT_EQ(e->next_state == -1 ? e->state : e->next_state, r.want) << r.what;
    }
    e->ai.mode = 0;
    entity_set_fall_movemode(e);
    entity_choose_state(e);
    EXPECT_EQ(e->next_state, ES_FREEFALL);
    // The entity is still falling here, so this shows the forced state winning over the one its
    // movement asks for.
    e->forced_state = ES_CUSTOM;
    entity_choose_state(e);
    EXPECT_EQ(e->next_state, ES_CUSTOM) << "a forced state comes first";
}

TEST_F(EntityFrame, TheAimTwistsClampAtTheirLimits) {
    struct row {
        float x, z, adjust;
        bool upper;
        float want;
    };
    const float behind_left = entity_aim_yaw(-1.0f, -1.0f);
    EXPECT_NEAR(behind_left, std::atan2(-1.0f, -1.0f), 1e-5f) << "the yaw is atan2(x, z)";
    // A plain atan2 would give a quarter turn for this input; the function treats a z of 0 as
    // straight ahead.
    EXPECT_EQ(entity_aim_yaw(1.0f, 0.0f), 0.0f) << "z of 0 gives 0";
    // The lower body takes half the yaw: atan(0.2) is about 0.197 and gives 0.099. Half of the
    // 2.356 behind the left shoulder would be 1.178 and stops at 0.785, while the upper body stops
    // at 0.45 on the right. The adjustment is in degrees: 20 is 0.349 radians, whole for the upper
    // body and halved for the lower.
    const row rows[] = {
        {-1.0f, -1.0f, 0.0f, false, -0.785398f}, {-1.0f, -1.0f, 0.0f, true, -0.785398f},
        {1.0f, -1.0f, 0.0f, true, 0.45f},        {0.2f, 1.0f, 0.0f, false, 0.5f * std::atan(0.2f)},
        {0.0f, 1.0f, 20.0f, true, 0.349066f},    {0.0f, 1.0f, 20.0f, false, 0.174533f},
    };
    for (const row &r : rows)
        EXPECT_NEAR(entity_aim_twist(entity_aim_yaw(r.x, r.z), r.adjust, r.upper), r.want, 1e-5f)
            << r.x << "," << r.z << " adjust " << r.adjust << (r.upper ? " upper" : " lower");
}

TEST_F(EntityFrame, AFrameRunsItsStepsInOrder) {
    use_level(sb_make_box_room({-5, 0, -5}, {5, 4, 5}));
    entity *e = make_in("soldier", {0, 0.05f, 0});
    e->room->visible = 1;
    STAND_IN_SET(ai_do_frame_timed, [](entity *) { steps.push_back("ai frame"); });
    frame_calls.footsteps = [](entity *) { steps.push_back("footstep frame"); };
    frame_calls.start_dying = [](entity *x) {
        steps.push_back("dying starts");
        x->flags |= EF_DYING;
    };
    // No life left is what makes this frame take the start_dying step.
    e->life = 0.0f;
    // Drops whatever was traced while the entity was made, so the list holds one frame.
    steps.clear();
    gameplay_move_objects();
    const std::vector<std::string> want = {
        "move",           "ai",          "ai frame",     "advance", "do_frame", "footsteps",
        "footstep frame", "start_dying", "dying starts", "animate"};
    EXPECT_EQ(steps, want);
    e->object::flags |= OF_HIDDEN;
    steps.clear();
    gameplay_move_objects();
    EXPECT_TRUE(steps.empty()) << "a hidden entity does nothing";
}

TEST_F(EntityFrame, InputsThatAreNotNumbersNeverReachTheBody) {
    use_level(sb_make_box_room({-5, 0, -5}, {5, 4, 5}));
    entity *e = make_in("soldier", {0, 0.05f, 0});
    e->room->visible = 1;
    // One NaN and one infinity, in the movement and in the turning, because a test for NaN alone
    // would let the infinity through.
    e->ai.move_input = {NAN, 0, 1};
    e->ai.turn_input = {0, INFINITY, 0};
    EXPECT_EQ(entity_go_to(e->handle, {NAN, 0, 0}), -1);
    // NaN survives arithmetic, so a value that slipped in during an early frame would still show
    // after ten.
    for (int i = 0; i < 10; ++i)
        gameplay_move_objects();
    for (float v : {e->pos.x, e->pos.y, e->pos.z, e->motion.angles.heading,
                    e->physics_info.velocity.x, e->physics_info.velocity.z})
        EXPECT_TRUE(std::isfinite(v));
}

// Put into the rock between the level's two rooms, its room gone: no room is
// found, so the entity neither thinks nor wades, and nothing of it turns to
// NaN.
TEST_F(EntityFrame, AnEntityInNoRoomDoesNotThinkOrWade) {
    // The first room ends at x 5 and the second begins at 10, so the point at 7.5 lies in neither.
    const sb_box rooms[] = {{{-5, 0, -5}, {5, 4, 5}, 0}, {{10, 0, -5}, {15, 4, 5}, 0}};
    use_level(sb_make_rooms(rooms, 2));
    entity *e = make_in("soldier", {0, 0.05f, 0});
    ASSERT_NE(e, nullptr);
    const vector rock{7.5f, 2, 0};
    // All three positions move together; an old one left behind could lead the body back into the
    // first room.
    e->pos = e->physics_info.cur_pos = e->physics_info.goal_pos = rock;
    e->room = nullptr;
    // Set beforehand, so the check at the end proves that the frame clears them and not merely
    // that they were never set.
    e->flags |= EF_IN_LIQUID | EF_HEAD_IN_LIQUID;
    e->ai.move_input = {1, 0, 0};
    int thoughts = 0;
    static int *count = nullptr;
    // Assigned apart from the declaration, because a static is initialised once and would keep the
    // address of an earlier run's local.
    count = &thoughts;
    STAND_IN_SET(ai_do_frame_timed, [](entity *) { ++*count; });
    for (int i = 0; i < 10; ++i)
        gameplay_move_objects();
    EXPECT_EQ(e->room, nullptr);
    EXPECT_EQ(thoughts, 0) << "the AI ran in no room";
    EXPECT_EQ(e->flags & (EF_IN_LIQUID | EF_HEAD_IN_LIQUID), 0u);
    for (float v : {e->pos.x, e->pos.y, e->pos.z})
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(EntityFrame, TheDrillerCutsEvery750MsAndGrindsAfter25Craters) {
    // A room so small that the bits touch rock whichever way the hand points.
    use_level(sb_make_box_room({-1.5f, 0, -1.5f}, {1.5f, 2.5f, 1.5f}));
    entity *d = make_in("soldier", {0, 0.05f, 0});
    entity_info &c = *entity_class_of(d);
    c.flags |= ECF_DRILLER;
    // Two bits in the right hand, the gun held as the drill.
    const int hand = ymesh_find_prop(d->mesh, "primary_weapon_1");
    ASSERT_GE(hand, 0);
    class_index_list<ENTITY_MAX_WEAPON_PROPS> &bits = d->mesh_class->primary_weapon_props;
    bits.count = 2;
    // Both entries name the same prop, so the two bits work at one place in the hand.
    bits.items[0] = bits.items[1] = hand;
    weapon_info &drill = *entity_weapon_class_get(0);
    drill.tp_mesh = ymesh_create_static("post.y3m", 1, -1);
    d->ai.weapon = 0;
    d->ai.weapon_on[0] = 1;
    static std::vector<std::string> messages;
    messages.clear();
    localize_add_string("The bits are worn out", 0);
    game_hud_message = [](const char *text, int) { messages.push_back(text); };
    // Prepares the shapes that are cut out of the rock, before the first call that may cut.
    delvecut_init_cutters();
    int first_cut = -1;
    const int start = timestamp_game_now();
    for (int f = 0; f < 60 && first_cut < 0; ++f) {
        entity_drill(d);
        // A negative timer after a call means that it ran out and the cut was made. The first
        // round is left out, as it is the one that starts the timer.
        if (d->drill_timer.value < 0 && f > 0) first_cut = timestamp_game_now() - start;
        timestamp_advance_clocks(50);
    }
    EXPECT_TRUE(d->flags2 & EF2_DRILL_CONTACT);
    // The clock moves in steps of 50 ms, so the cut shows at 750 or one step later. The loop's 60
    // rounds cover three seconds and end it if no cut comes.
    EXPECT_GE(first_cut, 750) << "the first cut waits 750 ms";
    EXPECT_LE(first_cut, 800);
    // Set by hand instead of drilling 25 times. The next call then gives the message and leaves
    // the count as it is.
    d->drill_craters = 25;
    entity_drill(d);
    game_hud_message = nullptr;
    EXPECT_EQ(messages, std::vector<std::string>{"The bits are worn out"})
        << "at 25 craters it only grinds";
    EXPECT_EQ(d->drill_craters, 25);
    c.flags &= ~uint32_t(ECF_DRILLER);
    bits.count = 0;
    // Freed and cleared here, so the weapon class isn't left with a pointer to a mesh that is
    // gone.
    ymesh_free(drill.tp_mesh);
    drill.tp_mesh = nullptr;
}

TEST_F(EntityFrame, LeavingAVehicleTriesTheFiveExitsInOrder) {
    // The rider's height, standing where the tests put it.
    use_level(sb_make_box_room({-20, 0, -20}, {20, 10, 20}));
    entity *probe = make_in("soldier", {0, 0.05f, 0});
    float top = 0.0f;
    // Measures the highest point of the rider's spheres, so the ceiling below follows the figure
    // if its size changes.
    for (const physics_sphere &sp : probe->physics_info.spheres)
        top = std::max(top, probe->pos.y + sp.centre.y + sp.radius);
    obj_delete(probe);
    // The cart's reach is 0.5: the exits lie 0.5 up, aside, ahead and behind.
    const float ceiling = top + 0.25f;
    struct row {
        const char *what;
        sb_box walls; // the room around the cart
        bool leaves;
        int exit;
    };
    // Each box is the open space around the cart. The second blocks the way up and both sides but
    // leaves z free, so the front works. The third blocks all five, and the exit last tried is
    // then the final one in the order.
    const row rows[] = {
        {"open", {{-20, 0, -20}, {20, 10, 20}, 0}, true, ENTITY_EXIT_UP},
        {"under a low ceiling, walls close at the sides",
         {{-0.6f, 0, -20}, {0.6f, ceiling, 20}, 0},
         true,
         ENTITY_EXIT_FRONT},
        {"in a box of its own size",
         {{-0.6f, 0, -0.6f}, {0.6f, ceiling, 0.6f}, 0},
         false,
         ENTITY_EXIT_BACK},
    };
    for (const row &r : rows) {
        use_level(sb_make_rooms(&r.walls, 1));
        entity *cart = make_in("cart", {0, 0.05f, 0});
        entity *rider = make_in("soldier", {0, 0.05f, 0});
        ASSERT_TRUE(entity_seat_add_occupant(cart, rider->handle, cart->seats[0]->prop)) << r.what;
        EXPECT_FALSE(entity_seat_add_occupant(cart, rider->handle, cart->seats[0]->prop))
            << "an occupied seat refuses";
        EXPECT_EQ(entity_first_occupant(cart), rider->handle);
        // Set by hand, so the check below shows that leaving clears it and that a failed attempt
        // leaves it set.
        cart->flags |= EF_MANNED;
        EXPECT_EQ(entity_leave_host(rider), r.leaves) << r.what;
        EXPECT_EQ(entity_last_exit_tried, r.exit) << r.what;
        EXPECT_EQ(rider->host_handle == -1, r.leaves) << r.what;
        EXPECT_EQ((cart->flags & EF_MANNED) == 0, r.leaves) << r.what;
        // Rider and cart go before the next row replaces the level under them.
        obj_delete(rider);
        obj_delete(cart);
    }
}

// The AI's turret exit and a body brought into a new level both reach the
// frame's own operations through the entity hooks.
TEST_F(EntityFrame, AGunnerLeavesItsHostAndAReloadedBodyTakesUpItsState) {
    const sb_box open{{-20, 0, -20}, {20, 10, 20}, 0};
    use_level(sb_make_rooms(&open, 1));
    entity *cart = make_in("cart", {0, 0.05f, 0});
    entity *gunner = make_in("soldier", {0, 0.05f, 0});
    ASSERT_TRUE(entity_seat_add_occupant(cart, gunner->handle, cart->seats[0]->prop));
    cart->flags |= EF_MANNED;
    // Both the current and the default mode are the gunner's, so leaving has to replace the
    // default too, or the AI would have the turret to return to.
    gunner->ai.mode = gunner->ai.default_mode = AI_MODE_TURRET_GUNNER;
    ai_leave_turret(gunner->ai);
    EXPECT_EQ(gunner->host_handle, -1);
    EXPECT_EQ(cart->flags & EF_MANNED, 0u);
    EXPECT_EQ(entity_first_occupant(cart), -1);
    EXPECT_EQ(gunner->ai.mode, AI_MODE_WAITING);

    // The reload clears the state slots; the refresh chooses the forced
    // state at once instead of waiting for the body's next frame.
    gunner->forced_state = ES_CROUCH;
    entity_reload_mesh(gunner, "figure.y3c");
    // A mesh that failed to load would leave the body marked dead, and the state check after it
    // would mean nothing.
    ASSERT_FALSE(gunner->object::flags & OF_DEAD);
    EXPECT_EQ(gunner->next_state, ES_CROUCH);
}

TEST_F(EntityFrame, AnApcRamsACraterAtNinetyPercentAndJustBumpsBelow) {
    use_level(sb_make_box_room({-10, 0, -10}, {10, 6, 10}));
    entity *apc = make_in("cart", {0, 0.5f, 0});
    entity_class_of(apc)->flags |= ECF_APC;
    apc->life = 500.0f;
    static float taken = 0.0f;
    taken = 0.0f;
    // Replaces the entity type's damage hook with one that adds up the amounts, so life stays at
    // 500 for each row.
    obj_type_table[OBJ_ENTITY].damage = [](object *, float amount, obj_handle, int,
                                           const collide_info *, int) {
        taken += amount;
        return amount;
    };
    apc->motion.max_speed = 10.0f;
    collide_info &c = apc->physics_info.contact;
    // No object was hit, so the contact is with the level itself.
    c.hit_handle = -1;
    c.liquid = 0;
    c.pos = {0, 0.5f, 2};
    struct row {
        float speed_share_sq, facing;
        float damage;
    };
    // The first number is the square of the speed's share: 0.9001 means 9.487 of 10 and rams, 0.89
    // means 9.434 and doesn't. The limit of 0.9 thus applies to squared speeds, near 95 percent of
    // the speed itself. The last row is at full speed but strikes at a slant, which isn't a ram
    // either.
    const row rows[] = {{0.9001f, -1.0f, 75.0f}, {0.89f, -1.0f, 0.0f}, {1.0f, -0.5f, 0.0f}};
    for (const row &r : rows) {
        taken = 0.0f;
        apc->physics_info.velocity = {0, 0, std::sqrt(r.speed_share_sq) * 10.0f};
        // Keeps the normal at unit length: a facing of -0.5 leaves about 0.866 for y.
        c.normal = {0, std::sqrt(1.0f - r.facing * r.facing), r.facing};
        EXPECT_EQ(entity_handle_collision(apc), ENTITY_COLLIDE_BLOCK);
        EXPECT_FLOAT_EQ(taken, r.damage) << r.speed_share_sq << " facing " << r.facing;
    }
    c.liquid = 1;
    EXPECT_EQ(entity_handle_collision(apc), ENTITY_COLLIDE_BLOCK) << "a splash collides";
    // A running timer has a value of 0 or more; the splash must have started it.
    EXPECT_TRUE(apc->collide_timer.value >= 0) << "and paces the next one";
    entity_class_of(apc)->flags &= ~uint32_t(ECF_APC);
}

} // namespace

// A jump of an entity without a player rises to the table's height whatever
// the frame rate: short frames once let the ground end it in its first frame.
TEST_F(EntityFrame, AJumpRisesToTheTableHeightAtAnyFrameRate) {
    use_level(sb_make_box_room({-5, 0, -5}, {5, 6, 5}));
    for (float dt : {1.0f / 120.0f, 1.0f / 60.0f, 1.0f / 30.0f}) {
        frametime = dt;
        entity *e = make_in("soldier", {0, 1.0f, 0});
        ASSERT_NE(e, nullptr);
        e->room->visible = 1;
        entity_set_run(e);
        for (int i = 0; i < 30; ++i)
            gameplay_move_objects();
        // Measured after the body has had 30 frames to settle, as its resting height depends on
        // the figure.
        const float ground = e->pos.y;
        entity_jump(e);
        float top = ground;
        // A jump of 1.2 and back takes about a second, twice 4.85 / 9.8, so two seconds of frames
        // are ample, and the limit ends the loop if the body never lands.
        for (int i = 0; i < int(2.0f / dt) && mode(e) != MOVEMODE_RUN; ++i) {
            gameplay_move_objects();
            // The peak falls between frames, so the highest sampled position is a little off, more
            // so with long frames; the tolerance of 0.15 allows for it.
            top = std::max(top, e->pos.y);
        }
        EXPECT_NEAR(top - ground, 1.2f, 0.15f) << "frame " << dt;
        EXPECT_EQ(mode(e), MOVEMODE_RUN) << "landed again, frame " << dt;
        obj_delete(e);
        gameplay_move_objects();
    }
}
