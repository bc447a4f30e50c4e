/*
 * Fills the global tuning values from one pass over a parsed table and passes music requests on to
 * the sound library. Until game_constants_read has run, the numbers hold their initial values, 1
 * for the multi damage modifier and 0 for the others, and the strings are empty. The music
 * functions keep no state here and do not depend on the table.
 */
#include "gamesrc/gamewide/game_constants.h"

#include "ysdk/math/constants.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/yfile/yfile.h"

#include <cmath>
#include <cstdlib>

float game_min_fall_damage_height = 0.0f;
float game_max_fall_damage_height = 0.0f;
float game_max_entity_jump_height = 0.0f;
float game_entity_jump_speed = 0.0f;
float game_player_footstep_pan = 0.0f;
float game_player_step_distance = 0.0f;
float game_player_step_distance_climb = 0.0f;
char game_first_level_filename[256];
float game_lava_damage_per_second = 0.0f;
float game_acid_damage_per_second = 0.0f;
float game_legs_pos_y = 0.0f;
float game_legs_pos_z = 0.0f;
float game_legs_fov = 0.0f;
char game_main_menu_music_filename[256];
char game_default_player_weapon[256];
float game_multi_damage_modifier = 1.0f;
float game_multi_player_acceleration = 0.0f;

namespace {

// Runs at program exit, registered by game_constants_read.
void clear_strings() {
    game_main_menu_music_filename[0] = '\0';
    game_default_player_weapon[0] = '\0';
}

float required_float(parse_ctx &ctx, const char *key) {
    parse_required(ctx, key);
    return parse_float(ctx);
}

// The size is fixed here and not passed in, so dst must have room for 256 bytes.
void required_string(parse_ctx &ctx, const char *key, char *dst) {
    parse_required(ctx, key);
    parse_string(ctx, dst, 256, '"', '"');
}

} // namespace

void game_constants_read() {
    // The static flag lets the table be read again without registering the exit handler a second
    // time.
    static bool exit_registered = false;
    if (!exit_registered) {
        std::atexit(clear_strings);
        exit_registered = true;
    }
    parse_ctx ctx;
    if (parse_open(ctx, "game.tbl", YFILE_ANY_PATH_TYPE) < 0)
        ERROR_FATAL("Unable to open game.tbl");
    game_min_fall_damage_height = required_float(ctx, "$Min Fall Damage Height:");
    game_max_fall_damage_height = required_float(ctx, "$Max Fall Damage Height:");
    game_max_entity_jump_height = required_float(ctx, "$Max Entity Jump Height:");
    // Speed needed to rise to the jump height, so it must come after that height is read. With
    // gravity 9.8, a height of 1 gives sqrt(19.6), about 4.43. A negative height would give no
    // valid number.
    game_entity_jump_speed = std::sqrt(2.0f * GRAVITY * game_max_entity_jump_height);
    game_player_footstep_pan = required_float(ctx, "$Player Footstep Pan:");
    game_player_step_distance = required_float(ctx, "$Player Step Distance:");
    game_player_step_distance_climb = required_float(ctx, "$Player Step Distance Climb:");
    required_string(ctx, "$First Level Filename:", game_first_level_filename);
    game_lava_damage_per_second = required_float(ctx, "$Lava Damage Per Second:");
    game_acid_damage_per_second = required_float(ctx, "$Acid Damage Per Second:");
    game_legs_pos_y = required_float(ctx, "$Legs Pos Y:");
    game_legs_pos_z = required_float(ctx, "$Legs Pos Z:");
    game_legs_fov = required_float(ctx, "$Legs FOV:");
    required_string(ctx, "$Main Menu Music Filename:", game_main_menu_music_filename);
    required_string(ctx, "$Default Player Weapon:", game_default_player_weapon);
    game_multi_damage_modifier = required_float(ctx, "$Multi Damage Modifier:");
    game_multi_player_acceleration = required_float(ctx, "$Multi Player Acceleration:");
    parse_close(ctx);
}

bool game_music_is_disabled() {
    return false;
}

bool game_music_play(const char *name, bool loop) {
    // The library's flag has the opposite sense: loop true stores 0.
    snd_music_no_loop = loop ? 0 : 1;
    // The old track fades under the new one.
    if (snd_music_is_playing()) snd_music_fade_out(1000);
    // A zero result counts as started, hence the comparison.
    return snd_music_play(name, 1.0f) == 0;
}

// The result is 0 whatever happens, so it does not tell whether a track was playing.
int game_music_fade_out(int ms) {
    snd_music_fade_out(ms);
    return 0;
}
