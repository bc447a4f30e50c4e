// Damage: the rules of obj_apply_damage (the floor, NaN, invulnerability,
// difficulty, the server's self, team, spawn and fall rules), explosions
// with line of sight and falloff, crater disturbances and the type names.

#include "physics_fixture.h"

#include "g_solid/delvecut.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/item_head.h"
#include "gamesrc/object/obj_damage.h"
#include "tests/support/player_heads.h"
#include "ysdk/timer/timestamp.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Filled by position in the tables below, so the order of the fields matters: {true, true, false,
// 1} is a netgame on its server, without split screen, of game type 1. Left at its defaults it is
// single play.
struct game_setup {
    bool netgame = false, server = false, split = false;
    int type = 0; // 0 deathmatch
    uint32_t options = 0;
};

} // namespace

// Fixture that lets a test choose the rules of play: play sets the network globals, and recording
// damage hooks note what gets past the checks of obj_apply_damage. The list they write to is
// static because the hooks capture nothing.
class Damage : public Physics {
  protected:
    // Amounts that reached a type's damage hook, after scaling. Empty means that the hit was
    // refused before the hook was called.
    static inline std::vector<float> taken;
    static inline game_setup game;
    // Two players on one team; their bodies are entities with OF_PLAYER.
    static inline player_head heads[2];
    // Points into heads. SetUp assigns new values to the heads in place, so these pointers stay
    // good from test to test.
    static inline player *players[2] = {as_player(heads[0]), as_player(heads[1])};
    int saved_difficulty = 0;

    void SetUp() override {
        Physics::SetUp();
        taken.clear();
        play({});
        for (player_head &h : heads)
            h = player_head{.team = 1};
        saved_difficulty = game_get_difficulty();
        game_set_difficulty(3);
        // Notes the amount and returns it without touching life, so a target can be hit repeatedly
        // without dying. Debris and weapons aren't given this hook, and a later test relies on
        // their own rules.
        auto handler = [](object *, float amount, obj_handle, int, const collide_info *, int) {
            taken.push_back(amount);
            return amount;
        };
        for (int type : {OBJ_ENTITY, OBJ_CLUTTER, OBJ_CORPSE})
            obj_type_table[type].damage = handler;
    }
    void TearDown() override {
        play({});
        game_set_difficulty(saved_difficulty);
        Physics::TearDown();
    }

    // Copies the whole set-up into the network globals, so nothing of an earlier one remains in
    // those fields, and play({}) brings back single play.
    static void play(const game_setup &setup) {
        game = setup;
        netgame_mode.in_netgame = setup.netgame;
        netgame_mode.is_server = setup.server;
        netgame_mode.split_screen = setup.split;
        netgame.game_type = setup.type;
        netgame.flags = setup.options;
    }

    // Links body and player both ways: the entity head points to the player, and the player's head
    // holds the body's handle. A second body for the same index takes over that handle.
    static object *player_body(int i, const vector &pos = {5, 2, 5}) {
        object *e = ball(pos, 0.5f, PF_WORLD_COLLIDE, {0, 0, 0}, OBJ_ENTITY);
        e->flags |= OF_PLAYER;
        obj_entity_head_of(e)->player = players[i];
        heads[i].entity_handle = e->handle;
        return e;
    }
    static object *monster(const vector &pos = {5, 2, 5}) {
        return ball(pos, 0.5f, PF_WORLD_COLLIDE, {0, 0, 0}, OBJ_ENTITY);
    }
};

