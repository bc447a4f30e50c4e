// Players' bodies, characters, teams and respawn points in a netgame, on
// real entities in this process: what each side makes of the messages,
// what it refuses, and how points and teams are chosen.
#include "tests/support/netgame_entities.h"
#include "gamesrc/multi_game/multi_session.h"
#include "tests/support/netgame_fixture.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/gameplay/multi_states.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/item/item.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_game/multi_hud.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_rules/multi_powerup.h"
#include "gamesrc/multi_rules/multi_respawn.h"
#include "gamesrc/multi_rules/multi_splitscreen.h"
#include "gamesrc/multi_rules/multi_team.h"
#include "gamesrc/multi_game/multi_weapon.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/entity/weapon_class.h"
#include "tools/net_entity.h"
#include "tools/net_game.h"
#include "ysdk/ca/character.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/parse/parse.h"
#include "tests/support/camera_probes.h"

#include <fstream>
#include <limits>
#include <vector>

namespace {

// Indexes into weapon_info_table and a character's custom_fpgun, so they must agree with the
// fixture's weapon table: the character test expects the row naming "knife" to fill
// custom_fpgun[KNIFE].
constexpr int RIFLE = 1, KNIFE = 2;
// The team values as players and messages carry them. remote() sets no team, and several tests
// rely on a new player starting as RED.
constexpr uint8_t RED = 0, BLUE = 1;

// Row order matters, since tests use the indexes: 0 is corwin, 1 is tallis. Corwin names a skin
// its class lacks and no hands of its own; tallis names the soldier's real skin and its own knife
// hands, so the two rows cover both outcomes of each lookup.
const char *const characters_tbl =
    "#Characters\n"
    "$Name: \"corwin\"\n$ScreenName:\nEn: \"Corwin\"\nGr: \"C\"\nFr: \"C\"\n"
    "$ImageName: \"none.tga\"\n$EntityType: \"miner1\"\n"
    "$EntityAnimType: \"miner1\"\n$SkinName: \"plain\"\n"
    "$Name: \"tallis\"\n$ScreenName:\nEn: \"Tallis\"\nGr: \"T\"\nFr: \"T\"\n"
    "$ImageName: \"none.tga\"\n$EntityType: \"soldier\"\n"
    "$EntityAnimType: \"soldier\"\n$SkinName: \"default\"\n"
    "+Custom Fpgun: \"knife\" \"knife_fp\"\n"
    "#End\n";

// Fixture for tests that need two entity classes, two characters and players with bodies. It calls
// message handlers directly through feed(), so most tests need no connection. The netgame
// settings, respawn points and characters are globals, which SetUp and TearDown reset so that no
// test sees another's.
class Bodies : public NetgameEntities {
  protected:
    // Both classes share one model and one set of states, so a test that tells them apart does so
    // by class index, not by looks.
    void choose_tables() override {
        using namespace entity_fixture;
        const std::string humanoid = "(\"walk\" \"holds_weapons\" \"humanoid\")";
        tables["entity.tbl"] =
            class_tables::entity_tbl(class_entry("miner1", "figure.y3c", "run", humanoid, "100",
                                                 "rifle", "", figure_states) +
                                     class_entry("soldier", "figure.y3c", "run", humanoid, "80",
                                                 "rifle", "", figure_states));
        // Of the team textures, only the blue vest gets a file. The skin test can then see both
        // cases: a variant that exists is used, and a missing one leaves the original texture
        // name.
        std::ofstream(root.path() + "/vest_blue.tga") << "x";
        tables["fpgun.tbl"] = "$Name: \"knife_fp\"\n$Model: \"knife.y3c\"\n"
                              "$Hand Texture: \"h.tga\"\n$Forearm Texture: \"f.tga\"\n"
                              "$Bicep Texture: \"b.tga\"\n#End\n";
    }
    // The order counts. The base makes the classes that are looked up here, the soldier's skin
    // must be there before the characters are read because the reader copies it, and the
    // first-person weapons must be loaded before a character row can name one.
    void SetUp() override {
        NetgameEntities::SetUp();
        multi_respawn_points_clear();
        netgame.game_type = MULTI_DEATHMATCH;
        netgame.flags = 0;
        // The soldier's one skin, whose team copies the table makes.
        entity_info &c = *entity_class_get(entity_find_class("soldier"));
        // Set by hand after loading, so the class begins with exactly one skin; the two team
        // copies then bring it to three.
        c.skin_count = 1;
        c.skins[0].name = "default";
        c.skins[0].texture_count = 2;
        c.skins[0].textures[0] = "vest.tga";
        c.skins[0].textures[1] = "body-mip1.tga";
        // The characters name the first-person weapons' entries.
        fpgun_init();
        read_characters(characters_tbl);
    }
    // Kept apart from SetUp so that the death tests can pass it faulty rows.
    static void read_characters(const char *text) {
        parse_ctx ctx;
        parse_open_string(ctx, text);
        multi_character_read_table(ctx);
        parse_close(ctx);
    }
    // Clears what the derived fixture added before the base takes down the entities and tables
    // underneath.
    void TearDown() override {
        entity_mp_characters_clear();
        multi_respawn_points_clear();
        netgame.game_type = MULTI_DEATHMATCH;
        netgame.flags = 0;
        NetgameEntities::TearDown();
    }

