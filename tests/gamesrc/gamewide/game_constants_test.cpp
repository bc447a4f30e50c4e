/*
 * Writes a small game.tbl, runs game_constants_read on it and checks the values left in global
 * variables. One list of key and value pairs feeds the tests: it is turned into table text whole,
 * with one pair left out, or with two neighbours swapped. The reader wants the keys in a fixed
 * order and ends the program with exit code 1 at the first one that is not the expected key, so
 * the order of the list matters. Failing reads run in death tests, where a child process takes the
 * exit.
 */
#include "gamesrc/gamewide/game_constants.h"

#include "table_root.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct key_value {
    std::string key, value;
};

const std::vector<key_value> sample = {
    {"$Min Fall Damage Height:", "4.5"},
    {"$Max Fall Damage Height:", "18"},
    {"$Max Entity Jump Height:", "2.0"},
    {"$Player Footstep Pan:", "0.25"},
    {"$Player Step Distance:", "1.5"},
    {"$Player Step Distance Climb:", "0.75"},
    {"$First Level Filename:", "\"first.zql\""},
    {"$Lava Damage Per Second:", "30"},
    {"$Acid Damage Per Second:", "12.5"},
    {"$Legs Pos Y:", "-1.25"},
    {"$Legs Pos Z:", "0.5"},
    {"$Legs FOV:", "75"},
    {"$Main Menu Music Filename:", "\"menu.wav\""},
    {"$Default Player Weapon:", "\"Riveter\""},
    {"$Multi Damage Modifier:", "0.8"},
    {"$Multi Player Acceleration:", "22"},
};

std::string text_of(const std::vector<key_value> &kv) {
    std::string t = "// tuning\n";
    for (const auto &e : kv)
        t += e.key + " " + e.value + "\n";
    return t;
}

using GameConstants = TableRoot;

} // namespace

TEST_F(GameConstants, ReadsEveryKey) {
    table("game.tbl", text_of(sample));
    game_constants_read();
    EXPECT_FLOAT_EQ(game_min_fall_damage_height, 4.5f);
    EXPECT_FLOAT_EQ(game_max_fall_damage_height, 18.0f);
    EXPECT_FLOAT_EQ(game_max_entity_jump_height, 2.0f);
    // The speed is not in the table but derived from the jump height: sqrt(2 * 9.8 * 2.0) is
    // sqrt(39.2).
    EXPECT_NEAR(game_entity_jump_speed, std::sqrt(39.2f), 1e-5f); // about 6.26
    EXPECT_FLOAT_EQ(game_player_footstep_pan, 0.25f);
    EXPECT_FLOAT_EQ(game_player_step_distance, 1.5f);
    EXPECT_FLOAT_EQ(game_player_step_distance_climb, 0.75f);
    EXPECT_STREQ(game_first_level_filename, "first.zql");
    EXPECT_FLOAT_EQ(game_lava_damage_per_second, 30.0f);
    EXPECT_FLOAT_EQ(game_acid_damage_per_second, 12.5f);
    EXPECT_FLOAT_EQ(game_legs_pos_y, -1.25f);
    EXPECT_FLOAT_EQ(game_legs_pos_z, 0.5f);
    EXPECT_FLOAT_EQ(game_legs_fov, 75.0f);
    EXPECT_STREQ(game_main_menu_music_filename, "menu.wav");
    EXPECT_STREQ(game_default_player_weapon, "Riveter");
    EXPECT_FLOAT_EQ(game_multi_damage_modifier, 0.8f);
    EXPECT_FLOAT_EQ(game_multi_player_acceleration, 22.0f);
    EXPECT_FALSE(game_music_is_disabled());
}

TEST_F(GameConstants, EachMissingKeyStopsWithTheParserMessage) {
    for (size_t i = 0; i < sample.size(); ++i) {
        // A fresh copy in each pass leaves exactly one key missing, and the message must name that
        // key, not the one found in its place.
        auto kv = sample;
        kv.erase(kv.begin() + static_cast<long>(i));
        table("game.tbl", text_of(kv));
        EXPECT_EXIT(game_constants_read(), testing::ExitedWithCode(1),
                    testing::HasSubstr("Expected \"" + sample[i].key + "\""))
            << sample[i].key;
    }
}

TEST_F(GameConstants, SwappedKeysStopAtTheExpectedOne) {
    auto kv = sample;
    std::swap(kv[3], kv[4]);
    table("game.tbl", text_of(kv));
    EXPECT_EXIT(game_constants_read(), testing::ExitedWithCode(1),
                testing::AllOf(testing::HasSubstr("Parsing file \"game.tbl\", at line #5"),
                               testing::HasSubstr("Expected \"$Player Footstep Pan:\"")));
}

TEST_F(GameConstants, MissingTableIsFatal) {
    EXPECT_EXIT(game_constants_read(), testing::ExitedWithCode(1),
                testing::HasSubstr("Unable to open game.tbl"));
}