TEST_F(Damage, TooLittleOrNotANumberIsNoDamageAtAll) {
    object *o = monster();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 0.0005 lies under the floor of 0.001 tested below. Infinity is refused although it is above
    // any floor, and a refusal here leaves not even OF_DAMAGED behind.
    for (float amount : {0.0005f, -5.0f, nan, inf}) {
        EXPECT_EQ(obj_apply_damage(o->handle, amount, -1, DAMAGE_BULLET, nullptr, -1, false), 0.0f);
        EXPECT_FALSE(o->flags & OF_DAMAGED) << amount;
    }
    EXPECT_TRUE(taken.empty());
    // The least that counts marks the object hit even when it is refused.
    o->flags |= OF_NO_DAMAGE;
    EXPECT_EQ(obj_apply_damage(o->handle, 0.001f, -1, DAMAGE_BULLET, nullptr, -1, false), 0.0f);
    EXPECT_TRUE(o->flags & OF_DAMAGED);
    EXPECT_TRUE(taken.empty());
    // Forced damage passes it.
    EXPECT_EQ(obj_apply_damage(o->handle, 5.0f, -1, DAMAGE_FALL, nullptr, -1, true), 5.0f);
    // Fire, as burning particles deal it, passes the same rules.
    o->flags &= ~uint32_t(OF_NO_DAMAGE);
    obj_apply_damage(o->handle, 2.0f, -1, DAMAGE_FIRE, nullptr, -1, false);
    EXPECT_EQ(taken, (std::vector<float>{5.0f, 2.0f}));
    // A stale handle is nobody.
    obj_handle h = o->handle;
    obj_delete(o);
    EXPECT_EQ(obj_apply_damage(h, 5.0f, -1, DAMAGE_BULLET, nullptr, -1, false), 0.0f);
}

TEST_F(Damage, RulesOfPlayAndOfTheServerScaleOrRefuse) {
    // Each row deals 10 to one body and expects 10 * expect back. At difficulty 0 in single play a
    // player takes 10 * 0.1 = 1, while a monster hit by the player takes the full 10.
    struct {
        const char *what;
        game_setup setup;
        int difficulty;
        // 0, 1: players' bodies; 2: a monster; 3: player 1's body as a
        // remote machine's, known only by the list of players; -1: none
        int target, source;
        int type;
        float expect;  // share of 10 taken; 0: refused
        int team1 = 1; // player 1's team; player 0 plays on team 1
    } cases[] = {
        {"single play, a player at difficulty 0", {}, 0, 0, 2, DAMAGE_BULLET, 0.1f},
        {"single play, a player at difficulty 3", {}, 3, 0, 2, DAMAGE_BULLET, 0.55f},
        {"single play, a monster hit by the player", {}, 0, 2, 0, DAMAGE_BULLET, 1.0f},
        {"netgame, hit by the level at difficulty 2", {true, true}, 2, 0, -1, DAMAGE_BULLET, 0.8f},
        {"netgame, hit by a player", {true, true}, 0, 0, 1, DAMAGE_BULLET, 1.0f},
        {"split screen, a monster's hit", {false, false, true}, 1, 0, 2, DAMAGE_BULLET, 0.6f},
        {"server, own rocket", {true, true}, 0, 0, 0, DAMAGE_EXPLOSIVE, 0.75f},
        {"server, team mate", {true, true, false, 1}, 3, 0, 1, DAMAGE_BULLET, 0.0f},
        {"server, team mate, team damage on",
         {true, true, false, 1, NETOPT_TEAM_DAMAGE},
         3,
         0,
         1,
         DAMAGE_BULLET,
         1.0f},
        {"server, deathmatch: no teams", {true, true, false, 0}, 3, 0, 1, DAMAGE_BULLET, 1.0f},
        {"server, fall without the option", {true, true}, 0, 0, -1, DAMAGE_FALL, 0.0f},
        {"server, half fall damage",
         {true, true, false, 0, NETOPT_HALF_FALL_DAMAGE},
         0,
         0,
         -1,
         DAMAGE_FALL,
         0.5f},
        {"server, full fall damage",
         {true, true, false, 0, NETOPT_FULL_FALL_DAMAGE | NETOPT_HALF_FALL_DAMAGE},
         0,
         0,
         -1,
         DAMAGE_FALL,
         1.0f},
        {"single play, a fall is not scaled", {}, 0, 0, -1, DAMAGE_FALL, 1.0f},
        {"client, a fall: the server's rules are not its own", {true}, 0, 0, -1, DAMAGE_FALL, 1.0f},
        {"server, a remote team mate", {true, true, false, 1}, 3, 3, 0, DAMAGE_BULLET, 0.0f},
        {"server, a remote foe", {true, true, false, 1}, 3, 3, 0, DAMAGE_BULLET, 1.0f, 2},
    };
    tests_set_player_list({&heads[0], &heads[1]});
    for (const auto &c : cases) {
        object *p0 = player_body(0), *p1 = player_body(1), *m = monster();
        object *remote = monster();
        // Marked as a player, but its entity head is given no player pointer, so the way to its
        // player is the handle stored in heads[1], which this body takes over from p1. p1 still
        // leads to player 1 through its own entity head.
        remote->flags |= OF_PLAYER;
        heads[1].entity_handle = remote->handle;
        heads[1].team = c.team1;
        object *who[4] = {p0, p1, m, remote};
        play(c.setup);
        game_set_difficulty(c.difficulty);
        taken.clear();
        obj_handle source = c.source < 0 ? -1 : who[c.source]->handle;
        float got =
            obj_apply_damage(who[c.target]->handle, 10.0f, source, c.type, nullptr, -1, false);
        EXPECT_NEAR(got, 10.0f * c.expect, 1e-4f) << c.what;
        EXPECT_EQ(taken.size(), c.expect > 0.0f ? 1u : 0u) << c.what;
        for (object *o : who)
            obj_delete(o);
    }
}

