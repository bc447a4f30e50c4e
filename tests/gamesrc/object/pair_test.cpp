// Interaction pairs: the classification by types, the pool of 2048, the
// projectile's cone ahead and the pair walk of a pass.

#include "physics_fixture.h"

#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/clutter_head.h"
#include "gamesrc/object/trigger_head.h"
#include "gamesrc/object/weapon_head.h"
#include "tests/support/owned_solid.h"
#include "tests/support/physics_scene.h"

#include <algorithm>
#include <string>
#include <vector>

class Pairs : public Physics {
  protected:
    // A projectile of a fast class with the given marks (PROJECTILE_*).
    static object *shot(obj_handle parent, obj_create_info &info, uint32_t marks = 0) {
        // Marks and speed are written after obj_create has returned, so whatever depends on them,
        // such as pairs or a cone, has to be asked for after this helper. The speed of 100 stands
        // until a test changes it.
        object *o = obj_create(OBJ_WEAPON, 0, parent, info, 0, nullptr);
        weapon_head *h = obj_weapon_head_of(o);
        h->class_marks = marks;
        h->speed = 100.0f;
        return o;
    }

    // A body of one sphere of the given radius, forming pairs.
    static object *thing(int type, float reach, const vector &pos = {0, 0, 0}, uint32_t flags = 0,
                         const char *name = "") {
        // One sphere at the object's own centre makes its reach equal to the given radius, so the
        // size rules can be tested with plain numbers. Creating the body forms no pairs; a test
        // asks for them with obj_notify_changed, obj_pairs_join or obj_pair_add.
        obj_create_info info;
        info.pos = pos;
        info.radius = reach;
        info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
        varray_push(info.spheres, physics_sphere{{0, 0, 0}, reach});
        object *o = obj_create(type, 0, -1, info, flags, nullptr);
        o->name = name;
        return o;
    }

    // obj_pair_classify returns true when it refuses the pair. Otherwise the flags come back as
    // hexadecimal text, so one string comparison covers both the refusal and the way the two would
    // meet.
    static std::string classify(object *a, object *b) {
        uint32_t flags = 0;
        if (obj_pair_classify(a, b, flags)) return "refused";
        char text[16];
        // The prefix is spelled out because %#x would print zero as plain "0", and the tables
        // expect "0x0".
        std::snprintf(text, sizeof text, "0x%x", flags);
        return text;
    }
};

