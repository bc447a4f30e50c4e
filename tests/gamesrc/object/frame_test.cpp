// The object frame around the passes: the types' work before and after
// them, attachment chains that follow their hosts, level regions that push
// objects, who is stepped out of sight or in a netgame, and the rooms and
// water bodies move into.

#include "physics_fixture.h"

#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_index.h"
#include "gamesrc/object/phys_entity.h"
#include "gamesrc/object/trigger_head.h"
#include "tests/support/physics_scene.h"
#include "tests/support/stand_ins.h"

#include <algorithm>
#include <string>
#include <vector>

class ObjectFrame : public Physics {
  protected:
    static inline std::vector<std::string> calls;

    void SetUp() override {
        Physics::SetUp();
        calls.clear();
    }
    void TearDown() override {
        STAND_IN_SET(entity_inherit_support_velocity, nullptr);
        STAND_IN_SET(glass_process_broken, nullptr);
        STAND_IN_SET(ctf_frame, nullptr);
        Physics::TearDown();
    }

    static object *still(int type, const vector &pos) {
        return body(type, pos, {{{0, 0, 0}, 0.5f}}, PF_WORLD_COLLIDE);
    }
    // An entity of one sphere that moves itself, in the given mode.
    static object *walker(const vector &pos, const move_mode *mode, const vector &velocity = {}) {
        static const entity_motion_class cls{5.0f, 10.0f, 2.0f, 4.0f};
        object *e =
            ball(pos, 0.5f, PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE, velocity, OBJ_ENTITY);
        entity_motion &m = obj_entity_head_of(e)->motion;
        m.cls = &cls;
        m.mode = mode;
        m.max_speed = cls.max_vel;
        m.ground_material = mode->id == MOVEMODE_FALL ? -1 : 0;
        return e;
    }
};

TEST_F(ObjectFrame, TypesWorkBeforeAndAfterThePassesInTheirOrder) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    obj_phys_types[OBJ_MOVER].pre_move = [](object *) { calls.push_back("mover pre"); };
    obj_type_table[OBJ_MOVER].move = [](object *) { calls.push_back("mover move"); };
    STAND_IN_SET(mover_move_contents, [](bool) { calls.push_back("carry"); });
    STAND_IN_SET(entity_inherit_support_velocity, [] { calls.push_back("ride"); });
    STAND_IN_SET(glass_process_broken, [] { calls.push_back("glass"); });
    obj_phys_types[OBJ_MOVER].post_move = [](object *) { calls.push_back("mover post"); };
    obj_phys_types[OBJ_DEBRIS].post_move = [](object *o) {
        calls.push_back("debris post " + std::to_string(o->uid));
    };
    obj_phys_types[OBJ_DEBRIS].contact = [](object *o) {
        calls.push_back("debris settle " + std::to_string(o->uid));
    };
    obj_phys_types[OBJ_CLUTTER].contact = [](object *) { calls.push_back("clutter collide"); };
    obj_phys_types[OBJ_ITEM].contact = [](object *) { calls.push_back("item contact"); };
    obj_phys_types[OBJ_ENTITY].post_move = [](object *) { calls.push_back("entity post"); };
    STAND_IN_SET(ctf_frame, [] { calls.push_back("flags"); });
    obj_phys_types[OBJ_WEAPON].post_move = [](object *) { calls.push_back("weapon post"); };

    // Created against the order of the work. Those that land on the floor
    // in this frame have met something and stop there; debris and clutter
    // react only once they rest, items at any contact.
    for (int type : {OBJ_ITEM, OBJ_CLUTTER, OBJ_DEBRIS})
        obj_phys_types[type].hit_world = [](object *o) {
            physics_bounce(o);
            return int(HIT_WORLD_STOP);
        };
    const uint32_t settling = PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE;
    still(OBJ_WEAPON, {1, 3, 1});
    still(OBJ_ENTITY, {2, 3, 1});
    ball({3, 0.505f, 1}, 0.5f, settling, {0, -0.3f, 0}, OBJ_ITEM);
    ball({4, 0.505f, 1}, 0.5f, settling, {0, -0.3f, 0}, OBJ_CLUTTER);
    ball({5, 0.505f, 1}, 0.5f, settling, {0, -0.3f, 0}, OBJ_DEBRIS)->uid = 1;
    still(OBJ_DEBRIS, {6, 3, 1})->uid = 2;
    still(OBJ_MOVER, {7, 3, 1});
    gameplay_move_objects();
    EXPECT_EQ(calls, (std::vector<std::string>{"mover pre", "mover move", "carry", "ride", "glass",
                                               "mover post", "debris post 1", "debris settle 1",
                                               "debris post 2", "clutter collide", "item contact",
                                               "entity post", "flags", "weapon post"}));
}