TEST_F(Damage, ProtectionOnTheServerAndTheTypesOwnRules) {
    play({true, true});
    object *p0 = player_body(0);
    object *p1 = player_body(1);
    timestamp_set(heads[0].respawn_timer, 1000); // just respawned
    EXPECT_EQ(obj_apply_damage(p0->handle, 10, p1->handle, DAMAGE_BULLET, nullptr, -1, false), 0);
    // Each protection is taken away before the next is tried, so that each refusal here has one
    // cause.
    timestamp_reset(heads[0].respawn_timer);
    // Invulnerable (the entity's god flag).
    obj_entity_head_of(p0)->flags2 = EF2_INVULNERABLE;
    EXPECT_EQ(obj_apply_damage(p0->handle, 10, p1->handle, DAMAGE_BULLET, nullptr, -1, false), 0);
    obj_entity_head_of(p0)->flags2 = 0;
    // A nano shield with armor left takes the hit.
    ::nano_shield shield;
    obj_entity_head_of(p0)->nano_shield = &shield;
    // The armour of 5 is less than the hit of 10, yet the call returns 0 and nothing is passed on
    // to the body.
    p0->armor = 5.0f;
    EXPECT_EQ(obj_apply_damage(p0->handle, 10, p1->handle, DAMAGE_BULLET, nullptr, -1, false), 0);
    obj_entity_head_of(p0)->nano_shield = nullptr;
    p0->armor = 0.0f;
    EXPECT_TRUE(taken.empty());

    // Debris shrugs off hits of 100 or less; a projectile takes any.
    play({});
    // These two types don't have the recording hook, so life itself is checked. A hit of 100
    // leaves debris at 100, while 101 is taken whole, 100 - 101 = -1, and not just the excess of
    // 1.
    object *d = ball({2, 2, 2}, 0.3f, PF_WORLD_COLLIDE, {0, 0, 0}, OBJ_DEBRIS);
    object *w = ball({3, 2, 2}, 0.3f, PF_WORLD_COLLIDE, {0, 0, 0}, OBJ_WEAPON);
    obj_apply_damage(d->handle, 100, -1, DAMAGE_EXPLOSIVE, nullptr, -1, false);
    EXPECT_FLOAT_EQ(d->life, 100.0f);
    obj_apply_damage(d->handle, 101, -1, DAMAGE_EXPLOSIVE, nullptr, -1, false);
    EXPECT_FLOAT_EQ(d->life, -1.0f);
    obj_apply_damage(w->handle, 30, -1, DAMAGE_EXPLOSIVE, nullptr, -1, false);
    EXPECT_FLOAT_EQ(w->life, 70.0f);

    // A player left with half a point of life or less is dead.
    obj_type_table[OBJ_ENTITY].damage = [](object *o, float amount, obj_handle, int,
                                           const collide_info *, int) {
        // Unlike the recording hook this one lowers life, which the rule needs. It does no
        // rounding itself, so the change to 0 has to come from obj_apply_damage after it returns.
        o->life -= amount;
        return amount;
    };
    // 1 - 0.6 leaves 0.4 and 1 - 0.5 leaves exactly 0.5, and both end at 0. The hit of 0.49
    // further down leaves 0.51, just over the limit, and that stays.
    for (float hit : {0.6f, 0.5f}) {
        p0->life = 1.0f;
        obj_apply_damage(p0->handle, hit, -1, DAMAGE_BULLET, nullptr, -1, true);
        EXPECT_FLOAT_EQ(p0->life, 0.0f) << hit;
    }
    p0->life = 1.0f;
    obj_apply_damage(p0->handle, 0.49f, -1, DAMAGE_BULLET, nullptr, -1, true);
    EXPECT_FLOAT_EQ(p0->life, 0.51f);
}

