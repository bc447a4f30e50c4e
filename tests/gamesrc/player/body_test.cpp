// The player's body: what player_create_entity makes of it in single play
// and in a netgame (the start switches, the default weapon, the Riot Stick,
// team skins), the second local player's uid, the hit directions, killing
// oneself and the score.
#include "gamesrc/gamewide/game.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/zq/switches.h"
#include "tests/gamesrc/player/player_fixture.h"
#include "tests/support/stand_ins.h"
#include "tools/images/image_writers.h"
#include "ysdk/console/console.h"

namespace {

using namespace player_fixture;

// The netgame mode and the start switches are global, so they are put back before the base class
// tears down. Otherwise a test that sets them would change how the next test's body is made.
class Body : public PlayerWorld {
  protected:
    void TearDown() override {
        multi_set_in_netgame(false);
        zq_switches.start_pos_set = zq_switches.start_dir_set = false;
        PlayerWorld::TearDown();
    }
};

TEST_F(Body, SinglePlayerBodyGetsTheDefaultWeaponAloneWithFullAmmo) {
    me()->team = 1;
    // An item held before the spawn, to show that making a body empties the player's items.
    me()->items_held[5] = 1;
    entity *e = spawn({1, 2, 3});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(me()->entity_handle, e->handle);
    EXPECT_EQ(player_from_entity_handle(e->handle), me());
    EXPECT_EQ(e->player, me());
    EXPECT_EQ(entity_local_player, e);
    // The qualifier picks the flags declared in object, which is where OF_PLAYER belongs.
    EXPECT_TRUE(e->object::flags & OF_PLAYER);
    EXPECT_EQ(e->uid, PLAYER_1_UID);
    // The body carries two team values: player team 1 gives 2 in team, while aux_byte keeps the 1
    // unchanged.
    EXPECT_EQ(e->team, 2) << "the player's side";
    EXPECT_EQ(e->aux_byte, 1) << "the team byte the netgame reads";
    EXPECT_EQ(me()->items_held[5], 0);
    EXPECT_TRUE(vector_nearly_equal(e->pos, {1, 2, 3}));

    EXPECT_FALSE(ai_has_weapon(e->ai, RIFLE)) << "the class's own weapons are taken away";
    EXPECT_EQ(e->ai.weapon, HANDGUN);
    // The 96 in reserve is held apart from the 12 already loaded in the clip.
    EXPECT_EQ(reserve_of(HANDGUN), 96);
    EXPECT_EQ(e->ai.clip[HANDGUN], 12);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "camera"), calls.end())
        << "the camera comes to the body";
}

TEST_F(Body, NetgameBodyGetsThreeClipsAndTheRiotStick) {
    multi_set_in_netgame(true);
    entity *e = spawn();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ai.weapon, HANDGUN);
    // Three clips of 12, against the 96 that single play gives for the same weapon.
    EXPECT_EQ(reserve_of(HANDGUN), 36);
    EXPECT_TRUE(ai_has_weapon(e->ai, RIOT_STICK));
    EXPECT_EQ(reserve_of(RIOT_STICK), 10);
    // The Riot Stick arrives with a full clip of 10 besides its 10 in reserve, but the handgun
    // stays the weapon in hand.
    EXPECT_EQ(e->ai.clip[RIOT_STICK], 10);
}

TEST_F(Body, AnUnknownDefaultWeaponGivesNoneButTheRiotStickStillComes) {
    // A name that no weapon has. The copy is bounded by the size of the global buffer.
    std::snprintf(game_default_player_weapon, sizeof game_default_player_weapon, "%s", "spoon");
    entity *e = spawn();
    EXPECT_EQ(e->ai.weapon, -1);
    // Goes through the whole weapon table, because the weapons of the entity class must be gone
    // too and not just the default one.
    for (int w = 0; w < weapon_count; ++w)
        EXPECT_FALSE(ai_has_weapon(e->ai, w)) << w;
    // Starts over with fresh players, so that the second half spawns a first body again, this time
    // in a netgame. The unknown weapon name stays in force, as the -1 below shows.
    player_delete_all();
    player_module_init(false);
    multi_set_in_netgame(true);
    e = spawn();
    EXPECT_EQ(e->ai.weapon, -1);
    // The stick is carried but not selected: the weapon in hand remains -1 when the default one is
    // unknown.
    EXPECT_TRUE(ai_has_weapon(e->ai, RIOT_STICK));
}