    // Makes a player who is not the local one. The id also shapes the address and port, so no two
    // ids share them: id 2 gets NET_LOOPBACK + 2 and port 5002. feed() later passes that address
    // on as the message's origin.
    static player *remote(uint8_t id) {
        player *p = player_create(false);
        p->net->net_id = id;
        p->net->addr = {NET_LOOPBACK + id, static_cast<uint16_t>(5000 + id)};
        std::snprintf(p->name, sizeof p->name, "P%d", id);
        return p;
    }
    // Ties the body to the player by handle and marks the object as a player's. It does not set
    // the entity's own player pointer; a test that needs it does so itself. The OF_ bits are in
    // the base object's flags, which the entity's own flags member hides, hence the qualified
    // name.
    static entity *body_at(player *p, const vector &pos) {
        entity *e = make("soldier", pos, ECREATE_NETGAME);
        p->entity_handle = e->handle;
        e->object::flags |= OF_PLAYER;
        return e;
    }
    // Hands a payload straight to a handler as if it had arrived from sender. A null sender stands
    // for a message from no known player and gets a zeroed address. The reader works on the bytes
    // of b, which need only live until the handler returns.
    static void feed(void (*handler)(multi_reader &, const multi_msg_in &), const net_bytes &b,
                     player *sender) {
        multi_reader r(b.data(), static_cast<int>(b.size()));
        multi_msg_in m{0, sender ? sender->net->addr : net_addr{}, sender, false};
        handler(r, m);
    }
    // Its life gone, the body dies as the entity frame has it die: its
    // death played out at once.
    static void dies(entity *e) {
        e->life = -1.0f;
        entity_start_dying(e);
        e->death_action = -1;
        entity_dying_frame(e);
    }
    // Counts the entities on the list, including those marked OF_DEAD, so it suits tests that ask
    // whether anything was made, not how many are alive.
    static int entity_count() {
        int n = 0;
        for (entity *e = entity_first(); e; e = entity_next(e))
            ++n;
        return n;
    }
};

// ---- respawn points

TEST(RespawnIndex, FarPointsAreLikelyButNeverTheFarthestThird) {
    // The rows cover both ends of the random range: 0 and 32767/32768, just below 1. With ten
    // points the index runs from 9 down to 2, so 0 and 1 are not reached even at the top. One or
    // two points must still give a valid index.
    struct row {
        int n;
        float r;
        int index;
    } rows[] = {
        {10, 0.0f, 9}, {10, 0.5f, 5}, {10, 32767.0f / 32768.0f, 2}, {1, 0.7f, 0}, {2, 0.3f, 0}};
    for (const row &t : rows)
        EXPECT_EQ(multi_respawn_scored_index(t.n, t.r), t.index) << t.n << " " << t.r;
}

// Each row builds a small game: player 1 asks for a point, the others stand at the given places,
// and both the kind of choice and the chosen position are checked.
TEST_F(Bodies, RespawnChoiceAsATable) {
    struct point {
        vector pos;
        bool red, blue;
    };
    struct row {
        const char *what;
        int game_type;
        uint8_t team;
        std::vector<point> points;
        std::vector<vector> others;
        bool with_player;
        int result;
        vector chosen;
    };
    // The places differ in x, so comparing x alone identifies the chosen point.
    const vector far{100, 0, 0}, near{20, 0, 0}, origin{0, 0, 0};
    const row rows[] = {
        {"a player on the only point: random",
         MULTI_DEATHMATCH,
         RED,
         {{origin, true, true}},
         {origin},
         true,
         MULTI_RESPAWN_RANDOM,
         origin},
        {"red never scores a point closed to red",
         MULTI_CAPTURE_THE_FLAG,
         RED,
         {{far, false, true}, {near, true, false}},
         {origin},
         true,
         MULTI_RESPAWN_SCORED,
         near},
        {"team deathmatch ignores the team flags",
         MULTI_TEAM_DEATHMATCH,
         RED,
         {{far, false, true}, {near, true, false}},
         {origin},
         true,
         MULTI_RESPAWN_SCORED,
         far},
        {"nobody else: every point scores alike",
         MULTI_DEATHMATCH,
         BLUE,
         {{near, true, true}},
         {},
         true,
         MULTI_RESPAWN_SCORED,
         near},
        {"no player asking: random",
         MULTI_DEATHMATCH,
         RED,
         {{far, true, true}},
         {origin},
         false,
         MULTI_RESPAWN_RANDOM,
         far},
        {"no points", MULTI_DEATHMATCH, RED, {}, {}, true, MULTI_RESPAWN_NONE, origin},
    };
    for (const row &t : rows) {
        // The rows share global players and points, so both are emptied before the next row is
        // built.
        player_delete_all();
        multi_respawn_points_clear();
        netgame.game_type = t.game_type;
        player *me = remote(1);
        me->team = t.team;
        // Id 1 belongs to the asking player, who has no body here and so cannot count as somebody
        // standing near a point.
        uint8_t id = 2;
        for (const vector &o : t.others)
            body_at(remote(id++), o);
        for (const point &pt : t.points)
            multi_respawn_point_add("p", 0, pt.pos, {}, pt.red, pt.blue, true);
        // Several seeds, because a choice between points may draw a random number; the expected
        // point must come out whatever the draw.
        for (uint32_t seed : {1u, 2u, 3u}) {
            crt_srand(seed);
            // The start value is none of the expected places. In the row without points the
            // expected x is 0, so the test also shows that the function writes the origin rather
            // than leaving pos alone.
            vector pos{9, 9, 9};
            matrix orient;
            EXPECT_EQ(multi_pick_respawn_point(&pos, &orient, t.with_player ? me : nullptr),
                      t.result)
                << t.what;
            EXPECT_EQ(pos.x, t.chosen.x) << t.what;
        }
    }
}

// The table takes exactly MULTI_MAX_RESPAWN_POINTS entries. The next add reports failure and
// leaves the count alone, so a caller can go on with the points it has.
TEST_F(Bodies, TheThirtyThirdRespawnPointIsDropped) {
    for (int i = 0; i < MULTI_MAX_RESPAWN_POINTS; ++i)
        EXPECT_TRUE(multi_respawn_point_add("p", 0, {float(i), 0, 0}, {}, true, true, true));
    EXPECT_FALSE(multi_respawn_point_add("late", 0, {99, 0, 0}, {}, true, true, true));
    EXPECT_EQ(multi_respawn_point_count(), MULTI_MAX_RESPAWN_POINTS);
}

// ---- teams

TEST_F(Bodies, TeamBalanceAsATable) {
    // Players are ranked by score.balance, highest first, and the teams alternate down the
    // ranking. On a dedicated server rank 0 goes blue; otherwise the alternation is shifted so the
    // host keeps its team. With scores 4, 6, 2 and a blue host at index 0, the ranks are 1, 0, 2;
    // rank 1 must be blue, so ranks 0 and 2 are red.
    struct row {
        const char *what;
        int game_type;
        uint32_t flags;
        bool dedicated;
        int host; // index of the local player, -1 none
        uint8_t host_team;
        std::vector<int16_t> last_scores;
        std::vector<uint8_t> teams; // after the balance, by player
    };
    const row rows[] = {
        {"dedicated: the better player goes blue",
         MULTI_TEAM_DEATHMATCH,
         NETGAME_BALANCE_TEAMS,
         true,
         -1,
         RED,
         {3, 7},
         {RED, BLUE}},
        {"host ranked third keeps red, ranks 0, 2, 4 red",
         MULTI_CAPTURE_THE_FLAG,
         NETGAME_BALANCE_TEAMS,
         false,
         2,
         RED,
         {9, 8, 7, 6, 5},
         {RED, BLUE, RED, BLUE, RED}},
        {"host ranked second keeps blue",
         MULTI_TEAM_DEATHMATCH,
         NETGAME_BALANCE_TEAMS,
         false,
         0,
         BLUE,
         {4, 6, 2},
         {BLUE, RED, RED}},
        {"equal scores keep the list's order",
         MULTI_TEAM_DEATHMATCH,
         NETGAME_BALANCE_TEAMS,
         true,
         -1,
         RED,
         {5, 5},
         {BLUE, RED}},
        {"without the balance flag nothing moves",
         MULTI_TEAM_DEATHMATCH,
         0,
         true,
         -1,
         RED,
         {3, 7},
         {RED, RED}},
        {"deathmatch has no teams to balance",
         MULTI_DEATHMATCH,
         NETGAME_BALANCE_TEAMS,
         true,
         -1,
         RED,
         {3, 7},
         {RED, RED}},
    };
    for (const row &t : rows) {
        player_delete_all();
        multi_set_in_netgame(true);
        multi_set_server(true);
        multi_set_dedicated(t.dedicated);
        netgame.game_type = t.game_type;
        netgame.flags = t.flags;
        std::vector<player *> ps;
        for (size_t i = 0; i < t.last_scores.size(); ++i) {
            // Only the host row's index becomes the local player; the rest are remote with ids
            // from 1, in the order the expected teams are listed.
            player *p =
                static_cast<int>(i) == t.host ? player_create(true) : remote(uint8_t(i + 1));
            if (static_cast<int>(i) == t.host) local_player = p;
            // Everybody but the host starts red, so a BLUE result proves that the balance moved
            // that player.
            p->team = static_cast<int>(i) == t.host ? t.host_team : RED;
            // The balance ranks by this field, which is set here directly instead of being earned
            // in a game.
            p->score.balance = t.last_scores[i];
            ps.push_back(p);
        }
        multi_balance_teams();
        for (size_t i = 0; i < ps.size(); ++i)
            EXPECT_EQ(ps[i]->team, t.teams[i]) << t.what << ", player " << i;
    }
    // The dedicated setting is global and would otherwise carry over into later tests.
    multi_set_dedicated(false);
}

// With 3 red and 2 blue the joiner goes blue; with 1 and 2 it goes red. In plain deathmatch the
// count is ignored: 3 red and no blue still gives RED.
TEST_F(Bodies, JoinerTakesTheSmallerTeam) {
    struct row {
        int game_type, red, blue, team;
    } rows[] = {{MULTI_TEAM_DEATHMATCH, 3, 2, BLUE},
                {MULTI_CAPTURE_THE_FLAG, 1, 2, RED},
                {MULTI_DEATHMATCH, 3, 0, RED}};
    for (const row &t : rows) {
        player_delete_all();
        netgame.game_type = t.game_type;
        // The first t.red players are put on red and the remainder on blue, so 3 and 2 make ids 1
        // to 3 red and 4 to 5 blue.
        for (int i = 0; i < t.red + t.blue; ++i)
            remote(uint8_t(i + 1))->team = i < t.red ? RED : BLUE;
        EXPECT_EQ(multi_team_for_new_player(), t.team) << t.red << " red, " << t.blue << " blue";
    }
}

// The match is by substring and ignores case: "reddish" counts as red and "BLUE" as blue. An
// argument with neither word, or none at all, leaves the team as it was.
TEST_F(Bodies, TeamCommandFindsRedOrBlueInItsArgument) {
    local_player = player_create(true);
    struct row {
        const char *line;
        uint8_t before, after;
    } rows[] = {{"team reddish", BLUE, RED},
                {"team BLUE", RED, BLUE},
                {"team green", RED, RED},
                {"team", BLUE, BLUE}};
    for (const row &t : rows) {
        local_player->team = t.before;
        console_execute(t.line);
        EXPECT_EQ(local_player->team, t.after) << t.line;
    }
}

// The payload names a player as well as a team, so the server has to compare that id with the
// sender. The first two messages each have one fault, a foreign id and then team 7, and must
// change nothing; the last has neither.
TEST_F(Bodies, ServerTakesATeamChangeOnlyForItsSender) {
    multi_set_in_netgame(true);
    multi_set_server(true);
    player *a = remote(1), *b = remote(2);
    feed(multi_handle_team_change, team_change_payload(2, BLUE), a);
    EXPECT_EQ(b->team, RED) << "another player's id";
    feed(multi_handle_team_change, team_change_payload(1, 7), a);
    EXPECT_EQ(a->team, RED) << "no such team";
    feed(multi_handle_team_change, team_change_payload(1, BLUE), a);
    EXPECT_EQ(a->team, BLUE);
    // The team is held twice, in the player and as a bit in its network flags, and an accepted
    // change must update both.
    EXPECT_TRUE(a->net->flags & NETPLAYER_BLUE);
}

// ---- characters

TEST(TeamTexture, VariantNamesAsATable) {
    // A name ending in -mip and a digit gets a bare r or b before the extension, so the mip
    // marking stays in place; other names get _red or _blue. The mip part is found in either case
    // and keeps its spelling, as arm_MIP2 shows.
    struct row {
        const char *texture, *red, *blue;
    } rows[] = {{"body-mip1.tga", "body-mip1r.tga", "body-mip1b.tga"},
                {"vest.tga", "vest_red.tga", "vest_blue.tga"},
                {"arm_MIP2.tga", "arm_MIP2r.tga", "arm_MIP2b.tga"}};
    for (const row &t : rows) {
        char out[64];
        // The last argument picks the team: false for red, true for blue.
        entity_team_texture_name(out, sizeof out, t.texture, false);
        EXPECT_STREQ(out, t.red);
        entity_team_texture_name(out, sizeof out, t.texture, true);
        EXPECT_STREQ(out, t.blue);
    }
}

// Checks what reading characters_tbl leaves behind: the lookup by name, the link to the entity
// class, the team copies of a skin and the hands for single weapons.
TEST_F(Bodies, CharacterRowsFindTheirClassesAndAddTeamSkins) {
    // An assertion rather than an expectation, since the lines below read rows 0 and 1.
    ASSERT_EQ(entity_mp_character_count(), 2);
    // The table says "tallis", so the lookup ignores case; an unknown name gives -1.
    EXPECT_EQ(multi_character_find("TALLIS"), 1);
    EXPECT_EQ(multi_character_find("nobody"), -1);
    EXPECT_EQ(entity_mp_character_get(1)->entity_class, entity_find_class("soldier"));
    // An index of -1, which a failed lookup gives, is accepted as input and answered with false.
    EXPECT_FALSE(multi_character_is_female(-1));
    EXPECT_FALSE(multi_character_is_female(0));

    // The soldier's "default" gets a red and a blue copy; only the blue vest
    // has its file.
    const entity_info &c = *entity_class_get(entity_find_class("soldier"));
    // One original plus two copies, appended in the order red, blue.
    ASSERT_EQ(c.skin_count, 3);
    EXPECT_STREQ(c.skins[1].name.c_str(), "default_red");
    // No vest_red.tga was written, so the red skin keeps the plain texture name.
    EXPECT_STREQ(c.skins[1].textures[0].c_str(), "vest.tga");
    EXPECT_STREQ(c.skins[2].name.c_str(), "default_blue");
    EXPECT_STREQ(c.skins[2].textures[0].c_str(), "vest_blue.tga");
    EXPECT_STREQ(c.skins[2].textures[1].c_str(), "body-mip1.tga");
    // The miner's "plain" skin does not exist: no copies.
    EXPECT_EQ(entity_class_get(entity_find_class("miner1"))->skin_count, 0);
    // Tallis holds the knife in hands of its own; nothing else, nor Corwin.
    EXPECT_EQ(entity_mp_character_get(1)->custom_fpgun[KNIFE], fpgun_find_info("knife_fp"));
    // -1 means the character has no hands of its own for that weapon.
    EXPECT_EQ(entity_mp_character_get(1)->custom_fpgun[RIFLE], -1);
    EXPECT_EQ(entity_mp_character_get(0)->custom_fpgun[KNIFE], -1);
}

// Both names on the line are checked, and a miss in either ends the program with its own message.
// The row is good up to that line, and each case spoils just one name, so the message shows which
// lookup failed.
TEST_F(Bodies, ACharactersHandsMustNameAWeaponAndAnEntryTheTablesHave) {
    const std::string row = "#Characters\n$Name: \"x\"\n$ScreenName:\nEn: \"X\"\nGr: \"X\"\n"
                            "Fr: \"X\"\n$ImageName: \"none.tga\"\n$EntityType: \"miner1\"\n"
                            "$EntityAnimType: \"miner1\"\n$SkinName: \"plain\"\n";
    EXPECT_DEATH(read_characters((row + "+Custom Fpgun: \"knife\" \"spoon_fp\"\n#End\n").c_str()),
                 "Fpgun type specified in pc_multi.tbl could not be found in fpgun.tbl!");
    EXPECT_DEATH(read_characters((row + "+Custom Fpgun: \"spoon\" \"knife_fp\"\n#End\n").c_str()),
                 "Weapon type specified in pc_multi.tbl could not be found in weapons.tbl!");
}

// ---- bodies

TEST_F(Bodies, ClientMakesAnnouncedBodiesAndRefusesForgedOnes) {
    multi_set_in_netgame(true);
    multi_set_server(false);
    local_player = player_create(true);
    local_player->net->net_id = 1;
    player *bea = remote(2);
    multi_obj_level_init();

    // A message the client must accept. The forged ones are built from it, so a refusal can only
    // come from what was changed.
    entity_create_fields good;
    good.name = "P2";
    good.net_id = 2;
    good.handle = 40;
    good.team = BLUE;
    good.entity_class = static_cast<uint8_t>(entity_find_class("soldier"));
    good.pos[0] = 4;
    good.weapon = KNIFE;
    good.character = 31; // past the table: corwin

    // Before the client asked for the game state nothing is made.
    int before = entity_count();
    feed(multi_handle_entity_create, entity_create_payload(good), nullptr);
    EXPECT_EQ(entity_count(), before);

    local_player->net->state_step = MULTI_STATE_ASKED;
    // Copies the good fields, lets the caller change the copy and packs it, so one row's fault
    // never reaches the next.
    auto with = [&](auto change) {
        entity_create_fields f = good;
        change(f);
        return entity_create_payload(f);
    };
    struct row {
        const char *what;
        net_bytes payload;
    };
    // One byte short: the handler has to notice that the reader ran out before it makes anything.
    net_bytes cut = entity_create_payload(good);
    cut.resize(cut.size() - 1);
    const row forged[] = {
        {"cut short", cut},
        {"no such class", with([](auto &f) { f.entity_class = 200; })},
        {"no such team", with([](auto &f) { f.team = 7; })},
        {"no such weapon", with([](auto &f) { f.weapon = 99; })},
        {"no such secondary", with([](auto &f) { f.secondary = -5; })},
        {"a handle past the map", with([](auto &f) { f.handle = 1024; })},
        {"a position that is no number",
         with([](auto &f) { f.pos[1] = std::numeric_limits<float>::quiet_NaN(); })},
        {"an orientation that is no number",
         with([](auto &f) { f.orient[4] = std::numeric_limits<float>::infinity(); })},
        {"a player nobody knows", with([](auto &f) { f.net_id = 9; })},
    };
    // Two checks for each fault: no entity was made, and the named player was not tied to one. A
    // refusal has to come before any part of the message takes effect.
    for (const row &t : forged) {
        feed(multi_handle_entity_create, t.payload, nullptr);
        EXPECT_EQ(entity_count(), before) << t.what;
        EXPECT_EQ(bea->entity_handle, -1) << t.what;
    }

    // The untouched message now goes through in the same state, which shows that the refusals
    // above were due to their faults.
    feed(multi_handle_entity_create, entity_create_payload(good), nullptr);
    entity *e = entity_from_handle(bea->entity_handle);
    ASSERT_TRUE(e);
    // The server's handle 40 is not used as the client's own; it is mapped to the entity the
    // client made.
    EXPECT_EQ(multi_obj_from_server_handle(40), e);
    EXPECT_EQ(e->pos.x, 4.0f);
    EXPECT_EQ(bea->team, BLUE);
    // The body carries its team too, and it must match the player's.
    EXPECT_EQ(e->aux_byte, BLUE);
    EXPECT_EQ(bea->multi_character, multi_character_find("corwin"));
    EXPECT_TRUE(ai_has_weapon(e->ai, KNIFE));
    EXPECT_FALSE(timestamp_elapsed(e->ai.next_shot_timer)) << "no shot at once";
    // Told again (the game state, then everybody's): still one body.
    feed(multi_handle_entity_create, entity_create_payload(good), nullptr);
    EXPECT_EQ(entity_count(), before + 1);
}

// The request carries a character index and a player id, and the server honours it only for the
// sender's own id. The lone respawn point at x = 7 shows where a body came from.
TEST_F(Bodies, ServerMakesBodiesOnRequestAndTakesDeathsOnlyFromTheirOwners) {
    multi_set_in_netgame(true);
    multi_set_server(true);
    multi_respawn_point_add("p", 0, {7, 0, 0}, {}, true, true, true);
    player *a = remote(1), *b = remote(2);

    feed(multi_handle_respawn_request, respawn_request_payload(0, 2), a);
    EXPECT_EQ(b->entity_handle, -1) << "a request for another player";
    // Character 1 for player 1, sent by player 1: the one combination here that makes a body.
    feed(multi_handle_respawn_request, respawn_request_payload(1, 1), a);
    entity *e = entity_from_handle(a->entity_handle);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->pos.x, 7.0f);
    EXPECT_EQ(a->multi_character, 1);
    feed(multi_handle_respawn_request, respawn_request_payload(1, 1), a);
    EXPECT_EQ(a->entity_handle, e->handle) << "a live body is not replaced";