TEST_F(Damage, AnExplosionFallsOffWithDistanceAndStopsAtWalls) {
    // A room with a wall of rock across it at x 9..11.
    solid_builder b;
    sb_begin(b);
    sb_box room{{0, 0, 0}, {20, 10, 10}, 0};
    sb_add_rooms(b, &room, 1);
    sb_add_block(b, b.solid->rooms[0], {9, 0, 0}, {11, 10, 10});
    use_level(sb_finish(b));
    const vector centre{8, 5, 5};
    const float radius = 5.0f;
    // The share is 1 - distance / radius: 2.5 of 5 gives 0.5, or 20 damage, and 4.5 gives 0.1, or
    // 4. The target at x 11.6 is 3.6 away and would take some, but the rock stands between. The
    // last is sqrt(4.5^2 + 3^2) = 5.4 away, though its box from x 3.1 to 3.9 crosses the blast's,
    // which starts at x 3.
    struct {
        vector at;
        float expect; // share of 40
    } cases[] = {
        {{8, 5, 5}, 1.0f},     // at the centre
        {{8, 5, 7.5f}, 0.5f},  // half way out
        {{8, 5, 9.5f}, 0.1f},  // near the rim
        {{11.6f, 5, 5}, 0.0f}, // behind the wall, within the radius
        {{3.5f, 5, 8}, 0.0f},  // its box overlaps, its centre is outside
    };
    for (const auto &c : cases) {
        object *target = body(OBJ_CLUTTER, c.at, {{{0, 0, 0}, 0.4f}}, PF_WORLD_COLLIDE);
        taken.clear();
        obj_damage_area(centre, 40.0f, radius, -1, DAMAGE_EXPLOSIVE);
        float got = taken.empty() ? 0.0f : taken[0];
        EXPECT_NEAR(got, 40.0f * c.expect, 1e-3f) << c.at.x << " " << c.at.z;
        obj_delete(target);
    }
    // Nothing for the hidden, nor for whoever rides a vehicle.
    object *car = monster({8, 5, 6});
    obj_entity_head_of(car)->vehicle = true;
    object *hidden = monster({8, 5, 5});
    hidden->flags |= OF_HIDDEN;
    // One unit from the centre and well in reach, so host_handle is what spares it. The hidden one
    // sits at the centre itself and would otherwise take the full 40.
    object *rider = monster({8, 5, 4});
    rider->host_handle = car->handle;
    taken.clear();
    obj_damage_area(centre, 40.0f, radius, -1, DAMAGE_EXPLOSIVE);
    EXPECT_EQ(taken.size(), 1u) << "the vehicle only";
    for (object *o : {car, hidden, rider})
        obj_delete(o);
    // Nothing for no radius or a bad amount.
    object *target = body(OBJ_CLUTTER, centre, {{{0, 0, 0}, 0.4f}}, PF_WORLD_COLLIDE);
    taken.clear();
    const float inf = std::numeric_limits<float>::infinity();
    // The target stands at the centre, so a call that got through would show up in taken. A radius
    // of 0.1 already counts as none.
    EXPECT_FALSE(obj_damage_area(centre, 40.0f, 0.1f, -1, DAMAGE_EXPLOSIVE));
    EXPECT_FALSE(obj_damage_area(centre, 0.0f, radius, -1, DAMAGE_EXPLOSIVE));
    EXPECT_FALSE(obj_damage_area(centre, std::nanf(""), radius, -1, DAMAGE_EXPLOSIVE));
    EXPECT_FALSE(obj_damage_area(centre, inf, radius, -1, DAMAGE_EXPLOSIVE));
    EXPECT_FALSE(obj_damage_area(centre, 40.0f, inf, -1, DAMAGE_EXPLOSIVE));
    EXPECT_FALSE(obj_damage_area({8, std::nanf(""), 5}, 40.0f, radius, -1, DAMAGE_EXPLOSIVE));
    EXPECT_TRUE(taken.empty());
    (void)target;
}