TEST_F(Body, StartSwitchesPlaceTheFirstBodyOnly) {
    zq_switches.start_pos = {5, 1, -2};
    // Deliberately not of unit length: the body's forward vector must come out normalized, as (-1,
    // 0, 0).
    zq_switches.start_dir = {-3, 0, 0};
    zq_switches.start_pos_set = zq_switches.start_dir_set = true;
    entity *e = spawn({1, 1, 1});
    EXPECT_TRUE(vector_nearly_equal(e->pos, {5, 1, -2}));
    EXPECT_TRUE(vector_nearly_equal(e->orient.fvec, {-1, 0, 0}));
    // Making the body uses the switches up by clearing both flags. That is why the second spawn
    // lands at the position it was given.
    EXPECT_FALSE(zq_switches.start_pos_set || zq_switches.start_dir_set);
    e = spawn({1, 1, 1});
    EXPECT_TRUE(vector_nearly_equal(e->pos, {1, 1, 1}));
}

TEST_F(Body, TheSecondLocalPlayersBodyHasItsOwnUid) {
    player *two = player_create(true);
    // Calls player_create_entity directly, since the spawn helper makes the body of me() and this
    // one belongs to the second player.
    entity *e = player_create_entity(two, two->entity_class, {0, 0, 0},
                                     {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -1);
    EXPECT_EQ(e->uid, PLAYER_2_UID);
    EXPECT_EQ(e->player, two);
    // The pointer to the local player's entity is kept for the first player and must not move to
    // the second one's body.
    EXPECT_NE(entity_local_player, e);
}

TEST_F(Body, TeamGamesAddTeamSkinsToTheClassOnce) {
    // The red variant of the figure's texture exists, the blue one not.
    tga_fixture red;
    red.width = red.height = 2;
    // Two by two pixels at three bytes each. The content doesn't matter, because the test looks at
    // texture names only.
    red.pixels.assign(2 * 2 * 3, 200);
    ASSERT_TRUE(fixture_write_file(root.path() + "/figure_red.tga", tga_fixture_bytes(red)));
    mount();
    multi_set_in_netgame(true);
    netgame.game_type = MULTI_TEAM_DEATHMATCH;
    multi_character wears_default;
    std::snprintf(wears_default.skin, sizeof wears_default.skin, "%s", "default");
    entity_mp_character_add(wears_default);
    const entity_info &c = *entity_class_get(me()->entity_class);
    // c is a reference to the class itself, so the skin count read after the spawns is the updated
    // one. It has to start at 0 for the 2 below to mean anything.
    ASSERT_EQ(c.skin_count, 0);
    // Two bodies of the same class: if each spawn added the skins again, the count would be 4.
    for (int spawn_count = 0; spawn_count < 2; ++spawn_count)
        player_create_entity(me(), me()->entity_class, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                             0);
    ASSERT_EQ(c.skin_count, 2);
    EXPECT_STREQ(c.skins[0].name.c_str(), "default_red");
    EXPECT_STREQ(c.skins[1].name.c_str(), "default_blue");
    ASSERT_GT(c.skins[0].texture_count, 0);
    EXPECT_STREQ(c.skins[0].textures[0].c_str(), "figure_red.tga");
    // With no blue variant on disk the skin is still added, but it keeps the plain texture of the
    // figure.
    EXPECT_STREQ(c.skins[1].textures[0].c_str(), "figure.tga");
    // netgame is global and this class's TearDown leaves its game type alone, so the test puts it
    // back.
    netgame.game_type = MULTI_DEATHMATCH;
}

TEST_F(Body, HitDirectionsInTheBodysFrame) {
    // The body faces -x: its right is +z.
    const matrix facing_minus_x{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    entity *e = spawn({0, 0, 0}, facing_minus_x);
    ASSERT_NE(e, nullptr);
    // The bits 1, 2, 4 and 8 stand for one direction each, and 15 is the four together, for a hit
    // from all round. The last row is a tie: in the body's frame the sideways and forward parts
    // are equally large, and the sideways one decides.
    struct {
        vector world;
        int bits;
    } cases[] = {
        {{0, -1, 0}, 15}, // straight down
        {{0, 0, 1}, 2},   // from the right
        {{0, 0, -1}, 8},  // from the left
        {{-1, 0, 0}, 4},  // along the view
        {{1, 0, 0}, 1},   // from the front, travelling back
        {{1, 0, 1}, 2},   // |x| = |z|: the side wins
    };
    for (const auto &c : cases) {
        // A copy is passed so that the check after the call can tell whether the direction was
        // turned into the body's frame in place.
        vector dir = c.world;
        EXPECT_EQ(player_hit_direction(me(), dir), c.bits) << c.world.x << "," << c.world.z;
        EXPECT_TRUE(vector_nearly_equal(dir, c.world)) << "the caller's vector stays";
    }
    player_add_damage_direction(me(), 2 | 8);
    // The direction bits sit in the player's flags from bit 13 up, so 2 | 8 is stored as 10 << 13.
    EXPECT_EQ(me()->flags & PLAYER_FLAG_HIT_DIRECTIONS, (2u | 8u) << 13);
    // Without a player the answer is 0, no direction at all.
    EXPECT_EQ(player_hit_direction(nullptr, {1, 0, 0}), 0);
}

TEST_F(Body, KillSelfHurtsTheBodyOrAsksTheNetgame) {
    spawn();
    // Whatever the difficulty: Easy would scale other damage to a tenth.
    obj_type_table[OBJ_ENTITY].damage = [](object *, float amount, obj_handle, int,
                                           const collide_info *, int) {
        call("damage " + std::to_string(static_cast<int>(amount)));
        return amount;
    };
    // Difficulty is global, so it is saved here and restored straight after the command.
    const int difficulty = game_get_difficulty();
    game_set_difficulty(0);
    console_execute("kill");
    game_set_difficulty(difficulty);
    // The full 1000 arrives even at difficulty 0, so this damage bypasses the scaling.
    EXPECT_EQ(calls.back(), "damage 1000");
    multi_set_in_netgame(true);
    player_hook.kill_self = [] { call("netgame kill"); };
    console_execute("kill");
    // In a netgame the same command goes to the hook. The last call noted is not another damage
    // entry, so the body was not hurt directly.
    EXPECT_EQ(calls.back(), "netgame kill");
}

TEST_F(Body, ATeamDeathmatchKillScoresForTheTeam) {
    int team_points[2] = {};
    static int *points = team_points;
    STAND_IN_SET(game_team_score_add, [](int team, int n) { points[team] += n; });
    me()->team = 1;
    // Scored outside a netgame: it counts for the player but not for the team.
    player_add_score(me(), 1);
    multi_set_in_netgame(true);
    netgame.game_type = MULTI_TEAM_DEATHMATCH;
    player_add_score(me(), 1);
    player_add_score(me(), 2);
    netgame.game_type = MULTI_DEATHMATCH;
    // 1 + 1 + 2: the player's own score takes each gain, whatever the game type. Of the three,
    // just the middle one also reaches the team.
    EXPECT_EQ(me()->score.score, 4);
    EXPECT_EQ(team_points[1], 1) << "only a gain of exactly 1, only in team deathmatch";
    EXPECT_EQ(team_points[0], 0);
    // Gives score_clear a capture to wipe as well, so the zero checked below is not simply the
    // starting value.
    player_add_capture(me(), 2);
    player_score_clear(me());
    EXPECT_EQ(me()->score.score, 0);
    EXPECT_EQ(me()->score.captures, 0);
}

TEST_F(Body, TheWorldAsksThePlayerThroughItsHooks) {
    entity *e = spawn();
    // Folders below the player reach the record through its head.
    EXPECT_EQ(game_player_head_of(me()), static_cast<player_head *>(me()));
    me()->team = 1;
    EXPECT_EQ(game_player_team(me()), 1);
    EXPECT_FALSE(game_player_spawn_protected(me()));
    timestamp_set(me()->respawn_timer, 1500);
    EXPECT_TRUE(game_player_spawn_protected(me()));
    // The clock moves by exactly the length of the timer, so protection is already over at the
    // moment it runs out, not one tick later.
    timestamp_advance_clocks(1500);
    EXPECT_FALSE(game_player_spawn_protected(me()));

    EXPECT_FALSE(obj_phys.player_inverted_look(me()));
    me()->settings.controls.mouse_axes[1].inverted = 1;
    EXPECT_TRUE(obj_phys.player_inverted_look(me()));

    // A trigger's key item: the body's player holds it or lacks it.
    EXPECT_TRUE(player_lacks_item(e->handle, 7));
    me()->items_held[7] = 1;
    EXPECT_FALSE(player_lacks_item(e->handle, 7));
    // A handle that belongs to no player's body gives false, so the question "does he lack it" is
    // not answered yes for things that can't hold items.
    EXPECT_FALSE(player_lacks_item(-1, 7)) << "no player's body";

    // Damage from a direction, or from all round.
    const vector from_right{1, 0, 0};
    obj_player_hit_from(me(), &from_right);
    EXPECT_EQ(me()->flags & PLAYER_FLAG_HIT_DIRECTIONS, 2u << 13);
    // A null direction marks the four sides together, which is 15.
    obj_player_hit_from(me(), nullptr);
    EXPECT_EQ(me()->flags & PLAYER_FLAG_HIT_DIRECTIONS, 15u << 13);
    // The direction is read in the body's frame; straight down is from all
    // round however the body leans; without a body a direction marks nothing.
    me()->flags &= ~PLAYER_FLAG_HIT_DIRECTIONS;
    // The same world direction that gave 2 now runs along the view and gives 4, so the result
    // follows the body's orientation.
    e->orient = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}; // facing +x
    obj_player_hit_from(me(), &from_right);
    EXPECT_EQ(me()->flags & PLAYER_FLAG_HIT_DIRECTIONS, 4u << 13);
    me()->flags &= ~PLAYER_FLAG_HIT_DIRECTIONS;
    const vector from_above{0, -1, 0};
    // In this frame straight down has a sideways part of -0.6 beside -0.8 along the body's up
    // axis. The expected 15 shows that "straight down" is judged in the world and not by the
    // leaning body.
    e->orient = {{0.8f, 0.6f, 0}, {-0.6f, 0.8f, 0}, {0, 0, 1}}; // leaning
    obj_player_hit_from(me(), &from_above);
    EXPECT_EQ(me()->flags & PLAYER_FLAG_HIT_DIRECTIONS, 15u << 13);
    me()->flags &= ~PLAYER_FLAG_HIT_DIRECTIONS;
    // The handle is kept and put back at the end, so the player owns his body again when the
    // fixture tears down.
    const int32_t body = me()->entity_handle;
    me()->entity_handle = -1;
    obj_player_hit_from(me(), &from_right);
    EXPECT_EQ(me()->flags & PLAYER_FLAG_HIT_DIRECTIONS, 0u);
    me()->entity_handle = body;
}

} // namespace
