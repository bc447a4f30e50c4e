// Collision queries against the level, mover brushes, meshes and paired
// bodies, and the contact recording of a pass: the rule of two fractions,
// the mesh and projectile exceptions and the world-contact merge.

#include "physics_fixture.h"

#include "g_solid/collide.h"
#include "tools/meshes/sample_meshes.h"
#include "ysdk/mesh/mesh.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_collide_util.h"
#include "gamesrc/object/obj_index.h"
#include "tests/support/physics_scene.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/bmpman/gr_lock_info.h"
#include "ysdk/math/crt_rand.h"

#include <algorithm>
#include <memory>

namespace {

// A fake mesh collision: every mesh is a sphere of its radius about its
// centre, in mesh space, and reports its one triangle.
bool sphere_mesh(ymesh *m, mesh_query *q, mesh_hit *hit, bool reset) {
    if (reset) *hit = mesh_hit{};
    if (!(q->flags & MESH_QUERY_MESH_SPACE)) {
        vector start, end;
        vector_rotate(start, q->start - q->mesh_pos, q->mesh_orient);
        vector_rotate(end, q->start + q->delta - q->mesh_pos, q->mesh_orient);
        q->start = start;
        q->delta = end - start;
        q->flags |= MESH_QUERY_MESH_SPACE;
    }
    float len = vector_length(q->delta);
    if (!(len > 0.0f)) return false;
    vector dir = q->delta * (1.0f / len), p;
    float t;
    if (!collide_ray_sphere(p, t, ray{q->start, dir}, len, m->centre, m->radius + q->radius) ||
        !(t < hit->fraction))
        return false;
    hit->fraction = t;
    hit->normal = p - m->centre;
    vector_normalize_safe(hit->normal);
    hit->point = p - hit->normal * q->radius;
    hit->triangle = &m->triangle;
    return true;
}

} // namespace

class Collide : public Physics {
  protected:
    void SetUp() override {
        Physics::SetUp();
        install_meshes();
        mesh_calls.ymesh_collide = sphere_mesh;
    }
    // A mover brush carrying a solid box room, at pos.
    static object *brush(g_solid *s, const vector &pos) {
        obj_create_info info;
        info.pos = pos;
        info.radius = 20.0f;
        object *b = obj_create(OBJ_MOVER_BRUSH, 0, -1, info, 0, nullptr);
        b->type_class = s;
        b->radius = 20.0f;
        return b;
    }
    // A player's figure at z = 2 whose box this pass reaches z = 9.
    static object *sweeping_player() {
        object *player = ball({5, 5, 2}, 0.5f, PF_PAIRS | PF_WORLD_COLLIDE, {}, OBJ_ENTITY);
        player->flags |= OF_PLAYER;
        player->physics_info.box_min = {4, 4, 1};
        player->physics_info.box_max = {6, 6, 9};
        return player;
    }
    // Its pairs' sweep to z = 8.
    static bool sweep_ahead(object *player, collide_info &info) {
        info.fraction = 1.0f;
        return collide_object_pairs_sweep(player, {5, 5, 2}, {5, 5, 8}, info, nullptr);
    }
    static object *with_mesh(int type, const vector &pos, float radius, uint32_t flags = 0) {
        mesh_template.radius = radius;
        mesh_template.cspheres = {{{0, 0, 0}, radius, -1, 0}};
        return make_with_mesh(type, "prop.y3m", MESH_KIND_STATIC, pos, flags);
    }
};

TEST_F(Collide, LineAgainstTheLevelWithAndWithoutARecord) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    collide_info info;
    ASSERT_TRUE(collide_line_level({5, 5, 5}, {5, 5, 15}, 0, &info));
    EXPECT_NEAR(info.fraction, 0.5f, 1e-5f);
    EXPECT_NEAR(info.pos.z, 10.0f, 1e-4f);
    EXPECT_NEAR(info.normal.z, -1.0f, 1e-5f);
    EXPECT_EQ(info.hit_handle, -1);
    EXPECT_NE(info.face, nullptr);
    EXPECT_TRUE(collide_line_level({5, 5, 5}, {5, 5, 15}, 0, nullptr));
    EXPECT_FALSE(collide_line_level({5, 5, 5}, {5, 5, 9}, 0, nullptr));
    // A zero-length segment meets nothing.
    EXPECT_FALSE(collide_line_level({5, 5, 5}, {5, 5, 5}, 0, &info));

    g_collide_hit hit;
    EXPECT_TRUE(collide_line_level_solid({5, 5, 5}, {5, -5, 5}, 0, hit));
    EXPECT_NEAR(hit.fraction, 0.5f, 1e-5f);
    EXPECT_FALSE(collide_line_level_solid({5, 5, 5}, {5, 1, 5}, 0, hit));
}

TEST_F(Collide, TheNearestOfBrushesAndLevelWinsAlongTheWholeSegment) {
    use_level(sb_make_box_room({-50, -50, -50}, {50, 50, 50}));
    // Two brushes: closed blocks standing in space, seen from outside.
    OwnedSolid far_block(block({-1, -1, -1}, {1, 1, 1}));
    OwnedSolid near_block(block({-1, -1, -1}, {1, 1, 1}));
    object *far_b = brush(far_block, {0, 0, 30});
    object *near_b = brush(near_block, {0, 0, 10});
    collide_info info;
    ASSERT_TRUE(collide_line_level({0, 0, 0}, {0, 0, 100}, 0, &info));
    EXPECT_EQ(info.hit_handle, near_b->handle);
    EXPECT_NEAR(info.fraction, 0.09f, 1e-4f);
    EXPECT_NEAR(info.pos.z, 9.0f, 1e-3f);
    EXPECT_FLOAT_EQ(info.inv_mass, 0.0f);
    // A line through the brush's reach that misses its block meets nothing.
    EXPECT_FALSE(collide_line_level({5, 0, 0}, {5, 0, 20}, 0, &info));
    // First hit: the first brush in list order that it touches.
    ASSERT_TRUE(collide_line_level({0, 0, 0}, {0, 0, 100}, CF_FIRST_HIT, &info));
    EXPECT_EQ(info.hit_handle, far_b->handle);
    // A turned brush: its hit comes back in world space.
    far_b->physics_info.cur_orient = matrix_ctor_axis_angle({0, 1, 0}, 0.5f);
    obj_delete(near_b);
    ASSERT_TRUE(collide_line_level({0, 0, 0}, {0, 0, 100}, 0, &info));
    EXPECT_LT(info.normal.z, -0.5f);
    EXPECT_LT(info.pos.z, 30.0f);
}