// The flags depend on which side an object is on. 0x2 takes the mesh of the first and 0x4 that of
// the second; 0x8 and 0x10 do the same for the solid of debris. 0x20 marks two figures of like
// size, and 0x0 leaves plain sphere contact. Swapping a pair therefore swaps 0x4 with 0x2 and 0x10
// with 0x8.
TEST_F(Pairs, ClassificationByTypes) {
    object *player = thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER);
    object *tiny = thing(OBJ_ENTITY, 0.5f);
    object *peer = thing(OBJ_ENTITY, 1.5f);
    object *giant = thing(OBJ_ENTITY, 3.0f);
    // It has the same reach as the giant, which gets 0x4, so the 0x0 it gets comes from its name.
    object *creature = thing(OBJ_ENTITY, 3.0f, {}, 0, "Sea_Creature");
    object *shy = thing(OBJ_ENTITY, 1.0f, {}, OF_NO_PLAYER_COLLIDE);
    object *ai = thing(OBJ_ENTITY, 1.0f);
    object *item = thing(OBJ_ITEM, 0.3f);
    object *prop = thing(OBJ_CLUTTER, 0.8f);
    object *pebble = thing(OBJ_CLUTTER, 0.3f);
    object *chunk = thing(OBJ_DEBRIS, 1.2f);
    // Classification asks only whether debris has a class, so a pointer to the debris itself is
    // enough here. A test that runs the pass needs a real solid instead.
    chunk->type_class = chunk; // has a class
    object *corpse = thing(OBJ_CORPSE, 1.0f);
    object *bare = thing(OBJ_CLUTTER, 1.0f);
    bare->physics_info.flags &= ~PF_PAIRS;
    object *shield = thing(OBJ_CLUTTER, 1.0f, {}, OF_WEAPONS_ONLY);

    struct {
        object *a, *b;
        const char *expect;
    } cases[] = {
        {player, player, "refused"}, {player, tiny, "refused"}, // half its reach: walked through
        {player, peer, "0x20"},                                 // between half and twice
        {player, giant, "0x4"},                                 // much larger: its mesh
        {player, creature, "0x0"},                              // plain sphere contact
        {player, shy, "refused"},    {giant, player, "0x2"},    // the same from the other side
        {ai, peer, "refused"},                                  // without entity collision
        {ai, player, "0x20"},        {player, item, "0x0"},
        {ai, item, "refused"}, // single play: AI passes items
        {item, player, "0x0"},       {player, prop, "0x4"},
        {player, pebble, "0x0"},     {ai, prop, "refused"}, // the vehicle rule, no vehicle
        {prop, player, "0x2"},       {player, chunk, "0x10"},
        {chunk, player, "0x8"},      {chunk, prop, "0x0"},
        {prop, chunk, "refused"}, // only the newer debris pairs with clutter
        {ai, chunk, "refused"},      {chunk, ai, "refused"}, // no vehicle, no player
        {player, corpse, "refused"},                         // the corpse lacks entity collision
        {prop, pebble, "refused"},   {bare, bare, "refused"},
        {ai, bare, "refused"},       {player, shield, "refused"}, // weapons only
        {shield, player, "refused"}, {shield, prop, "refused"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(classify(c.a, c.b), c.expect) << int(c.a->type) << " with " << int(c.b->type);

    EXPECT_EQ(classify(corpse, player), "refused");
    // Setting this flag is the one change between the refusals above and the pairs below, so it
    // alone decides whether a player meets a corpse.
    corpse->physics_info.flags |= PF_ENTITY_COLLIDE;
    EXPECT_EQ(classify(player, corpse), "0x4");
    EXPECT_EQ(classify(corpse, player), "0x2");
    EXPECT_EQ(classify(ai, corpse), "refused"); // only players meet corpses
    EXPECT_EQ(classify(corpse, ai), "refused");
    // In a netgame, or on a split screen, anyone takes items.
    for (bool split : {false, true}) {
        // Exactly one of the two modes is on in each round, so each is shown to be enough by
        // itself.
        netgame_mode.in_netgame = !split;
        netgame_mode.split_screen = split;
        EXPECT_EQ(classify(ai, item), "0x0") << split;
        EXPECT_EQ(classify(item, ai), "0x0") << split;
    }
    netgame_mode.split_screen = false;
    netgame_mode.in_netgame = true;
    // Hidden objects pair in netgames only.
    prop->flags |= OF_HIDDEN;
    EXPECT_EQ(classify(player, prop), "0x4");
    netgame_mode.in_netgame = false;
    EXPECT_EQ(classify(player, prop), "refused");
}

// Debris of reach 0.8 pairs with the car and debris of 0.4 does not, since the limit for a vehicle
// is 0.5. An entity of reach 0.5 still pairs, so that limit is not applied to entities.
TEST_F(Pairs, VehiclesPairWithAnythingNotTiny) {
    object *car = thing(OBJ_ENTITY, 2.0f, {}, 0, "vehicle");
    obj_entity_head_of(car)->vehicle = true;
    object *ai = thing(OBJ_ENTITY, 0.5f);
    object *chunk = thing(OBJ_DEBRIS, 0.8f);
    object *grit = thing(OBJ_DEBRIS, 0.4f);
    object *player = thing(OBJ_ENTITY, 1.0f, {}, OF_PLAYER);
    EXPECT_EQ(classify(ai, car), "0x0");
    EXPECT_EQ(classify(car, chunk), "0x0");
    EXPECT_EQ(classify(car, grit), "refused");
    EXPECT_EQ(classify(chunk, car), "0x0");
    // The car's reach is exactly twice the player's, which for an ordinary entity would still give
    // 0x20. The vehicle mark is what turns it into 0x4.
    EXPECT_EQ(classify(player, car), "0x4"); // a vehicle: its mesh
}

TEST_F(Pairs, ProjectilesHitWhatIsAheadButNeverTheirShooter) {
    object *shooter = thing(OBJ_ENTITY, 1.0f, {0, 0, -2}, OF_PLAYER);
    object *ahead = thing(OBJ_ENTITY, 1.0f, {0, 0, 10});
    object *far = thing(OBJ_ENTITY, 1.0f, {0, 0, 20});
    object *behind = thing(OBJ_ENTITY, 1.0f, {0, 0, -10});
    object *crate = thing(OBJ_CLUTTER, 1.0f, {0, 0, 12});
    object *tiny_crate = thing(OBJ_CLUTTER, 0.1f, {0, 0, 12});
    object *chunk = thing(OBJ_DEBRIS, 0.8f, {0, 0, 12});
    chunk->type_class = chunk;
    object *shield = thing(OBJ_CLUTTER, 1.0f, {0, 0, 12}, OF_WEAPONS_ONLY);
    obj_create_info info;
    info.radius = 0.1f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    // The shot sits at the origin with the default orientation and looks along +z, so a positive z
    // is ahead of it and a negative one behind. The shooter at z = -2 is behind; the case of a
    // shooter ahead comes further down.
    object *rocket = shot(shooter->handle, info);
    struct {
        object *a, *b;
        const char *expect;
    } cases[] = {
        {rocket, shooter, "refused"}, {rocket, ahead, "0x4"}, {ahead, rocket, "0x2"},
        {rocket, behind, "refused"},  {rocket, crate, "0x4"}, {rocket, tiny_crate, "0x0"},
        {rocket, chunk, "0x11"},      {chunk, rocket, "0x8"}, {rocket, shield, "0x4"},
        {shield, rocket, "0x2"}, // what only weapons meet stops shots from either side
    };
    for (const auto &c : cases)
        EXPECT_EQ(classify(c.a, c.b), c.expect) << int(c.a->type) << " with " << int(c.b->type);
    // A shot of someone who is no player passes small props.
    rocket->parent_handle = ahead->handle;
    EXPECT_EQ(classify(rocket, tiny_crate), "refused");
    // Spheres are enough for this shot. The same kind of body gave 0x4 above, when the shot
    // belonged to a player.
    EXPECT_EQ(classify(rocket, far), "0x0");
    // Its shooter, though ahead of it, is never hit; nor is whoever rides a
    // vehicle (the vehicle takes the shot).
    EXPECT_EQ(classify(rocket, ahead), "refused");
    EXPECT_EQ(classify(ahead, rocket), "refused");
    object *car = thing(OBJ_ENTITY, 2.0f, {0, 0, 14});
    obj_entity_head_of(car)->vehicle = true;
    object *rider = thing(OBJ_ENTITY, 1.0f, {0, 0, 14});
    // Asked before and after host_handle is set: the rider is hit while on foot and refused once
    // it rides. Nothing else about it changes in between, so the host alone makes the difference.
    EXPECT_EQ(classify(rocket, rider), "0x0");
    rider->host_handle = car->handle;
    EXPECT_EQ(classify(rocket, rider), "refused");
    EXPECT_EQ(classify(rider, rocket), "refused");
    EXPECT_EQ(classify(rocket, car), "0x0");
}

// Each limit is tried at its exact value and, for most, a hundredth past it, so a change between
// "at least" and "more than" in a rule fails a named case. Debris, corpses and colliders stand at
// z = 10, ahead of the shot at the origin; a refusal there comes from size and not from direction.
TEST_F(Pairs, EachRuleOfSizeHoldsAtItsLimit) {
    // Bodies whose reach sits exactly on a rule's limit, and just past it.
    object *player = thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER);
    obj_create_info info;
    info.radius = 0.1f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    object *rocket = shot(player->handle, info);
    object *car = thing(OBJ_ENTITY, 2.0f, {}, 0, "vehicle");
    obj_entity_head_of(car)->vehicle = true;
    auto debris = [](float reach) {
        object *d = thing(OBJ_DEBRIS, reach, {0, 0, 10});
        d->type_class = d;
        return d;
    };
    // With entity collision on, two figures that are not players may pair, provided one of them
    // has a reach of at least 2. The cases try the large one on either side, since the rule has to
    // hold in both orders.
    auto collider = [](float reach) {
        object *e = thing(OBJ_ENTITY, reach, {0, 0, 10});
        e->physics_info.flags |= PF_ENTITY_COLLIDE;
        return e;
    };
    // Entity collision is set here because a corpse without it is refused whatever its size.
    auto corpse = [](float radius) {
        object *c = thing(OBJ_CORPSE, radius, {0, 0, 10});
        c->physics_info.flags |= PF_ENTITY_COLLIDE;
        return c;
    };
    struct {
        const char *what;
        object *a, *b;
        const char *expect;
    } cases[] = {
        {"player, entity twice its reach", player, thing(OBJ_ENTITY, 2.0f), "0x20"},
        {"player, entity past twice its reach", player, thing(OBJ_ENTITY, 2.01f), "0x4"},
        {"player, entity just over half its reach", player, thing(OBJ_ENTITY, 0.51f), "0x20"},
        {"entities colliding, one of reach 2", collider(2.0f), collider(1.0f), "0x0"},
        {"entities colliding, the other of reach 2", collider(1.0f), collider(2.0f), "0x0"},
        {"entities colliding, both under 2", collider(1.99f), collider(1.0f), "refused"},
        {"player, debris of reach 1", player, debris(1.0f), "0x0"},
        {"debris of reach 1, player", debris(1.0f), player, "0x0"},
        {"debris past reach 1, player", debris(1.01f), player, "0x8"},
        {"player, debris of reach 0.5", player, debris(0.5f), "refused"},
        {"debris of reach 0.5, player", debris(0.5f), player, "refused"},
        {"shot, debris of reach 0.5", rocket, debris(0.5f), "0x1"}, // the mark, no solid
        {"debris of reach 0.5, shot", debris(0.5f), rocket, "0x0"},
        {"debris past reach 0.5, shot", debris(0.51f), rocket, "0x8"},
        {"shot, debris of reach 0.05", rocket, debris(0.05f), "refused"},
        {"debris of reach 0.05, shot", debris(0.05f), rocket, "refused"},
        {"player, prop of reach 0.5", player, thing(OBJ_CLUTTER, 0.5f), "0x0"},
        {"prop of reach 0.5, player", thing(OBJ_CLUTTER, 0.5f), player, "0x0"},
        {"prop past reach 0.5, player", thing(OBJ_CLUTTER, 0.51f), player, "0x2"},
        {"player's shot, prop of reach 0.2", rocket, thing(OBJ_CLUTTER, 0.2f, {0, 0, 10}), "0x0"},
        {"player's shot, prop of no size", rocket, thing(OBJ_CLUTTER, 0.0f, {0, 0, 10}), "refused"},
        {"vehicle, debris of reach 0.5", car, debris(0.5f), "refused"},
        {"vehicle, prop of reach 0.5", car, thing(OBJ_CLUTTER, 0.5f), "refused"},
        {"vehicle, prop past reach 0.5", car, thing(OBJ_CLUTTER, 0.51f), "0x0"},
        {"shot, corpse of radius 1.5", rocket, corpse(1.5f), "0x4"},
        {"corpse of radius 1.5, shot", corpse(1.5f), rocket, "0x2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(classify(c.a, c.b), c.expect) << c.what;
    // Debris without a class, or behind the shot, is not met.
    object *loose = thing(OBJ_DEBRIS, 1.0f, {0, 0, 10});
    EXPECT_EQ(classify(rocket, loose), "refused");
    EXPECT_EQ(classify(loose, rocket), "refused");
    object *behind = debris(1.0f);
    obj_set_pos(behind, {0, 0, -10});
    EXPECT_EQ(classify(rocket, behind), "refused");
    EXPECT_EQ(classify(behind, rocket), "refused");
    // A shot of someone else meets a corpse only past radius 1.5.
    rocket->parent_handle = -1;
    EXPECT_EQ(classify(rocket, corpse(1.5f)), "refused");
    EXPECT_EQ(classify(corpse(1.5f), rocket), "refused");
    EXPECT_EQ(classify(rocket, corpse(1.51f)), "0x4");
    EXPECT_EQ(classify(rocket, thing(OBJ_CLUTTER, 0.2f, {0, 0, 10})), "refused");
}

TEST_F(Pairs, AShotOfTeamZeroPassesItsOwnTeamButItsTarget) {
    object *shooter = thing(OBJ_ENTITY, 1.0f, {0, 0, -2});
    object *mate = thing(OBJ_ENTITY, 1.0f, {0, 0, 10});
    object *aimed_at = thing(OBJ_ENTITY, 1.0f, {3, 0, 10});
    object *foe = thing(OBJ_ENTITY, 1.0f, {-3, 0, 10});
    object *crate = thing(OBJ_CLUTTER, 1.0f, {0, 0, 12});
    shooter->team = mate->team = aimed_at->team = crate->team = 0;
    foe->team = 1;
    // Static because the hook below captures nothing. The hook gives the same target for whichever
    // object it is asked about.
    static obj_handle target;
    target = aimed_at->handle;
    obj_phys.entity_target = [](object *) { return target; };
    obj_create_info info;
    info.radius = 0.1f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    object *bolt = shot(shooter->handle, info);
    const struct {
        // The crate shares team zero and is still met, so the team rule covers entities and not
        // props. The target shares the team too and is let through by the hook's answer.
        object *o;
        bool meets;
    } cases[] = {{mate, false}, {aimed_at, true}, {foe, true}, {crate, true}};
    for (const auto &c : cases)
        EXPECT_EQ(obj_pair_in_front(bolt, c.o, true), c.meets) << c.o->uid;
    // The last argument chooses how much is asked. With false the team is ignored and the mate
    // counts as in front; with true the same mate was passed over.
    EXPECT_TRUE(obj_pair_in_front(bolt, mate, false)) << "the pass asks only what is ahead";
    // The bolt was made while its shooter was of team 0, and nothing on the bolt is changed here.
    // The new answer shows that the team is read from the shooter at the time of the question.
    shooter->team = 1;
    EXPECT_TRUE(obj_pair_in_front(bolt, mate, true)) << "a shot of another team";
}

TEST_F(Pairs, AWideShotDropsThePairOnceItIsPast) {
    object *target = thing(OBJ_CLUTTER, 1.0f, {0, 0, 10});
    thing(OBJ_CLUTTER, 1.0f, {40, 0, 10}); // ahead, but far outside the cone
    obj_create_info info;
    info.radius = 0.1f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE | PF_ACTIVE;
    object *wide = shot(-1, info, PROJECTILE_WIDE);
    // This has to come after shot() has set the wide mark, because the cone and the pair flags
    // depend on it. The second prop is ahead as well, yet the count of 1 shows the cone kept it
    // out.
    obj_notify_changed(wide);
    ASSERT_EQ(obj_pair_count(), 1);
    EXPECT_EQ(obj_pair_first()->b, target);
    EXPECT_EQ(obj_pair_first()->flags, PAIR_WIDE_SHOT | PAIR_MESH_B);
    EXPECT_EQ(classify(target, wide), "0x3"); // the mark whichever side the shot is on
    // Still ahead, or level with it: kept. Past it: the pass drops the pair.
    for (float z : {9.0f, 10.0f}) {
        obj_set_pos(wide, {0, 0, z});
        obj_collide_objects();
        EXPECT_EQ(obj_pair_count(), 1) << z;
    }
    // One unit past the target's centre. The target's sphere of radius 1 still reaches to z = 11,
    // so the pair is dropped for lying behind and not for being out of reach.
    obj_set_pos(wide, {0, 0, 11});
    obj_collide_objects();
    EXPECT_EQ(obj_pair_count(), 0);
}

TEST_F(Pairs, EachWideShotKeepsItsOwnCone) {
    object *player = thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER);
    object *north = thing(OBJ_CLUTTER, 1.0f, {0, 0, 20});
    object *east = thing(OBJ_CLUTTER, 1.0f, {20, 0, 0});
    obj_create_info info;
    info.radius = 0.1f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    object *first = shot(player->handle, info, PROJECTILE_WIDE);
    // Builds the cone from the shot's present position, orientation and speed, so it has to run
    // after those are set. Each shot's cone is stored separately; building the second must leave
    // this one as it is.
    obj_pair_weapon_planes(first);
    info.orient = matrix_ctor_axis_angle({0, 1, 0}, 1.5707964f); // facing +x
    object *second = shot(player->handle, info, PROJECTILE_WIDE);
    obj_pair_weapon_planes(second);
    // Checks the sense of the turn first. Were the shot to face -x, the answers below would fail
    // for a reason that has nothing to do with cones.
    ASSERT_GT(second->physics_info.cur_orient.fvec.x, 0.9f);
    // The second shot's cone does not decide for the first; a cone widens
    // with the distance ahead.
    EXPECT_TRUE(obj_pair_in_front(first, north, true));
    // The same sideways offset of 1.5 is inside at a distance of 20 and outside at 2. The reaches
    // add up to about 1.1, less than 1.5, so it is the widening that lets the far one in.
    EXPECT_TRUE(obj_pair_in_front(first, thing(OBJ_CLUTTER, 1.0f, {1.5f, 0, 20}), true));
    EXPECT_FALSE(obj_pair_in_front(first, thing(OBJ_CLUTTER, 1.0f, {1.5f, 0, 2}), true));
    EXPECT_FALSE(obj_pair_in_front(first, east, true));
    EXPECT_TRUE(obj_pair_in_front(second, east, true));
    EXPECT_FALSE(obj_pair_in_front(second, north, true));
}

TEST_F(Pairs, ABodyThatJustTouchesTheSideOfAWideShotsConeIsInIt) {
    // A shot at rest has a cone with sides along its line: a body beside it
    // is in the cone while their reaches together span the gap, touching
    // included.
    obj_create_info info;
    info.radius = 0.25f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    varray_push(info.spheres, physics_sphere{{0, 0, 0}, 0.25f});
    object *still = shot(-1, info, PROJECTILE_WIDE);
    // shot() has set the speed to 100, so it is cleared here, before the cone is built. At zero
    // speed the cone does not widen, and the limit is the sum of the reaches at whatever distance.
    obj_weapon_head_of(still)->speed = 0.0f;
    obj_pair_weapon_planes(still);
    for (float side : {-1.0f, 1.0f}) {
        object *beside = thing(OBJ_CLUTTER, 1.0f, {0, 0, 5});
        // With reaches of 0.25 and 1 the gap is 1.25. These values are exact in binary floating
        // point, so the touching case tests the comparison itself and not its rounding. The outer
        // position is then 1.5.
        const float gap = still->physics_info.reach + beside->physics_info.reach;
        // A gap above 1 proves that the shot's own reach is counted; with the prop's reach alone
        // the touching case would test less.
        ASSERT_GT(gap, 1.0f);
        for (int axis : {0, 1}) {
            SCOPED_TRACE(std::to_string(side) + (axis ? " up" : " right"));
            vector at{0, 0, 5};
            at[axis] = side * gap;
            obj_set_pos(beside, at);
            EXPECT_TRUE(obj_pair_in_front(still, beside, true));
            at[axis] = side * (gap + 0.25f);
            obj_set_pos(beside, at);
            EXPECT_FALSE(obj_pair_in_front(still, beside, true));
        }
    }
}

TEST_F(Pairs, AWideShotWithoutAConeOfItsOwnTakesNoneLeftInItsSlot) {
    object *north = thing(OBJ_CLUTTER, 1.0f, {0, 0, 20});
    obj_create_info info;
    info.radius = 0.1f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    info.orient = matrix_ctor_axis_angle({0, 1, 0}, 1.5707964f); // facing +x
    object *first = shot(-1, info, PROJECTILE_WIDE);
    obj_pair_weapon_planes(first);
    EXPECT_FALSE(obj_pair_in_front(first, north, true));
    // The low 16 bits of a handle are the slot in the object table. The slot is saved before the
    // deletion, since the record is not to be read after it.
    const int slot = first->handle & 0xFFFF;
    obj_delete(first);
    // Its slot comes round again once every other is taken.
    obj_create_info filler;
    // Stops with one record free. The next object made then has to take the slot the first shot
    // left, which the assertion below confirms.
    while (obj_live_count() < OBJ_MAX_OBJECTS - 1)
        ASSERT_NE(obj_create(OBJ_TRIGGER, 0, -1, filler, 0, nullptr), nullptr);
    info.orient = matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    object *second = shot(-1, info, PROJECTILE_WIDE);
    ASSERT_EQ(second->handle & 0xFFFF, slot);
    // obj_pair_weapon_planes is not called for this shot, on purpose. The first shot's cone looked
    // along +x and left the prop out, so true here means the old cone was not used and only the
    // direction ahead decided.
    EXPECT_TRUE(obj_pair_in_front(second, north, true));
}

TEST_F(Pairs, RemoteChargesArePairedWithShotsTowardsThem) {
    object *player = thing(OBJ_ENTITY, 1.0f, {0, 0, -5}, OF_PLAYER);
    obj_create_info info;
    info.radius = 0.2f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    info.pos = {0, 0, 5};
    // A remote charge is itself a projectile, so this pair has a shot on both sides. The charge is
    // the one met by its mesh: 0x2 when it comes first, 0x4 when it comes second.
    object *charge = shot(-1, info, PROJECTILE_REMOTE_CHARGE);
    info.pos = {0, 0, 0};
    object *bullet = shot(player->handle, info);
    EXPECT_EQ(classify(charge, bullet), "0x2");
    EXPECT_EQ(classify(bullet, charge), "0x4");
    // Half a turn about y points the bullet away from the charge. Only the orientation in
    // physics_info is written, so that is the one the test for what lies ahead reads.
    bullet->physics_info.cur_orient = matrix_ctor_axis_angle({0, 1, 0}, 3.1415927f);
    EXPECT_EQ(classify(charge, bullet), "refused");
}

TEST_F(Pairs, ARiotShieldLetsItsCarriersShotsThrough) {
    object *carrier = thing(OBJ_ENTITY, 1.0f, {0, 0, -5});
    object *other = thing(OBJ_ENTITY, 1.0f, {5, 0, -5});
    object *shield = thing(OBJ_CLUTTER, 1.0f, {0, 0, 5});
    object *crate = thing(OBJ_CLUTTER, 1.0f, {0, 0, 5});
    // Shield and crate share the same parent, place and size, and differ in the riot_shield mark
    // alone. The crate's 0x4 against a shot of that parent shows that having the same carrier is
    // not enough to be passed.
    shield->parent_handle = crate->parent_handle = carrier->handle;
    static_cast<clutter_head *>(shield)->riot_shield = true;
    obj_create_info info;
    info.radius = 0.1f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    object *own = shot(carrier->handle, info);
    object *foreign = shot(other->handle, info);
    EXPECT_EQ(classify(own, shield), "refused");
    EXPECT_EQ(classify(foreign, shield), "0x4");
    EXPECT_EQ(classify(own, crate), "0x4"); // only the shield is passed
    // Nor does it stop the shots of what its carrier rides.
    object *car = thing(OBJ_ENTITY, 2.0f, {0, 0, -8});
    // The car's shot has the car as parent and not the carrier, so the shield can be passed only
    // by following the carrier's host. The foreign shot is asked again to show that riding does
    // not open the shield to others.
    carrier->host_handle = car->handle;
    EXPECT_EQ(classify(shot(car->handle, info), shield), "refused");
    EXPECT_EQ(classify(foreign, shield), "0x4");
    EXPECT_EQ(classify(shot(-1, info), shield), "0x4"); // a shot of no one
    // Once its carrier is gone it still stops shots.
    obj_delete(carrier);
    EXPECT_EQ(classify(foreign, shield), "0x4");
}

TEST_F(Pairs, ABodyJoinsThePairsOnlyWhenItMakesThemAndIsNotWaitingToBeShown) {
    object *player = thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER);
    struct {
        const char *what;
        bool pairs, pending, joins;
    } cases[] = {
        {"a prop", true, false, true},
        {"a prop that makes no pairs", false, false, false},
        {"a prop not shown yet", true, true, false},
    };
    // Each prop is deleted before the next is made, so a case cannot see a pair of an earlier one.
    // The check after the loop confirms that deleting the prop also took the pair from the
    // player's side.
    for (const auto &c : cases) {
        object *prop = thing(OBJ_CLUTTER, 1.0f);
        if (!c.pairs) prop->physics_info.flags &= ~PF_PAIRS;
        if (c.pending) prop->flags |= OF_PAIRS_PENDING;
        obj_pairs_join(prop);
        EXPECT_EQ(obj_pair_first_of(prop) != nullptr, c.joins) << c.what;
        obj_delete(prop);
    }
    EXPECT_EQ(obj_pair_first_of(player), nullptr);
}