    // Were the NaN subtracted, life would be NaN too, and a comparison with 0 is then false, so
    // the next check would fail.
    feed(multi_handle_fall_damage, fall_damage_payload(std::numeric_limits<float>::quiet_NaN()), a);
    EXPECT_GT(e->life, 0.0f);
    // A suicide from nobody, or from a player without a body, kills nobody.
    feed(multi_handle_suicide, {}, nullptr);
    feed(multi_handle_suicide, {}, b);
    EXPECT_GT(e->life, 0.0f);
    feed(multi_handle_suicide, {}, a);
    // The handler only sets the life and the killer; the dying itself is left to the entity code.
    EXPECT_EQ(e->life, MULTI_SUICIDE_LIFE);
    EXPECT_EQ(e->killer_handle, e->handle);
    EXPECT_EQ(e->net_byte, 1) << "its own killer, for the obituary";
}

// Protection ends in two ways, by time for the first player and by firing for the second. Both
// bodies come from a respawn request, since that is what starts the protection.
TEST_F(Bodies, ARespawnedBodyTakesNoDamageUntilItsProtectionRunsOutOrItShoots) {
    entity_damage_install();
    player_install(); // the damage rules ask the player module for the protection
    multi_set_in_netgame(true);
    multi_set_server(true);
    multi_respawn_point_add("p", 0, {7, 0, 0}, {}, true, true, true);
    player *a = remote(1), *b = remote(2);
    // Tries 5 points of damage with no attacker and tells whether any got through, as the damage
    // function returns the amount applied.
    const auto damaged = [](player *p) {
        return obj_apply_damage(p->entity_handle, 5.0f, -1, 0, nullptr, -1, false) > 0.0f;
    };

    feed(multi_handle_respawn_request, respawn_request_payload(0, 1), a);
    ASSERT_NE(a->entity_handle, -1);
    EXPECT_FALSE(damaged(a));
    // Checks the exact edge: one millisecond before the end the body is still covered, and at
    // MULTI_SPAWN_PROTECT_MS it no longer is.
    timestamp_advance_clocks(MULTI_SPAWN_PROTECT_MS - 1);
    EXPECT_FALSE(damaged(a));
    timestamp_advance_clocks(1);
    EXPECT_TRUE(damaged(a));

    // The second body is made after the clock moved, so its protection is fresh. The clock then
    // stands still, leaving the shot as the only thing that can end it.
    feed(multi_handle_respawn_request, respawn_request_payload(0, 2), b);
    entity *e = entity_from_handle(b->entity_handle);
    ASSERT_TRUE(e);
    EXPECT_FALSE(damaged(b));
    multi_weapon_fire(e, e->pos, e->orient, RIFLE, false);
    EXPECT_TRUE(damaged(b)) << "a shot ends the protection";
}

