// The use key's search: entities by their use points, monitors, corpses,
// triggers, remote charges and props, each on its own terms.
#include "tests/gamesrc/object/object_fixture.h"

#include "gamesrc/clutter/monitor.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/player/use_target.h"
#include "tests/support/stand_ins.h"

#include <cmath>

namespace {

// The user stands at the origin looking along +z. Entities are used
// through one use point at their position, with their class's use type
// and radius (kept in the record's aux byte and armour for the test).
class ObjectUse : public Objects {
  protected:
    object *user = nullptr;

    void SetUp() override {
        Objects::SetUp();
        user = make(OBJ_ENTITY);
        obj_type_table[OBJ_ENTITY].use_type = [](object *o, float *radius) {
            if (radius) *radius = o->armor;
            return int(o->aux_byte);
        };
        STAND_IN_SET(entity_use_points, [](object *e, vector *out, int) {
            out[0] = e->pos;
            return 1;
        });
        STAND_IN_SET(monitor_use_targets, [](object **, int) { return 0; });
    }
    void TearDown() override {
        STAND_IN_SET(entity_use_points, nullptr);
        STAND_IN_SET(monitor_use_targets, nullptr);
        Objects::TearDown();
    }
    object *usable_entity(int use_type, const vector &pos, float radius = 10.0f) {
        object *e = make(OBJ_ENTITY, pos);
        e->aux_byte = uint8_t(use_type);
        e->armor = radius;
        return e;
    }
    object *target(obj_use_result *r = nullptr) { return obj_find_use_target(user, r); }
};

vector ahead(float d, float degrees) {
    float a = degrees * 3.14159265f / 180.0f;
    return {d * std::sin(a), 0, d * std::cos(a)};
}

} // namespace

TEST_F(ObjectUse, TheSmallestDistanceOverCosineWins) {
    struct {
        vector a, b;
        int winner; // 0: a, 1: b, -1: none
    } cases[] = {
        {ahead(1, 0), ahead(2, 0), 0},     {ahead(2, 0), ahead(1, 0), 1},
        {ahead(1, 60), ahead(1.9f, 0), 1}, // 1 / 0.5 = 2 loses to 1.9
        {ahead(1, 60), ahead(2.1f, 0), 0}, {ahead(1, 0), ahead(1, 0), 0}, // a tie keeps the first
        {ahead(1, 90), ahead(11, 0), -1}, // sideways, and out of reach
        {ahead(3, 180), ahead(10, 0), -1},
    };
    for (const auto &t : cases) {
        object *a = usable_entity(USE_SWITCH, t.a);
        object *b = usable_entity(USE_SWITCH, t.b);
        obj_use_result r;
        object *want = t.winner < 0 ? nullptr : (t.winner ? b : a);
        EXPECT_EQ(target(&r), want) << t.a.x << "," << t.a.z << " vs " << t.b.x << "," << t.b.z;
        EXPECT_EQ(r.use_point, want ? 0 : -1);
        obj_delete(a);
        obj_delete(b);
    }
    // Hidden or dying entities, and the user itself, are never used.
    object *hidden = usable_entity(USE_SWITCH, ahead(1, 0));
    hidden->flags |= OF_HIDDEN;
    user->aux_byte = USE_SWITCH;
    user->armor = 10;
    obj_entity_head_of(usable_entity(USE_MEDIC, ahead(2, 0)))->flags |= EF_DYING;
    EXPECT_EQ(target(), nullptr);
}

TEST_F(ObjectUse, AnAnsweringAiIsFoundByDistanceAloneInAnyDirection) {
    obj_use_result r;
    object *ai = usable_entity(USE_AI_RESPONSE, ahead(3, 180), 5.0f);
    EXPECT_EQ(target(&r), ai);
    EXPECT_EQ(r.use_point, -1);
    object *far_switch = usable_entity(USE_SWITCH, ahead(4, 0));
    EXPECT_EQ(target(), ai);
    object *near_switch = usable_entity(USE_SWITCH, ahead(2.5f, 0));
    EXPECT_EQ(target(), near_switch);
    obj_delete(near_switch);
    obj_delete(far_switch);
    ai->armor = 2.0f; // now out of its radius
    EXPECT_EQ(target(), nullptr);
}