TEST_F(Pairs, TheTwoThousandFortyNinthPairIsNotAdded) {
    // Each new player pairs with every prop and every player before it.
    object *player = thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER);
    std::vector<object *> props;
    for (int i = 0; i < 1000; i++)
        props.push_back(thing(OBJ_CLUTTER, 0.3f));
    // The player is announced once the props exist and pairs with all 1000. The props are never
    // announced themselves, and two props would be refused anyway, so the counts below come from
    // players alone.
    obj_notify_changed(player);
    object *second = thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER);
    obj_notify_changed(second);
    // The second player adds the 1000 props and the first player, 1001 pairs in all, which brings
    // the pool to 2001 of its 2048.
    EXPECT_EQ(obj_pair_count(), 1000 + 1001);
    EXPECT_EQ(obj_pair_refused_full(), 0);
    object *third = thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER);
    obj_notify_changed(third);
    EXPECT_EQ(obj_pair_count(), OBJ_MAX_PAIRS);
    // The third player asks for 1000 props and two players, 1002 pairs. Only 2048 - 2001 = 47 fit,
    // so 955 are refused and counted.
    EXPECT_EQ(obj_pair_refused_full(), 1002 - (OBJ_MAX_PAIRS - 2001));
    EXPECT_FALSE(obj_pair_add(third, props[999]));
    // Deleting an object frees its pairs for later ones.
    int with_player = 0;
    // Counted from the list before the deletion, because whether the third player's pair with the
    // first was among the 47 that fitted depends on the order in which pairs are made.
    for (obj_pair *p = obj_pair_first(); p; p = p->next)
        with_player += p->a == player || p->b == player;
    obj_delete(player);
    EXPECT_EQ(obj_pair_count(), OBJ_MAX_PAIRS - with_player);
    for (obj_pair *p = obj_pair_first(); p; p = p->next)
        ASSERT_TRUE(p->a != player && p->b != player);
    // The same pair was refused above while the pool was full, so its success shows that the freed
    // entries can be used again.
    EXPECT_TRUE(obj_pair_add(third, props[999]));
}