TEST_F(ObjectFrame, ACamerasBodyToldToSkipAFrameSkipsItThoughItIsAlsoInTheList) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    object *cam = ball({5, 3, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {6, 0, 0});
    object *other = ball({5, 3, 8}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {6, 0, 0});
    auto frame = [&] {
        obj_move_updates(cam->handle, cam->handle);
        obj_move_passes();
        obj_post_move();
    };
    cam->physics_info.flags |= PF_SKIP_FRAME;
    frame();
    EXPECT_EQ(cam->pos.x, 5.0f);
    EXPECT_NEAR(other->pos.x, 5.1f, 1e-4f);
    frame();
    EXPECT_NEAR(cam->pos.x, 5.1f, 1e-4f);
}

TEST_F(ObjectFrame, BothCamerasBodiesAreSteppedOutOfSight) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    level->rooms[0]->visible = 0;
    object *first = ball({5, 3, 2}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {6, 0, 0});
    object *second = ball({5, 3, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {6, 0, 0});
    object *other = ball({5, 3, 8}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {6, 0, 0});
    obj_move_updates(first->handle, second->handle);
    obj_move_passes();
    EXPECT_NEAR(first->pos.x, 5.1f, 1e-4f);
    EXPECT_NEAR(second->pos.x, 5.1f, 1e-4f);
    EXPECT_EQ(other->pos.x, 5.0f);
}

TEST_F(ObjectFrame, APropAnswersItsContactOnlyOnceItRestsAgainstSomething) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    obj_phys_types[OBJ_CLUTTER].contact = [](object *) { calls.push_back("contact"); };
    still(OBJ_CLUTTER, {2, 3, 2}); // asleep in the air, touching nothing
    obj_move_all();
    EXPECT_TRUE(calls.empty());
}

TEST_F(ObjectFrame, AttachmentChainsFollowTheirHostWithinTheFrame) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 10, 10}));
    // The last attached is first in the list: each is brought to its host
    // only after the host itself.
    object *tip = ball({7, 5, 5}, 0.2f, PF_ACTIVE | PF_WORLD_COLLIDE);
    object *middle = ball({6, 5, 5}, 0.2f, PF_ACTIVE | PF_WORLD_COLLIDE);
    object *host = ball({5, 5, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {6, 0, 0});
    obj_attach_to_host(middle, host);
    obj_attach_to_host(tip, middle);
    EXPECT_TRUE(vec3_equal(middle->host_offset, vector{1, 0, 0}));
    for (int i = 0; i < 30; i++)
        obj_move_all();
    // Half a second at 6 units a second.
    EXPECT_NEAR(host->pos.x, 8.0f, 1e-3f);
    EXPECT_NEAR(middle->pos.x, 9.0f, 1e-3f);
    EXPECT_NEAR(tip->pos.x, 10.0f, 1e-3f);
    EXPECT_TRUE(tip->flags & OF_PHYSICS_SKIPPED); // carried, not stepped

    // A turned host turns what it carries, and the offset turns with it.
    matrix turned = identity_matrix;
    matrix_turn_about_uvec(turned, 1.5707964f);
    host->physics_info.velocity = {0, 0, 0};
    host->orient = host->physics_info.cur_orient = host->physics_info.goal_orient = turned;
    host->flags |= OF_ROOM_CHECK;
    host->flags &= ~uint32_t(OF_ATTACH_DONE);
    middle->flags &= ~uint32_t(OF_ATTACH_DONE);
    tip->flags &= ~uint32_t(OF_ATTACH_DONE);
    obj_update_attached(tip);
    EXPECT_TRUE(vec3_equal(middle->orient.fvec, turned.fvec));
    EXPECT_NEAR(vector_distance(tip->pos, host->pos), 2.0f, 1e-4f);
    EXPECT_NEAR(tip->pos.x, host->pos.x, 1e-4f);

    // A loop of hosts ends instead of recursing for ever: each member is
    // placed once in the frame, and a loop whose links agree with where its
    // members stand holds them there.
    obj_attach_to_host(host, tip);
    const vector at[] = {host->pos, middle->pos, tip->pos};
    obj_move_all();
    const object *loop[] = {host, middle, tip};
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(loop[i]->flags & OF_ATTACH_DONE) << i;
        EXPECT_NEAR(vector_distance(loop[i]->pos, at[i]), 0.0f, 1e-4f) << i;
    }
}