TEST_F(Damage, AnExplosionTellsACharacterWhichWayItFallsAndAShieldTakesItInstead) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    static int direction;
    static std::vector<std::string> shield;
    obj_phys.entity_set_death_direction = [](object *, int d) { direction = d; };
    obj_phys.entity_shield_hit = [](object *, const vector &) { shield.push_back("hit"); };
    obj_phys.entity_shield_break = [](object *) { shield.push_back("broken"); };
    install_meshes();
    // A character at (10, 5, 10) facing +z; the blast's side decides.
    struct {
        vector centre;
        float life;
        int expect; // -1: none set
    } falls[] = {
        {{10, 5, 8}, 100, 6},   // from behind: thrown forwards
        {{10, 5, 12}, 100, 7},  // from the front
        {{8, 5, 10}, 100, 7},   // from the side counts as the front
        {{10, 5, 8}, 0.0f, -1}, // already dead
    };
    // A blast from the side is at right angles to the facing, neither before nor behind, and the
    // table puts it with the front. The dead character still takes its hit, as the count of 1 in
    // every row shows, but no direction is set.
    for (const auto &f : falls) {
        object *e = make_with_mesh(OBJ_ENTITY, "soldier.y3c", MESH_KIND_CHARACTER, {10, 5, 10});
        ASSERT_NE(e, nullptr);
        e->life = f.life;
        direction = -1;
        taken.clear();
        obj_damage_area(f.centre, 40.0f, 5.0f, -1, DAMAGE_EXPLOSIVE);
        EXPECT_EQ(direction, f.expect) << f.centre.x << " " << f.centre.z;
        EXPECT_EQ(taken.size(), 1u);
        obj_delete(e);
    }

    // A raised nano shield takes a blast that reaches its sphere on its
    // armour, scaled by distance, and breaks when that runs out. Its sphere
    // reaches past the blast's radius, where the blast takes nothing.
    struct {
        // The blast is 40 over a radius of 5. At 2.5 it costs 20 armour: 30 becomes 10, and 20
        // becomes 0, which reports the break before the hit. At 5.5 the plain formula gives 40 *
        // (1 - 1.1) = -4, which taken from the armour would raise it to 34, so the row expects 30
        // unchanged.
        float dist, armor;
        bool no_damage;
        float armor_after;
        std::vector<std::string> expect;
    } shields[] = {
        {2.5f, 30, false, 10, {"hit"}},          // half the 40
        {2.5f, 20, false, 0, {"broken", "hit"}}, // exactly used up
        {2.5f, 20, true, 20, {"hit"}},           // takes no damage: only felt
        {5.5f, 30, false, 30, {"hit"}},          // past the radius: felt, never gained
    };
    for (const auto &c : shields) {
        object *e = monster({10, 5, 10});
        ::nano_shield held;
        obj_entity_head_of(e)->nano_shield = &held;
        e->armor = c.armor;
        if (c.no_damage) e->flags |= OF_NO_DAMAGE;
        shield.clear();
        taken.clear();
        obj_damage_area({10 - c.dist, 5, 10}, 40.0f, 5.0f, -1, DAMAGE_EXPLOSIVE);
        EXPECT_FLOAT_EQ(e->armor, c.armor_after) << c.dist << " " << c.armor;
        EXPECT_EQ(shield, c.expect) << c.dist << " " << c.armor;
        EXPECT_TRUE(taken.empty());
        // The shield held ends with this pass of the loop, so the pointer to it is cleared before
        // the entity is deleted.
        obj_entity_head_of(e)->nano_shield = nullptr;
        obj_delete(e);
    }

    // A player right at the blast's rim is neither hurt nor shown a hit.
    for (float dist : {4.9f, 5.0f}) {
        // At 4.9 the share is 0.02, so 0.8 of the 40 gets through, above the floor of 0.001. At
        // 5.0 the share is 0, and the player mustn't be shown a direction either.
        object *p = player_body(0, {10, 5, 10 + dist});
        heads[0].flags = 0;
        taken.clear();
        obj_damage_area({10, 5, 10}, 40.0f, 5.0f, -1, DAMAGE_EXPLOSIVE);
        EXPECT_EQ(taken.size(), dist < 5.0f ? 1u : 0u) << dist;
        EXPECT_EQ(game_player_damage_directions(players[0]) != 0, dist < 5.0f) << dist;
        obj_delete(p);
    }
}