TEST_F(Pairs, RemovingAnObjectTheTableDoesNotHoldLeavesEveryPairAlone) {
    object *player = thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER);
    thing(OBJ_CLUTTER, 0.3f);
    thing(OBJ_CLUTTER, 0.3f);
    obj_notify_changed(player);
    ASSERT_EQ(obj_pair_count(), 2);
    object stray; // a record the table does not hold, even under a live handle
    // The second handle is the harder case. It leads to the player's live record, so removal has
    // to notice that the record passed in is a different one and leave the player's two pairs in
    // place.
    for (obj_handle h : {obj_handle(-1), player->handle}) {
        stray.handle = h;
        obj_interaction_remove(&stray);
        EXPECT_EQ(obj_pair_count(), 2) << h;
    }
}

TEST_F(Pairs, ANewObjectPairsWithWhatTheClassificationAllowsInTheOrderOfTheObjectList) {
    // Objects of every kind that pairs, made in mixed order (some the
    // classification takes, some it refuses); then a newcomer of each kind:
    // its pairs are exactly those a walk over every object would make, in
    // that walk's order (newest first on the active list).
    netgame_mode.in_netgame = true; // items pair with anyone
    // Three rounds give each kind a reach of 0.6, 1.0 and 1.4 at z = 0, 2 and 4, so sizes fall on
    // both sides of several limits. Entities are players in the middle round only. The newcomers
    // stand at z = -1, which puts all of these ahead of a weapon.
    const int kinds[] = {OBJ_CLUTTER, OBJ_ENTITY, OBJ_ITEM,   OBJ_DEBRIS, OBJ_CORPSE,
                         OBJ_TRIGGER, OBJ_ENTITY, OBJ_WEAPON, OBJ_CLUTTER};
    for (int round = 0; round < 3; round++)
        for (int k : kinds) {
            object *o = thing(k, 0.6f + 0.4f * float(round), {0, 0, 2.0f * float(round)},
                              round == 1 && k == OBJ_ENTITY ? uint32_t(OF_PLAYER) : 0u);
            if (k == OBJ_DEBRIS) o->type_class = o;
            if (k == OBJ_CORPSE) o->physics_info.flags |= PF_ENTITY_COLLIDE;
        }
    for (int k : kinds) {
        SCOPED_TRACE(k);
        object *fresh = thing(k, 1.0f, {0, 0, -1}, k == OBJ_ENTITY ? uint32_t(OF_PLAYER) : 0u);
        std::vector<object *> expected;
        // The expected list is built before the newcomer is announced. The walk also meets the
        // newcomer itself, which classification refuses, so it needs no special case.
        for (object *o = obj_first(); o; o = obj_next(o)) {
            uint32_t flags;
            if (!obj_pair_classify(fresh, o, flags)) expected.push_back(o);
        }
        obj_notify_changed(fresh);
        std::vector<object *> made;
        // An object's pairs are listed newest first. Inserting at the front turns them back into
        // the order in which they were made, to be compared with the walk.
        for (obj_pair *p = obj_pair_first_of(fresh); p; p = obj_pair_next_of(p, fresh))
            made.insert(made.begin(), p->a == fresh ? p->b : p->a);
        EXPECT_EQ(made, expected);
        // Removed so that the next kind faces the same 27 objects and not the newcomers before it.
        obj_delete(fresh);
    }
}