TEST_F(Collide, ABodyMeetsABrushWhoseFrameIsSpentWhereItStands) {
    OwnedSolid cube(block({-1, -1, -1}, {1, 1, 1}));
    object *wall = brush(cube, {10, 5, 5});
    wall->physics_info.time_left = 0.0f;
    object *o = ball({5, 5, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {600, 0, 0});
    begin_pass({o});
    ASSERT_TRUE(collide_object_world(o));
    EXPECT_EQ(o->physics_info.contact.hit_handle, wall->handle);
    EXPECT_NEAR(o->physics_info.contact.fraction, 0.35f, 1e-3f); // 3.5 of the 10 units
}

TEST_F(Collide, BodiesPassABrushOnlyWeaponsMeet) {
    OwnedSolid cube(block({-1, -1, -1}, {1, 1, 1}));
    object *wall = brush(cube, {10, 5, 5});
    for (bool weapons_only : {false, true}) {
        wall->flags = weapons_only ? uint32_t(OF_WEAPONS_ONLY) : 0u;
        object *o = ball({5, 5, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {600, 0, 0});
        begin_pass({o});
        EXPECT_EQ(collide_object_world(o), !weapons_only);
        collide_info info;
        info.fraction = 1.0f;
        EXPECT_EQ(collide_sphere_sweep({5, 5, 5}, {15, 5, 5}, o->physics_info, info),
                  !weapons_only);
        obj_delete(o);
    }
}

TEST_F(Collide, LineOfSightSeesMeshesOfTheirReachAndNotTheIgnored) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    object *e = with_mesh(OBJ_ENTITY, {10, 5, 10}, 1.0f);
    object *c = with_mesh(OBJ_CLUTTER, {10, 5, 14}, 0.3f);
    collide_info info;
    EXPECT_TRUE(collide_line_entities({10, 5, 2}, {10, 5, 8}, 0.0f, 0, nullptr, nullptr, &info) ==
                false);
    // Asked for any hit at all, a clear line is still clear.
    EXPECT_FALSE(
        collide_line_entities({10, 5, 2}, {10, 5, 8}, 0.0f, CF_FIRST_HIT, nullptr, nullptr, &info));
    EXPECT_TRUE(collide_line_entities({10, 5, 2}, {10, 5, 18}, 0.0f, CF_FIRST_HIT, nullptr, nullptr,
                                      &info));
    EXPECT_TRUE(collide_line_entities({10, 5, 2}, {10, 5, 18}, 0.0f, 0, nullptr, nullptr, &info));
    EXPECT_FALSE(collide_line_entities({10, 5, 2}, {10, 5, 18}, 0.0f, 0, e, c, &info));
    // The minimum radius passes over the small prop.
    EXPECT_FALSE(collide_line_entities({10, 5, 12}, {10, 5, 18}, 0.5f, 0, e, nullptr, &info));
    EXPECT_TRUE(collide_line_entities({10, 5, 12}, {10, 5, 18}, 0.2f, 0, e, nullptr, &info));
    EXPECT_TRUE(collide_line_entities({10, 5, 12}, {10, 5, 18}, 0.3f, 0, e, nullptr, &info));
    e->flags |= OF_DEAD;
    c->flags |= OF_DEAD; // clutter is not tested for death
    EXPECT_TRUE(collide_line_entities({10, 5, 2}, {10, 5, 18}, 0.0f, 0, nullptr, nullptr, &info));
    EXPECT_FALSE(collide_line_entities({10, 5, 2}, {10, 5, 12}, 0.0f, 0, nullptr, nullptr, &info));
}

TEST_F(Collide, LineOfSightAnswersTheSameThroughTheObjectIndex) {
    // Figures, props and bodies scattered over many cells of the index,
    // some dead or hidden, and segments of every length and direction
    // (along an axis, straight up, across cell corners): the answer with
    // the index is the answer of the whole lists.
    use_level(sb_make_box_room({0, 0, 0}, {60, 10, 60}));
    crt_srand(9);
    auto frand = [] { return float(crt_rand()) / 32767.0f; };
    const int types[] = {OBJ_ENTITY, OBJ_CLUTTER, OBJ_CORPSE};
    for (int i = 0; i < 90; i++) {
        object *o = with_mesh(types[i % 3], {1 + 58 * frand(), 1 + 8 * frand(), 1 + 58 * frand()},
                              0.1f + 1.5f * frand());
        if (i % 11 == 0) o->flags |= OF_DEAD;
        if (i % 13 == 0) o->flags |= OF_HIDDEN;
    }
    auto point = [&] {
        return vector{0.5f + 59 * frand(), 0.5f + 9 * frand(), 0.5f + 59 * frand()};
    };
    int hits = 0, misses = 0;
    const obj_index_counts before = obj_index_get_counts();
    for (int i = 0; i < 600; i++) {
        vector a = point(), b = point();
        if (i % 5 == 1) b = {a.x, b.y, a.z};                     // straight up or down
        if (i % 5 == 2) b = {b.x, a.y, a.z};                     // along x
        if (i % 5 == 3) b = a + vector{8, 0, 8} * (frand() * 3); // through cell corners
        const int flags = i % 2 ? CF_FIRST_HIT : 0;
        const float min_radius = i % 7 == 0 ? 0.8f : 0.0f;
        const bool whole =
            collide_line_entities(a, b, min_radius, flags, nullptr, nullptr, nullptr);
        obj_index_fill();
        const bool indexed =
            collide_line_entities(a, b, min_radius, flags, nullptr, nullptr, nullptr);
        obj_index_put_away();
        ASSERT_EQ(whole, indexed) << i;
        (whole ? hits : misses)++;
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
    // The index's worth: a line looks at the objects near it, not at all 90.
    const obj_index_counts &after = obj_index_get_counts();
    const long queries = after.queries - before.queries;
    ASSERT_GT(queries, 0);
    EXPECT_LT(after.candidates - before.candidates, queries * 30);
}

TEST_F(Collide, TheObjectIndexFollowsObjectsMadeMovedAndDeletedWhileItIsUp) {
    use_level(sb_make_box_room({0, 0, 0}, {60, 10, 60}));
    auto sees = [](const vector &a, const vector &b) {
        return collide_line_entities(a, b, 0.0f, 0, nullptr, nullptr, nullptr);
    };
    obj_index_fill();
    ASSERT_TRUE(obj_index_ready());
    object *e = with_mesh(OBJ_ENTITY, {50, 5, 50}, 0.5f);
    EXPECT_TRUE(sees({40, 5, 50}, {55, 5, 50}));
    obj_set_pos(e, {10, 5, 10});
    EXPECT_TRUE(sees({10, 5, 2}, {10, 5, 20}));
    EXPECT_FALSE(sees({40, 5, 50}, {55, 5, 50}));
    obj_delete(e);
    EXPECT_FALSE(sees({10, 5, 2}, {10, 5, 20}));
    // Figures near a point come in the order of their list.
    object *far = with_mesh(OBJ_ENTITY, {30, 5, 38}, 0.5f);
    object *mid = with_mesh(OBJ_ENTITY, {30, 5, 30}, 0.5f);
    object *near = with_mesh(OBJ_ENTITY, {31, 5, 31}, 0.5f);
    with_mesh(OBJ_ENTITY, {5, 5, 5}, 0.5f);
    object *found[OBJ_MAX_OBJECTS];
    const int n = obj_index_near({30, 5, 30}, 9.0f, OBJ_INDEX_ENTITIES, found);
    EXPECT_EQ(std::vector<object *>(found, found + n), (std::vector<object *>{far, mid, near}));
    obj_index_put_away();
    EXPECT_FALSE(obj_index_ready());
}

TEST_F(Collide, RayPickFindsEntitiesByTheirStandingOrCrouchedBox) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    object *e = ball({10, 5, 10}, 0.5f, PF_WORLD_COLLIDE, {}, OBJ_ENTITY);
    struct {
        float y;
        bool crouch, hit;
    } cases[] = {{5.8f, false, true}, {4.2f, false, true}, {5.9f, false, false},
                 {5.4f, true, true},  {5.5f, true, false}, {4.2f, true, true}};
    for (const auto &c : cases) {
        obj_entity_head_of(e)->flags = c.crouch ? EF_CROUCHING : 0u;
        pick_info pick;
        bool hit = collide_ray_pick({2, c.y, 10}, {25, c.y, 10}, nullptr, pick, 0.0f);
        EXPECT_TRUE(hit) << "the wall is always there";
        EXPECT_EQ(pick.handle == e->handle, c.hit) << c.y << (c.crouch ? " crouched" : "");
        if (c.hit) {
            EXPECT_NEAR(pick.distance, 7.75f, 1e-4f);
            EXPECT_EQ(pick.face, nullptr);
        } else {
            EXPECT_NE(pick.face, nullptr);
        }
    }
    pick_info pick;
    collide_ray_pick({2, 5, 10}, {25, 5, 10}, e, pick, 0.0f);
    EXPECT_EQ(pick.handle, -1);
    // Two in the same place: the first keeps the pick.
    obj_entity_head_of(e)->flags = 0;
    object *twin = ball({10, 5, 10}, 0.5f, PF_WORLD_COLLIDE, {}, OBJ_ENTITY);
    collide_ray_pick({2, 5, 10}, {25, 5, 10}, nullptr, pick, 0.0f);
    EXPECT_EQ(pick.handle, e->handle);
    collide_ray_pick({2, 5, 10}, {25, 5, 10}, e, pick, 0.0f);
    EXPECT_EQ(pick.handle, twin->handle);
}

TEST_F(Collide, RayPickMeetsDeadPropsButNotDeadBodies) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    for (int type : {OBJ_CLUTTER, OBJ_CORPSE}) {
        object *o = with_mesh(type, {10, 5, 10}, 1.0f, OF_DEAD);
        pick_info pick;
        collide_ray_pick({10, 5, 2}, {10, 5, 18}, nullptr, pick, 0.0f);
        EXPECT_EQ(pick.handle == o->handle, type == OBJ_CLUTTER) << type;
        obj_delete(o);
    }
}