TEST_F(ObjectFrame, LevelRegionsPushBodiesThatTheyHold) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    static obj_region region;
    STAND_IN_SET(obj_level_region_at, [](const vector &p, obj_region *out) {
        if (vector_distance_squared(p, region.pos) > region.radius_sq) return false;
        *out = region;
        return true;
    });
    frametime = 0.1f;
    struct {
        uint32_t flags;
        vector at;
        vector push; // velocity after one push, of a body of reach 0.5 and mass >= 0.25
    } cases[] = {
        {REGION_NO_MASS, {10, 5, 10}, {0, 0.8f, 0}},                  // straight, full strength
        {REGION_NO_MASS | REGION_FALLOFF, {10, 5, 12}, {0, 0.6f, 0}}, // 1 - 4/16
        {REGION_NO_MASS | REGION_GROWS, {10, 5, 12}, {0, 0.2f, 0}},   // 4/16
        {REGION_NO_MASS | REGION_RADIAL, {10, 5, 12}, {0, 0, 0.8f}},  // away from the centre
    };
    for (const auto &c : cases) {
        region = obj_region{};
        region.pos = {10, 5, 10};
        region.dir = {0, 1, 0};
        region.radius_sq = 16.0f;
        region.strength = 8.0f;
        region.flags = c.flags;
        object *o = ball(c.at, 0.5f, PF_REGION_PUSH | PF_WORLD_COLLIDE);
        obj_apply_region_force(o);
        EXPECT_TRUE(o->physics_info.flags & PF_ACTIVE) << c.flags; // woken
        EXPECT_LT(vector_distance(o->physics_info.velocity, c.push), 1e-5f) << c.flags;
        obj_delete(o);
    }
    // Outside every region, or without the flag, nothing happens.
    object *o = ball({1, 1, 1}, 0.5f, PF_REGION_PUSH | PF_WORLD_COLLIDE);
    object *unpushed = ball({10, 5, 10}, 0.5f, PF_WORLD_COLLIDE);
    obj_apply_region_force(o);
    obj_apply_region_force(unpushed);
    EXPECT_FALSE((o->physics_info.flags | unpushed->physics_info.flags) & PF_ACTIVE);
    // A region of no size pushes at full strength whatever its falloff.
    region.radius_sq = 0.0f;
    region.flags = REGION_NO_MASS | REGION_FALLOFF;
    object *centred = ball(region.pos, 0.5f, PF_REGION_PUSH | PF_WORLD_COLLIDE);
    obj_apply_region_force(centred);
    EXPECT_LT(vector_distance(centred->physics_info.velocity, {0, 0.8f, 0}), 1e-5f);
    // Each frame pushes every kind of body up to props, and nothing else.
    region.radius_sq = 16.0f;
    region.flags = REGION_NO_MASS;
    for (int type : {OBJ_CLUTTER, OBJ_TRIGGER}) {
        object *held = body(type, {10, 5, 10}, {{{0, 0, 0}, 0.5f}}, PF_REGION_PUSH);
        obj_move_all();
        EXPECT_EQ(held->physics_info.velocity.y > 0.0f, type == OBJ_CLUTTER) << type;
        obj_delete(held);
    }
}