TEST_F(Pairs, EachObjectKnowsItsOwnPairsInTheOrderOfTheActiveList) {
    // Players and props made in turns, some deleted again: each object's
    // own pairs stay exactly those of the active list that hold it, in
    // that list's order, and a deletion leaves the others' order alone.
    std::vector<object *> live;
    // Compares the pairs reached from each object with those found by filtering the active list,
    // order included. A pair belongs to two objects, so the lengths must add up to twice the
    // count; a pair left with a deleted object would break that sum.
    auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        int total = 0;
        for (object *o : live) {
            std::vector<obj_pair *> own, expected;
            for (obj_pair *p = obj_pair_first_of(o); p; p = obj_pair_next_of(p, o))
                own.push_back(p);
            for (obj_pair *p = obj_pair_first(); p; p = p->next)
                if (p->a == o || p->b == o) expected.push_back(p);
            EXPECT_EQ(own, expected);
            total += (int)own.size();
        }
        EXPECT_EQ(total, 2 * obj_pair_count());
    };
    // Numbers 0, 3, 6 and 9 are players and the rest are props. A player pairs with everything
    // before it, 0 + 3 + 6 + 9 = 18, and a prop with the players before it, 2 + 4 + 6 + 8 = 20,
    // which makes 38 pairs.
    for (int i = 0; i < 12; i++) {
        object *o =
            i % 3 == 0 ? thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER) : thing(OBJ_CLUTTER, 0.3f);
        obj_notify_changed(o);
        live.push_back(o);
    }
    check("made");
    ASSERT_GT(obj_pair_count(), 20);
    std::vector<obj_pair *> before;
    for (obj_pair *p = obj_pair_first(); p; p = p->next)
        before.push_back(p);
    // The indices apply to the list as it shrinks. First the object made as number 6 goes, then
    // number 0, then number 5, which has moved to index 4 by then: two players and a prop.
    for (int k : {6, 0, 4}) {
        obj_delete(live[k]);
        live.erase(live.begin() + k);
    }
    check("some deleted");
    std::vector<obj_pair *> after, kept;
    for (obj_pair *p = obj_pair_first(); p; p = p->next)
        after.push_back(p);
    // Only addresses are compared, so entries already given back are not read. No pair is made
    // between the two walks, hence an address found in both is still the same pair.
    for (obj_pair *p : before)
        if (std::find(after.begin(), after.end(), p) != after.end()) kept.push_back(p);
    EXPECT_EQ(after, kept);
    // The newcomer's pairs are made after entries were given back, so the final check also covers
    // lists built once some pairs have been freed.
    object *late = thing(OBJ_ENTITY, 1.0f, {0, 0, 0}, OF_PLAYER);
    obj_notify_changed(late);
    live.push_back(late);
    check("one more");
}

