// The object frame around the passes: the types' work before and after
// them, attachment chains that follow their hosts, and level regions that
// push objects.

#include "physics_fixture.h"

#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/object/obj_index.h"
#include "gamesrc/object/phys_entity.h"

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
        entity_inherit_support_velocity_use_for_tests(nullptr);
        glass_process_broken_use_for_tests(nullptr);
        ctf_frame_use_for_tests(nullptr);
        Physics::TearDown();
    }

    static object *still(int type, const vector &pos) {
        return body(type, pos, {{{0, 0, 0}, 0.5f}}, PF_WORLD_COLLIDE);
    }
};

TEST_F(ObjectFrame, TypesWorkBeforeAndAfterThePassesInTheirOrder) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 6, 10}));
    obj_phys_types[OBJ_MOVER].pre_move = [](object *) { calls.push_back("mover pre"); };
    obj_type_table[OBJ_MOVER].move = [](object *) { calls.push_back("mover move"); };
    mover_move_contents_use_for_tests([](bool) { calls.push_back("carry"); });
    entity_inherit_support_velocity_use_for_tests([] { calls.push_back("ride"); });
    glass_process_broken_use_for_tests([] { calls.push_back("glass"); });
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
    ctf_frame_use_for_tests([] { calls.push_back("flags"); });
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
    obj_level_region_at_use_for_tests([](const vector &p, obj_region *out) {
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
