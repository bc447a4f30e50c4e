#pragma once

// The netgame's game types as their levels and settings name them: a
// level's name begins with its type's prefix, and the settings and menus
// name the types "DM" and "CTF".

// Whether a level name begins (ignoring case) with the game type's prefix:
// "ctf" for capture the flag, "dm" for the others.
bool server_options_level_matches_game_type(const char *name, int game_type);
// 0 for "DM", 1 for "CTF" (ignoring case), -1 otherwise.
int server_options_game_type_from_name(const char *name);
// The game type's name as the menus show it.
const char *server_options_game_type_name(int game_type);