TEST_F(Pairs, TriggersOfTheLinkedModeLoseAPairTouchedByAnother) {
    static int touches;
    // The counter is static for the hook's sake, so it keeps its value when the test is run again
    // in one process and is reset here.
    touches = 0;
    obj_phys.trigger_touch = [](object *, object *) { touches++; };
    object *trigger = thing(OBJ_TRIGGER, 1.0f);
    trigger_head *head = obj_trigger_head_of(trigger);
    head->activation_mode = TRIGGER_MODE_LINKED;
    object *stranger = thing(OBJ_ENTITY, 1.0f, {}, OF_PLAYER);
    obj_notify_changed(stranger);
    object *linked = thing(OBJ_ENTITY, 1.0f, {}, OF_PLAYER);
    // The link is stored before the second player is announced. The stranger is in no link and
    // still gets a pair, so in this mode the links are looked at during the pass and not when
    // pairs are made.
    varray_push(head->links, linked->handle);
    obj_notify_changed(linked);
    ASSERT_EQ(obj_pair_count(), 3); // two trigger pairs and the players' own
    // Both bodies are marked as moving, so the different outcome for the two comes from the link
    // and not from motion.
    stranger->physics_info.flags |= PF_MOVING;
    linked->physics_info.flags |= PF_MOVING;
    obj_collide_objects();
    EXPECT_EQ(touches, 1);
    EXPECT_EQ(obj_pair_count(), 2);
    // A second pass touches again through the one trigger pair left, so the linked pair survives
    // being touched while the stranger's was dropped without a call.
    obj_collide_objects();
    EXPECT_EQ(touches, 2);
    // Activation modes choose who may touch at all.
    enum { PLAYER, AI, VEHICLE };
    struct {
        int mode, who;
        bool pairs;
    } modes[] = {{0, PLAYER, true},  {0, AI, false},     {3, PLAYER, false}, {3, AI, true},
                 {4, PLAYER, false}, {4, VEHICLE, true}, {1, AI, true},      {2, PLAYER, true}};
    // An entity that is neither player nor vehicle counts as AI. Both orders are asked, since a
    // pair can be made from the trigger's side or from the entity's.
    for (const auto &m : modes) {
        head->activation_mode = m.mode;
        object *who = thing(OBJ_ENTITY, 1.0f, {}, m.who == PLAYER ? uint32_t(OF_PLAYER) : 0u);
        obj_entity_head_of(who)->vehicle = m.who == VEHICLE;
        EXPECT_EQ(classify(trigger, who) != "refused", m.pairs) << m.mode << " " << m.who;
        EXPECT_EQ(classify(who, trigger) != "refused", m.pairs) << m.mode << " " << m.who;
        obj_delete(who);
    }
    // A trigger used through its links feels no one.
    head->activation_mode = 1;
    head->flags |= TRIGGER_USE_LINKED;
    EXPECT_EQ(classify(trigger, stranger), "refused");
}

