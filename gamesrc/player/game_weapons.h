#pragma once

// The weapons' meshes and effects the game loads once at start-up, for the
// characters that hold them and the first-person view.

struct ymesh;

// Start-up, after the weapon table: the meshes characters hold, the class
// meshes and effects weapons need in play; a third-person mesh that does not
// load, or no "silenced 12mm handgun" item, ends the program.
void game_init_third_person_weapons();
// The rail gun's glow at its fork in the first-person view, made by the
// start-up above and kept until exit; null when it did not load.
ymesh *player_rail_glow_effect();
// Frees the effects the start-up made for the first-person view; run at exit.
void player_free_weapon_effects();
