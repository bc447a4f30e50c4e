// The push-apart after the passes, on the edges of its rules: where a
// sphere counts as sunk into the level, and spheres whose centres meet.

#include "physics_fixture.h"

TEST_F(Physics, ThePushApartLiftsOnlyASphereSunkIntoTheFaceFromTheBodysSide) {
    // A water surface across the room at y = 5.
    const vector water[4] = {{0, 5, 0}, {0, 5, 20}, {20, 5, 20}, {20, 5, 0}};
    use_level(room_with_face({0, 0, 0}, {20, 10, 20}, water, GF_LIQUID_SURFACE));
    // A body of one sphere of radius 0.5 hung `drop` below its centre (above
    // it when negative), that touched the floor (y = 0) in the passes.
    struct {
        const char *what;
        float centre_y, drop;
        float lifted_to; // the body's centre after the push-apart
    } cases[] = {
        {"sphere sunk 0.25", 0.5f, 0.25f, 0.75f},
        {"sphere's centre behind the floor", 0.25f, 0.5f, 1.0f},
        {"sphere touching the floor from behind", 0.5f, 1.0f, 0.5f},
        {"sphere wholly behind the floor", 0.5f, 1.25f, 0.5f},
        {"sphere's centre on the floor, the body's behind it", -0.25f, -0.25f, -0.25f},
        {"body's centre on the floor, the sphere's behind it", 0.0f, 0.25f, 0.0f},
        {"sunk 0.2 into a water surface", 5.3f, 0.0f, 5.3f},
    };
    for (const auto &c : cases) {
        // Made inside the room: a body may not be made beyond its faces.
        object *o =
            body(OBJ_CLUTTER, {10, 2, 10}, {{{0, -c.drop, 0}, 0.5f}}, PF_ACTIVE | PF_WORLD_COLLIDE);
        obj_set_pos(o, {10, c.centre_y, 10});
        begin_pass({o});
        o->physics_info.flags |= PF_IN_CONTACT;
        object *list[] = {o};
        physics_separate(list, 1);
        EXPECT_NEAR(o->pos.y, c.lifted_to, 1e-4f) << c.what;
        EXPECT_FLOAT_EQ(o->pos.x, 10.0f) << c.what;
        obj_delete(o);
    }
}

TEST_F(Physics, SpheresWhoseCentresMeetArePartedAlongTheLineOfTheirBodies) {
    // a's one sphere hangs 0.5 to its right, right on b's centre: fully
    // sunk in, with no line between the spheres to part them along.
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    const uint32_t flags = PF_ACTIVE | PF_PAIRS | PF_WORLD_COLLIDE;
    object *a = body(OBJ_DEBRIS, {10, 5, 10}, {{{0.5f, 0, 0}, 0.5f}}, flags);
    object *b = ball({10.5f, 5, 10}, 0.5f, flags);
    ASSERT_TRUE(obj_pair_add(a, b));
    begin_pass({a, b});
    object *both[] = {a, b};
    physics_separate(both, 2);
    // A depth of 1 shared by equal masses, along x.
    EXPECT_NEAR(a->pos.x, 9.5f, 1e-4f);
    EXPECT_NEAR(b->pos.x, 11.0f, 1e-4f);
    for (const object *o : both) {
        EXPECT_FLOAT_EQ(o->pos.y, 5.0f);
        EXPECT_FLOAT_EQ(o->pos.z, 10.0f);
    }
}