// The view moves only once the game state has been taken in full: the same frame function is run
// at step ASKED, where nothing happens, and at DONE, where the camera goes to the respawn point.
TEST_F(Bodies, AClientWaitingForItsBodyLooksFromARespawnPoint) {
    multi_set_in_netgame(true);
    multi_set_server(false);
    local_player = player_create(true);
    local_player->net->net_id = 1;
    ASSERT_GE(camera_create(local_player), 0);
    // A turned orientation, so the test can tell that the camera takes the point's direction as
    // well as its place.
    matrix east;
    matrix_from_fvec(east, {1, 0, 0});
    multi_respawn_point_add("p", 0, {7, 1, 3}, east, true, true, true);

    // Still taking the game's state: the view stays where it was.
    local_player->net->state_step = MULTI_STATE_ASKED;
    gameplay_multi_wait_state_frame(0);
    EXPECT_EQ(local_player->camera->mode, CAMERA_FIRST_PERSON);

    local_player->net->state_step = MULTI_STATE_DONE;
    gameplay_multi_wait_state_frame(0);
    vector pos;
    matrix orient;
    camera_get_pos(pos, local_player->camera);
    camera_get_orient(orient, local_player->camera);
    EXPECT_TRUE(vector_nearly_equal(pos, {7, 1, 3}));
    EXPECT_TRUE(vector_nearly_equal(orient.fvec, {1, 0, 0}));
    EXPECT_EQ(local_player->camera->mode, CAMERA_STILL) << "the world step keeps it there";
    camera_delete(local_player->camera);
}