TEST_F(Damage, OnAServerABlastOfAnAmplifiedShooterIsScaled) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    const float saved = game_multi_damage_modifier;
    // A global, doubled here so that an amplified blast on a server gives 40 * 2 = 80, and put
    // back at the end of the test.
    game_multi_damage_modifier = 2.0f;
    struct {
        game_setup setup;
        bool amplified;
        float expect;
    } cases[] = {
        {{true, true}, true, 80.0f},
        {{true, true}, false, 40.0f},
        {{false, false, true}, true, 40.0f}, // split screen: no server
    };
    for (const auto &c : cases) {
        play(c.setup);
        object *shooter = player_body(0, {2, 5, 2});
        obj_entity_head_of(shooter)->flags2 = c.amplified ? uint32_t(EF2_DAMAGE_AMP) : 0u;
        object *target = body(OBJ_CLUTTER, {10, 5, 10}, {{{0, 0, 0}, 0.4f}}, PF_WORLD_COLLIDE);
        taken.clear();
        obj_damage_area({10, 5, 10}, 40.0f, 5.0f, shooter->handle, DAMAGE_EXPLOSIVE);
        EXPECT_EQ(taken, std::vector<float>{c.expect}) << c.amplified;
        obj_delete(target);
        obj_delete(shooter);
    }
    game_multi_damage_modifier = saved;
}