TEST_F(Pairs, APassMovesPairedBodiesApartAndSkipsAttachedOnes) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    // Two players' entities run into each other in the air.
    object *a =
        ball({8, 5, 10}, 0.5f, PF_ACTIVE | PF_PAIRS | PF_WORLD_COLLIDE, {30, 0, 0}, OBJ_ENTITY);
    object *b =
        ball({12, 5, 10}, 0.6f, PF_ACTIVE | PF_PAIRS | PF_WORLD_COLLIDE, {-30, 0, 0}, OBJ_ENTITY);
    // Set before b is announced: two entities without a player between them and without entity
    // collision would be refused. Reaches of 0.5 and 0.6 lie within the factor of two that gives
    // PAIR_ENTITIES.
    a->flags |= OF_PLAYER;
    obj_notify_changed(b);
    ASSERT_EQ(obj_pair_count(), 1);
    EXPECT_EQ(obj_pair_first()->flags, PAIR_ENTITIES);
    float gap = 1e9f;
    for (int i = 0; i < 60; i++) {
        obj_move_all();
        // The smallest distance over the whole run is kept, so a brief overlap in a single pass is
        // caught even if the bodies are apart at the end. The limit 1.1 is the sum of the radii.
        gap = std::min(gap, vector_distance(a->pos, b->pos));
    }
    EXPECT_GE(gap, 1.1f - 1e-4f); // never inside each other
    EXPECT_LT(a->pos.x, 8.0f);    // and bounced back
    EXPECT_GT(b->pos.x, 12.0f);

    // Attached to each other: the pass leaves them alone.
    for (bool attached : {false, true}) {
        obj_set_pos(a, {8, 5, 10});
        // The centres are 1.2 apart and the radii add up to 1.1, so 0.1 is left to close. At 30
        // each way the bodies close it well within one frame; a fraction of 1 then means that the
        // pass skipped them.
        obj_set_pos(b, {9.2f, 5, 10});
        a->physics_info.velocity = {30, 0, 0};
        b->physics_info.velocity = {-30, 0, 0};
        b->host_handle = attached ? a->handle : -1;
        begin_pass({a, b});
        obj_collide_objects();
        EXPECT_EQ(a->physics_info.contact.fraction < 1.0f, !attached);
    }
}

TEST_F(Pairs, AVehicleMeetsDebrisByTheirSpheres) {
    object *car = ball({0, 5, 0}, 0.5f, PF_ACTIVE | PF_PAIRS, {120, 0, 0}, OBJ_ENTITY);
    obj_entity_head_of(car)->vehicle = true;
    object *chunk = ball({2, 5, 0}, 0.8f, PF_ACTIVE | PF_PAIRS, {}, OBJ_DEBRIS);
    ASSERT_TRUE(obj_pair_add(car, chunk));
    // No flags were passed in, so obj_pair_add has classified the pair itself. Zero means spheres
    // on both sides, which is what the fraction below measures.
    ASSERT_EQ(obj_pair_first()->flags, 0u);
    begin_pass({car, chunk});
    obj_collide_objects();
    // Two units in the frame; the spheres touch after 0.7.
    EXPECT_NEAR(car->physics_info.contact.fraction, 0.35f, 1e-3f);
    EXPECT_EQ(car->physics_info.contact.hit_handle, chunk->handle);
}