TEST_F(ObjectUse, VehiclesAndTurretsAreNotEnteredThroughWalls) {
    static bool wall;
    STAND_IN_SET(collide_line_level, [](const vector &, const vector &, int flags, collide_info *) {
        EXPECT_EQ(flags, 1);
        return wall;
    });
    for (int type : {USE_VEHICLE, USE_TURRET, USE_COMMAND}) {
        object *e = usable_entity(type, ahead(3, 10));
        wall = true;
        EXPECT_EQ(target(), type == USE_COMMAND ? e : nullptr) << type;
        wall = false;
        EXPECT_EQ(target(), e) << type;
        obj_delete(e);
    }
}

TEST_F(ObjectUse, CorpsesArePickedUpCloseAndNearlyStraightAhead) {
    install_meshes();
    struct {
        float d, degrees;
        bool found;
    } cases[] = {{3, 0, false}, {2, 0, true}, {2, 30, true}, {2, 33, false}, {2.4f, 0, true}};
    for (const auto &t : cases) {
        object *c = make_with_mesh(OBJ_CORPSE, "body.y3m", MESH_KIND_STATIC, ahead(t.d, t.degrees));
        EXPECT_EQ(target(), t.found ? c : nullptr) << t.d << " at " << t.degrees;
        obj_delete(c);
    }
    make(OBJ_CORPSE, ahead(1, 0)); // without a mesh
    EXPECT_EQ(target(), nullptr);
    make_with_mesh(OBJ_CORPSE, "body.y3m", MESH_KIND_STATIC, ahead(1, 0));
    netgame_mode.split_screen = true;
    EXPECT_EQ(target(), nullptr);
}

TEST_F(ObjectUse, TriggersChargesPropsAndMonitorsOnTheirOwnTerms) {
    obj_type_table[OBJ_TRIGGER].usable = [](object *o, object *, float *) {
        return o->aux_byte == 1;
    };
    obj_type_table[OBJ_WEAPON].usable = [](object *, object *, float *) { return true; };
    obj_type_table[OBJ_CLUTTER].usable = [](object *o, object *, float *radius) {
        *radius = 3.0f;
        return o->aux_byte == 1; // its use sound is not playing
    };
    obj_type_table[OBJ_CLUTTER].use_type = [](object *, float *radius) {
        if (radius) *radius = 4.0f;
        return int(USE_MONITOR);
    };

    object *trigger = make(OBJ_TRIGGER, ahead(100, 80));
    EXPECT_EQ(target(), nullptr);
    trigger->aux_byte = 1;
    EXPECT_EQ(target(), trigger); // any distance, any direction in front
    obj_delete(trigger);

    object *charge = make(OBJ_WEAPON, ahead(1.5f, 40));
    charge->physics_info.flags = PF_ACTIVE; // still flying
    EXPECT_EQ(target(), nullptr);
    charge->physics_info.flags = 0;
    EXPECT_EQ(target(), charge);
    charge->pos = ahead(1.5f, 50); // cosine 0.64
    EXPECT_EQ(target(), nullptr);
    obj_delete(charge);

    object *prop = make(OBJ_CLUTTER, ahead(2.9f, 0));
    EXPECT_EQ(target(), nullptr); // its use sound still plays
    prop->aux_byte = 1;
    EXPECT_EQ(target(), prop);
    prop->pos = ahead(3.1f, 0);
    EXPECT_EQ(target(), nullptr);

    // A monitor's screen prop, by the prop's class radius and any angle in front.
    static object *screen;
    screen = make(OBJ_CLUTTER, ahead(3.5f, 60));
    STAND_IN_SET(monitor_use_targets, [](object **out, int) {
        out[0] = screen;
        return 1;
    });
    EXPECT_EQ(target(), screen);
    screen->flags |= OF_DEAD;
    EXPECT_EQ(target(), nullptr);
}