// ---- power-ups over 127.0.0.1

// The server on the program's own endpoint with its respawn point, and a
// client made of the transport alone joining it.
class BodiesOverLoopback : public Bodies {
  protected:
    // The game's fixture comes first, then the network on top of it. The port is kept for the
    // client to join, and without a port there is no use going on.
    void SetUp() override {
        Bodies::SetUp();
        net_endpoint_select(nullptr);
        port = netgame_server_start(server_frame);
        ASSERT_NE(port, 0);
        multi_powerup_install();
        multi_respawn_point_add("p", 0, {7, 0, 0}, {}, true, true, true);
    }
    // Undoes SetUp in reverse: the power-up hook and the network go before the game's own state,
    // so nothing can call into entities that are gone.
    void TearDown() override {
        item_hook.powerup_start = nullptr;
        multi_forget();
        nw_connect_filter = nullptr;
        bxnet_shutdown();
        Bodies::TearDown();
    }
    // A plain function without captures, so it can be handed to the server start and to the
    // client's join as the step that keeps the server running.
    static void server_frame() { netgame_server_frame_with_updates(); }
    // The client asks for a body until the server has made it one other
    // than the dead one.
    static entity *body_for(game_peer &peer, player *p, obj_handle dead = -1) {
        // At most 20 requests with five frames each, so a server that never answers ends the loop
        // after 100 frames. The caller must check the result, which may then be null or still the
        // dead body.
        for (int i = 0; i < 20 && (p->entity_handle == -1 || p->entity_handle == dead); ++i) {
            peer.send_raw(
                game_msg(MULTI_MSG_RESPAWN_REQUEST, respawn_request_payload(0, peer.net_id)));
            for (int f = 0; f < 5; ++f)
                server_frame(), peer.work();
        }
        return entity_from_handle(p->entity_handle);
    }
    // Frames until the server tells the client the power-up bits of the
    // body; -1 when no update names it.
    static int powerups_told(game_peer &peer, obj_handle body) {
        // Bounded, so a missing update fails the test instead of hanging it.
        for (int i = 0; i < 200; ++i) {
            server_frame();
            peer.work();
            game_msg_in m;
            // Several updates may have come in during one frame; all that are waiting are looked
            // through before the next.
            while (peer.take(MULTI_MSG_OBJ_UPDATE, &m)) {
                multi_reader r(m.payload.data(), static_cast<int>(m.payload.size()));
                // Each record is a 32-bit handle, a flag byte and the blocks its flags announce,
                // in the order position, power-ups, weapon, life. Blocks of no interest must still
                // be read, or the next handle would be taken from the middle of a record.
                while (r.ok() && r.left() >= 4) {
                    const uint32_t h = r.u32();
                    if (h == MULTI_OBJ_END) break;
                    const uint8_t f = r.u8();
                    multi_pos_block b;
                    if (f & OBJF_POSITION) multi_pos_block_read(r, &b);
                    // -1 marks a record that says nothing about power-ups, which differs from one
                    // that says 0, meaning none are active.
                    const int bits = (f & OBJF_POWERUPS) ? r.u8() : -1;
                    if (f & OBJF_WEAPON) r.u8();
                    if (f & OBJF_LIFE) r.u8(), r.u8(), r.u8();
                    // The ok check comes after the whole record was read, so one cut off partway
                    // is not believed.
                    if (r.ok() && static_cast<obj_handle>(h) == body && bits >= 0) return bits;
                }
            }
        }
        return -1;
    }
    uint16_t port = 0;
};