TEST_F(ObjectFrame, OnlyAnObjectWithEmittersHasThemRunEachFrame) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    static std::vector<object *> ran;
    ran.clear();
    obj_services.emitters_do_frame = [](object *o) { ran.push_back(o); };
    object *smoking = still(OBJ_CLUTTER, {3, 1, 3});
    still(OBJ_CLUTTER, {6, 1, 6});
    smoking->emitters = reinterpret_cast<particle_emitter *>(smoking); // only its presence counts
    obj_move_all();
    smoking->emitters = nullptr;
    EXPECT_EQ(ran, std::vector<object *>{smoking});
}

TEST_F(ObjectFrame, TheObjectIndexIsUpForTheUpdatesOnly) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    static bool during = false;
    obj_type_table[OBJ_CLUTTER].move = [](object *) { during = obj_index_ready(); };
    still(OBJ_CLUTTER, {5, 1, 5});
    obj_move_all();
    EXPECT_TRUE(during);
    EXPECT_FALSE(obj_index_ready());
}

TEST_F(ObjectFrame, OutOfSightOnlyShotsDyingBodiesAndEntitiesNearAnotherPlayerAreStepped) {
    use_level(sb_make_box_room({0, 0, 0}, {100, 10, 10}));
    level->rooms[0]->visible = 0;
    // A remote player stands at x = 10; the local player's body at x = 90.
    object *remote = still(OBJ_ENTITY, {10, 1, 5});
    object *mine = still(OBJ_ENTITY, {90, 1, 5});
    static player_head heads[2];
    heads[0] = heads[1] = {};
    heads[0].entity_handle = remote->handle;
    heads[1].entity_handle = mine->handle;
    tests_set_player_list({&heads[0], &heads[1]});
    tests_set_local_players({as_player(heads[1])});
    struct {
        const char *what;
        int type;
        vector at;
        float life;
        bool netgame, stepped;
    } cases[] = {
        {"prop", OBJ_CLUTTER, {50, 1, 5}, 10, false, false},
        {"dying prop", OBJ_CLUTTER, {50, 1, 5}, 0, false, true},
        {"shot", OBJ_WEAPON, {50, 1, 5}, 10, false, true},
        {"lone entity", OBJ_ENTITY, {50, 1, 5}, 10, false, false},
        {"entity near a player", OBJ_ENTITY, {30, 1, 5}, 10, false, true},
        {"entity 30 away", OBJ_ENTITY, {40, 1, 5}, 10, false, false},
        {"lone entity, netgame", OBJ_ENTITY, {50, 1, 5}, 10, true, true},
        {"prop, netgame", OBJ_CLUTTER, {50, 1, 5}, 10, true, false},
    };
    for (const auto &c : cases) {
        netgame_mode.in_netgame = c.netgame;
        object *o = still(c.type, c.at);
        o->life = c.life;
        o->physics_info.flags |= PF_ACTIVE;
        EXPECT_EQ(obj_needs_physics(o), c.stepped) << c.what;
        EXPECT_EQ((o->flags & OF_PHYSICS_SKIPPED) != 0, !c.stepped) << c.what;
        obj_delete(o);
    }
    netgame_mode.in_netgame = false;
    // A player's own body does not count as another player near it; the
    // local player's is stepped wherever it stands.
    remote->life = mine->life = 10;
    remote->physics_info.flags |= PF_ACTIVE;
    mine->physics_info.flags |= PF_ACTIVE;
    EXPECT_FALSE(obj_needs_physics(remote));
    EXPECT_TRUE(obj_needs_physics(mine));

    // In sight: asleep, hidden, carried or told to skip a frame, not stepped.
    level->rooms[0]->visible = 1;
    object *o = still(OBJ_CLUTTER, {50, 1, 5});
    o->life = 10;
    physics_info &p = o->physics_info;
    EXPECT_FALSE(obj_needs_physics(o));
    p.flags |= PF_ACTIVE;
    EXPECT_TRUE(obj_needs_physics(o));
    o->flags |= OF_HIDDEN;
    EXPECT_FALSE(obj_needs_physics(o));
    o->flags &= ~uint32_t(OF_HIDDEN);
    o->host_handle = remote->handle;
    EXPECT_FALSE(obj_needs_physics(o));
    o->flags |= OF_ATTACH_FREE_ORIENT;
    EXPECT_TRUE(obj_needs_physics(o));
    o->host_handle = -1;
    p.flags |= PF_SKIP_FRAME;
    EXPECT_FALSE(obj_needs_physics(o));
    EXPECT_TRUE(obj_needs_physics(o)); // one frame only
}