TEST_F(Collide, PointExitFindsTheFirstFaceLeftFromBehind) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    collide_info info;
    // Open space inside the room: the whole distance.
    info.fraction = 4.0f;
    EXPECT_FLOAT_EQ(collide_point_exit_solids({5, 5, 5}, {1, 0, 0}, info), 4.02f);
    // From inside the rock beyond the wall back into the room.
    info.fraction = 4.0f;
    float d = collide_point_exit_solids({12, 5, 5}, {-1, 0, 0}, info);
    EXPECT_NEAR(d, 2.02f, 1e-4f);
    EXPECT_NEAR(info.pos.x, 9.98f, 1e-4f);
    EXPECT_NEAR(info.normal.x, -1.0f, 1e-5f);
    EXPECT_EQ(info.hit_handle, -1);
    // The wall reached just at the end of the distance is not left within it.
    info.fraction = 2.0f;
    info.face = nullptr;
    EXPECT_NEAR(collide_point_exit_solids({12, 5, 5}, {-1, 0, 0}, info), 2.02f, 1e-4f);
    EXPECT_EQ(info.face, nullptr);

    float t;
    plane pl{{0, 1, 0}, 0};
    EXPECT_TRUE(collide_point_move_plane({0, -1, 0}, {0, 2, 0}, pl, t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FALSE(collide_point_move_plane({0, 1, 0}, {0, 2, 0}, pl, t));     // in front
    EXPECT_FALSE(collide_point_move_plane({0, -1, 0}, {0, 0.5f, 0}, pl, t)); // short
    EXPECT_TRUE(collide_point_move_plane({0, -1, 0}, {0, 1, 0}, pl, t));     // just reaching
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_FALSE(collide_point_move_plane({0, 0, 0}, {1, 0, 0}, pl, t)); // along the plane
    EXPECT_TRUE(collide_point_move_plane({0, 0, 0}, {0, 1, 0}, pl, t));  // leaving from it
    EXPECT_FLOAT_EQ(t, 0.0f);
}

TEST_F(Collide, PointExitPassesPortalsAndWaterSurfaces) {
    use_level(sb_make_sample_level(1));
    struct {
        const char *what;
        vector from, dir;
    } cases[] = {
        {"from the hall into the corridor", {8, 3, 12}, {0, 0, 1}},
        {"from the hall into the pool", {12, 5, 8}, {1, 0, 0}},
        {"up out of the water", {24, 1, 8}, {0, 1, 0}},
    };
    for (const auto &c : cases) {
        collide_info info;
        info.fraction = 8.0f;
        info.face = nullptr;
        EXPECT_FLOAT_EQ(collide_point_exit_solids(c.from, c.dir, info), 8.02f) << c.what;
        EXPECT_EQ(info.face, nullptr) << c.what;
    }
}

TEST_F(Collide, PointExitTakesTheNearestOfOverlappingBrushesWhicheverComesFirst) {
    // From inside two blocks, one reaching 1 ahead and one 3 ahead: the
    // point is out of both only past 3, but the first face it leaves is 1
    // ahead.
    OwnedSolid small(block({-1, -1, -1}, {1, 1, 1}));
    OwnedSolid large(block({-2, -2, -2}, {2, 2, 2}));
    for (bool small_first : {true, false}) {
        object *a =
            brush(small_first ? small : large, small_first ? vector{0, 0, 0} : vector{1, 0, 0});
        object *b =
            brush(small_first ? large : small, small_first ? vector{1, 0, 0} : vector{0, 0, 0});
        collide_info info;
        info.fraction = 10.0f;
        EXPECT_NEAR(collide_point_exit_solids({0, 0, 0}, {1, 0, 0}, info), 1.02f, 1e-4f)
            << small_first;
        EXPECT_EQ(info.hit_handle, (small_first ? a : b)->handle);
        obj_delete(a);
        obj_delete(b);
    }
}

TEST_F(Collide, SphereSweepUsesEveryBodySphereAndTheLimitGiven) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    object *o = body(OBJ_CLUTTER, {5, 5, 5}, {{{0, 0, 0}, 0.5f}, {{0, -1, 0}, 0.5f}});
    collide_info info;
    info.fraction = 1.0f;
    ASSERT_TRUE(collide_sphere_sweep({5, 5, 5}, {5, 0, 5}, o->physics_info, info));
    // The lower sphere touches first: its bottom at 3.5 reaches 0 after 3.5.
    EXPECT_NEAR(info.fraction, 0.7f, 1e-4f);
    EXPECT_NEAR(info.normal.y, 1.0f, 1e-5f);
    EXPECT_EQ(info.liquid, 0);
    info.fraction = 0.5f;
    EXPECT_FALSE(collide_sphere_sweep({5, 5, 5}, {5, 0, 5}, o->physics_info, info));
    EXPECT_FLOAT_EQ(info.fraction, 0.5f);
}

TEST_F(Collide, PairSweepMeetsPairedPropsSphereOnSphere) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    object *prop = ball({5, 5, 8}, 0.5f, PF_PAIRS | PF_WORLD_COLLIDE, {}, OBJ_CLUTTER);
    object *debris = ball({5, 5, 5}, 0.5f, PF_PAIRS | PF_WORLD_COLLIDE, {}, OBJ_DEBRIS);
    obj_notify_changed(debris);
    ASSERT_EQ(obj_pair_count(), 1);
    debris->physics_info.box_min = {4.5f, 4.5f, 4.5f};
    debris->physics_info.box_max = {5.5f, 5.5f, 10.0f};
    collide_info info;
    info.fraction = 1.0f;
    ASSERT_TRUE(collide_object_pairs_sweep(debris, {5, 5, 5}, {5, 5, 9}, info, nullptr));
    EXPECT_NEAR(info.fraction, 0.5f, 1e-5f);
    EXPECT_NEAR(info.normal.z, -1.0f, 1e-5f);
    EXPECT_NEAR(info.pos.z, 7.5f, 1e-4f);
    EXPECT_EQ(info.hit_handle, prop->handle);
    info.fraction = 1.0f;
    EXPECT_FALSE(collide_object_pairs_sweep(debris, {5, 5, 5}, {5, 5, 9}, info, prop));
    // Touching already and moving away: nothing; moving in: met at once.
    info.fraction = 1.0f;
    EXPECT_FALSE(collide_object_pairs_sweep(debris, {5, 5, 7}, {5, 5, 4}, info, nullptr));
    EXPECT_TRUE(collide_object_pairs_sweep(debris, {5, 5, 7}, {5, 5, 9}, info, nullptr));
    EXPECT_EQ(info.fraction, 0.0f);
    // Met just at the limit the caller gives: not nearer than it.
    info.fraction = 0.5f;
    info.hit_handle = -1;
    EXPECT_FALSE(collide_object_pairs_sweep(debris, {5, 5, 5}, {5, 5, 9}, info, nullptr));
    EXPECT_EQ(info.fraction, 0.5f);
    EXPECT_EQ(info.hit_handle, -1);
    // Passing it side-on, 0.9 beside its centre: met only from a start more
    // than half a unit behind the centre along the motion.
    struct {
        float from_x;
        bool met;
    } side_on[] = {{4.4f, true}, {4.5f, false}};
    for (const auto &c : side_on) {
        info.fraction = 1.0f;
        EXPECT_EQ(collide_object_pairs_sweep(debris, {c.from_x, 5.9f, 8}, {c.from_x + 1, 5.9f, 8},
                                             info, nullptr),
                  c.met)
            << c.from_x;
    }
}