// A player who dies loses its power-ups with the body, and the server counts
// the death; the one it picks up with its next body works on that body.
TEST_F(BodiesOverLoopback, ADeadPlayersPowerUpsGoAndItsNextOneWorks) {
    game_peer ann;
    ann.server = {NET_LOOPBACK, port};
    join_request_fields f;
    f.name = "Ann";
    ASSERT_TRUE(ann.join(f, server_frame, 20000));
    // The server's own record of the client, found by the id the client was given on joining.
    player *p = multi_player_find_by_id(ann.net_id);
    ASSERT_TRUE(p);
    entity *first = body_for(ann, p);
    ASSERT_TRUE(first);
    // What the pickup of the item starts.
    item_hook.powerup_start(p, POWERUP_INVULNERABILITY, 20000);
    EXPECT_TRUE(first->flags2 & EF2_INVULNERABLE);
    EXPECT_EQ(powerups_told(ann, first->handle), OBJP_INVULNERABLE);

    // Ann asks for her death; the server's entity code carries it out.
    const int kills = netgame.kill_count;
    ann.send_raw(game_msg(MULTI_MSG_SUICIDE));
    // The request needs some frames to arrive; the loop stops as soon as the life is gone.
    for (int i = 0; i < 20 && first->life > 0.0f; ++i)
        server_frame(), ann.work();
    ASSERT_LE(first->life, 0.0f);
    entity_start_dying(first);
    EXPECT_FALSE(first->flags2 & EF2_INVULNERABLE) << "gone with the body";
    EXPECT_FALSE(multi_powerup_has(p, POWERUP_INVULNERABILITY));
    EXPECT_EQ(netgame.kill_count, kills + 1);
    // The same steps as dies(), split up here so that the checks above can look between the start
    // of dying and its end.
    first->death_action = -1;
    entity_dying_frame(first);

    // Back with a new body well inside the old one's 20 seconds, she picks
    // the power-up up again: it is her new body's, and she is told so.
    entity *second = body_for(ann, p, first->handle);
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    item_hook.powerup_start(p, POWERUP_INVULNERABILITY, 20000);
    EXPECT_TRUE(second->flags2 & EF2_INVULNERABLE);
    // The client was already told of this power-up on the old body, so the server must send the
    // bits anew for the new one.
    EXPECT_EQ(powerups_told(ann, second->handle), OBJP_INVULNERABLE);
}

