// Pickups: the rules as a table of cases (difficulty factors, full
// reserves and full health, weapons and their extra gifts, power-ups and the
// netgame's unscaled counts), weapons stay, the line to the eye, the
// automatic switch and the message texts.
#include "tests/gamesrc/item/item_fixture.h"
#include "tests/support/stand_ins.h"

#include <cctype>

namespace {

// Puts an item in reach of a body through item_touch or item_contact, then compares the body, the
// item and two recorded lists, messages and sent, with what the rules promise. Plain pickups run
// from a table whose rows hold the state before and after, so a further rule of that sort is one
// more row. The single tests cover what a row cannot express: several touches in a sequence, walls
// in the way, contacts and the automatic switch. The play mode is set before a touch because it
// changes what the same pickup does. The message formatter is tested without a fixture.
struct pickup_case {
    const char *what;
    const char *item_class;
    int difficulty;
    bool server;
    float life, armor; // before
    int reserve;       // of the shared "rounds", before
    // Given with no rounds of its own before the touch; this decides whether a weapon pickup adds
    // the weapon or just its ammunition.
    int owned;         // weapon owned before, -1 none
    bool taken;
    float life_after, armor_after;
    int reserve_after;
    // Weapons that must be owned afterwards; one left out of the list is not checked for absence.
    std::vector<int> owns_after;
    const char *message; // "" none
};

// Indices into ai.has_weapon and weapon_info_table, so they have to agree with the weapon order
// the fixture sets up.
enum { RIFLE = 0, FLAMER = 9, PISTOL = 7, PISTOL_SPECIAL = 8, CHARGE = 11, DETONATOR = 14 };

// clang-format off
const pickup_case pickup_cases[] = {
    // what, class, difficulty, server, life, armour, reserve, owned, taken,
    // life, armour and reserve after, owned after, message.
    // A medical kit of 25 heals 50, 25 and 20 as the difficulty rises.
    {"medkit, easiest", "Medical Kit", 0, false, 10, 0, 0, -1, true, 60, 0, 0, {},
     "Medical kit: 50 health, 100% fresh %s"},
    {"medkit, normal", "Medical Kit", 1, false, 10, 0, 0, -1, true, 35, 0, 0, {},
     "Medical kit: 25 health, 100% fresh %s"},
    {"medkit, hard", "Medical Kit", 2, false, 10, 0, 0, -1, true, 30, 0, 0, {}, ""},
    {"medkit stops at the class's life", "Medical Kit", 1, false, 90, 0, 0, -1, true, 100, 0, 0, {}, ""},
    {"medkit at full life", "Medical Kit", 1, false, 100, 0, 0, -1, false, 100, 0, 0, {}, ""},
    {"medkit in a netgame is not scaled", "Medical Kit", 0, true, 10, 0, 0, -1, true, 35, 0, 0, {}, ""},
    {"suit repair, hardest", "Suit Repair", 3, false, 100, 0, 0, -1, true, 100, 7, 0, {}, ""},
    {"suit repair at the class's armour", "Suit Repair", 1, false, 100, 20, 0, -1, false, 100, 20, 0, {}, ""},
    {"ammunition, normal", "Rifle Ammo", 1, false, 100, 0, 0, RIFLE, true, 100, 0, 18, {RIFLE}, "Rounds: 18"},
    {"ammunition, easiest", "Rifle Ammo", 0, false, 100, 0, 0, RIFLE, true, 100, 0, 30, {RIFLE}, ""},
    {"ammunition up to the reserve's room", "Rifle Ammo", 1, false, 100, 0, 85, RIFLE, true, 100, 0, 90, {RIFLE}, "Rounds: 5"},
    {"ammunition with a full reserve", "Rifle Ammo", 1, false, 100, 0, 90, RIFLE, false, 100, 0, 90, {RIFLE}, ""},
    {"ammunition in a netgame is not scaled", "Rifle Ammo", 1, true, 100, 0, 0, RIFLE, true, 100, 0, 40, {RIFLE}, ""},
    // Fuel comes in hundreds: 1000 x 0.9 is 900, shown as 9.
    {"fuel", "Fuel", 1, false, 100, 0, 0, FLAMER, true, 100, 0, 900, {FLAMER}, "Fuel: 9"},
    {"a new weapon", "Rifle", 1, false, 100, 0, 0, -1, true, 100, 0, 0, {RIFLE}, "Rifle"},
    // An owned weapon gives only its ammunition, 30 x 0.9.
    {"an owned weapon", "Rifle", 1, false, 100, 0, 10, RIFLE, true, 100, 0, 37, {RIFLE}, "Rifle rounds: 27"},
    {"an owned weapon with a full reserve", "Rifle", 1, false, 100, 0, 90, RIFLE, false, 100, 0, 90, {RIFLE}, ""},
    {"a remote charge brings its detonator", "Remote Charge", 1, false, 100, 0, 0, -1, true, 100, 0, 2, {CHARGE, DETONATOR}, ""},
    {"a machine pistol brings its special form", "Machine Pistol", 1, false, 100, 0, 0, -1, true, 100, 0, 0, {PISTOL, PISTOL_SPECIAL}, ""},
    {"a key", "Keycard", 1, false, 100, 0, 0, -1, true, 100, 0, 0, {}, "Keycard"},
    {"an item nobody may take", "Crate", 1, false, 100, 0, 0, -1, false, 100, 0, 0, {}, ""},
};
// clang-format on

class Pickups : public Items, public testing::WithParamInterface<pickup_case> {};

// Each row goes through one item_touch. The order of the setup matters: the owned weapon is added
// first and the reserve written after it, so the row's number stands whatever the gift did to the
// ammunition.
TEST_P(Pickups, TakeOrRefuseByTheRules) {
    const pickup_case &c = GetParam();
    play(c.server ? SERVER : SINGLE);
    game_set_difficulty(c.difficulty);
    // Leaves room for the fuel row: with a cap of 2000 the expected 900 comes from the difficulty
    // factor alone and not from a full reserve.
    weapon_info_table[FLAMER].max_ammo_cur = 2000;
    entity *e = bare_body();
    ASSERT_NE(e, nullptr);
    e->life = c.life;
    e->armor = c.armor;
    if (c.owned >= 0) ai_add_weapon(e->ai, c.owned, 0);
    e->ai.ammo[0] = c.reserve;
    // A netgame row passes the class's count_multi as the count, the others -1. That is why rifle
    // ammunition gives 40 on the server but 18 (20 x 0.9) in single play at normal difficulty.
    item *it = drop(c.item_class, {0, 1, 0},
                    c.server ? item_class_get(cls(c.item_class))->count_multi : -1);
    ASSERT_NE(it, nullptr);
    item_touch(it, e, false, false);

    EXPECT_EQ(visible(it), !c.taken);
    EXPECT_FLOAT_EQ(e->life, c.life_after);
    EXPECT_FLOAT_EQ(e->armor, c.armor_after);
    EXPECT_EQ(e->ai.ammo[0], c.reserve_after);
    for (int w : c.owns_after)
        EXPECT_TRUE(e->ai.has_weapon[w]) << "weapon " << w;
    // An empty text in a taken row leaves the messages unchecked; a filled one must be the one
    // message recorded. A refused row is checked for silence either way.
    if (*c.message) {
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
    if (!c.taken) {
        EXPECT_TRUE(messages.empty()) << "a refusal is silent";
    }
    // The server tells its clients what the pickup gave.
    EXPECT_EQ(sent.size(), c.server && c.taken ? 1u : 0u);
}

// The test framework accepts only letters, digits and underscores in a name and wants each name
// once. "medkit, hard" becomes "medkit__hard", so two rows must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Items, Pickups, testing::ValuesIn(pickup_cases),
                         [](const testing::TestParamInfo<pickup_case> &i) {
                             std::string n = i.param.what;
                             // isalnum is undefined for a negative value, which a plain char may
                             // hold, hence the cast.
                             for (char &ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A life of exactly 200 is already refused. The same item is then touched again at 100, which also
// shows that a refusal leaves it ready to be taken.
TEST_F(Items, PowerUpsAreRefusedAbove200OnTheServerAndStartThere) {
    play(SERVER);
    entity *e = bare_body();
    item *full = drop("Multi Super Health");
    full->item_name = "Multi Super Health";
    e->life = 200;
    item_touch(full, e, false, false);
    EXPECT_TRUE(visible(full));
    EXPECT_TRUE(sent.empty());

    e->life = 100;
    item_touch(full, e, false, false);
    EXPECT_FALSE(visible(full));
    EXPECT_EQ(sent.front(), "powerup 3 30000");
    // Outside netgames a power-up is taken with no effect.
    play(SINGLE);
    // Drops the server's power-up message, so that the last check sees just what the single-play
    // touch sent.
    sent.clear();
    item *single = drop("Multi Super Health");
    single->item_name = "Multi Super Health";
    item_touch(single, e, false, false);
    EXPECT_FALSE(visible(single));
    EXPECT_FLOAT_EQ(e->life, 100);
    EXPECT_TRUE(sent.empty());
}

// Every accepted pickup on the server sends one message, so the size of sent counts the takes
// while the level rifle itself stays visible throughout.
TEST_F(Items, WeaponsStayKeepsLevelWeaponsForOthersButNotDroppedOnes) {
    play(SERVER_WEAPONS_STAY);
    entity *e = bare_body();
    item *level_rifle = drop("Rifle");
    item_touch(level_rifle, e, false, false);
    ASSERT_TRUE(e->ai.has_weapon[RIFLE]);
    EXPECT_TRUE(visible(level_rifle)) << "a taken level weapon stays for the others";
    // Kept to show that the refused second touch adds no rounds.
    const int clip = e->ai.clip[RIFLE];

    // Taken since the spawn, with a loaded clip: not again.
    item_touch(level_rifle, e, false, false);
    EXPECT_EQ(e->ai.clip[RIFLE], clip);
    EXPECT_EQ(sent.size(), 1u);
    // Empty, it may be taken again.
    e->ai.clip[RIFLE] = 0;
    item_touch(level_rifle, e, false, false);
    EXPECT_EQ(sent.size(), 2u);

    // One an entity dropped is not held back and goes when taken.
    item *dropped = drop("Rifle");
    // The body owns the rifle by now, so this flag is what sets the item apart from the level
    // rifle. Taking it marks the object dead instead of leaving it in place.
    dropped->item_flags |= ITEM_DROPPED;
    item_touch(dropped, e, false, false);
    EXPECT_TRUE(dropped->flags & OF_DEAD);
}

TEST_F(Items, TheLineFromTheItemToTheEyeMustBeClear) {
    // Two rooms with a wall between them.
    const sb_box rooms[] = {{{-10, 0, -10}, {-1, 5, 10}, 0}, {{1, 0, -10}, {10, 5, 10}, 1}};
    // The rooms end at x = -1 and x = 1. A line from the kit at x = 5 to the eye at x = -5 has to
    // cross the two units between them.
    use_level(sb_make_rooms(rooms, 2));
    entity *e = bare_body({-5, 0, 0});
    e->eye_pos = {-5, 1.6f, 0};
    // Far enough below the class's 100 that a whole kit fits: 50 + 25 is the 75 expected for the
    // kit in sight.
    e->life = 50;
    item *behind_wall = drop("Medical Kit", {5, 0.5f, 0});
    // The third argument is true here and false in the other tests, which place items without
    // regard to the line to the eye.
    item_touch(behind_wall, e, true, false);
    EXPECT_TRUE(visible(behind_wall));
    EXPECT_FLOAT_EQ(e->life, 50);

    item *in_sight = drop("Medical Kit", {-5, 0.5f, 3});
    item_touch(in_sight, e, true, false);
    EXPECT_FALSE(visible(in_sight));
    EXPECT_FLOAT_EQ(e->life, 75);
}

// The return value tells whether the hit counted as a contact, not whether the item was taken: it
// is 0 for the guard in both modes, and only visible tells them apart.
TEST_F(Items, OnlyAPlayersBodyTakesItemsInSinglePlayByContact) {
    entity *guard = make("gunner", {0, 0, 0});
    item *kit = drop("Medical Kit");
    guard->life = 10;
    // A value above zero marks the hit as one on an object, and hit_handle then names which one.
    kit->physics_info.contact.inv_mass = 1.0f;
    kit->physics_info.contact.hit_handle = guard->handle;
    EXPECT_EQ(item_contact(kit), 0);
    EXPECT_TRUE(visible(kit)) << "a guard takes nothing in single play";
    // The contact set above is still in place, so the mode is the one thing that changes between
    // the two calls.
    play(SERVER);
    EXPECT_EQ(item_contact(kit), 0);
    EXPECT_FALSE(visible(kit));
    // The level itself (no inverse mass) is no contact.
    item *other = drop("Medical Kit");
    other->physics_info.contact.inv_mass = 0.0f;
    other->physics_info.contact.hit_handle = guard->handle;
    // 2 is the answer although hit_handle still names the guard: the zero inverse mass decides
    // before the handle counts.
    EXPECT_EQ(item_contact(other), 2);
}

// The first five columns are the conditions, the last the outcome. A switch needs option_new, the
// higher rank and a weapon not owned before; damages_self blocks it only together with
// option_spare_self, as the fourth and fifth rows show.
struct switch_case {
    bool option_new, option_spare_self, damages_self, ranked_higher, owned_before, switched;
};

TEST_F(Items, ANewWeaponRankedHigherIsSwitchedToWhenTheOptionsSaySo) {
    const switch_case cases[] = {
        {true, false, false, true, false, true},   {false, false, false, true, false, false},
        {true, false, false, false, false, false}, {true, true, true, true, false, false},
        {true, false, true, true, false, true},    {true, false, false, true, true, false},
    };
    static const switch_case *now = nullptr;
    // A lower index ranks higher: the rifle at 0 beats the shotgun's 3, and at 5 it loses.
    STAND_IN_SET(player_weapon_order_index, [](const player *, int w) {
        return w == RIFLE ? (now->ranked_higher ? 0 : 5) : 3;
    });
    for (const switch_case &c : cases) {
        now = &c;
        entity *e = bare_body();
        local_player = &body_player;
        body_player.options[PLAYER_OPT_AUTO_SWITCH] = c.option_new;
        body_player.options[PLAYER_OPT_SAFE_SWITCH] = c.option_spare_self;
        ai_add_weapon(e->ai, SHOTGUN, -1);
        e->ai.weapon = SHOTGUN;
        if (c.owned_before) ai_add_weapon(e->ai, RIFLE, 0);
        // Set again after the rifle was given, so that every row starts with the shotgun in hand
        // whatever the gift selected.
        e->ai.weapon = SHOTGUN;
        // The flag lives in the shared weapon table and outlasts the row, so it is cleared as
        // explicitly as it is set.
        if (c.damages_self)
            weapon_info_table[RIFLE].flags2 |= WIF2_DAMAGE_SELF;
        else
            weapon_info_table[RIFLE].flags2 &= ~WIF2_DAMAGE_SELF;
        item_touch(drop("Rifle"), e, false, false);
        EXPECT_EQ(e->ai.weapon == RIFLE, c.switched)
            << c.option_new << c.option_spare_self << c.damages_self << c.ranked_higher
            << c.owned_before;
        obj_delete(e);
    }
    // The pointer is global and would otherwise stay set for the tests that follow.
    local_player = nullptr;
}

// Only the first %d takes the number. Later conversions are copied as they stand because no
// argument exists for them, "%%" after the number becomes one percent sign, and a width as in
// "%5d" is accepted but adds no padding.
TEST(ItemMessages, TheTextsOneIntegerIsTheOnlyConversion) {
    const struct {
        const char *text;
        const char *out;
    } cases[] = {
        {"Rounds: %d", "Rounds: 12"},
        {"%d%% more, %d again, %s and %n", "12% more, %d again, %s and %n"},
        {"%5d", "12"},
        {"no number", "no number"},
        {"100% sure", "100% sure"},
        {"trailing %", "trailing %"},
    };
    for (const auto &c : cases) {
        char out[64];
        item_format_message(c.text, 12, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.text;
    }
    // Six bytes hold five characters and the terminator, so the text is cut to "Round" and still
    // ends properly.
    char small[6];
    item_format_message("Rounds: %d", 12, small, sizeof small);
    EXPECT_STREQ(small, "Round");
}

} // namespace