TEST_F(ObjectFrame, ATriggerFeelsAPlayerOrWhatAPlayerRidesStandingStillButNoSleepingBody) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    static std::vector<object *> touched;
    touched.clear();
    obj_phys.trigger_touch = [](object *, object *o) { touched.push_back(o); };
    object *trigger = body(OBJ_TRIGGER, {5, 1, 5}, {{{0, 0, 0}, 3.0f}}, PF_PAIRS);
    obj_trigger_head_of(trigger)->activation_mode = TRIGGER_MODE_ANY;
    auto standing = [](const vector &at) {
        return body(OBJ_ENTITY, at, {{{0, 0, 0}, 0.5f}}, PF_PAIRS | PF_WORLD_COLLIDE);
    };
    object *player = standing({4, 1, 5});
    player->flags |= OF_PLAYER;
    object *jeep = standing({6, 1, 5});
    object *sleeper = standing({5, 1, 6});
    // The rider's own body makes no pairs: only what it rides does.
    object *rider = body(OBJ_ENTITY, {6, 2, 5}, {{{0, 0, 0}, 0.5f}}, PF_WORLD_COLLIDE);
    rider->host_handle = jeep->handle;
    static player_head head;
    head = {};
    head.entity_handle = rider->handle;
    tests_set_player_list({&head});
    for (object *o : {player, jeep, sleeper})
        obj_notify_changed(o);
    ball({1, 4, 1}, 0.3f); // something falls elsewhere: the frame has a pass
    obj_move_all();
    std::sort(touched.begin(), touched.end());
    std::vector<object *> expected{player, jeep};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(touched, expected);
}

TEST_F(ObjectFrame, InANetgameOnlyTheBodiesOfRemotePlayersPassTheWorldCheck) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    netgame_mode.in_netgame = true;
    const uint32_t falls = PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE;
    object *crate = ball({5, 1, 5}, 0.5f, falls, {0, -20, 0});
    object *mine = ball({10, 1, 10}, 0.5f, falls, {0, -20, 0}, OBJ_ENTITY);
    object *remote = ball({15, 1, 15}, 0.5f, falls, {0, -20, 0}, OBJ_ENTITY);
    static player_head me;
    me = {};
    me.entity_handle = mine->handle;
    tests_set_local_players({as_player(me)});
    for (int i = 0; i < 10; i++)
        obj_move_all();
    EXPECT_GE(crate->pos.y, 0.5f - 1e-3f);
    EXPECT_GE(mine->pos.y, 0.5f - 1e-3f);
    EXPECT_LT(remote->pos.y, 0.0f); // its place comes from its own machine
    netgame_mode.in_netgame = false;
}

TEST_F(ObjectFrame, ABodyIsFoundInTheRoomItMovesIntoAndInTheWaterItSinksInto) {
    use_level(sb_make_sample_level(1));
    object *rolling = ball({8, 2, 12}, 0.3f, PF_ACTIVE | PF_WORLD_COLLIDE, {0, 0, 6});
    object *untracked = ball({7, 2, 12}, 0.3f, PF_ACTIVE | PF_WORLD_COLLIDE, {0, 0, 6});
    untracked->flags |= OF_NO_ROOM_TRACK;
    object *sinking = ball({24, 6, 8}, 0.3f);
    EXPECT_EQ(rolling->room, level->rooms[SB_HALL]);
    EXPECT_EQ(sinking->room, level->rooms[SB_POOL]);
    EXPECT_FALSE(sinking->flags & OF_IN_LIQUID);
    frames(60);
    EXPECT_GT(rolling->pos.z, 16.5f);
    EXPECT_EQ(rolling->room, level->rooms[SB_CORRIDOR]);
    EXPECT_GT(untracked->pos.z, 16.5f);
    EXPECT_EQ(untracked->room, level->rooms[SB_HALL]); // not followed
    EXPECT_LT(sinking->pos.y, 3.0f);
    EXPECT_TRUE(sinking->flags & OF_IN_LIQUID);
    EXPECT_FALSE(rolling->flags & OF_IN_LIQUID);
}

