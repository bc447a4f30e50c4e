#pragma once

// Tuning values from "game.tbl".
extern float game_min_fall_damage_height;
extern float game_max_fall_damage_height;
extern float game_max_entity_jump_height;
extern float game_entity_jump_speed; // sqrt(2 * 9.8 * jump height)
extern float game_player_footstep_pan;
extern float game_player_step_distance;
extern float game_player_step_distance_climb;
extern char game_first_level_filename[256];
extern float game_lava_damage_per_second;
extern float game_acid_damage_per_second;
extern float game_legs_pos_y;
extern float game_legs_pos_z;
extern float game_legs_fov;
extern char game_main_menu_music_filename[256];
extern char game_default_player_weapon[256];
extern float game_multi_damage_modifier;
extern float game_multi_player_acceleration;

// Reads "game.tbl"; a missing file or key stops the program.
void game_constants_read();

// Nothing turns the music off through this module.
bool game_music_is_disabled();
// Starts the music stream `name` (once unless loop), fading out a track that
// plays over 1000 ms. True when it started.
bool game_music_play(const char *name, bool loop);
int game_music_fade_out(int ms);