TEST_F(Collide, PairSweepMeetsAPlayersSmallPropsBySpheresAndLargerOnesByTheirMesh) {
    // The mesh of each prop is a sphere twice as wide as its own spheres:
    // what the sweep meets tells which it was.
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    struct {
        float reach;
        float fraction; // of the sweep from z = 2 to 8, the prop at z = 6
    } cases[] = {
        {0.45f, (6 - 0.95f - 2) / 6}, // no mesh mark on the pair: its sphere
        {0.6f, (6 - 1.7f - 2) / 6},   // the mesh mark: its mesh of radius 1.2
    };
    for (const auto &c : cases) {
        object *player = sweeping_player();
        mesh_template.radius = 2 * c.reach;
        mesh_template.cspheres = {{{0, 0, 0}, c.reach, -1, 0}};
        object *prop = make_with_mesh(OBJ_CLUTTER, "prop.y3m", MESH_KIND_STATIC, {5, 5, 6});
        ASSERT_TRUE(obj_pair_add(player, prop));
        collide_info info;
        ASSERT_TRUE(sweep_ahead(player, info)) << c.reach;
        EXPECT_NEAR(info.fraction, c.fraction, 1e-4f) << c.reach;
        EXPECT_EQ(info.hit_handle, prop->handle);
        obj_delete(player);
        obj_delete(prop);
    }
}

TEST_F(Collide, PairSweepMeetsLargeDebrisAtItsSolidAndSmallerAtItsSphere) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    OwnedSolid cube(block({-1, -1, -1}, {1, 1, 1}));
    struct {
        float reach;
        uint32_t flags;
        float fraction; // of the sweep from z = 2 to 8, the debris at z = 6
    } cases[] = {
        {1.2f, PAIR_DEBRIS_B, 2.5f / 6}, // the block's face at 5, not the sphere's edge
        {0.8f, 0u, (6 - 1.3f - 2) / 6},  // its sphere, though it carries the block
    };
    for (const auto &c : cases) {
        object *player = sweeping_player();
        object *chunk = ball({5, 5, 6}, c.reach, PF_PAIRS | PF_WORLD_COLLIDE, {}, OBJ_DEBRIS);
        chunk->type_class = static_cast<g_solid *>(cube);
        ASSERT_TRUE(obj_pair_add(player, chunk));
        ASSERT_EQ(obj_pair_first()->flags, c.flags);
        collide_info info;
        ASSERT_TRUE(sweep_ahead(player, info));
        EXPECT_NEAR(info.fraction, c.fraction, 1e-4f) << c.reach;
        EXPECT_EQ(info.hit_handle, chunk->handle);
        obj_delete(player);
        obj_delete(chunk);
    }
}

TEST_F(Collide, PairSweepFindsTheNearerOfTwoPropsWhicheverPairComesFirst) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    for (bool near_first : {true, false}) {
        object *player = sweeping_player();
        object *near = ball({5, 5, 6}, 0.45f, PF_PAIRS | PF_WORLD_COLLIDE);
        object *far = ball({5, 5, 7}, 0.45f, PF_PAIRS | PF_WORLD_COLLIDE);
        ASSERT_TRUE(obj_pair_add(player, near_first ? near : far));
        ASSERT_TRUE(obj_pair_add(player, near_first ? far : near));
        collide_info info;
        ASSERT_TRUE(sweep_ahead(player, info));
        EXPECT_EQ(info.hit_handle, near->handle) << near_first;
        EXPECT_NEAR(info.fraction, (6 - 0.95f - 2) / 6, 1e-4f) << near_first;
        for (object *o : {player, near, far})
            obj_delete(o);
    }
}

TEST_F(Collide, PairSweepOfAPlayerPassesOtherFiguresAndTheSmallestProps) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    object *player = sweeping_player();
    const struct {
        const char *what;
        int type;
        float reach;
        bool met;
    } cases[] = {
        {"a prop of reach 0.4", OBJ_CLUTTER, 0.4f, false},
        {"a prop just larger", OBJ_CLUTTER, 0.41f, true},
        {"another figure", OBJ_ENTITY, 0.5f, false},
    };
    for (const auto &c : cases) {
        object *other = ball({5, 5, 6}, c.reach, PF_PAIRS | PF_WORLD_COLLIDE, {}, c.type);
        ASSERT_TRUE(obj_pair_add(player, other)) << c.what;
        collide_info info;
        EXPECT_EQ(sweep_ahead(player, info), c.met) << c.what;
        obj_delete(other);
    }
}

// ---- contacts of a pass

TEST_F(Collide, TouchingBodiesRecordOnlyWhenClosingIn) {
    struct {
        vector va, vb;
        bool contact;
    } cases[] = {
        {{0, 0, -6}, {0, 0, 6}, false}, // apart
        {{0, 0, 6}, {0, 0, -6}, true},  // together
    };
    for (const auto &c : cases) {
        object *a = ball({0, 0, 0}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE | PF_PAIRS, c.va);
        object *b = ball({0, 0, 1}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE | PF_PAIRS, c.vb);
        begin_pass({a, b});
        EXPECT_EQ(collide_object_object(a, b), c.contact);
        if (c.contact) {
            EXPECT_FLOAT_EQ(a->physics_info.contact.fraction, 0.0f);
            EXPECT_FLOAT_EQ(b->physics_info.contact.fraction, 0.0f);
            EXPECT_EQ(b->physics_info.contact.hit_handle, a->handle);
            EXPECT_EQ(a->physics_info.contact.hit_handle, b->handle);
        } else {
            EXPECT_FLOAT_EQ(a->physics_info.contact.fraction, 1.0f);
        }
        obj_delete(a);
        obj_delete(b);
    }
}