TEST_F(ObjectFrame, ABodyThatGivesUpItsPassesStopsOnlyWhenItFallsAndHardlyMoves) {
    // Each body but one in the open presses into the floor it touches, so
    // every pass meets the floor at once and slides on without moving: it
    // gives up after the fewest passes. Only a falling entity left with
    // almost no way to go is stuck; the rest keep their speed.
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    for (int type : {OBJ_ENTITY, OBJ_CLUTTER})
        obj_phys_types[type].hit_world = [](object *) { return int(HIT_WORLD_SLIDE); };
    struct {
        const char *what;
        const move_mode *mode; // none: a prop
        float y, speed;        // height of the sphere's centre, speed downwards
        bool stopped;
    } cases[] = {
        {"falling, pressed into the floor", &walk_fall_mode, 0.5f, 0.1f, true},
        {"falling fast into the floor", &walk_fall_mode, 0.501f, 10.0f, false},
        {"falling in the open", &walk_fall_mode, 3.0f, 0.1f, false},
        {"running, pressed into the floor", &walk_run_mode, 0.5f, 0.1f, false},
        {"a prop pressed into the floor", nullptr, 0.5f, 0.1f, false},
    };
    for (const auto &c : cases) {
        const vector velocity{0, -c.speed, 0};
        object *o =
            c.mode ? walker({5, c.y, 5}, c.mode, velocity)
                   : ball({5, c.y, 5}, 0.5f, PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE, velocity);
        obj_physics_move_one(o);
        EXPECT_EQ(vector_length(o->physics_info.velocity) == 0.0f, c.stopped) << c.what;
        obj_delete(o);
    }
}

TEST_F(ObjectFrame, ABodyGivesUpAfterTheFewestPassesOnlyWithLessThanAQuarterSecondLeft) {
    // A prop pressed into the floor meets it at once in every pass and keeps
    // its whole frame: it gives up after the fewest passes only when that
    // frame is shorter than a quarter second, else after the most.
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    static int passes;
    obj_phys_types[OBJ_CLUTTER].hit_world = [](object *) {
        passes++;
        return int(HIT_WORLD_SLIDE);
    };
    const struct {
        float frame;
        int passes;
    } cases[] = {{0.2f, PHYSICS_MIN_PASSES},
                 {PHYSICS_GIVE_UP_TIME, PHYSICS_MAX_PASSES},
                 {0.3f, PHYSICS_MAX_PASSES}};
    for (const auto &c : cases) {
        frametime = c.frame;
        object *o =
            ball({5, 0.5f, 5}, 0.5f, PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE, {0, -0.1f, 0});
        passes = 0;
        obj_physics_move_one(o);
        EXPECT_EQ(passes, c.passes) << c.frame;
        obj_delete(o);
    }
}

