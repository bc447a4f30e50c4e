// Entity creation and deletion: the values a class gives a new entity, the
// upright start, seats, default weapons, the list's order, and no handle
// left behind when an entity goes.
#include "tests/gamesrc/entity/entity_fixture.h"
#include "ysdk/console/console.h"

#include <cmath>
#include <limits>

namespace {

// Entities are made through the fixture's make() or the two create calls, and the tests read the
// outcome from the entity, its class record, the global list and the live object count. Some
// expectations are literals that depend on the fixture's class data (life 80, 90 rounds), others
// are recomputed from the class record, so changing that data can break the literals while
// creation still works. The deletion tests wire handles between entities by hand, delete one, and
// look at what the survivors still hold. Creation reads the netgame flag, so a test sets it before
// calling make().
constexpr float EPS = 1e-4f;

int weapon_type(const char *name) {
    return weapon_lookup(name);
}

TEST_F(Entities, CreationValuesOfASoldier) {
    // Only the third angle is set, which is why the checks below expect a heading of 0.5 and a
    // pitch of 0. The matrix is already level, so standing the body upright leaves its forward
    // vector alone.
    const matrix turned = matrix_ctor_angles(0.0f, 0.0f, 0.5f);
    entity *e = make("soldier", {1, 2, 3}, 0, turned);
    ASSERT_NE(e, nullptr);
    // Bound by reference because the two pointer checks below compare addresses: the entity must
    // point at the class record itself, and a local copy would fail both.
    const entity_info &c = *entity_class_get(entity_find_class("soldier"));

    EXPECT_EQ(e->type, OBJ_ENTITY);
    EXPECT_EQ(entity_class_of(e), &c);
    EXPECT_EQ(e->mesh_class, &c);
    EXPECT_STREQ(e->name.c_str(), "soldier");
    EXPECT_FLOAT_EQ(e->life, 80.0f);
    EXPECT_FLOAT_EQ(e->armor, 20.0f) << "the class's envirosuit outside a netgame";
    EXPECT_EQ(e->flags, 0u);
    EXPECT_EQ(e->flags2, 0u);
    EXPECT_FLOAT_EQ(e->fov_cos, c.fov_cos);
    EXPECT_EQ(entity_movemode_id(e), MOVEMODE_RUN);
    EXPECT_EQ(e->speed_state, 1);
    EXPECT_NEAR(e->motion.angles.heading, 0.5f, EPS) << "the heading of the orientation";
    EXPECT_FLOAT_EQ(e->motion.angles.pitch, 0.0f);
    EXPECT_NEAR(vector_dot(e->spawn_forward, turned.fvec), 1.0f, EPS);
    // In these fields -1 means none, so an entity that was merely zero-filled would fail here.
    for (int32_t v : {e->pain_sound, e->death_action, e->flinch_action, e->drop_item_class,
                      e->corpse_action, e->forced_state, e->youfired, e->muzzle_light,
                      e->killer_handle, e->death_spawn, e->fidget_action, e->event_action_motion})
        EXPECT_EQ(v, -1);
    EXPECT_FLOAT_EQ(e->handgun_spread_factor, 1.0f);
    // A new entity counts as having last shot 1000 ticks ago, not just now. The tolerance of 1
    // allows for the clock moving between creation and this check.
    EXPECT_NEAR(timestamp_time_since(e->last_shot_timer), 1000, 1);
    // The delay varies within a range, so only its bounds can be checked. It is read once so that
    // both bounds judge the same value.
    const int idle = timestamp_time_left(e->idle_timer);
    EXPECT_GE(idle, 5000);
    EXPECT_LE(idle, 30000);

    // A character: slots from the class list, the base tables a copy.
    EXPECT_EQ(e->state, 0);
    EXPECT_EQ(e->next_state, -1);
    EXPECT_GE(e->state_anims[ES_STAND].motion, 0);
    EXPECT_GE(e->state_anims[ES_CROUCH].motion, 0);
    // The run slot stays at -1 although the entity starts in the run move mode: the mode does not
    // promise that a motion exists for it.
    EXPECT_EQ(e->state_anims[ES_RUN].motion, -1);
    EXPECT_EQ(e->state_anims_base[ES_WALK].motion, e->state_anims[ES_WALK].motion);
    EXPECT_TRUE(entity_can_crouch(e));
    EXPECT_EQ(e->sphere_world_pos.count, c.spheres.count);
    EXPECT_GT(c.spheres.count, 0) << "the first entity of a class builds its spheres";
    // Each sphere stands where the body puts it, not at the origin.
    bool off_origin = false;
    for (int i = 0; i < c.spheres.count; ++i) {
        vector w;
        // Sphere centres are kept in the body's own frame. Unrotating by the orientation turns a
        // centre into world axes, and adding the position, here {1, 2, 3}, gives the place to
        // expect.
        vector_unrotate(w, c.spheres.items[i].centre, e->orient);
        const vector want = e->pos + w;
        EXPECT_NEAR(e->sphere_world_pos[i].x, want.x, EPS) << i;
        EXPECT_NEAR(e->sphere_world_pos[i].y, want.y, EPS) << i;
        EXPECT_NEAR(e->sphere_world_pos[i].z, want.z, EPS) << i;
        // Guards the loop against passing for nothing: if every centre were at the body's origin,
        // a wrong rotation would go unnoticed. At least one must lie more than 0.1 away.
        off_origin |= vector_length(c.spheres.items[i].centre) > 0.1f;
    }
    EXPECT_TRUE(off_origin);

    // The default primary, its full reserve, and a clip somewhere in 2..n-1.
    const int rifle = weapon_type("rifle");
    EXPECT_EQ(e->ai.weapon, rifle);
    EXPECT_TRUE(ai_has_weapon(e->ai, rifle));
    EXPECT_EQ(e->ai.ammo[ammo_lookup("rounds")], 90);
    for (int w = 0; w < weapon_count; ++w) {
        const int n = weapon_info_table[w].clip_size_cur;
        // The range 2..n-1 is empty for a clip of two or fewer, so those weapons are skipped. A
        // clip of 3 must hold exactly 2, and a clip of 10 anything from 2 to 9.
        if (n <= 2) continue;
        EXPECT_GE(e->ai.clip[w], 2) << w;
        EXPECT_LE(e->ai.clip[w], n - 1) << w;
    }
    EXPECT_EQ(e->ai.entity, e);
    EXPECT_EQ(e->ai.default_mode, AI_MODE_WAITING);
    EXPECT_EQ(entity_count, 1);
    EXPECT_EQ(entity_first(), e);
}

TEST_F(Entities, AClassOutOfRangeMakesNothing) {
    // Counted beforehand so that a refusal which had already allocated an object, then gave up
    // without freeing it, would show as a difference.
    const int before = obj_live_count();
    // -1 lies just below the first index and entity_class_count just past the last, so both edges
    // of the range are tried.
    for (int index : {-1, entity_class_count, 75})
        EXPECT_EQ(entity_create(index, "x", -1, {0, 0, 0}, identity_matrix, 0, -1), nullptr);
    EXPECT_EQ(obj_live_count(), before);
    EXPECT_EQ(entity_count, 0);
}

TEST_F(Entities, OnlyFlyersKeepATiltedStart) {
    const matrix tilted = matrix_ctor_angles(0.4f, 0.3f, 1.2f);
    // Only the first element spells out std::pair; it fixes the element type of the list, and the
    // braced ones after it convert to that type.
    for (auto [cls, upright] : {std::pair{"jet", false}, {"post", true}, {"soldier", true}}) {
        entity *e = make(cls, {0, 0, 0}, 0, tilted);
        ASSERT_NE(e, nullptr) << cls;
        if (upright) {
            EXPECT_NEAR(e->orient.uvec.y, 1.0f, EPS) << cls;
            EXPECT_NEAR(e->orient.fvec.y, 0.0f, EPS) << cls;
            // The heading survives: forward points the way it did, flattened.
            vector flat{tilted.fvec.x, 0, tilted.fvec.z};
            // Dropping y shortens a pitched vector. Without this the dot product with the unit
            // forward vector would stay below 1 even for the right heading.
            vector_normalize(flat);
            EXPECT_NEAR(vector_dot(e->orient.fvec, flat), 1.0f, EPS) << cls;
        } else {
            EXPECT_NEAR(vector_dot(e->orient.uvec, tilted.uvec), 1.0f, EPS) << cls;
        }
    }
    // Looking straight up still gives an upright body.
    const matrix up{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    entity *e = make("post", {0, 0, 0}, 0, up);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->orient.uvec.y, 1.0f, EPS);
    // Forward was {0, 1, 0}, which flattens to zero length and leaves no heading to keep. A
    // division by that length would show up here as a value that is not finite.
    EXPECT_TRUE(std::isfinite(e->orient.fvec.x));
    // No orientation at all, or one of no numbers, faces the world's forward.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with everything, so a plain "too short" test on the vector would not
    // catch it. Both inputs must end at the same default facing.
    for (const matrix &none :
         {matrix{}, matrix{{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}}) {
        e = make("soldier", {0, 0, 0}, 0, none);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(vec3_equal(e->orient.fvec, {0, 0, 1}));
        EXPECT_TRUE(vec3_equal(e->orient.uvec, {0, 1, 0}));
    }
}

TEST_F(Entities, LifeBelowZeroMeansNoDamage) {
    entity *ghost = make("ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_FLOAT_EQ(ghost->life, 100.0f);
    // The qualifier is needed: entity has a flags member of its own, the one expected to be 0 for
    // a new soldier, and it hides the object's.
    EXPECT_TRUE(ghost->object::flags & OF_NO_DAMAGE);
    EXPECT_FALSE(make("soldier")->object::flags & OF_NO_DAMAGE);
}

TEST_F(Entities, ANetgameEntityHasNoArmourAndANetRecord) {
    netgame_mode.in_netgame = true;
    entity *e = make("cart");
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->armor, 0.0f) << "whatever the class's envirosuit";
    ASSERT_NE(e->net_record, nullptr);
    EXPECT_EQ(e->net_record->count, 0);
    EXPECT_EQ(e->net_record->flags, NET_MOTION_RESET) << "the first update is placed, not swept";
    // Cleared before the next make() to show that the record is decided at creation: the cart made
    // in a netgame has one, the soldier made after it does not.
    netgame_mode.in_netgame = false;
    EXPECT_EQ(make("soldier")->net_record, nullptr);
}

TEST_F(Entities, SeatsComeFromTheNumberedInterfacePoints) {
    entity *cart = make("cart");
    ASSERT_NE(cart, nullptr);
    // Points 1 and 3 without 2: one seat.
    ASSERT_EQ(cart->seats.count, 1);
    // The gap in the numbering ends the seats: interface_3 exists but gets none, and the one seat
    // belongs to interface_1.
    EXPECT_EQ(cart->seats[0]->prop, ymesh_find_prop(cart->mesh, "interface_1"));
    EXPECT_EQ(cart->seats[0]->occupant, -1);
    EXPECT_EQ(make("soldier")->seats.count, 0);
    vector points[4];
    // The result is the number of points filled, at most the capacity passed in, so only points[0]
    // holds an answer here.
    EXPECT_EQ(entity_use_points(cart, points, 4), 1);
    EXPECT_NEAR(points[0].y, 1.0f, EPS);
}

TEST_F(Entities, TheListKeepsCreationOrderThroughDeletes) {
    entity *a = make("post"), *b = make("soldier"), *c = make("cart"), *d = make("ghost");
    // b sits between two neighbours, so its removal has to join a to c. Deleting from either end
    // would not test that.
    obj_delete(b);
    std::vector<entity *> seen;
    for (entity *e = entity_first(); e; e = entity_next(e))
        seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<entity *>{a, c, d}));
    EXPECT_EQ(entity_count, 3);
}