TEST_F(Damage, ACraterWakesBodiesAndRemovesWhatCannotFall) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    object *crate = ball({5, 1, 5}, 0.5f, PF_GRAVITY | PF_WORLD_COLLIDE, {0, 0, 0}, OBJ_DEBRIS);
    object *prop = ball({5, 1, 6}, 0.5f, 0, {0, 0, 0}, OBJ_CLUTTER);
    object *kept = ball({5, 1, 7}, 0.5f, 0, {0, 0, 0}, OBJ_CLUTTER);
    kept->flags |= OF_NO_DAMAGE;
    object *far = ball({15, 1, 15}, 0.5f, 0, {0, 0, 0}, OBJ_CLUTTER);
    // In the cut, clutter goes though it could fall, and so does what
    // cannot fall.
    object *crate_prop = ball({5, 1, 5}, 0.5f, PF_GRAVITY, {0, 0, 0}, OBJ_CLUTTER);
    object *stuck = ball({5, 1, 5}, 0.5f, 0, {0, 0, 0}, OBJ_DEBRIS);
    // The box of one loose piece. It holds the bodies at z 5, 6 and 7, and ends short of beside,
    // which spans z 8.5 to 9.5.
    const vector mn{4, 0, 4}, mx{6, 2, 8};
    // A cut of no size (no cutter's shape) reaches nothing about its
    // centre: only its loose pieces' boxes count.
    object *beside = ball({5, 1, 9}, 0.5f, 0, {0, 0, 0}, OBJ_CLUTTER);
    obj_crater_hit_objects({5, 1, 9}, 0.0f, nullptr, nullptr, 0, true);
    EXPECT_FALSE(beside->flags & OF_DEAD);
    obj_crater_hit_objects({5, 0, 5}, 0.0f, &mn, &mx, 1, true);
    // The same box gives three outcomes: debris with gravity is woken, debris without it and
    // clutter of either sort are flagged dead, and OF_NO_DAMAGE keeps clutter in place.
    EXPECT_TRUE(crate->physics_info.flags & PF_ACTIVE);
    EXPECT_FALSE(crate->flags & OF_DEAD);
    EXPECT_TRUE(crate_prop->flags & OF_DEAD);
    EXPECT_FALSE(crate_prop->physics_info.flags & PF_ACTIVE);
    EXPECT_TRUE(stuck->flags & OF_DEAD);
    EXPECT_TRUE(prop->flags & OF_DEAD);
    EXPECT_FALSE(kept->flags & OF_DEAD);
    EXPECT_FALSE(far->flags & OF_DEAD);
    // Near the centre small clutter goes, large clutter only wakes.
    far->radius = 3.5f;
    object *small = ball({15, 1, 16}, 0.5f, 0, {0, 0, 0}, OBJ_CLUTTER);
    object *spared = ball({15, 1, 14}, 0.5f, 0, {0, 0, 0}, OBJ_CLUTTER);
    // A NaN in one coordinate makes the whole centre void. The object spared is checked before the
    // next call, whose centre is just 1.5 away from it and whose radius is 2.
    obj_crater_hit_objects({15, 1, std::nanf("")}, 2.0f, nullptr, nullptr, 0, true);
    EXPECT_FALSE(spared->flags & OF_DEAD); // no centre reaches nothing
    // Both small and far lie 0.5 from this centre, so the different outcome comes from their size,
    // 0.5 against 3.5.
    obj_crater_hit_objects({15, 1, 15.5f}, 2.0f, nullptr, nullptr, 0, true);
    EXPECT_TRUE(small->flags & OF_DEAD);
    EXPECT_FALSE(far->flags & OF_DEAD);
}