TEST_F(Collide, HeadOnBodiesMeetHalfwayAndMirrorTheContact) {
    object *a = ball({0, 0, 0}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE | PF_PAIRS, {0, 0, 120});
    object *b = ball({0, 0, 3}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE | PF_PAIRS, {0, 0, -120});
    begin_pass({a, b});
    ASSERT_TRUE(collide_object_object(a, b));
    const collide_info &ca = a->physics_info.contact, &cb = b->physics_info.contact;
    EXPECT_NEAR(ca.fraction, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(cb.fraction, ca.fraction);
    EXPECT_TRUE(vec3_equal(cb.normal, -ca.normal));
    EXPECT_NEAR(std::fabs(ca.normal.z), 1.0f, 1e-5f);
    EXPECT_NEAR(ca.pos.z, 1.5f, 1e-4f);
    EXPECT_FLOAT_EQ(cb.inv_mass, 1.0f / a->physics_info.mass);
    EXPECT_EQ(cb.hit_bitmap, -1);
}

TEST_F(Collide, RuleOfTwoFractions) {
    // a is the smaller body, so the pair's contact (at 0.475) is a's first.
    struct {
        float fa, fb;
        bool b_moves, recorded;
        float fa_after, fb_after;
        bool a_cut, b_cut;
    } cases[] = {
        {1.0f, 1.0f, true, true, 0.475f, 0.475f, false, false}, // below both: mirrored
        {0.2f, 1.0f, true, false, 0.2f, 0.2f, false, true},     // a met something sooner
        {0.2f, 1.0f, false, false, 0.2f, 1.0f, false, false},   // b not moving: kept
        {1.0f, 0.3f, true, false, 0.3f, 0.3f, true, false},     // b met something sooner
        {0.2f, 0.3f, true, false, 0.2f, 0.3f, false, false},    // both sooner
    };
    for (const auto &c : cases) {
        object *a = ball({0, 0, 0}, 0.5f, PF_ACTIVE | PF_PAIRS, {0, 0, 120});
        object *b = ball({0, 0, 3}, 0.6f, PF_ACTIVE | PF_PAIRS, {0, 0, -120});
        begin_pass({a, b});
        if (!c.b_moves) b->physics_info.flags &= ~PF_MOVING;
        a->physics_info.contact.fraction = c.fa;
        b->physics_info.contact.fraction = c.fb;
        EXPECT_EQ(collide_object_object(a, b), c.recorded) << c.fa << " " << c.fb;
        EXPECT_NEAR(a->physics_info.contact.fraction, c.fa_after, 1e-5f);
        EXPECT_NEAR(b->physics_info.contact.fraction, c.fb_after, 1e-5f);
        EXPECT_EQ(bool(a->physics_info.flags & PF_FRACTION_CUT), c.a_cut);
        EXPECT_EQ(bool(b->physics_info.flags & PF_FRACTION_CUT), c.b_cut);
        obj_delete(a);
        obj_delete(b);
    }
}

TEST_F(Collide, AContactAtTheVeryFractionOneBodyHasIsNotEarlier) {
    auto pair = [] {
        object *a = ball({0, 0, 0}, 0.5f, PF_ACTIVE | PF_PAIRS, {0, 0, 120});
        object *b = ball({0, 0, 3}, 0.6f, PF_ACTIVE | PF_PAIRS, {0, 0, -120});
        begin_pass({a, b});
        return std::pair{a, b};
    };
    auto [a0, b0] = pair();
    ASSERT_TRUE(collide_object_object(a0, b0));
    const float t = a0->physics_info.contact.fraction;
    obj_delete(a0);
    obj_delete(b0);
    // Whichever body met something at that very moment, the other has its
    // fraction cut to it and nothing is recorded.
    for (bool a_side : {true, false}) {
        auto [a, b] = pair();
        (a_side ? a : b)->physics_info.contact.fraction = t;
        EXPECT_FALSE(collide_object_object(a, b)) << a_side;
        EXPECT_TRUE((a_side ? b : a)->physics_info.flags & PF_FRACTION_CUT) << a_side;
        obj_delete(a);
        obj_delete(b);
    }
}

TEST_F(Collide, TurnedBodiesOfManySpheresMeetAtTheFirstContactOfAnyTwoSpheres) {
    // The pair test passes over spheres that cannot reach the other body;
    // for bodies turned, moving and spinning every way it still records the
    // first contact that trying every sphere against every other finds.
    crt_srand(7);
    auto spread = [](float s) {
        auto f = [] { return float(crt_rand()) / 32767.0f * 2.0f - 1.0f; };
        return vector{f() * s, f() * s, f() * s};
    };
    auto turned = [&](object *o, const vector &spin, const vector &velocity) {
        physics_info &p = o->physics_info;
        physics_turn_matrix(p.cur_orient, spread(3.0f));
        o->orient = p.goal_orient = p.cur_orient;
        physics_update_world_inertia(p);
        p.ang_momentum = spin * p.mass;
        p.velocity = velocity;
        return o;
    };
    int met = 0;
    for (int k = 0; k < 300; k++) {
        object *a = turned(paired_box({10, 5, 10}, {0, 0, 0}), spread(6), spread(4));
        object *b =
            turned(paired_box(vector{10, 5, 10} + spread(1.3f), {0, 0, 0}), spread(6), spread(4));
        begin_pass({a, b});
        // Same spheres and reach: a is the big body, b's paths go into its
        // frame of the same moment.
        const physics_info &ap = a->physics_info, &bp = b->physics_info;
        float first = 1.0f;
        for (const physics_sphere &si : bp.spheres) {
            vector c0, c1, from, to;
            vector_unrotate(c0, si.centre, bp.cur_orient);
            vector_unrotate(c1, si.centre, bp.goal_orient);
            vector_rotate(from, c0 + bp.cur_pos - ap.cur_pos, ap.cur_orient);
            vector_rotate(to, c1 + bp.goal_pos - ap.goal_pos, ap.goal_orient);
            const float len = vector_distance(from, to);
            if (!(len > 0.0f)) continue;
            for (const physics_sphere &sj : ap.spheres) {
                vector point;
                float t;
                if (collide_ray_sphere(point, t, ray{from, (to - from) * (1.0f / len)}, len,
                                       sj.centre, si.radius + sj.radius))
                    first = std::min(first, t);
            }
        }
        const bool recorded = collide_object_object(a, b);
        EXPECT_EQ(recorded, first < 1.0f) << k;
        if (recorded) {
            met++;
            EXPECT_NEAR(bp.contact.fraction, first, 1e-4f) << k;
        }
        obj_delete(a);
        obj_delete(b);
    }
    EXPECT_GT(met, 60) << "too few pairs met to compare";
}

TEST_F(Collide, ABodyWhoseSpheresChangeDuringThePassesIsMetWhereTheyNowAre) {
    // The passes keep each body's sphere bounds; a body that changes its
    // spheres meanwhile (an entity standing up as it wades in) is met by
    // them, not by the bounds kept before.
    object *big = box({0, 0, 0}, 0.5f, 0.25f, PF_ACTIVE | PF_WORLD_COLLIDE | PF_PAIRS);
    // It passes the box's corner inside its reach, out of its spheres' reach.
    object *small =
        ball({2, 1.05f, 1.05f}, 0.25f, PF_ACTIVE | PF_WORLD_COLLIDE | PF_PAIRS, {-60, 0, 0});
    obj_collide_detail::sphere_bounds_hold();
    begin_pass({big, small});
    EXPECT_FALSE(collide_object_object(big, small)) << "it stops short of the box";
    physics_info &p = big->physics_info;
    for (physics_sphere &s : p.spheres)
        s.centre += vector{0.5f, 0.55f, 0.55f};
    physics_calc_bound_radius(p);
    begin_pass({big, small});
    EXPECT_TRUE(collide_object_object(big, small)) << "it meets the moved corner";
    EXPECT_NEAR(small->physics_info.contact.fraction, 0.5f, 1e-4f);
    obj_collide_detail::sphere_bounds_release();
}

TEST_F(Collide, ACutFractionSkipsTheHitOnce) {
    static int hits;
    hits = 0;
    obj_phys_types[OBJ_CLUTTER].hit_world = [](object *) {
        hits++;
        return int(HIT_WORLD_BOUNCE);
    };
    object *o = ball({0, 0, 0}, 0.5f, PF_ACTIVE, {0, 0, 60});
    begin_pass({o});
    o->physics_info.contact.fraction = 0.5f;
    o->physics_info.flags |= PF_FRACTION_CUT;
    physics_advance_rigid(o);
    EXPECT_EQ(hits, 0);
    EXPECT_FALSE(o->physics_info.flags & PF_FRACTION_CUT);
    EXPECT_NEAR(o->physics_info.time_left, frametime * 0.5f, 1e-7f);
    EXPECT_FLOAT_EQ(o->physics_info.velocity.z, 60.0f);
}

TEST_F(Collide, AProjectileRecordsForItselfOnly) {
    object *shot = ball({0, 0, 0}, 0.1f, PF_ACTIVE | PF_PAIRS, {0, 0, 120}, OBJ_WEAPON);
    object *target = ball({0, 0, 1.5f}, 0.5f, PF_ACTIVE | PF_PAIRS);
    begin_pass({shot, target});
    ASSERT_TRUE(collide_object_object(shot, target));
    EXPECT_NEAR(shot->physics_info.contact.fraction, 0.45f, 1e-5f);
    EXPECT_EQ(shot->physics_info.contact.hit_handle, target->handle);
    EXPECT_FLOAT_EQ(target->physics_info.contact.fraction, 1.0f);
    EXPECT_EQ(target->physics_info.contact.hit_handle, -1);
    // It takes the target's mass for its reaction; a target of no mass is
    // one it cannot move.
    for (float mass : {2.0f, 0.0f}) {
        target->physics_info.mass = mass;
        begin_pass({shot, target});
        ASSERT_TRUE(collide_object_object(shot, target));
        EXPECT_FLOAT_EQ(shot->physics_info.contact.inv_mass, mass > 0 ? 1 / mass : 0) << mass;
    }
}

TEST_F(Collide, TouchAtOnceRecordsFractionZeroForTheSmallBody) {
    object *big = body(OBJ_CLUTTER, {0, 0, 0}, {{{0, 0, 0}, 0.5f}, {{0, 1, 0}, 0.5f}},
                       PF_ACTIVE | PF_PAIRS | PF_TOUCH_AT_ONCE);
    object *small = ball({0, 0, 30}, 0.5f, PF_ACTIVE | PF_PAIRS);
    begin_pass({big, small});
    // Far apart: the boxes must still overlap for anything to happen.
    EXPECT_FALSE(collide_object_object(big, small));
    small->physics_info.box_min = {-1, -1, -1};
    ASSERT_TRUE(collide_object_object(big, small));
    EXPECT_FLOAT_EQ(small->physics_info.contact.fraction, 0.0f);
    EXPECT_EQ(small->physics_info.contact.hit_handle, big->handle);
    EXPECT_FLOAT_EQ(big->physics_info.contact.fraction, 1.0f);
}

TEST_F(Collide, MeshContactIsMirroredOnlyToLighterOwnersOrVehicles) {
    struct {
        float mass_factor; // the mesh owner's mass over the body's
        bool vehicle, mirrored;
    } cases[] = {
        {1.0f, false, true}, {2.0f, false, false}, {3.0f, false, false}, {3.0f, true, true}};
    for (const auto &c : cases) {
        static bool vehicle;
        vehicle = c.vehicle;
        obj_type_table[OBJ_CLUTTER].use_type = [](object *, float *) {
            return vehicle ? int(USE_VEHICLE) : int(USE_NONE);
        };
        object *prop = with_mesh(OBJ_CLUTTER, {0, 0, 2.5f}, 0.5f);
        object *ballb = ball({0, 0, 0}, 0.5f, PF_ACTIVE | PF_PAIRS, {0, 0, 120});
        prop->physics_info.mass = ballb->physics_info.mass * c.mass_factor;
        prop->physics_info.flags |= PF_ACTIVE;
        begin_pass({ballb, prop});
        ASSERT_TRUE(collide_object_object_response(ballb, prop));
        EXPECT_NEAR(ballb->physics_info.contact.fraction, 0.75f, 1e-4f);
        EXPECT_EQ(ballb->physics_info.contact.mesh_triangle, &prop->mesh->triangle);
        EXPECT_NEAR(ballb->physics_info.contact.pos.z, 2.0f, 1e-3f);
        EXPECT_EQ(prop->physics_info.contact.fraction < 1.0f, c.mirrored) << c.mass_factor;
        obj_delete(prop);
        obj_delete(ballb);
    }
}

TEST_F(Collide, AMeshContactNoEarlierThanOneRecordedAlreadyIsLeftOut) {
    // Met at 0.75 by the mesh; either body may have met something before.
    struct {
        float body, owner; // the contacts recorded before
        bool recorded;
    } cases[] = {{1, 1, true}, {0.5f, 1, false}, {0.75f, 1, false}, {1, 0.5f, false}};
    for (const auto &c : cases) {
        object *prop = with_mesh(OBJ_CLUTTER, {0, 0, 2.5f}, 0.5f);
        object *ballb = ball({0, 0, 0}, 0.5f, PF_ACTIVE | PF_PAIRS, {0, 0, 120});
        begin_pass({ballb, prop});
        ballb->physics_info.contact.fraction = c.body;
        prop->physics_info.contact.fraction = c.owner;
        EXPECT_EQ(collide_object_object_response(ballb, prop), c.recorded) << c.body << c.owner;
        EXPECT_FLOAT_EQ(ballb->physics_info.contact.fraction, c.recorded ? 0.75f : c.body);
        obj_delete(prop);
        obj_delete(ballb);
    }
}

TEST_F(Collide, RunningEntitiesMeetAsCirclesInThePlane) {
    object *a = ball({0, 0, 0}, 0.5f, PF_ACTIVE | PF_PAIRS, {0, 0, 120}, OBJ_ENTITY);
    object *b = ball({0, 3, 3}, 0.5f, PF_ACTIVE | PF_PAIRS, {0, 0, -120}, OBJ_ENTITY);
    begin_pass({a, b});
    a->physics_info.box_max.y = 5; // boxes overlap despite the heights
    ASSERT_TRUE(collide_entity_entity_running(a, b));
    EXPECT_NEAR(a->physics_info.contact.fraction, 0.5f, 1e-4f);
    EXPECT_NEAR(a->physics_info.contact.normal.z, -1.0f, 1e-5f);
    EXPECT_NEAR(b->physics_info.contact.normal.z, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(a->physics_info.contact.normal.y, 0.0f);
}

TEST_F(Collide, WorldContactsWithinATolerableFractionAreMerged) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    // Into the corner of wall and floor: one sphere meets the wall at 0.5,
    // the other the floor at 0.505; a third, above them, meets nothing and
    // adds nothing.
    struct {
        int type;
        bool merged, spare;
    } cases[] = {{OBJ_CLUTTER, true, false}, {OBJ_CLUTTER, true, true}, {OBJ_WEAPON, false, false}};
    for (const auto &c : cases) {
        object *o = body(c.type, {1, 2.005f, 5}, {{{0, 0, 0}, 0.5f}, {{1, -1, 0}, 0.5f}},
                         PF_ACTIVE | PF_WORLD_COLLIDE);
        if (c.spare) {
            obj_sphere_list_add(o->physics_info.spheres, 1, 1, 0, 0.5f, -1.0f, 0.0f);
            physics_calc_bound_radius(o->physics_info);
        }
        o->physics_info.velocity = {-60, -60, 0};
        begin_pass({o});
        ASSERT_TRUE(collide_object_world(o));
        const collide_info &ci = o->physics_info.contact;
        EXPECT_NEAR(ci.fraction, 0.5f, 1e-4f);
        if (c.merged) {
            // The normalised sum of the two normals, the mean of the points.
            EXPECT_NEAR(ci.normal.x, std::sqrt(0.5f), 1e-4f);
            EXPECT_NEAR(ci.normal.y, std::sqrt(0.5f), 1e-4f);
            EXPECT_NEAR(ci.pos.x, 0.7475f, 1e-3f);
            EXPECT_NEAR(ci.pos.y, 0.7525f, 1e-3f);
        } else {
            // A projectile keeps the first contact alone.
            EXPECT_NEAR(ci.normal.x, 1.0f, 1e-5f);
            EXPECT_NEAR(ci.pos.x, 0.0f, 1e-3f);
        }
        EXPECT_FLOAT_EQ(ci.inv_mass, 0.0f);
        EXPECT_EQ(ci.hit_handle, -1);
        obj_delete(o);
    }
}

TEST_F(Collide, ABrushMetTwiceInOneMoveGivesTheMeanOfBothContacts) {
    // The corner of a room that a brush carries: the first sphere meets its
    // floor at 0.505, the second its wall at 0.5, within the merge; the
    // third meets nothing and adds nothing.
    OwnedSolid room(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    object *carrier = brush(room, {0, 0, 0});
    object *o = body(OBJ_CLUTTER, {1, 2.005f, 5},
                     {{{1, -1, 0}, 0.5f}, {{0, 0, 0}, 0.5f}, {{1, 1, 0}, 0.5f}},
                     PF_ACTIVE | PF_WORLD_COLLIDE);
    o->physics_info.velocity = {-60, -60, 0};
    begin_pass({o});
    ASSERT_TRUE(collide_object_world(o));
    const collide_info &ci = o->physics_info.contact;
    EXPECT_NEAR(ci.fraction, 0.5f, 1e-4f);
    EXPECT_NEAR(ci.normal.x, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(ci.normal.y, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(ci.pos.x, 0.7475f, 1e-3f);
    EXPECT_NEAR(ci.pos.y, 0.7525f, 1e-3f);
    EXPECT_EQ(ci.hit_handle, carrier->handle);
}

TEST_F(Collide, ABodyOfManySpheresMeetsTheFloorAmongMoreFacesThanCanBeGathered) {
    // A room of finely split faces: the body's box holds more of them than
    // one gathering keeps. Its lowest sphere, at one end, meets the floor
    // first.
    use_level(sb_make_box_room({0, 0, 0}, {16, 4, 4}, 48));
    object *o = body(OBJ_CLUTTER, {8, 2.005f, 2},
                     {{{-6, -1.2f, 0}, 0.5f}, {{6, -1, 0}, 0.5f}, {{0, 1, 0}, 0.5f}},
                     PF_ACTIVE | PF_WORLD_COLLIDE);
    o->physics_info.velocity = {0, -60, 0};
    begin_pass({o});
    ASSERT_TRUE(collide_object_world(o));
    EXPECT_NEAR(o->physics_info.contact.fraction, 0.305f, 1e-4f);
    EXPECT_NEAR(o->physics_info.contact.pos.x, 2.0f, 1e-3f);
}

TEST_F(Collide, ABodyPinchedBetweenTwoWallsAtOnceHasAContactNormal) {
    // A rod spinning in a narrow corridor meets both walls at the same
    // moment: the normals cancel, and the contact still has one.
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 2}));
    obj_create_info info;
    info.pos = {10, 5, 1};
    info.orient = matrix_ctor_axis_angle({0, 1, 0}, 0.25f); // its ends 0.13 from the walls
    info.rot_velocity = {0, 12, 0};                         // 0.2 more in the frame
    info.physics_flags = PF_ACTIVE | PF_WORLD_COLLIDE;
    for (float x : {-1.5f, 1.5f})
        varray_push(info.spheres, physics_sphere{{x, 0, 0}, 0.5f});
    object *rod = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    physics_info &p = rod->physics_info;
    begin_pass({rod});
    ASSERT_TRUE(collide_object_world(rod));
    const vector &n = p.contact.normal;
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    EXPECT_NEAR(vector_length(n), 1.0f, 1e-5f);
}

TEST_F(Collide, TheSeventeenthWorldContactIsDropped) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 10, 10}));
    // Seventeen spheres in a row meet the floor at the same moment.
    obj_create_info info;
    info.pos = {2, 1, 5};
    info.radius = 1.0f;
    info.physics_flags = PF_ACTIVE | PF_WORLD_COLLIDE;
    info.velocity = {0, -60, 0};
    for (int i = 0; i < 17; i++)
        obj_sphere_list_add(info.spheres, float(i * 2), 0, 0, 0.5f, -1.0f, 0.0f);
    object *o = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    begin_pass({o});
    ASSERT_TRUE(collide_object_world(o));
    // The mean of the first sixteen contact points, x = 2 + 15.
    EXPECT_NEAR(o->physics_info.contact.pos.x, 17.0f, 1e-3f);
    EXPECT_NEAR(o->physics_info.contact.normal.y, 1.0f, 1e-5f);
}