TEST_F(Entities, DeletingLeavesNoHandleBehind) {
    entity *cart = make("cart"), *rider = make("soldier"), *hunter = make("soldier");
    entity *watcher = make("post");
    cart->seats[0]->occupant = rider->handle;
    // Seat and rider refer to each other, the seat through occupant and the rider through
    // host_handle. Deleting either side has to clear the other's half.
    rider->host_handle = cart->handle;
    hunter->ai.target = rider->handle;
    watcher->ai.look_at = rider->handle;
    watcher->ai.shoot_at = cart->handle;
    // Two attackers, of which only the first is deleted. The survivor must close up to index 0 and
    // the count drop to 1, with no -1 left in the list.
    varray_push(hunter->ai.attackers, rider->handle);
    varray_push(hunter->ai.attackers, watcher->handle);

    // The rider pointer must not be read after this; the checks look only at the entities that
    // held its handle.
    obj_delete(rider);
    EXPECT_EQ(cart->seats[0]->occupant, -1);
    EXPECT_EQ(hunter->ai.target, -1);
    EXPECT_EQ(watcher->ai.look_at, -1);
    ASSERT_EQ(hunter->ai.attackers.count, 1);
    EXPECT_EQ(hunter->ai.attackers[0], watcher->handle);

    // Now the host is the one to go. No seat names this soldier, so the link can be found only
    // through its own host_handle, and the free-orient flag must be dropped along with it.
    entity *second = make("soldier");
    second->host_handle = cart->handle;
    second->object::flags |= OF_ATTACH_FREE_ORIENT;
    obj_delete(cart);
    EXPECT_EQ(second->host_handle, -1);
    EXPECT_FALSE(second->object::flags & OF_ATTACH_FREE_ORIENT);
    EXPECT_EQ(watcher->ai.shoot_at, -1);
}

TEST_F(Entities, AnUnknownClassNameRefusesWithAConsoleLine) {
    console_set_dedicated(false);
    const int before = obj_live_count();
    EXPECT_EQ(entity_create_named("no such class", "bob", -1, {0, 0, 0}, identity_matrix, 0, -1),
              nullptr);
    EXPECT_EQ(obj_live_count(), before);
    // Index 0 is the newest line in the ring, so nothing else may print between the refused call
    // and this read.
    const char *line = console_ring_line(0, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "No entity class named \"no such class\"; \"bob\" is not made");
    // The capitals show that the class lookup ignores case; the index is compared with that of the
    // lower-case name.
    entity *e = entity_create_named("SOLDIER", "al", -1, {0, 0, 0}, identity_matrix, 0, -1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->class_index, entity_find_class("soldier"));
}

} // namespace