TEST_F(ObjectFrame, WhatRidesATagOfItsHostFollowsTheTagAndATurretsAim) {
    install_meshes();
    mesh_template.root_bone = 2; // the one tag the fake meshes know
    mesh_template.bone_pos = {0, 0, 1};
    static matrix aim;
    aim = matrix_ctor_axis_angle({0, 1, 0}, 1.5707964f); // facing +x
    obj_phys.entity_aim_orient = [](object *, matrix *m) {
        *m = aim;
        return true;
    };
    static int use;
    obj_type_table[OBJ_ENTITY].use_type =
        obj_type_table[OBJ_CLUTTER].use_type = [](object *, float *) { return use; };
    struct {
        const char *what;
        int host_type, use, tag;
        vector at; // from the host, which faces +z
        bool aimed;
    } cases[] = {
        {"a turret's gun", OBJ_ENTITY, USE_TURRET, 2, {1, 0, 0}, true},
        {"on a figure", OBJ_ENTITY, USE_NONE, 2, {0, 0, 1}, false},
        {"on a prop used as a turret", OBJ_CLUTTER, USE_TURRET, 2, {0, 0, 1}, false},
        {"on a tag the mesh lacks", OBJ_ENTITY, USE_TURRET, 5, {0, 0, 0.5f}, false},
        {"on no tag", OBJ_ENTITY, USE_TURRET, -1, {0, 0, 0.5f}, false},
    };
    for (const auto &c : cases) {
        use = c.use;
        object *host = make_with_mesh(c.host_type, "host.y3m", MESH_KIND_STATIC, {5, 5, 5});
        object *gun = ball({5, 5, 5.5f}, 0.1f, PF_WORLD_COLLIDE);
        obj_attach_to_host(gun, host);
        gun->host_tag = c.tag;
        host->flags |= OF_ROOM_CHECK;
        obj_update_attached(gun);
        EXPECT_LT(vector_distance(gun->pos, host->pos + c.at), 1e-4f) << c.what;
        EXPECT_EQ(vector_distance(gun->orient.fvec, aim.fvec) < 1e-4f, c.aimed) << c.what;
        obj_delete(gun);
        obj_delete(host);
    }
    // Tag 0 is a tag too; a host without a mesh has none.
    mesh_template.root_bone = 0;
    use = USE_NONE;
    for (bool meshed : {true, false}) {
        object *host = meshed ? make_with_mesh(OBJ_CLUTTER, "host.y3m", MESH_KIND_STATIC, {5, 5, 5})
                              : ball({5, 5, 5}, 0.5f, PF_WORLD_COLLIDE);
        object *gun = ball({5, 5, 5.5f}, 0.1f, PF_WORLD_COLLIDE);
        obj_attach_to_host(gun, host);
        gun->host_tag = 0;
        host->flags |= OF_ROOM_CHECK;
        obj_update_attached(gun);
        EXPECT_NEAR(gun->pos.z, meshed ? 6.0f : 5.5f, 1e-4f) << meshed;
        obj_delete(gun);
        obj_delete(host);
    }
    // A figure carried has its eye brought along; a prop has none.
    static std::vector<object *> eyes;
    eyes.clear();
    obj_phys.entity_update_eye = [](object *o) { eyes.push_back(o); };
    use = USE_NONE;
    object *host = make_with_mesh(OBJ_ENTITY, "host.y3m", MESH_KIND_STATIC, {5, 5, 5});
    host->flags |= OF_ROOM_CHECK;
    object *rider = ball({5, 6, 5}, 0.5f, PF_WORLD_COLLIDE, {}, OBJ_ENTITY);
    object *crate = ball({5, 5, 6}, 0.5f, PF_WORLD_COLLIDE);
    for (object *o : {rider, crate}) {
        obj_attach_to_host(o, host);
        obj_update_attached(o);
    }
    EXPECT_EQ(eyes, std::vector<object *>{rider});
}

TEST_F(ObjectFrame, ARegionPushesAFigureOnItsFeetOrClimbingAlongTheGroundAndOthersAsItPoints) {
    static obj_region region;
    region = obj_region{};
    region.dir = {0.6f, 0.8f, 0};
    region.strength = 5.0f;
    region.flags = REGION_NO_MASS;
    STAND_IN_SET(obj_level_region_at, [](const vector &, obj_region *out) {
        *out = region;
        return true;
    });
    static const move_mode climb_mode{1, MOVEMODE_CLIMB, {}, {}};
    struct {
        const move_mode *mode;
        vector push;
    } cases[] = {
        {&walk_run_mode, {3, 0, 0}},
        {&climb_mode, {3, 0, 0}},
        {&walk_fall_mode, {3, 4, 0}},
        {nullptr, vector{3, 4, 0} * frametime}, // no class: pushed as a prop
    };
    for (const auto &c : cases) {
        object *o = c.mode ? walker({5, 5, 5}, c.mode)
                           : ball({5, 5, 5}, 0.5f, PF_WORLD_COLLIDE, {}, OBJ_ENTITY);
        o->physics_info.flags |= PF_REGION_PUSH;
        obj_apply_region_force(o);
        const vector &got =
            c.mode ? obj_entity_head_of(o)->motion.move_velocity : o->physics_info.velocity;
        EXPECT_LT(vector_distance(got, c.push), 1e-5f) << obj_entity_motion_mode(o);
        obj_delete(o);
    }
}