TEST_F(Pairs, FiguresMeetAsCirclesOnlyWhenBothRun) {
    // One above the other, closing in along z: as circles in the plane they
    // meet, as spheres they pass.
    static const entity_motion_class cls{5.0f, 10.0f, 2.0f, 4.0f};
    for (bool both_run : {true, false}) {
        object *a = ball({0, 0, 0}, 0.5f, PF_ACTIVE | PF_PAIRS, {0, 0, 120}, OBJ_ENTITY);
        object *b = ball({0, 3, 3}, 0.5f, PF_ACTIVE | PF_PAIRS, {0, 0, -120}, OBJ_ENTITY);
        a->flags |= OF_PLAYER;
        for (object *o : {a, b}) {
            entity_motion &m = obj_entity_head_of(o)->motion;
            m.cls = &cls;
            // Only b changes between the rounds; a runs in both. The second round therefore shows
            // that one running figure is not enough for the circle test.
            m.mode = o == a || both_run ? &walk_run_mode : &walk_fall_mode;
        }
        ASSERT_TRUE(obj_pair_add(a, b));
        ASSERT_EQ(obj_pair_first()->flags, PAIR_ENTITIES);
        begin_pass({a, b});
        // Done after begin_pass and before the collision. The figures' own heights leave a gap, a
        // ending at 0.5 and b starting at 2.5, so without this the round could end at the boxes
        // and never reach the choice between circle and sphere.
        a->physics_info.box_max.y = 5; // boxes overlap despite the heights
        obj_collide_objects();
        // In the plane the centres are 3 apart and close by 4 in the frame, so circles of radius
        // 0.5 touch halfway through. As spheres the height of 3 alone exceeds the summed radii of
        // 1, and they cannot meet.
        EXPECT_EQ(a->physics_info.contact.fraction < 1.0f, both_run) << both_run;
        obj_delete(a);
        obj_delete(b);
    }
}

TEST_F(Pairs, APlayerMeetsTheSolidOfLargeDebrisNotItsSphereFromEitherSideOfThePair) {
    use_level(sb_make_box_room({0, 0, 0}, {40, 10, 10}));
    // Declared outside the loop so that the solid outlives the debris of both rounds, which hold a
    // plain pointer to it.
    OwnedSolid cube(block({-1, -1, -1}, {1, 1, 1}));
    for (bool player_first : {true, false}) {
        SCOPED_TRACE(player_first ? "player, debris" : "debris, player");
        // A radius of 1.2 is over the limit of 1 past which a player meets debris by its solid.
        // The sphere also reaches further than the cube's face, so the two ways of meeting give
        // different fractions.
        object *chunk = ball({20, 5, 5}, 1.2f, PF_PAIRS | PF_WORLD_COLLIDE, {}, OBJ_DEBRIS);
        chunk->type_class = static_cast<g_solid *>(cube);
        object *player = ball({16, 5, 5}, 0.5f, PF_ACTIVE | PF_PAIRS | PF_WORLD_COLLIDE,
                              {240, 0, 0}, OBJ_ENTITY);
        player->flags |= OF_PLAYER;
        ASSERT_TRUE(player_first ? obj_pair_add(player, chunk) : obj_pair_add(chunk, player));
        begin_pass({player, chunk});
        obj_collide_objects();
        // The block's face at 19, not the sphere's edge at 18.8.
        EXPECT_NEAR(player->physics_info.contact.fraction, 0.625f, 1e-4f);
        obj_delete(player);
        obj_delete(chunk);
    }
}

TEST_F(Pairs, BodiesPairedSphereOnSphereMeetAsSpheresThoughOneHasAMesh) {
    install_meshes();
    // Filled before the objects are made, since the load copies it. Its sphere has the same radius
    // as the plain ball, so both rounds expect the same fraction.
    mesh_template.cspheres = {{{0, 0, 0}, 0.5f}};
    // No mesh collision answers: only the spheres can meet, whichever of
    // the pair has the mesh.
    for (bool mesh_on_debris : {true, false}) {
        SCOPED_TRACE(mesh_on_debris ? "mesh on the debris" : "mesh on the prop");
        object *chunk = mesh_on_debris
                            ? make_with_mesh(OBJ_DEBRIS, "chunk.y3m", MESH_KIND_STATIC, {0, 5, 0})
                            : ball({0, 5, 0}, 0.5f, PF_WORLD_COLLIDE, {}, OBJ_DEBRIS);
        object *prop = mesh_on_debris
                           ? ball({2, 5, 0}, 0.5f, PF_WORLD_COLLIDE)
                           : make_with_mesh(OBJ_CLUTTER, "prop.y3m", MESH_KIND_STATIC, {2, 5, 0});
        ASSERT_NE((mesh_on_debris ? chunk : prop)->mesh, nullptr);
        chunk->physics_info.flags |= PF_ACTIVE | PF_PAIRS;
        prop->physics_info.flags |= PF_ACTIVE | PF_PAIRS;
        prop->physics_info.velocity = {-120, 0, 0};
        // The debris has to come first: classification refuses a prop followed by debris and takes
        // debris followed by a prop.
        ASSERT_TRUE(obj_pair_add(chunk, prop));
        ASSERT_EQ(obj_pair_first()->flags, 0u);
        begin_pass({chunk, prop});
        obj_collide_objects();
        // Two units in the frame; the spheres touch after one.
        EXPECT_NEAR(prop->physics_info.contact.fraction, 0.5f, 1e-3f);
        obj_delete(chunk);
        obj_delete(prop);
    }
}

TEST_F(Pairs, APlayersShotSetsOffAWeaponTriggerAheadOfItOnly) {
    object *player = thing(OBJ_ENTITY, 1.0f, {0, 0, -2}, OF_PLAYER);
    object *other = thing(OBJ_ENTITY, 1.0f, {3, 0, -2});
    object *ahead = thing(OBJ_TRIGGER, 1.0f, {0, 0, 10});
    object *behind = thing(OBJ_TRIGGER, 1.0f, {0, 0, -10});
    object *plain = thing(OBJ_TRIGGER, 1.0f, {0, 0, 10});
    // The plain trigger lies ahead as well but lacks this flag, so its refusal can only come from
    // the flag.
    for (object *t : {ahead, behind})
        obj_trigger_head_of(t)->flags |= TRIGGER_WEAPON;
    obj_create_info info;
    info.radius = 0.1f;
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    object *mine = shot(player->handle, info);
    object *theirs = shot(other->handle, info);
    // Each refused case differs from the first in one thing: the direction, the trigger's flag or
    // the shooter. The loop asks both orders, so the rule cannot hold from one side alone.
    const struct {
        const char *what;
        object *shot, *trigger;
        bool pairs;
    } cases[] = {
        {"a player's shot, weapon trigger ahead", mine, ahead, true},
        {"a player's shot, weapon trigger behind", mine, behind, false},
        {"a player's shot, a trigger of no weapon ahead", mine, plain, false},
        {"another's shot, weapon trigger ahead", theirs, ahead, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(classify(c.shot, c.trigger) != "refused", c.pairs) << c.what;
        EXPECT_EQ(classify(c.trigger, c.shot) != "refused", c.pairs) << c.what;
    }
}