TEST_F(Collide, APairContactNotClearlyLaterStaysBeforeAWorldContact) {
    use_level(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    object *o = ball({5, 1.0f, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {0, -60, 0});
    begin_pass({o});
    collide_info &c = o->physics_info.contact;
    c.fraction = 0.505f; // a pair's contact: the floor meets it at 0.5
    c.hit_handle = 77;
    EXPECT_FALSE(collide_object_world(o));
    EXPECT_EQ(c.hit_handle, 77);
    c.fraction = 0.52f;
    EXPECT_TRUE(collide_object_world(o));
    EXPECT_EQ(c.hit_handle, -1);
    EXPECT_NEAR(c.fraction, 0.5f, 1e-4f);
}

TEST_F(Collide, AWallMetLateInTheMoveIsKeptWhenNothingElseWasMet) {
    // Within the merge tolerance of the end of the move: still a contact, or
    // the body would end its move inside the wall.
    use_level(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    object *o = ball({8.505f, 5, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {60, 0, 0});
    begin_pass({o});
    ASSERT_TRUE(collide_object_world(o));
    EXPECT_NEAR(o->physics_info.contact.fraction, 0.995f, 1e-4f);
}

TEST_F(Collide, AFaceReachedJustAtTheEndOfTheMoveIsNoContactYet) {
    // The move ends with the ball resting on the floor: the next pass meets
    // it at once, and this one is not cut short.
    use_level(sb_make_box_room({0, 0, 0}, {10, 10, 10}));
    frametime = 1.0f / 64.0f;
    struct {
        float drop; // in the pass, from 1.5 above the floor
        bool met;
    } cases[] = {{1.0f, false}, {1.001f, true}};
    for (const auto &c : cases) {
        object *o = ball({5, 1.5f, 5}, 0.5f, PF_ACTIVE | PF_WORLD_COLLIDE, {0, -64 * c.drop, 0});
        begin_pass({o});
        EXPECT_EQ(collide_object_world(o), c.met) << c.drop;
        EXPECT_NEAR(o->physics_info.contact.fraction, c.met ? 1.0f / c.drop : 1.0f, 1e-5f)
            << c.drop;
        obj_delete(o);
    }
}

TEST_F(Collide, ABodyOfManySpheresMeetsTheSolidThatDebrisCarries) {
    // The debris solid lies in its own space; the faces gathered for a body
    // of several spheres are looked up there too.
    use_level(sb_make_box_room({0, 0, 0}, {40, 10, 10}));
    OwnedSolid owned(block({-1, -1, -1}, {1, 1, 1}));
    object *debris = ball({20, 5, 5}, 1.0f, PF_PAIRS | PF_WORLD_COLLIDE, {}, OBJ_DEBRIS);
    // A debris piece's solid is its class pointer.
    debris->type_class = static_cast<g_solid *>(owned);
    object *o = body(OBJ_CLUTTER, {16, 5, 5}, {{{0, 0, 0}, 0.5f}, {{0, 0.5f, 0}, 0.5f}},
                     PF_ACTIVE | PF_WORLD_COLLIDE);
    o->physics_info.velocity = {240, 0, 0};
    begin_pass({o});
    ASSERT_TRUE(collide_object_debris_solid(o, debris));
    EXPECT_NEAR(o->physics_info.contact.fraction, 0.625f, 1e-4f);
    EXPECT_NEAR(o->physics_info.contact.normal.x, -1.0f, 1e-5f);
    EXPECT_EQ(o->physics_info.contact.hit_handle, debris->handle);
    EXPECT_NE(o->physics_info.contact.face, nullptr);
    // Mirrored to the debris, which the body pushes.
    EXPECT_NEAR(debris->physics_info.contact.fraction, 0.625f, 1e-4f);
    EXPECT_EQ(debris->physics_info.contact.face, nullptr);
    // One that passes beside the block meets nothing.
    obj_set_pos(o, {16, 5, 7});
    begin_pass({o, debris});
    EXPECT_FALSE(collide_object_debris_solid(o, debris));
    EXPECT_EQ(o->physics_info.contact.hit_handle, -1);
}

TEST_F(Collide, TheEngineMeshCollisionAnswersBodiesAndRaysThroughTheHook) {
    // The sample crate (a unit box standing on its origin) behind the hook,
    // so the poses and running fractions handed over are the engine's own.
    static static_mesh *crate;
    auto owned = std::make_unique<static_mesh>();
    crate = owned.get();
    std::vector<uint8_t> bytes = y3m_build(sample_mesh_set().at("crate.y3m"));
    ASSERT_EQ(mesh_read_memory(*crate, bytes.data(), int(bytes.size()), "crate.y3m"),
              MESH_READ_RESULT_OK);
    mesh_calls.ymesh_collide = [](ymesh *, mesh_query *q, mesh_hit *hit, bool reset) {
        return mesh_collide(crate, q, hit, reset);
    };
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    object *prop = with_mesh(OBJ_CLUTTER, {10, 2, 10}, 1.0f);
    object *b = ball({10, 5, 10}, 0.5f, PF_ACTIVE | PF_PAIRS, {0, -120, 0});
    begin_pass({b, prop});
    ASSERT_TRUE(collide_object_object_response(b, prop));
    const collide_info &c = b->physics_info.contact;
    EXPECT_NEAR(c.fraction, 0.75f, 1e-4f) << "the lid is at 3";
    EXPECT_NEAR(c.normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(c.pos.y, 3.0f, 1e-3f);
    EXPECT_NE(c.mesh_triangle, nullptr);

    pick_info pick;
    ASSERT_TRUE(collide_ray_pick({10, 2.5f, 2}, {10, 2.5f, 18}, nullptr, pick, 0.0f));
    EXPECT_EQ(pick.handle, prop->handle);
    EXPECT_NEAR(pick.pos.z, 9.5f, 1e-3f);
    EXPECT_NEAR(pick.distance, 7.5f, 1e-3f);
    // The ray passes the prop it is told to ignore, and a hidden one.
    EXPECT_FALSE(collide_ray_pick({10, 2.5f, 2}, {10, 2.5f, 18}, prop, pick, 0.0f));
    EXPECT_EQ(pick.handle, -1);
    prop->flags |= OF_HIDDEN;
    EXPECT_FALSE(collide_ray_pick({10, 2.5f, 2}, {10, 2.5f, 18}, nullptr, pick, 0.0f));
    EXPECT_EQ(pick.handle, -1);
}

TEST_F(Collide, ARaisedShieldStopsShotsAtItsSphereAndNothingElse) {
    // As wide as the shield's sphere: their boxes meet wherever it is met.
    object *guard = ball({0, 0, 3}, 1.0f, PF_ACTIVE | PF_PAIRS, {}, OBJ_ENTITY);
    static ::nano_shield shield;
    obj_entity_head_of(guard)->nano_shield = &shield;
    obj_entity_head_of(guard)->armor = 10.0f;
    struct {
        const char *what;
        int type;
        bool up, hit;
    } cases[] = {
        {"shot", OBJ_WEAPON, true, true},
        {"shot, shield off", OBJ_WEAPON, false, false},
        {"prop", OBJ_CLUTTER, true, false},
    };
    for (const auto &c : cases) {
        obj_entity_head_of(guard)->flags2 = c.up ? 0u : uint32_t(EF2_SHIELD_OFF);
        object *o = ball({0, 0, 0}, 0.1f, PF_ACTIVE | PF_PAIRS, {0, 0, 240}, c.type);
        begin_pass({o, guard});
        EXPECT_EQ(collide_object_object_response(o, guard), c.hit) << c.what;
        if (c.hit) {
            // A unit sphere about the guard: met at z = 2, half of the 4 units.
            EXPECT_NEAR(o->physics_info.contact.fraction, 0.5f, 1e-5f);
            EXPECT_NEAR(o->physics_info.contact.normal.z, 1.0f, 1e-5f);
            EXPECT_EQ(o->physics_info.contact.hit_handle, guard->handle);
        }
        obj_delete(o);
    }
    obj_entity_head_of(guard)->flags2 = 0;
    // A shot whose path this pass is no longer than its own reach (0.125)
    // meets the shield at once; a longer one where its path enters it.
    frametime = 1.0f / 64.0f;
    struct {
        float speed, fraction;
    } short_paths[] = {{8, 0.0f}, {16, 0.25f}};
    for (const auto &c : short_paths) {
        object *o =
            ball({0, 0, 1.9375f}, 0.125f, PF_ACTIVE | PF_PAIRS, {0, 0, c.speed}, OBJ_WEAPON);
        begin_pass({o});
        ASSERT_TRUE(collide_object_object_response(o, guard)) << c.speed;
        EXPECT_NEAR(o->physics_info.contact.fraction, c.fraction, 1e-5f) << c.speed;
        obj_delete(o);
    }
    obj_entity_head_of(guard)->nano_shield = nullptr;
}

TEST_F(Collide, ObjectsNearAPointAreAllFoundOnceEachWithTheFiguresInTheOrderOfTheirList) {
    use_level(sb_make_box_room({0, 0, 0}, {60, 10, 60}));
    crt_srand(5);
    auto frand = [] { return float(crt_rand()) / 32767.0f; };
    const int types[] = {OBJ_ENTITY, OBJ_CLUTTER, OBJ_CORPSE, OBJ_ITEM};
    for (int i = 0; i < 80; i++)
        with_mesh(types[i % 4], {1 + 58 * frand(), 1 + 8 * frand(), 1 + 58 * frand()},
                  0.2f + frand());
    obj_index_fill();
    object *found[OBJ_MAX_OBJECTS];
    for (int i = 0; i < 300; i++) {
        // Radii from none to more than the index spans; centres some way
        // outside the room too.
        const vector c{-10 + 80 * frand(), 5, -10 + 80 * frand()};
        const float r = i % 10 == 0 ? 600.0f * frand() : 20.0f * frand();
        const uint32_t mask = i % 3 == 0 ? uint32_t(OBJ_INDEX_ENTITIES)
                                         : uint32_t(OBJ_INDEX_ENTITIES | OBJ_INDEX_CLUTTER);
        const int n = obj_index_near(c, r, mask, found);
        std::vector<object *> got(found, found + n), expected;
        for (object *o = obj_first(); o; o = obj_next(o)) {
            const bool kind =
                o->type == OBJ_ENTITY || (o->type == OBJ_CLUTTER && mask != OBJ_INDEX_ENTITIES);
            const bool in_got = std::find(got.begin(), got.end(), o) != got.end();
            if (kind && vector_distance(o->pos, c) <= r) {
                ASSERT_TRUE(in_got) << i;
            }
            if (!kind) {
                ASSERT_FALSE(in_got) << i;
            }
            if (in_got) expected.push_back(o);
        }
        // Each once; the figures among them in the order of their list.
        ASSERT_EQ(got.size(), expected.size()) << i;
        auto figures = [](std::vector<object *> v) {
            std::erase_if(v, [](const object *o) { return o->type != OBJ_ENTITY; });
            return v;
        };
        ASSERT_EQ(figures(got), figures(expected)) << i;
    }
    obj_index_put_away();
}

// Panes of the second see-through kind whose every texel is clear, on the
// null device that reads texels back: the sweeps of bodies of a reach below
// 0.05 pass them.
class ClearPanes : public Collide {
  protected:
    temp_dir report{"clear_panes"};
    static inline int clear = -1;
    void SetUp() override {
        Collide::SetUp();
        bm_init();
        plat_gfx_caps card = gr_good_card();
        plat_gfx_null_caps(&card);
        gr_report_into(report);
        gr_install();
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        clear = bm_create(BM_FORMAT_4444, 16, 16);
        gr_lock_info info{};
        ASSERT_TRUE(gr_lock(clear, 0, &info, 2));
        for (int y = 0; y < info.height; y++)
            for (int x = 0; x < info.width; x++) {
                info.pixels[y * info.pitch + x * 2] = 0xFF; // white, alpha 0
                info.pixels[y * info.pitch + x * 2 + 1] = 0x0F;
            }
        gr_unlock(&info);
    }
    void TearDown() override {
        use_level(nullptr);
        gr_close();
        plat_gfx_null_caps(nullptr);
        bm_close();
        Collide::TearDown();
    }
    // Turns every face of the solid into a clear pane.
    static g_solid *panes(g_solid *s) {
        for (g_face *f = s->faces.first; f; f = f->solid_next) {
            f->attr.texture = clear;
            f->attr.flags |= GF_SEE_THROUGH2;
        }
        return s;
    }
};

TEST_F(ClearPanes, OnlyBodiesOfAReachBelowFiveHundredthsPassThem) {
    use_level(panes(sb_make_box_room({0, 0, 0}, {20, 10, 20})));
    OwnedSolid cube(panes(block({-1, -1, -1}, {1, 1, 1})));
    for (float reach : {0.049f, 0.05f}) {
        const bool passes = reach < 0.05f;
        // Down through the floor of the level.
        object *o = ball({5, 1, 5}, reach, PF_ACTIVE | PF_WORLD_COLLIDE, {0, -120, 0});
        ASSERT_FLOAT_EQ(o->physics_info.reach, reach);
        begin_pass({o});
        EXPECT_EQ(collide_object_world(o), !passes) << reach;
        collide_info info;
        info.fraction = 1.0f;
        EXPECT_EQ(collide_sphere_sweep({5, 1, 5}, {5, -1, 5}, o->physics_info, info), !passes)
            << reach;
        obj_delete(o);
        // A player's figure into a large chunk of debris that carries the block.
        object *player = ball({5, 5, 2}, reach, PF_PAIRS | PF_WORLD_COLLIDE, {}, OBJ_ENTITY);
        player->flags |= OF_PLAYER;
        player->physics_info.box_min = {4, 4, 1};
        player->physics_info.box_max = {6, 6, 9};
        object *chunk = ball({5, 5, 6}, 1.2f, PF_PAIRS | PF_WORLD_COLLIDE, {}, OBJ_DEBRIS);
        chunk->type_class = static_cast<g_solid *>(cube);
        ASSERT_TRUE(obj_pair_add(player, chunk));
        ASSERT_EQ(obj_pair_first()->flags, uint32_t(PAIR_DEBRIS_B));
        EXPECT_EQ(sweep_ahead(player, info), !passes) << reach;
        obj_delete(player);
        obj_delete(chunk);
    }
}