// ---- deaths and the netgame's values

// On a listen server the host's body is gone once it has died: the forced
// respawn gives it a new one at once; without it the host's view waits at
// the level's next fixed camera. A remote player's body leaves its player
// too, and only its own client asks for the next.
TEST_F(Bodies, ADeadBodyLeavesItsPlayerAndAForcedRespawnBringsItBack) {
    camera_install();
    // The player module hears of the body it lost, as the game's install has it.
    entity_hook.player_entity_gone = player_entity_gone;
    multi_set_in_netgame(true);
    multi_set_server(true);
    multi_respawn_point_add("p", 0, {7, 0, 0}, {}, true, true, true);
    local_player = player_create(true);
    ASSERT_GE(camera_create(local_player), 0);
    camera_reset_fixed_list();
    // The only fixed camera, and thus the one the view must go to when no respawn is forced.
    camera_add_fixed({3, 4, 5}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    player *far = remote(2);
    // The unforced case runs first and leaves the camera at the fixed one, so finding it in first
    // person in the second pass shows that the respawn brought it back.
    for (const bool forced : {false, true}) {
        netgame.flags = forced ? uint32_t(NETGAME_FORCE_RESPAWN) : 0u;
        entity *mine = body_at(local_player, {0, 0, 0});
        // body_at() links only from player to body; the local player's body gets the link back as
        // well.
        mine->player = local_player;
        const obj_handle was = mine->handle;
        dies(mine);
        dies(body_at(far, {2, 0, 0}));
        EXPECT_EQ(far->entity_handle, -1) << forced;
        entity *again = player_get_entity(local_player);
        if (forced) {
            ASSERT_TRUE(again);
            EXPECT_NE(again->handle, was);
            EXPECT_EQ(again->pos.x, 7.0f);
            EXPECT_EQ(local_player->camera->mode, CAMERA_FIRST_PERSON);
        } else {
            EXPECT_EQ(local_player->entity_handle, -1);
            EXPECT_EQ(local_player->camera->mode, CAMERA_FIXED);
            EXPECT_EQ(camera_fixed_current(), 1) << "the level's first fixed camera";
        }
        // Clears both passes' bodies, dead or respawned, so the next pass starts with none.
        obj_delete_all();
    }
    camera_delete(local_player->camera);
    camera_clear_fixed_list();
}

// No operation puts an entity into the split-screen table; one a test puts
// there comes back when it dies, and others do not.
TEST_F(Bodies, ADeadEntityHoldingASplitScreenSlotComesBackAsANewMiner) {
    multi_set_in_netgame(true);
    multi_set_server(true);
    multi_respawn_point_add("p", 0, {7, 0, 0}, {}, true, true, true);
    splitscreen_slot &slot = splitscreen_table[3];
    // The table is global: the slot is emptied before use and again at the end.
    slot = {};
    slot.in_use = 1;
    entity *bot = entity_create(entity_find_class("soldier"), "bot", -1, {1, 0, 0},
                                {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, -1);
    ASSERT_TRUE(bot);
    // The link runs both ways, slot number in the entity and handle in the slot, and the new body
    // must have both.
    bot->split_slot = 3;
    slot.entity_handle = bot->handle;
    dies(bot);
    // A second dead soldier without a slot, to show that the slot is what brings one back.
    dies(make("soldier", {2, 0, 0}));
    entity *again = entity_from_handle(slot.entity_handle);
    ASSERT_TRUE(again);
    EXPECT_NE(again, bot);
    // The new body is a miner although the dead one was a soldier; name and slot are carried over,
    // the class is not.
    EXPECT_EQ(again->class_index, entity_find_class("miner1"));
    EXPECT_STREQ(again->name.c_str(), "bot");
    EXPECT_EQ(again->pos.x, 7.0f);
    EXPECT_EQ(again->split_slot, 3);
    EXPECT_TRUE(again->flags & EF_RUN_WAYPOINTS);
    // Counts only entities not marked dead, since dead ones may still be on the list.
    int alive = 0;
    for (entity *e = entity_first(); e; e = entity_next(e))
        alive += !(e->object::flags & OF_DEAD);
    EXPECT_EQ(alive, 1) << "the other dead stays dead";
    slot = {};
}

// A netgame puts the weapons' and the classes' multiplayer values and the
// items' multiplayer counts in force, at difficulty 0; its end gives back
// the single-player ones and the difficulty the player chose.
TEST_F(Bodies, ANetgameTakesItsOwnValuesAndItsEndGivesThemBack) {
    make("soldier"); // the class's spheres come from its first body
    entity_info &c = *entity_class_get(entity_find_class("soldier"));
    // The sphere changed below has to exist; without one the test would write past the list.
    ASSERT_GT(c.spheres.count, 0);
    class_sphere &s = c.spheres.items[0];
    // factor is the value in force, and the other two are where it is taken from. 1 and 0.25
    // differ, so each switch shows.
    s.factor = s.factor_single = 1.0f;
    s.factor_multi = 0.25f;
    weapon_info &w = weapon_info_table[RIFLE];
    // clip_size[0] is the single-player size and clip_size[1] the netgame's; clip_size_cur must go
    // from 30 to 12 and back.
    w.clip_size[0] = w.clip_size_cur = 30;
    w.clip_size[1] = 12;
    const int items = item_class_count;
    // Makes the item table one entry long, so the switch over the items includes entry 0, which is
    // filled in here.
    item_class_count = 1;
    item_classes[0].count = item_classes[0].count_cur = 3;
    item_classes[0].count_multi = 5;
    const int chosen = game_get_difficulty();
    // Any value but 0 would do: it lets the test see both the drop to 0 and the return to 2.
    game_set_difficulty(2);
    multi_set_server(true);
    multi_start(false, nullptr);
    EXPECT_FLOAT_EQ(s.factor, 0.25f);
    EXPECT_EQ(w.clip_size_cur, 12);
    EXPECT_EQ(item_classes[0].count_cur, 5);
    EXPECT_EQ(game_get_difficulty(), 0);
    multi_stop();
    EXPECT_FLOAT_EQ(s.factor, 1.0f);
    EXPECT_EQ(w.clip_size_cur, 30);
    EXPECT_EQ(item_classes[0].count_cur, 3);
    EXPECT_EQ(game_get_difficulty(), 2);
    item_class_count = items;
    game_set_difficulty(chosen);
}

// A netgame's start loads its characters' bodies with every motion a body
// wears before any is made, and keeps them over level loads; its stop lets
// go of what it loaded (a body the level's still wears goes with the
// level's), leaves alone what was kept before, and takes the scoreboard
// down.
TEST_F(Bodies, ANetgameHoldsItsCharactersWhileItRunsAndTakesItsScoreboardDown) {
    // A precondition: had the character been loaded already, finding it after the start would
    // prove nothing.
    ASSERT_FALSE(character_find("figure")) << "no body made yet";
    local_player = player_create(true);
    multi_set_server(true);
    multi_start(false, nullptr);
    base_character *ch = character_find("figure");
    ASSERT_TRUE(ch);
    EXPECT_TRUE(ch->flags & CHARACTER_KEPT);
    // Noted before a body exists. If making one added a motion, the count would grow and show that
    // the start had not loaded them all.
    const int motions = ch->motion_count;
    EXPECT_GT(motions, 0);
    make("soldier");
    EXPECT_EQ(ch->motion_count, motions) << "the body's motions were all there";
    ASSERT_TRUE(scoreboard_render(true));
    multi_stop();
    EXPECT_FALSE(scoreboard_shown());
    // Losing the kept mark and being freed are separate steps: the stop takes away the mark, but
    // the memory stays while a body still uses it.
    ASSERT_EQ(character_find("figure"), ch) << "worn by the level's body";
    EXPECT_FALSE(ch->flags & CHARACTER_KEPT);
    // With the body gone and the mark off, freeing what is not kept now removes the character.
    obj_delete_all();
    ymesh_free_unkept();
    EXPECT_FALSE(character_find("figure"));

    // The second run makes no body, so the stop alone must free what the start loaded.
    multi_start(false, nullptr);
    ASSERT_TRUE(character_find("figure"));
    multi_stop();
    EXPECT_FALSE(character_find("figure")) << "worn by no body";

    // Kept from start-up: the netgame leaves it as it found it.
    ch = character_load("figure");
    character_keep(ch);
    multi_start(false, nullptr);
    multi_stop();
    ASSERT_EQ(character_find("figure"), ch);
    EXPECT_TRUE(ch->flags & CHARACTER_KEPT);
}

// The request for a body travels unreliably: a client asks again every
// MULTI_BODY_REQUEST_MS until the body comes, and then no more.
TEST_F(Bodies, AClientAsksForItsBodyUntilItComes) {
    multi_set_in_netgame(true);
    multi_set_server(false);
    local_player = player_create(true);
    local_player->net->net_id = 1;
    local_player->net->socket = 3; // connected, for its buffers
    // A reference, so each check below reads the counter as it stands then. It points into the
    // player's network data and is good only while that player exists.
    const int &asked = local_player->net->stats.type_sent[MULTI_MSG_RESPAWN_REQUEST];
    multi_send_respawn_request(0, 1);
    EXPECT_EQ(asked, 1);
    // One millisecond short of the interval: the frame must not ask yet.
    net_clock::advance(MULTI_BODY_REQUEST_MS - 1);
    multi_body_request_frame();
    EXPECT_EQ(asked, 1);
    for (int again = 2; again <= 4; ++again) {
        // A whole interval per pass, so each pass sends exactly one more request and the count
        // goes 2, 3, 4.
        net_clock::advance(MULTI_BODY_REQUEST_MS);
        multi_body_request_frame();
        EXPECT_EQ(asked, again);
    }
    body_at(local_player, {0, 0, 0});
    net_clock::advance(MULTI_BODY_REQUEST_MS);
    multi_body_request_frame();
    // A second interval, to show that the asking has stopped for good and was not merely put off.
    net_clock::advance(MULTI_BODY_REQUEST_MS);
    multi_body_request_frame();
    EXPECT_EQ(asked, 4);
    // Back to the unconnected value before teardown, since the number 3 was never a socket of this
    // test.
    local_player->net->socket = -1;
}

} // namespace