TEST_F(ObjectFrame, ALaunchLetsAFigureKeepASpeedOverItsClassesOnlyWhenItIsThrownFaster) {
    static obj_region region;
    STAND_IN_SET(obj_level_region_at, [](const vector &, obj_region *out) {
        *out = region;
        return true;
    });
    // The class runs at 5 at most.
    struct {
        float strength, cap;
    } cases[] = {{3, 5}, {5, 5}, {8, 9}};
    for (const auto &c : cases) {
        region = obj_region{};
        region.dir = {1, 0, 0};
        region.strength = c.strength;
        region.flags = REGION_NO_MASS | REGION_LAUNCH;
        object *o = walker({5, 5, 5}, &walk_run_mode);
        o->physics_info.flags |= PF_REGION_PUSH;
        obj_apply_region_force(o);
        EXPECT_FLOAT_EQ(o->physics_info.velocity.x, c.strength);
        EXPECT_FLOAT_EQ(obj_entity_head_of(o)->motion.launch_speed_cap, c.cap) << c.strength;
        obj_delete(o);
    }
}

TEST_F(ObjectFrame, AFigureOnSpringsIsHeldUpWhileTheyReachTheFloor) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    // A spring of length 1 under a sphere of radius 0.5: it reaches the
    // floor from a height under 1.75.
    for (float height : {1.0f, 3.0f}) {
        object *o = walker({5, height, 5}, &walk_fall_mode);
        o->physics_info.spheres[0].spring = 100.0f;
        o->physics_info.spheres[0].spring_length = 1.0f;
        o->physics_info.flags |= PF_SPRINGS;
        obj_entity_head_of(o)->motion.ground_material = 0;
        obj_move_updates(-1, -1);
        obj_move_passes();
        EXPECT_EQ(o->physics_info.velocity.y > 0.0f, height < 1.75f) << height;
        obj_delete(o);
    }
}

TEST_F(ObjectFrame, APlayerStandingStillIsLookedUnderEachFrame) {
    // A figure standing still is looked under only when it is a player's or
    // stands on an object: both, set still in the air, fall. Any other
    // figure set there, though its room is to be checked, is looked under
    // only once it moves.
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    obj_phys.entity_set_fall_mode = [](object *o) {
        obj_entity_head_of(o)->motion.mode = &walk_fall_mode;
    };
    object *player = walker({3, 0.5f, 3}, &walk_run_mode);
    player->flags |= OF_PLAYER;
    object *carried = walker({7, 0.5f, 7}, &walk_run_mode);
    object *idle = walker({3, 0.5f, 7}, &walk_run_mode);
    frames(2); // the first frame places them, the second finds them still
    ASSERT_FALSE(obj_entity_motion_is_falling(player));
    ASSERT_FALSE(obj_entity_motion_is_falling(carried));
    ASSERT_FALSE(obj_entity_motion_is_falling(idle));
    carried->physics_info.flags |= PF_STANDS_ON_OBJECT;
    for (object *o : {player, carried, idle})
        obj_set_pos(o, o->pos + vector{0, 3, 0});
    ASSERT_TRUE(idle->flags & OF_ROOM_CHECK);
    obj_move_all();
    EXPECT_TRUE(obj_entity_motion_is_falling(player));
    EXPECT_TRUE(obj_entity_motion_is_falling(carried));
    EXPECT_FALSE(obj_entity_motion_is_falling(idle));
}