TEST_F(Damage, ACraterNearbyRemovesSmallThingsAndWakesTheRestOfTheBodies) {
    use_level(sb_make_box_room({0, 0, 0}, {20, 10, 20}));
    object *mover = make(OBJ_MOVER, {2, 1, 2});
    // Names the one thing a row changes from the plain case, a body of radius 0.5 at a distance of
    // 1.
    enum { NONE, LIQUID, NETGAME, NO_PICKUP, HIDDEN, ON_MOVER, BIG, KEPT_SIZE, FAR, TOUCHING };
    // A row with neither dead nor awake expects the object to be left alone. Size decides for
    // clutter: 0.5 is removed, while 3.0 and 3.5 stay and are woken if they have gravity. The
    // entity, debris and shot rows wake without PF_GRAVITY.
    struct {
        const char *what;
        int type;
        uint32_t pflags;
        int twist;
        bool dead, awake;
    } cases[] = {
        {"small prop", OBJ_CLUTTER, 0, NONE, true, false},
        {"small prop just touching", OBJ_CLUTTER, PF_WORLD_COLLIDE, TOUCHING, true, false},
        {"big prop", OBJ_CLUTTER, PF_GRAVITY, BIG, false, true},
        {"big prop that cannot fall", OBJ_CLUTTER, 0, BIG, false, false},
        {"prop just large enough to stay", OBJ_CLUTTER, PF_GRAVITY, KEPT_SIZE, false, true},
        {"item", OBJ_ITEM, 0, NONE, true, false},
        {"item, netgame", OBJ_ITEM, 0, NETGAME, false, false},
        {"item no one picks up", OBJ_ITEM, 0, NO_PICKUP, false, false},
        {"corpse", OBJ_CORPSE, 0, NONE, true, false},
        {"hidden corpse", OBJ_CORPSE, 0, HIDDEN, false, false},
        {"falling debris", OBJ_DEBRIS, PF_WORLD_COLLIDE, NONE, false, true},
        {"entity", OBJ_ENTITY, PF_ENTITY_COLLIDE, NONE, false, true},
        {"entity in liquid", OBJ_ENTITY, PF_ENTITY_COLLIDE, LIQUID, false, false},
        {"entity on a mover", OBJ_ENTITY, PF_ENTITY_COLLIDE, ON_MOVER, false, false},
        {"entity out of reach", OBJ_ENTITY, PF_ENTITY_COLLIDE, FAR, false, false},
        {"trigger", OBJ_TRIGGER, PF_GRAVITY, NONE, false, false},
        {"shot", OBJ_WEAPON, PF_PAIRS, NONE, false, true},
    };
    for (const auto &c : cases) {
        netgame_mode.in_netgame = c.twist == NETGAME;
        // Out of reach, or its sphere just touching the crater's.
        const float z = c.twist == FAR ? 14.0f : c.twist == TOUCHING ? 12.5f : 11.0f;
        object *o = ball({10, 1, z}, 0.5f, c.pflags, {}, c.type);
        o->radius = c.twist == BIG ? 3.5f : c.twist == KEPT_SIZE ? 3.0f : 0.5f;
        if (c.twist == LIQUID) o->flags |= OF_IN_LIQUID;
        if (c.twist == HIDDEN) o->flags |= OF_HIDDEN;
        if (c.twist == ON_MOVER) o->parent_handle = mover->handle;
        if (c.twist == NO_PICKUP) static_cast<item_head *>(o)->item_flags |= ITEM_NO_PICKUP;
        obj_crater_hit_objects({10, 1, 10}, 2.0f, nullptr, nullptr, 0, true);
        EXPECT_EQ((o->flags & OF_DEAD) != 0, c.dead) << c.what;
        EXPECT_EQ((o->physics_info.flags & PF_ACTIVE) != 0, c.awake) << c.what;
        obj_delete(o);
    }
    netgame_mode.in_netgame = false;
}

TEST(DamageTypes, NamesIgnoreCaseAndOthersAreNone) {
    EXPECT_EQ(obj_damage_type_from_name("EXPLOSIVE"), DAMAGE_EXPLOSIVE);
    EXPECT_EQ(obj_damage_type_from_name("armor piercing bullet"), DAMAGE_ARMOR_PIERCING_BULLET);
    EXPECT_EQ(obj_damage_type_from_name(""), DAMAGE_NONE);
    // DAMAGE_FALL exists, but the word fall isn't among the accepted names, so it can't be used to
    // pick that type by text.
    EXPECT_EQ(obj_damage_type_from_name("fall"), DAMAGE_NONE);
}
